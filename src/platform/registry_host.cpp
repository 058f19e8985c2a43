// The registry of the host build: HKEY_CURRENT_USER in memory, for as long as
// the process lives.
#include <cstring>
#include <mutex>

#include "platform/binding.h"
#include "platform/memory_registry.h"
#include "platform/registry.h"

namespace qk {
namespace {

// Calls may come from several threads at once, as advapi32 allows: each
// runs under one lock.
MemoryRegistry g_registry;
std::mutex g_lock;
using Lock = std::lock_guard<std::mutex>;

int32_t CreateKey(const char *path, RegKey *key) {
  Lock lock(g_lock);
  return g_registry.CreateKey(path, key);
}
int32_t OpenKey(const char *path, RegKey *key) {
  Lock lock(g_lock);
  return g_registry.OpenKey(path, key);
}
int32_t SetStringValue(RegKey key, const char *name, const char *text) {
  Lock lock(g_lock);
  return g_registry.SetValue(key, name, kRegSz, std::string(text, std::strlen(text) + 1));
}
int32_t EnumValue(RegKey key, uint32_t index, char *name, uint32_t *nameCapacity, uint32_t *type) {
  Lock lock(g_lock);
  return g_registry.EnumValue(key, index, name, nameCapacity, type);
}
int32_t DeleteKey(const char *path) {
  Lock lock(g_lock);
  return g_registry.DeleteKey(path);
}
void CloseKey(RegKey key) {
  Lock lock(g_lock);
  g_registry.CloseKey(key);
}

const RegistryLibrary kInMemory = {CreateKey, OpenKey, SetStringValue, EnumValue, DeleteKey, CloseKey};
HostBinding<RegistryLibrary> g_binding{kInMemory};

}  // namespace

const RegistryLibrary &Registry() { return g_binding.get(); }

void HostReplaceRegistry(const RegistryLibrary *library) { g_binding.Replace(library); }

}  // namespace qk
