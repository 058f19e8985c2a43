// The seam to the Windows registry (advapi32), as certificate publication
// uses it: keys under HKEY_CURRENT_USER named by their path, string values,
// the value walk and the removal of a key. The Win32 binding calls advapi32;
// the host binding keeps an in-memory registry for the life of the process
// (memory_registry.h).
#ifndef QK_PLATFORM_REGISTRY_H
#define QK_PLATFORM_REGISTRY_H

#include <cstdint>

namespace qk {

using RegKey = void *;  // an open key; null is never an open key

constexpr uint32_t kRegSz = 1;  // REG_SZ: a text ended by a zero byte
// ERROR_FILE_NOT_FOUND: what OpenKey and DeleteKey give for a key that does
// not exist, in both bindings.
constexpr int32_t kRegKeyNotFound = 2;

// Every function but CloseKey returns 0 (ERROR_SUCCESS) or a non-zero error.
struct RegistryLibrary {
  // Creates or opens HKEY_CURRENT_USER\path with full access.
  int32_t (*CreateKey)(const char *path, RegKey *key);
  // Opens an existing HKEY_CURRENT_USER\path with full access.
  int32_t (*OpenKey)(const char *path, RegKey *key);
  // Sets value name to text as a string value, its zero byte included.
  int32_t (*SetStringValue)(RegKey key, const char *name, const char *text);
  // The name and the type of value number index; *nameCapacity holds the
  // room of name (zero byte included) on entry and the name's length on
  // return. Value data is not read.
  int32_t (*EnumValue)(RegKey key, uint32_t index, char *name, uint32_t *nameCapacity, uint32_t *type);
  // Deletes HKEY_CURRENT_USER\path, which holds no subkeys.
  int32_t (*DeleteKey)(const char *path);
  void (*CloseKey)(RegKey key);
};

// The binding in use.
const RegistryLibrary &Registry();

#if !defined(_WIN32)
// Host build only: puts another registry in place (a test's, which can fail
// calls and show what it holds), or the host's back with null.
void HostReplaceRegistry(const RegistryLibrary *library);
#endif

}  // namespace qk

#endif
