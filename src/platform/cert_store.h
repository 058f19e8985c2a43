// The seam to the Windows certificate functions (crypt32), as certificate
// publication uses them: the current user's system store "MY", certificate
// contexts made from DER bytes, their key-provider information and simple
// display name, adding, walking and deleting. The Win32 binding calls
// crypt32; the host binding keeps "MY" in memory for the life of the process
// (memory_cert_store.h).
#ifndef QK_PLATFORM_CERT_STORE_H
#define QK_PLATFORM_CERT_STORE_H

#include <cstdint>

namespace qk {

// An open "MY"; null when it cannot be opened. Changes made through it may
// be kept until CloseStore (the Win32 binding saves them there), so one
// opening serves a whole registration or removal.
using CertStore = void *;
using CertContext = const void *;  // one certificate; null for none

// The fields of CRYPT_KEY_PROV_INFO that publication sets; the names are
// UTF-16 texts ended by a zero unit. No provider parameters are set.
struct KeyProvInfo {
  const uint16_t *containerName;
  const uint16_t *providerName;
  uint32_t provType;
  uint32_t flags;
  uint32_t keySpec;
};

struct CertStoreLibrary {
  // "MY" of the current user, opened without a provider handle.
  CertStore (*OpenMyStore)();
  // Closes the store, saving what was changed through it.
  void (*CloseStore)(CertStore store);
  // Decodes DER bytes as X.509 (X509_ASN_ENCODING | PKCS_7_ASN_ENCODING);
  // null when they do not decode.
  CertContext (*CreateContext)(const uint8_t *der, int32_t length);
  void (*FreeContext)(CertContext cert);
  // Attaches key-provider information (CERT_KEY_PROV_INFO_PROP_ID, flags 0).
  bool (*SetKeyProvInfo)(CertContext cert, const KeyProvInfo &info);
  // Copies the container and provider names of the key-provider information,
  // each with its zero unit, into the buffers (capacities in units). False
  // when there is no such information, it lacks either name, or a name does
  // not fit.
  bool (*GetKeyProvNames)(CertContext cert, uint16_t *container, int32_t containerCapacity, uint16_t *provider,
                          int32_t providerCapacity);
  // The simple display name of the subject, ended by a zero byte, cut to
  // capacity; returns the characters written with the zero byte, 0 on failure.
  int32_t (*GetSimpleDisplayName)(CertContext cert, char *out, int32_t capacity);
  // Adds a copy with CERT_STORE_ADD_REPLACE_EXISTING: the same certificate
  // already there is replaced, properties and all.
  bool (*AddReplaceExisting)(CertStore store, CertContext cert);
  // The certificate after previous (the first for null) in the store's
  // order, or null at the end; previous is released, as the walk moves on.
  CertContext (*EnumCertificates)(CertStore store, CertContext previous);
  // Deletes a certificate met in the walk for good, as a later process sees
  // the store. The context is released whatever the outcome, so the walk
  // cannot go on from it: it starts again from the first certificate.
  bool (*DeleteCertificate)(CertStore store, CertContext cert);
};

// The binding in use.
const CertStoreLibrary &CertStoreFunctions();

#if !defined(_WIN32)
// Host build only: puts another store in place (a test's, which can fail
// calls and show what it holds), or the host's back with null.
void HostReplaceCertStore(const CertStoreLibrary *library);
#endif

}  // namespace qk

#endif
