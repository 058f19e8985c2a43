// The test registry: the in-memory registry with faults and a view inside.
#include <cstring>

#include "platform/registry.h"
#include "support/fault_plan.h"
#include "support/stand_ins.h"

namespace stand_ins {
namespace {

constexpr int32_t kInjectedFault = 1021;  // ERROR_KEY_DELETED, as good as any

// The one registry behind every function here. The table's functions reach it through the fault
// plans, while the test-side functions below reach it directly.
qk::MemoryRegistry g_registry;
// One plan per RegistryOp, indexed by the enumerator's value: kCreateKey uses slot 0 and
// kDeleteKey slot 4. A new enumerator needs a larger array.
FaultPlan g_faults[5];

FaultPlan &Plan(RegistryOp op) { return g_faults[static_cast<int>(op)]; }

int32_t CreateKey(const char *path, qk::RegKey *key) {
  *key = nullptr;
  // The fault is decided before g_registry is touched, so an injected failure creates no key and
  // leaves the caller with a null handle.
  if (Plan(RegistryOp::kCreateKey).Fails()) return kInjectedFault;
  return g_registry.CreateKey(path, key);
}

int32_t OpenKey(const char *path, qk::RegKey *key) {
  *key = nullptr;
  if (Plan(RegistryOp::kOpenKey).Fails()) return kInjectedFault;
  return g_registry.OpenKey(path, key);
}

int32_t SetStringValue(qk::RegKey key, const char *name, const char *text) {
  if (Plan(RegistryOp::kSetValue).Fails()) return kInjectedFault;
  // The length includes the terminating NUL, so "abc" is stored as 4 bytes.
  return g_registry.SetValue(key, name, qk::kRegSz, std::string(text, std::strlen(text) + 1));
}

int32_t EnumValue(qk::RegKey key, uint32_t index, char *name, uint32_t *nameCapacity, uint32_t *type) {
  if (Plan(RegistryOp::kEnumValue).Fails()) return kInjectedFault;
  return g_registry.EnumValue(key, index, name, nameCapacity, type);
}

int32_t DeleteKey(const char *path) {
  if (Plan(RegistryOp::kDeleteKey).Fails()) return kInjectedFault;
  return g_registry.DeleteKey(path);
}

void CloseKey(qk::RegKey key) { g_registry.CloseKey(key); }

const qk::RegistryLibrary kTestRegistry = {CreateKey, OpenKey, SetStringValue, EnumValue, DeleteKey, CloseKey};

}  // namespace

void RegistryReset() {
  qk::HostReplaceRegistry(&kTestRegistry);
  g_registry = qk::MemoryRegistry();
  for (FaultPlan &plan : g_faults) plan = FaultPlan();
}

bool RegistryKeyExists(const std::string &path) { return g_registry.Find(path) != nullptr; }

// An absent key and a key without values both give an empty vector; RegistryKeyExists tells them
// apart.
std::vector<RegistryValue> RegistryValues(const std::string &path) {
  const qk::MemoryRegistry::Key *key = g_registry.Find(path);
  return key == nullptr ? std::vector<RegistryValue>() : key->values;
}

std::vector<std::string> RegistryKeys() { return g_registry.Paths(); }

// Bypasses the fault plans, so test setup neither uses up an armed fault nor counts as a call. The
// data is stored as given, with no NUL added as SetStringValue does. Closing the key keeps
// RegistryOpenKeyCount at what the code under test left open.
void RegistryPut(const std::string &path, const std::string &name, uint32_t type, const std::string &data) {
  qk::RegKey key = nullptr;
  g_registry.CreateKey(path.c_str(), &key);
  g_registry.SetValue(key, name, type, data);
  g_registry.CloseKey(key);
}

int32_t RegistryOpenKeyCount() { return g_registry.OpenKeyCount(); }

void RegistryFail(RegistryOp op, int32_t nth, int32_t count) { Plan(op).Arm(nth, count); }

int32_t RegistryCallCount(RegistryOp op) { return Plan(op).calls; }

}  // namespace stand_ins
