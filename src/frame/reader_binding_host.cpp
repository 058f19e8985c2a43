// The host build has the virtual token's reader functions linked in. A switch
// lets tests take the reader library away, as a system without qkreader.dll.
#include <cstring>

#include "frame/host_hooks.h"
#include "frame/reader_library.h"

namespace qk {
namespace {
bool g_readerLibraryInstalled = true;
int g_moduleToken;  // its address stands in for the module handle
}  // namespace

void HostSetReaderLibraryInstalled(bool installed) { g_readerLibraryInstalled = installed; }

namespace reader_binding {

void *Load() { return g_readerLibraryInstalled ? &g_moduleToken : nullptr; }

void *Resolve(void *, const char *name) {
  if (std::strcmp(name, "QK_GetDeviceName") == 0) return reinterpret_cast<void *>(&::QK_GetDeviceName);
  if (std::strcmp(name, "QK_GetReaderList") == 0) return reinterpret_cast<void *>(&::QK_GetReaderList);
  if (std::strcmp(name, "QK_DestroyReaderList") == 0) return reinterpret_cast<void *>(&::QK_DestroyReaderList);
  return nullptr;
}

void Release(void *) {}

}  // namespace reader_binding
}  // namespace qk
