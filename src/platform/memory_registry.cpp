/*
 * Keeps registry keys in a flat map from lower-cased full path to key, and a second map from open
 * handles to those paths. CreateKey and OpenKey hand out handles, SetValue and EnumValue resolve
 * them through KeyOf on every call, and CloseKey forgets them. Find and Paths read the key map
 * without a handle. Nothing here locks, so callers on several threads must serialise their calls.
 */
#include "platform/memory_registry.h"

#include <cctype>
#include <cstring>

namespace qk {
namespace {

constexpr int32_t kErrorAccessDenied = 5;
constexpr int32_t kErrorInvalidHandle = 6;
constexpr int32_t kErrorMoreData = 234;
constexpr int32_t kErrorNoMoreItems = 259;

// The cast to unsigned char is needed because tolower is undefined for negative values other than
// EOF, which a plain char above 127 may be.
std::string Folded(const std::string &text) {
  std::string folded = text;
  for (char &c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

}  // namespace

RegKey MemoryRegistry::OpenHandle(const std::string &folded) {
  const uintptr_t handle = nextHandle_++;
  open_[handle] = folded;
  return reinterpret_cast<RegKey>(handle);
}

// A handle leads to a path, not to a Key pointer, so one left open across DeleteKey finds nothing
// and its caller returns 6.
const MemoryRegistry::Key *MemoryRegistry::KeyOf(RegKey key) const {
  auto open = open_.find(reinterpret_cast<uintptr_t>(key));
  if (open == open_.end()) return nullptr;
  auto found = keys_.find(open->second);
  return found == keys_.end() ? nullptr : &found->second;
}

MemoryRegistry::Key *MemoryRegistry::KeyOf(RegKey key) {
  return const_cast<Key *>(static_cast<const MemoryRegistry *>(this)->KeyOf(key));
}

int32_t MemoryRegistry::CreateKey(const char *path, RegKey *key) {
  const std::string folded = Folded(path);
  // An existing key keeps its values and its first spelling; only a new path gets an empty Key.
  if (keys_.find(folded) == keys_.end()) keys_[folded] = Key{path, {}};
  *key = OpenHandle(folded);
  return 0;
}

int32_t MemoryRegistry::OpenKey(const char *path, RegKey *key) {
  *key = nullptr;
  const std::string folded = Folded(path);
  if (keys_.find(folded) == keys_.end()) return kRegKeyNotFound;
  *key = OpenHandle(folded);
  return 0;
}

int32_t MemoryRegistry::SetValue(RegKey key, const std::string &name, uint32_t type, const std::string &data) {
  Key *k = KeyOf(key);
  if (k == nullptr) return kErrorInvalidHandle;
  for (Value &value : k->values) {
    if (Folded(value.name) == Folded(name)) {
      value.type = type;
      value.data = data;
      return 0;
    }
  }
  k->values.push_back({name, type, data});
  return 0;
}

int32_t MemoryRegistry::EnumValue(RegKey key, uint32_t index, char *name, uint32_t *nameCapacity,
                                  uint32_t *type) const {
  const Key *k = KeyOf(key);
  if (k == nullptr) return kErrorInvalidHandle;
  if (index >= k->values.size()) return kErrorNoMoreItems;
  const Value &value = k->values[index];
  // The capacity counts the zero byte, the length handed back does not: a 5-character name needs
  // room for 6 and returns 5.
  if (value.name.size() + 1 > *nameCapacity) return kErrorMoreData;
  std::memcpy(name, value.name.c_str(), value.name.size() + 1);
  *nameCapacity = static_cast<uint32_t>(value.name.size());
  *type = value.type;
  return 0;
}

int32_t MemoryRegistry::DeleteKey(const char *path) {
  const std::string folded = Folded(path);
  auto found = keys_.find(folded);
  if (found == keys_.end()) return kRegKeyNotFound;
  // The separator is part of the comparison: for "a\b", the key "a\b\c" blocks deletion but "a\bc"
  // does not.
  for (const auto &other : keys_)
    if (other.first.size() > folded.size() && other.first.compare(0, folded.size() + 1, folded + "\\") == 0)
      return kErrorAccessDenied;  // a key with subkeys stays
  keys_.erase(found);
  return 0;
}

void MemoryRegistry::CloseKey(RegKey key) { open_.erase(reinterpret_cast<uintptr_t>(key)); }

const MemoryRegistry::Key *MemoryRegistry::Find(const std::string &path) const {
  auto found = keys_.find(Folded(path));
  return found == keys_.end() ? nullptr : &found->second;
}

std::vector<std::string> MemoryRegistry::Paths() const {
  std::vector<std::string> paths;
  for (const auto &key : keys_) paths.push_back(key.second.path);
  return paths;
}

}  // namespace qk
