// qkreader.dll through the Windows loader.
#include <windows.h>

#include "platform/reader_library.h"

namespace qk {
namespace {

// Null passes through unchanged; LoadWith takes it as the library being absent.
void *Load() { return reinterpret_cast<void *>(LoadLibraryA("qkreader.dll")); }

void *Resolve(void *module, const char *name) {
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void Release(void *module) { FreeLibrary(static_cast<HMODULE>(module)); }

// The omitted loadsAtFirstUse stays false, so ReaderLibraryAttach runs Load itself instead of
// noting the loader.
const ReaderLibraryLoader kWindowsLoader = {Load, Resolve, Release};

}  // namespace

const ReaderLibraryLoader &ReaderLoader() { return kWindowsLoader; }

}  // namespace qk
