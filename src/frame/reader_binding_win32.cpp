// qkreader.dll through the Windows loader.
#include <windows.h>

#include "frame/reader_library.h"

namespace qk::reader_binding {

// Each successful load takes one loader reference, which Release gives back; null means the DLL
// could not be loaded.
void *Load() { return reinterpret_cast<void *>(LoadLibraryA("qkreader.dll")); }

void *Resolve(void *module, const char *name) {
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void Release(void *module) { FreeLibrary(static_cast<HMODULE>(module)); }

}  // namespace qk::reader_binding
