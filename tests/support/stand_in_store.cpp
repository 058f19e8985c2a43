// The test certificate store: the in-memory "MY" with faults and a view
// inside.
#include "platform/cert_store.h"
#include "support/fault_plan.h"
#include "support/stand_ins.h"

namespace stand_ins {
namespace {

qk::MemoryCertStore g_store;
// One plan per StoreOp, indexed by the enumerator's value, so kDelete uses the last slot, 4.
// Operations without an enumerator, such as closing, freeing and enumerating, have no injected
// faults.
FaultPlan g_faults[5];

FaultPlan &Plan(StoreOp op) { return g_faults[static_cast<int>(op)]; }

// An injected fault returns null before g_store is asked, so no store counts as opened and the
// caller has nothing to close.
qk::CertStore OpenMyStore() {
  if (Plan(StoreOp::kOpen).Fails()) return nullptr;
  return g_store.OpenMyStore();
}
void CloseStore(qk::CertStore store) { g_store.CloseStore(store); }
qk::CertContext CreateContext(const uint8_t *der, int32_t length) {
  if (Plan(StoreOp::kCreateContext).Fails()) return nullptr;
  return g_store.CreateContext(der, length);
}
void FreeContext(qk::CertContext cert) { g_store.FreeContext(cert); }
bool SetKeyProvInfo(qk::CertContext cert, const qk::KeyProvInfo &info) {
  if (Plan(StoreOp::kSetKeyProvInfo).Fails()) return false;
  return g_store.SetKeyProvInfo(cert, info);
}
bool GetKeyProvNames(qk::CertContext cert, uint16_t *container, int32_t containerCapacity, uint16_t *provider,
                     int32_t providerCapacity) {
  return g_store.GetKeyProvNames(cert, container, containerCapacity, provider, providerCapacity);
}
int32_t GetSimpleDisplayName(qk::CertContext cert, char *out, int32_t capacity) {
  return g_store.GetSimpleDisplayName(cert, out, capacity);
}
// A failed add leaves cert with the caller, who still has to free it; DeleteCertificate below
// differs in this.
bool AddReplaceExisting(qk::CertStore store, qk::CertContext cert) {
  if (Plan(StoreOp::kAdd).Fails()) return false;
  return g_store.AddReplaceExisting(store, cert);
}
qk::CertContext EnumCertificates(qk::CertStore store, qk::CertContext previous) {
  return g_store.EnumCertificates(store, previous);
}
// Uses up cert on the injected failure too, so the caller must not free it afterwards. Without the
// release on that path, StoreContextCount would report a leak that the caller did not cause.
bool DeleteCertificate(qk::CertStore store, qk::CertContext cert) {
  if (Plan(StoreOp::kDelete).Fails()) {
    g_store.FreeContext(cert);  // released whatever the outcome
    return false;
  }
  return g_store.DeleteCertificate(store, cert);
}

const qk::CertStoreLibrary kTestStore = {OpenMyStore,     CloseStore,           CreateContext,      FreeContext,
                                         SetKeyProvInfo,  GetKeyProvNames,      GetSimpleDisplayName,
                                         AddReplaceExisting, EnumCertificates,  DeleteCertificate};

}  // namespace

// Fresh plans both disarm pending faults and set the call counts back to the start.
void StoreReset() {
  qk::HostReplaceCertStore(&kTestStore);
  g_store.Clear();
  for (FaultPlan &plan : g_faults) plan = FaultPlan();
}

std::vector<StoreCert> StoreCerts() { return g_store.Certs(); }

// Goes straight to g_store, so preparing a certificate neither triggers a fault armed for
// kCreateContext or kAdd nor changes their call counts.
bool StorePut(const std::vector<uint8_t> &der, const qk::KeyProvInfo *info) { return g_store.Put(der, info); }

int32_t StoreOpenCount() { return g_store.OpenStoreCount(); }
int32_t StoreContextCount() { return g_store.ContextCount(); }
int32_t StoreCallCount(StoreOp op) { return Plan(op).calls; }

// With nth 2 and count 1 on kAdd, the next add reaches the store, the second returns false and the
// third reaches the store again.
void StoreFail(StoreOp op, int32_t nth, int32_t count) { Plan(op).Arm(nth, count); }

}  // namespace stand_ins
