// The registry of the host build: keys of HKEY_CURRENT_USER in memory.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "certs/host_fault_plan.h"
#include "certs/host_stand_ins.h"
#include "certs/registry.h"

namespace qk {
namespace {

constexpr int32_t kErrorFileNotFound = 2;
constexpr int32_t kErrorInvalidHandle = 6;
constexpr int32_t kErrorAccessDenied = 5;
constexpr int32_t kErrorMoreData = 234;
constexpr int32_t kErrorNoMoreItems = 259;
constexpr int32_t kInjectedFault = 1021;  // ERROR_KEY_DELETED, as good as any

// Map keys and value-name comparisons both go through this. The cast matters because tolower is
// undefined for negative char values, and qualified names contain 0xFF.
std::string Folded(const std::string &text) {
  std::string folded = text;
  for (char &c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

struct Key {
  std::string path;  // as first created
  std::vector<host::RegistryValue> values;
};

// Handles map to a folded path rather than to a Key, so a handle whose key has been deleted
// resolves to nothing instead of dangling.
struct State {
  std::map<std::string, Key> keys;  // by folded path
  std::map<uintptr_t, std::string> open;  // handle -> folded path
  // Starts at 1 because handle 0 would be indistinguishable from the null RegKey that failed calls
  // return.
  uintptr_t nextHandle = 1;
  // One plan for each RegistryOp, indexed by its enumerator value; a new operation needs a larger
  // array.
  host::FaultPlan faults[5];
} g_registry;

host::FaultPlan &Plan(host::RegistryOp op) { return g_registry.faults[static_cast<int>(op)]; }

// Every opening gets its own handle, even for the same path, so the open count shows each missing
// CloseKey.
RegKey OpenHandle(const std::string &folded) {
  const uintptr_t handle = g_registry.nextHandle++;
  g_registry.open[handle] = folded;
  return reinterpret_cast<RegKey>(handle);
}

// Null for a handle that is unknown or closed, and for one whose key was deleted after it was
// opened.
Key *KeyOf(RegKey key) {
  auto open = g_registry.open.find(reinterpret_cast<uintptr_t>(key));
  if (open == g_registry.open.end()) return nullptr;
  auto found = g_registry.keys.find(open->second);
  return found == g_registry.keys.end() ? nullptr : &found->second;
}

// Overwriting in place keeps the value's index and its first spelling, so an enumeration by index
// is not shifted by setting an existing name again.
void SetValue(Key &key, const std::string &name, uint32_t type, const std::string &data) {
  for (auto &value : key.values) {
    if (Folded(value.name) == Folded(name)) {
      value.type = type;
      value.data = data;
      return;
    }
  }
  key.values.push_back({name, type, data});
}

int32_t CreateKey(const char *path, RegKey *key) {
  *key = nullptr;
  // The fault plan is asked before anything is touched, so an injected failure leaves keys and
  // handles as they were; the other operations do the same.
  if (Plan(host::RegistryOp::kCreateKey).Fails()) return kInjectedFault;
  const std::string folded = Folded(path);
  // An existing key is left alone, keeping its values and the path spelling it was first created
  // with.
  if (g_registry.keys.find(folded) == g_registry.keys.end()) g_registry.keys[folded] = Key{path, {}};
  *key = OpenHandle(folded);
  return 0;
}

int32_t OpenKey(const char *path, RegKey *key) {
  *key = nullptr;
  if (Plan(host::RegistryOp::kOpenKey).Fails()) return kInjectedFault;
  const std::string folded = Folded(path);
  if (g_registry.keys.find(folded) == g_registry.keys.end()) return kErrorFileNotFound;
  *key = OpenHandle(folded);
  return 0;
}

int32_t SetStringValue(RegKey key, const char *name, const char *text) {
  if (Plan(host::RegistryOp::kSetValue).Fails()) return kInjectedFault;
  Key *k = KeyOf(key);
  if (k == nullptr) return kErrorInvalidHandle;
  // The terminating zero is stored as part of the data: "AB" becomes 3 bytes.
  SetValue(*k, name, kRegSz, std::string(text, std::strlen(text) + 1));
  return 0;
}

int32_t EnumValue(RegKey key, uint32_t index, char *name, uint32_t *nameCapacity, uint32_t *type) {
  if (Plan(host::RegistryOp::kEnumValue).Fails()) return kInjectedFault;
  Key *k = KeyOf(key);
  if (k == nullptr) return kErrorInvalidHandle;
  if (index >= k->values.size()) return kErrorNoMoreItems;
  const host::RegistryValue &value = k->values[index];
  // The capacity passed in counts the zero byte, but the length handed back does not: a
  // 5-character name needs 6 and returns 5. When it does not fit, name, capacity and type stay
  // unchanged.
  if (value.name.size() + 1 > *nameCapacity) return kErrorMoreData;
  std::memcpy(name, value.name.c_str(), value.name.size() + 1);
  *nameCapacity = static_cast<uint32_t>(value.name.size());
  *type = value.type;
  return 0;
}

int32_t DeleteKey(const char *path) {
  if (Plan(host::RegistryOp::kDeleteKey).Fails()) return kInjectedFault;
  const std::string folded = Folded(path);
  auto found = g_registry.keys.find(folded);
  if (found == g_registry.keys.end()) return kErrorFileNotFound;
  // The prefix is compared with its backslash included, so "a\bc" does not count as a subkey of
  // "a\b", while "a\b\c" does.
  for (const auto &other : g_registry.keys)
    if (other.first.size() > folded.size() && other.first.compare(0, folded.size() + 1, folded + "\\") == 0)
      return kErrorAccessDenied;  // a key with subkeys stays
  // Handles to the key stay in the open map and are still counted until CloseKey is called on
  // them.
  g_registry.keys.erase(found);
  return 0;
}

void CloseKey(RegKey key) { g_registry.open.erase(reinterpret_cast<uintptr_t>(key)); }

// The initializers are positional. CreateKey and OpenKey have the same signature, so exchanging
// them would still compile.
const RegistryLibrary kInMemory = {CreateKey, OpenKey, SetStringValue, EnumValue, DeleteKey, CloseKey};

}  // namespace

const RegistryLibrary &Registry() { return kInMemory; }

namespace host {

// Also forgets open handles and restarts numbering at 1, so a handle kept across a reset may later
// refer to a different key.
void RegistryReset() { g_registry = State(); }

bool RegistryKeyExists(const std::string &path) { return g_registry.keys.count(Folded(path)) != 0; }

// Returns a copy; a missing key and a key without values both give an empty list, which
// RegistryKeyExists can tell apart.
std::vector<RegistryValue> RegistryValues(const std::string &path) {
  auto found = g_registry.keys.find(Folded(path));
  return found == g_registry.keys.end() ? std::vector<RegistryValue>() : found->second.values;
}

// Sorted by folded path, not by creation, but each path is spelled as first created.
std::vector<std::string> RegistryKeys() {
  std::vector<std::string> paths;
  for (const auto &key : g_registry.keys) paths.push_back(key.second.path);
  return paths;
}

// Bypasses the fault plans and opens no handle, so test setup cannot trip an armed failure or
// change the open count.
void RegistryPut(const std::string &path, const std::string &name, uint32_t type, const std::string &data) {
  const std::string folded = Folded(path);
  if (g_registry.keys.find(folded) == g_registry.keys.end()) g_registry.keys[folded] = Key{path, {}};
  SetValue(g_registry.keys[folded], name, type, data);
}

int32_t RegistryOpenKeyCount() { return static_cast<int32_t>(g_registry.open.size()); }

void RegistryFail(RegistryOp op, int32_t nth, int32_t count) { Plan(op).Arm(nth, count); }

int32_t RegistryCallCount(RegistryOp op) { return Plan(op).calls; }

}  // namespace host
}  // namespace qk
