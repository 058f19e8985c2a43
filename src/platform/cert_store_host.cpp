// The certificate store of the host build: one "MY" in memory, for as long as
// the process lives.
#include <mutex>

#include "platform/binding.h"
#include "platform/cert_store.h"
#include "platform/memory_cert_store.h"

namespace qk {
namespace {

// Calls may come from several threads at once, as crypt32 allows: each runs
// under one lock (contexts are copies, so none is shared between calls).
MemoryCertStore g_store;
std::mutex g_lock;
using Lock = std::lock_guard<std::mutex>;

CertStore OpenMyStore() {
  Lock lock(g_lock);
  return g_store.OpenMyStore();
}
void CloseStore(CertStore store) {
  Lock lock(g_lock);
  g_store.CloseStore(store);
}
CertContext CreateContext(const uint8_t *der, int32_t length) {
  Lock lock(g_lock);
  return g_store.CreateContext(der, length);
}
void FreeContext(CertContext cert) {
  Lock lock(g_lock);
  g_store.FreeContext(cert);
}
bool SetKeyProvInfo(CertContext cert, const KeyProvInfo &info) {
  Lock lock(g_lock);
  return g_store.SetKeyProvInfo(cert, info);
}
bool GetKeyProvNames(CertContext cert, uint16_t *container, int32_t containerCapacity, uint16_t *provider,
                     int32_t providerCapacity) {
  Lock lock(g_lock);
  return g_store.GetKeyProvNames(cert, container, containerCapacity, provider, providerCapacity);
}
int32_t GetSimpleDisplayName(CertContext cert, char *out, int32_t capacity) {
  Lock lock(g_lock);
  return g_store.GetSimpleDisplayName(cert, out, capacity);
}
bool AddReplaceExisting(CertStore store, CertContext cert) {
  Lock lock(g_lock);
  return g_store.AddReplaceExisting(store, cert);
}
CertContext EnumCertificates(CertStore store, CertContext previous) {
  Lock lock(g_lock);
  return g_store.EnumCertificates(store, previous);
}
bool DeleteCertificate(CertStore store, CertContext cert) {
  Lock lock(g_lock);
  return g_store.DeleteCertificate(store, cert);
}

const CertStoreLibrary kInMemory = {OpenMyStore,     CloseStore,           CreateContext,      FreeContext,
                                    SetKeyProvInfo,  GetKeyProvNames,      GetSimpleDisplayName,
                                    AddReplaceExisting, EnumCertificates,  DeleteCertificate};
HostBinding<CertStoreLibrary> g_binding{kInMemory};

}  // namespace

const CertStoreLibrary &CertStoreFunctions() { return g_binding.get(); }

void HostReplaceCertStore(const CertStoreLibrary *library) { g_binding.Replace(library); }

}  // namespace qk
