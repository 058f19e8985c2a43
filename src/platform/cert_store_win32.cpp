// The certificate store through crypt32.
#include <windows.h>
#include <wincrypt.h>

#include <cstring>
#include <new>

#include "platform/cert_store.h"

namespace qk {
namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
// Room for the key-provider information of any certificate published here,
// and of most others; one that needs more simply does not match.
constexpr DWORD kProvInfoCapacity = 4096;

PCCERT_CONTEXT Cert(CertContext cert) { return static_cast<PCCERT_CONTEXT>(cert); }

// The current user's registry store of "MY", where "MY" keeps what is added
// to it; null when it cannot be opened (or does not exist yet).
HCERTSTORE OpenMyRegistryStore() {
  return CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_A, 0, 0,
                       CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_OPEN_EXISTING_FLAG, "MY");
}

// An open "MY" as this binding holds it: the system store, and the registry
// store behind it, opened at the first change that needs it. Opening either
// reads every certificate it holds (under Wine, in time that grows with
// their number), so both stay open for all the changes of one registration
// or removal.
struct MyStore {
  HCERTSTORE system;
  HCERTSTORE registry;  // null: not needed yet, or it cannot be opened
  bool registryTried;
};

MyStore *Stores(CertStore store) { return static_cast<MyStore *>(store); }

HCERTSTORE RegistryStore(CertStore store) {
  MyStore *stores = Stores(store);
  if (!stores->registryTried) {
    stores->registry = OpenMyRegistryStore();
    stores->registryTried = true;
  }
  return stores->registry;
}

CertStore OpenMyStore() {
  HCERTSTORE system = CertOpenSystemStoreA(0, "MY");
  if (system == nullptr) return nullptr;
  MyStore *stores = new (std::nothrow) MyStore{system, nullptr, false};
  if (stores == nullptr) CertCloseStore(system, 0);
  return stores;
}

void CloseStore(CertStore store) {
  MyStore *stores = Stores(store);
  // Under Wine a changed store saves its whole view on close. The system
  // store's view still holds a certificate replaced through the registry
  // store with its old key-provider information, so it saves first and the
  // registry store has the last word.
  CertCloseStore(stores->system, 0);
  if (stores->registry != nullptr) CertCloseStore(stores->registry, 0);
  delete stores;
}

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

bool AddReplaceExisting(CertStore store, CertContext cert) {
  // Wine saves a replacement made with CERT_STORE_ADD_REPLACE_EXISTING
  // without its new properties: the new key-provider information would be
  // lost. So a copy in the registry store is deleted and the certificate
  // added anew there, which saves both on close; that is what the
  // replacement does on Windows. A new certificate goes to the registry
  // store too, where "MY" would put it: Wine's "MY" loses what was added
  // through it once a certificate added there is replaced through it in the
  // same opening (a call that meets one certificate twice). Only a
  // certificate kept in another physical store of "MY" is replaced through
  // "MY", where it is.
  HCERTSTORE system = Stores(store)->system;
  HCERTSTORE physical = RegistryStore(store);
  if (physical != nullptr) {
    PCCERT_CONTEXT old = CertFindCertificateInStore(physical, kEncoding, 0, CERT_FIND_EXISTING, cert, nullptr);
    if (old != nullptr) {
      CertDeleteCertificateFromStore(old);  // releases old
    } else {
      PCCERT_CONTEXT elsewhere = CertFindCertificateInStore(system, kEncoding, 0, CERT_FIND_EXISTING, cert, nullptr);
      CertFreeCertificateContext(elsewhere);
      if (elsewhere != nullptr) physical = nullptr;
    }
  }
  if (physical != nullptr &&
      CertAddCertificateContextToStore(physical, Cert(cert), CERT_STORE_ADD_REPLACE_EXISTING, nullptr))
    return true;
  return CertAddCertificateContextToStore(system, Cert(cert), CERT_STORE_ADD_REPLACE_EXISTING, nullptr) != FALSE;
}

CertContext EnumCertificates(CertStore store, CertContext previous) {
  return CertEnumCertificatesInStore(Stores(store)->system, Cert(previous));
}

bool DeleteCertificate(CertStore store, CertContext cert) {
  // Wine's "MY" keeps its registry store open and never saves a deletion made
  // through it, so the certificate is deleted where it lives: the current
  // user's registry store of "MY", which saves on close (Windows does too).
  bool saved = false;
  HCERTSTORE physical = RegistryStore(store);
  if (physical != nullptr) {
    PCCERT_CONTEXT copy = CertFindCertificateInStore(physical, kEncoding, 0, CERT_FIND_EXISTING, cert, nullptr);
    if (copy != nullptr) saved = CertDeleteCertificateFromStore(copy) != FALSE;  // releases copy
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
