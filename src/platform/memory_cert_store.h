// Host build only: the current user's "MY" in memory, as the host binding of
// the certificate-store seam keeps it for the life of the process. A
// certificate is DER X.509, decoded by der_subject_name.h; adding the same
// DER bytes again replaces the entry where it stands, properties and all.
// Contexts are copies of their entries, as crypt32 hands out its own copies;
// one taken from the store shares its key-provider information with the
// entry.
#ifndef QK_PLATFORM_MEMORY_CERT_STORE_H
#define QK_PLATFORM_MEMORY_CERT_STORE_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/cert_store.h"

namespace qk {

class MemoryCertStore {
 public:
  struct Cert {
    std::vector<uint8_t> der;
    std::string simpleName;
    bool hasKeyProvInfo;
    std::u16string containerName;  // empty with hasContainerName false: absent
    bool hasContainerName;
    std::u16string providerName;
    bool hasProviderName;
    uint32_t provType;
    uint32_t flags;
    uint32_t keySpec;
  };

  // The certificate-store seam's calls (cert_store.h).
  CertStore OpenMyStore();
  void CloseStore(CertStore store);
  CertContext CreateContext(const uint8_t *der, int32_t length);
  void FreeContext(CertContext cert);
  bool SetKeyProvInfo(CertContext cert, const KeyProvInfo &info);
  bool GetKeyProvNames(CertContext cert, uint16_t *container, int32_t containerCapacity, uint16_t *provider,
                       int32_t providerCapacity) const;
  int32_t GetSimpleDisplayName(CertContext cert, char *out, int32_t capacity) const;
  bool AddReplaceExisting(CertStore store, CertContext cert);
  CertContext EnumCertificates(CertStore store, CertContext previous);
  bool DeleteCertificate(CertStore store, CertContext cert);

  // Puts a certificate in "MY" as another program would; info may be null,
  // and either name in it may be null. False when der does not decode.
  bool Put(const std::vector<uint8_t> &der, const KeyProvInfo *info);
  // The certificates in the store's order.
  std::vector<Cert> Certs() const;
  // Empties the store. The counts below survive: a store or context left
  // open is a leak, whenever it was opened.
  void Clear();
  int32_t OpenStoreCount() const { return openStores_; }
  int32_t ContextCount() const { return liveContexts_; }  // handed out, not yet released

 private:
  struct Entry {
    uint64_t id;  // 0 for a context that is in no store
    Cert cert;
  };
  CertContext NewContext(const Entry &entry);
  Entry *StoreEntry(uint64_t id);
  bool AddEntry(const Cert &cert);

  std::vector<Entry> entries_;
  uint64_t nextId_ = 1;
  int32_t openStores_ = 0;
  int32_t liveContexts_ = 0;
};

}  // namespace qk

#endif
