// The certificate store through crypt32.
#include <windows.h>
#include <wincrypt.h>

#include <cstring>

#include "platform/cert_store.h"

namespace qk {
namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
// Room for the key-provider information of any certificate published here,
// and of most others; one that needs more simply does not match.
constexpr DWORD kProvInfoCapacity = 4096;

PCCERT_CONTEXT Cert(CertContext cert) { return static_cast<PCCERT_CONTEXT>(cert); }

CertStore OpenMyStore() { return CertOpenSystemStoreA(0, "MY"); }

void CloseStore(CertStore store) { CertCloseStore(store, 0); }

CertContext CreateContext(const uint8_t *der, int32_t length) {
  if (length <= 0) return nullptr;
  return CertCreateCertificateContext(kEncoding, der, static_cast<DWORD>(length));
}

void FreeContext(CertContext cert) { CertFreeCertificateContext(Cert(cert)); }

bool SetKeyProvInfo(CertContext cert, const KeyProvInfo &info) {
  CRYPT_KEY_PROV_INFO prov = {};
  prov.pwszContainerName = reinterpret_cast<LPWSTR>(const_cast<uint16_t *>(info.containerName));
  prov.pwszProvName = reinterpret_cast<LPWSTR>(const_cast<uint16_t *>(info.providerName));
  prov.dwProvType = info.provType;
  prov.dwFlags = info.flags;
  prov.cProvParam = 0;
  prov.rgProvParam = nullptr;
  prov.dwKeySpec = info.keySpec;
  return CertSetCertificateContextProperty(Cert(cert), CERT_KEY_PROV_INFO_PROP_ID, 0, &prov) != FALSE;
}

bool CopyName(const WCHAR *name, uint16_t *out, int32_t capacity) {
  if (name == nullptr) return false;
  for (int32_t i = 0; i < capacity; ++i) {
    out[i] = name[i];
    if (name[i] == 0) return true;
  }
  return false;
}

bool GetKeyProvNames(CertContext cert, uint16_t *container, int32_t containerCapacity, uint16_t *provider,
                     int32_t providerCapacity) {
  DWORD size = 0;
  if (!CertGetCertificateContextProperty(Cert(cert), CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size)) return false;
  if (size < sizeof(CRYPT_KEY_PROV_INFO) || size > kProvInfoCapacity) return false;
  alignas(8) BYTE buffer[kProvInfoCapacity];
  if (!CertGetCertificateContextProperty(Cert(cert), CERT_KEY_PROV_INFO_PROP_ID, buffer, &size)) return false;
  const auto *info = reinterpret_cast<const CRYPT_KEY_PROV_INFO *>(buffer);
  return CopyName(info->pwszContainerName, container, containerCapacity) &&
         CopyName(info->pwszProvName, provider, providerCapacity);
}

int32_t GetSimpleDisplayName(CertContext cert, char *out, int32_t capacity) {
  return static_cast<int32_t>(
      CertGetNameStringA(Cert(cert), CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, out, static_cast<DWORD>(capacity)));
}

// The current user's registry store of "MY", where "MY" keeps what is added
// to it; null when it cannot be opened (or does not exist yet).
HCERTSTORE OpenMyRegistryStore() {
  return CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_A, 0, 0,
                       CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_OPEN_EXISTING_FLAG, "MY");
}

bool AddReplaceExisting(CertStore store, CertContext cert) {
  // Wine saves a replacement made with CERT_STORE_ADD_REPLACE_EXISTING
  // without its new properties: the new key-provider information would be
  // lost. So a copy in the registry store is deleted and the certificate
  // added anew there, in one opening, which saves both on close; that is
  // what the replacement does on Windows. A certificate not there yet (or
  // kept in another physical store of "MY") is added as before.
  HCERTSTORE physical = OpenMyRegistryStore();
  if (physical != nullptr) {
    PCCERT_CONTEXT old = CertFindCertificateInStore(physical, kEncoding, 0, CERT_FIND_EXISTING, cert, nullptr);
    bool added = false;
    if (old != nullptr) {
      CertDeleteCertificateFromStore(old);  // releases old
      added = CertAddCertificateContextToStore(physical, Cert(cert), CERT_STORE_ADD_REPLACE_EXISTING, nullptr) !=
              FALSE;
    }
    CertCloseStore(physical, 0);
    if (added) return true;
  }
  return CertAddCertificateContextToStore(store, Cert(cert), CERT_STORE_ADD_REPLACE_EXISTING, nullptr) != FALSE;
}

CertContext EnumCertificates(CertStore store, CertContext previous) {
  return CertEnumCertificatesInStore(store, Cert(previous));
}

bool DeleteCertificate(CertStore store, CertContext cert) {
  (void)store;
  // Wine's "MY" keeps its registry store open and never saves a deletion made
  // through it, so the certificate is deleted where it lives: the current
  // user's registry store of "MY", which saves on close (Windows does too).
  bool saved = false;
  HCERTSTORE physical = OpenMyRegistryStore();
  if (physical != nullptr) {
    PCCERT_CONTEXT copy = CertFindCertificateInStore(physical, kEncoding, 0, CERT_FIND_EXISTING, cert, nullptr);
    if (copy != nullptr) saved = CertDeleteCertificateFromStore(copy) != FALSE;  // releases copy
    CertCloseStore(physical, 0);
  }
  // The walk's own view must lose it too, or the walk meets it again; this
  // also deletes a certificate that lives in another physical store of "MY".
  const bool fromWalk = CertDeleteCertificateFromStore(Cert(cert)) != FALSE;  // releases cert
  return saved || fromWalk;
}

const CertStoreLibrary kCrypt32 = {OpenMyStore,     CloseStore,           CreateContext,      FreeContext,
                                   SetKeyProvInfo,  GetKeyProvNames,      GetSimpleDisplayName,
                                   AddReplaceExisting, EnumCertificates,  DeleteCertificate};

}  // namespace

const CertStoreLibrary &CertStoreFunctions() { return kCrypt32; }

}  // namespace qk
