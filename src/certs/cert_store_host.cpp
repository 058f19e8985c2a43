// The certificate store of the host build: one "MY" in memory.
#include <cstring>

#include "certs/cert_store.h"
#include "certs/host_fault_plan.h"
#include "certs/host_stand_ins.h"

namespace qk {
namespace {

// Serves both as the stored record and as what a CertContext points to; the id links a context to
// its record.
struct Entry {
  uint64_t id;  // 0 for a context that is in no store
  host::StoreCert cert;
};

struct State {
  std::vector<Entry> entries;
  // Starts at 1 so that 0 stays free for contexts outside the store.
  uint64_t nextId = 1;
  int32_t openStores = 0;
  int32_t liveContexts = 0;
  // Indexed by the StoreOp's value, so each operation's value must stay below the array size.
  host::FaultPlan faults[5];
} g_store;

int g_storeToken;  // its address is the one "MY" handle

host::FaultPlan &Plan(host::StoreOp op) { return g_store.faults[static_cast<int>(op)]; }

// A context is a copy of its entry, as crypt32 hands out its own copies.
Entry *Context(CertContext cert) { return const_cast<Entry *>(static_cast<const Entry *>(cert)); }

// Each context made here is counted and belongs to the caller until FreeContext, or a function
// that frees it, takes it back.
CertContext NewContext(const Entry &entry) {
  ++g_store.liveContexts;
  return new Entry(entry);
}

// The pointer goes into the vector, so it holds only until entries are added, erased or reset.
Entry *StoreEntry(uint64_t id) {
  for (Entry &entry : g_store.entries)
    if (id != 0 && entry.id == id) return &entry;
  return nullptr;
}

// The two has flags keep a null name apart from an empty one, since both are stored as an empty
// string.
void SetInfo(host::StoreCert &cert, const KeyProvInfo &info) {
  cert.hasKeyProvInfo = true;
  cert.hasContainerName = info.containerName != nullptr;
  cert.containerName = info.containerName ? std::u16string(reinterpret_cast<const char16_t *>(info.containerName))
                                          : std::u16string();
  cert.hasProviderName = info.providerName != nullptr;
  cert.providerName = info.providerName ? std::u16string(reinterpret_cast<const char16_t *>(info.providerName))
                                        : std::u16string();
  cert.provType = info.provType;
  cert.flags = info.flags;
  cert.keySpec = info.keySpec;
}

bool Decode(const uint8_t *der, int32_t length, host::StoreCert *cert) {
  *cert = host::StoreCert{};
  if (!host::DecodeSimpleDisplayName(der, length, &cert->simpleName)) return false;
  cert->der.assign(der, der + length);
  return true;
}

// Certificates are matched by their DER bytes. A replaced entry keeps its id and place, so
// contexts taken from it still find it, but its key information becomes that of the new copy, even
// if that has none.
bool AddEntry(const host::StoreCert &cert) {
  for (Entry &entry : g_store.entries) {
    if (entry.cert.der == cert.der) {  // the same certificate: replaced where it stands
      entry.cert = cert;
      return true;
    }
  }
  g_store.entries.push_back({g_store.nextId++, cert});
  return true;
}

CertStore OpenMyStore() {
  if (Plan(host::StoreOp::kOpen).Fails()) return nullptr;
  ++g_store.openStores;
  return &g_storeToken;
}

void CloseStore(CertStore) { --g_store.openStores; }

// The context gets id 0, because it belongs to no store until a copy is added.
CertContext CreateContext(const uint8_t *der, int32_t length) {
  if (Plan(host::StoreOp::kCreateContext).Fails()) return nullptr;
  Entry entry = {0, {}};
  if (!Decode(der, length, &entry.cert)) return nullptr;
  return NewContext(entry);
}

void FreeContext(CertContext cert) {
  if (cert == nullptr) return;
  --g_store.liveContexts;
  delete Context(cert);
}

// A context from CreateContext keeps id 0 even after AddReplaceExisting, so its key information
// must be set before it is added; set later, it changes only the context.
bool SetKeyProvInfo(CertContext cert, const KeyProvInfo &info) {
  if (Plan(host::StoreOp::kSetKeyProvInfo).Fails()) return false;
  SetInfo(Context(cert)->cert, info);
  // A context taken from the store shares its properties with the entry.
  if (Entry *entry = StoreEntry(Context(cert)->id)) SetInfo(entry->cert, info);
  return true;
}

// The capacity counts the closing zero: 9 units need room for 10. A name that does not fit is
// refused before anything is written.
bool CopyName(const std::u16string &name, uint16_t *out, int32_t capacity) {
  if (static_cast<int32_t>(name.size()) + 1 > capacity) return false;
  for (size_t i = 0; i < name.size(); ++i) out[i] = name[i];
  out[name.size()] = 0;
  return true;
}

bool GetKeyProvNames(CertContext cert, uint16_t *container, int32_t containerCapacity, uint16_t *provider,
                     int32_t providerCapacity) {
  const host::StoreCert &c = Context(cert)->cert;
  if (!c.hasKeyProvInfo || !c.hasContainerName || !c.hasProviderName) return false;
  // The container name may already be written when the provider name does not fit, so both buffers
  // count only on true.
  return CopyName(c.containerName, container, containerCapacity) && CopyName(c.providerName, provider, providerCapacity);
}

int32_t GetSimpleDisplayName(CertContext cert, char *out, int32_t capacity) {
  if (capacity <= 0) return 0;
  const std::string &name = Context(cert)->cert.simpleName;
  // A long name is cut, not refused: "Alice" with capacity 4 gives "Ali" and a zero, and the
  // result is 4, the zero included.
  const size_t n = name.size() < static_cast<size_t>(capacity - 1) ? name.size() : static_cast<size_t>(capacity - 1);
  std::memcpy(out, name.data(), n);
  out[n] = '\0';
  return static_cast<int32_t>(n + 1);
}

// Stores a copy, so the caller still owns the context and must free it.
bool AddReplaceExisting(CertStore, CertContext cert) {
  if (Plan(host::StoreOp::kAdd).Fails()) return false;
  return AddEntry(Context(cert)->cert);
}

// Starts at the first entry when previous is null. Otherwise it frees previous, which the caller
// must not use again, and goes on behind the entry of the same id.
CertContext EnumCertificates(CertStore, CertContext previous) {
  size_t next = 0;
  if (previous != nullptr) {
    const uint64_t id = Context(previous)->id;
    FreeContext(previous);
    // If that entry is gone, next stays at the end and the walk stops.
    next = g_store.entries.size();
    for (size_t i = 0; i < g_store.entries.size(); ++i)
      if (g_store.entries[i].id == id) next = i + 1;
  }
  return next < g_store.entries.size() ? NewContext(g_store.entries[next]) : nullptr;
}

// The context is freed on every path, including an armed fault or an id that is not found, so the
// caller must not free it after a failure either. The id is read first for that reason.
bool DeleteCertificate(CertStore, CertContext cert) {
  const uint64_t id = Context(cert)->id;
  FreeContext(cert);
  if (Plan(host::StoreOp::kDelete).Fails()) return false;
  for (size_t i = 0; i < g_store.entries.size(); ++i) {
    if (g_store.entries[i].id == id) {
      g_store.entries.erase(g_store.entries.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

// The initialisers are positional, so their order must follow the members of CertStoreLibrary.
const CertStoreLibrary kInMemory = {OpenMyStore,     CloseStore,           CreateContext,      FreeContext,
                                    SetKeyProvInfo,  GetKeyProvNames,      GetSimpleDisplayName,
                                    AddReplaceExisting, EnumCertificates,  DeleteCertificate};

}  // namespace

const CertStoreLibrary &CertStoreFunctions() { return kInMemory; }

namespace host {

void StoreReset() {
  const int32_t live = g_store.liveContexts;
  const int32_t open = g_store.openStores;
  // Drops the entries and fault plans and restarts the ids at 1, so contexts must not be carried
  // across a reset to reach entries.
  g_store = State();
  // Leaks are the tests' to see, so the counts survive a reset.
  g_store.liveContexts = live;
  g_store.openStores = open;
}

std::vector<StoreCert> StoreCerts() {
  std::vector<StoreCert> certs;
  for (const Entry &entry : g_store.entries) certs.push_back(entry.cert);
  return certs;
}

// Consults no fault plan itself, so a test can fill the store while faults are armed. It returns
// false if the name cannot be decoded.
bool StorePut(const std::vector<uint8_t> &der, const KeyProvInfo *info) {
  StoreCert cert;
  if (!Decode(der.data(), static_cast<int32_t>(der.size()), &cert)) return false;
  if (info != nullptr) SetInfo(cert, *info);
  return AddEntry(cert);
}

int32_t StoreOpenCount() { return g_store.openStores; }
int32_t StoreContextCount() { return g_store.liveContexts; }

void StoreFail(StoreOp op, int32_t nth, int32_t count) { Plan(op).Arm(nth, count); }

}  // namespace host
}  // namespace qk
