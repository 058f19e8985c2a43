// The host build has the virtual token's reader functions linked in.
#include <cstring>

#include "platform/binding.h"
#include "platform/reader_library.h"

namespace qk {
namespace {

int g_moduleToken;  // its address stands in for the module handle

void *Load() { return &g_moduleToken; }

void *Resolve(void *, const char *name) {
  if (std::strcmp(name, "QK_GetDeviceName") == 0) return reinterpret_cast<void *>(&::QK_GetDeviceName);
  if (std::strcmp(name, "QK_GetReaderList") == 0) return reinterpret_cast<void *>(&::QK_GetReaderList);
  if (std::strcmp(name, "QK_DestroyReaderList") == 0) return reinterpret_cast<void *>(&::QK_DestroyReaderList);
  return nullptr;
}

void Release(void *) {}

const ReaderLibraryLoader kLinkedIn = {Load, Resolve, Release};
HostBinding<ReaderLibraryLoader> g_binding{kLinkedIn};

}  // namespace

const ReaderLibraryLoader &ReaderLoader() { return g_binding.get(); }

void HostReplaceReaderLoader(const ReaderLibraryLoader *loader) { g_binding.Replace(loader); }

}  // namespace qk
