// Host build only: HKEY_CURRENT_USER in memory, as the host binding of the
// registry seam keeps it for the life of the process. It behaves as the
// Windows registry does as far as the library relies on it: keys and value
// names compare without regard to ASCII case, a value set again keeps its
// place, values are listed in the order they were first set, and a key with
// subkeys is not deleted. Errors are Windows' codes (2 not found, 5 access
// denied, 6 invalid handle, 234 name does not fit, 259 no more values).
#ifndef QK_PLATFORM_MEMORY_REGISTRY_H
#define QK_PLATFORM_MEMORY_REGISTRY_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace qk {

class MemoryRegistry {
 public:
  struct Value {
    std::string name;
    uint32_t type;
    std::string data;  // the bytes set, zero byte included for REG_SZ
  };
  struct Key {
    std::string path;  // as first created
    std::vector<Value> values;
  };

  // The registry seam's calls (registry.h).
  int32_t CreateKey(const char *path, RegKey *key);
  int32_t OpenKey(const char *path, RegKey *key);
  int32_t SetValue(RegKey key, const std::string &name, uint32_t type, const std::string &data);
  int32_t EnumValue(RegKey key, uint32_t index, char *name, uint32_t *nameCapacity, uint32_t *type) const;
  int32_t DeleteKey(const char *path);
  void CloseKey(RegKey key);

  // What it holds: the key at path (null for none), every key's path, and
  // how many keys are open.
  const Key *Find(const std::string &path) const;
  std::vector<std::string> Paths() const;
  int32_t OpenKeyCount() const { return static_cast<int32_t>(open_.size()); }

 private:
  Key *KeyOf(RegKey key);
  const Key *KeyOf(RegKey key) const;
  RegKey OpenHandle(const std::string &folded);

  std::map<std::string, Key> keys_;          // by folded path
  std::map<uintptr_t, std::string> open_;    // handle -> folded path
  uintptr_t nextHandle_ = 1;
};

}  // namespace qk

#endif
