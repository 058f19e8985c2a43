// The registry through advapi32.
#include <windows.h>

#include "platform/registry.h"

namespace qk {
namespace {

int32_t CreateKey(const char *path, RegKey *key) {
  HKEY opened = nullptr;
  // The class parameter is a non-const LPSTR, so it gets a writable array rather than a literal.
  char noClass[1] = "";
  // This opens the key if it already exists; the null disposition means the caller is not told
  // which happened.
  const LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, noClass, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                  nullptr, &opened, nullptr);
  *key = rc == ERROR_SUCCESS ? opened : nullptr;
  return rc;
}

int32_t OpenKey(const char *path, RegKey *key) {
  HKEY opened = nullptr;
  const LONG rc = RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &opened);
  *key = rc == ERROR_SUCCESS ? opened : nullptr;
  return rc;
}

int32_t SetStringValue(RegKey key, const char *name, const char *text) {
  // lstrlenA leaves out the zero byte that REG_SZ data must include: "abc" is stored as 4 bytes.
  const DWORD size = static_cast<DWORD>(lstrlenA(text)) + 1;
  return RegSetValueExA(static_cast<HKEY>(key), name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text), size);
}

int32_t EnumValue(RegKey key, uint32_t index, char *name, uint32_t *nameCapacity, uint32_t *type) {
  // DWORD is unsigned long, a different type from uint32_t, so the API writes to locals that are
  // copied back.
  DWORD capacity = *nameCapacity;
  DWORD valueType = 0;
  const LONG rc = RegEnumValueA(static_cast<HKEY>(key), index, name, &capacity, nullptr, &valueType, nullptr, nullptr);
  *nameCapacity = capacity;
  *type = valueType;
  return rc;
}

// RegDeleteKeyA fails on a key that has subkeys.
int32_t DeleteKey(const char *path) { return RegDeleteKeyA(HKEY_CURRENT_USER, path); }

void CloseKey(RegKey key) { RegCloseKey(static_cast<HKEY>(key)); }

const RegistryLibrary kAdvapi32 = {CreateKey, OpenKey, SetStringValue, EnumValue, DeleteKey, CloseKey};

}  // namespace

const RegistryLibrary &Registry() { return kAdvapi32; }

}  // namespace qk
