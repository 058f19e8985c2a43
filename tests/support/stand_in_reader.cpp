// A system without the reader library, and a reader library loaded at the
// first use, for the next attach.
#include <string>

#include "platform/reader_library.h"
#include "qk_vendor.h"
#include "support/stand_ins.h"

namespace stand_ins {
namespace {

void *Load() { return nullptr; }
void *Resolve(void *, const char *) { return nullptr; }
void Release(void *) {}

const qk::ReaderLibraryLoader kNoReaderLibrary = {Load, Resolve, Release};

FirstUseReader g_firstUse;
int g_firstUseModule;  // its address stands in for the module handle

void *LoadAtFirstUse() {
  g_firstUse.loads.fetch_add(1);
  return g_firstUse.installed.load() ? &g_firstUseModule : nullptr;
}
void *ResolveHost(void *, const char *name) {
  const std::string entry(name);
  if (entry == "QK_GetDeviceName") return reinterpret_cast<void *>(&::QK_GetDeviceName);
  if (entry == "QK_GetReaderList") return reinterpret_cast<void *>(&::QK_GetReaderList);
  if (entry == "QK_DestroyReaderList") return reinterpret_cast<void *>(&::QK_DestroyReaderList);
  return nullptr;
}
void ReleaseAtFirstUse(void *) { g_firstUse.releases.fetch_add(1); }

const qk::ReaderLibraryLoader kFirstUseReader = {LoadAtFirstUse, ResolveHost, ReleaseAtFirstUse, true};

}  // namespace

void SetReaderLibraryInstalled(bool installed) { qk::HostReplaceReaderLoader(installed ? nullptr : &kNoReaderLibrary); }

FirstUseReader &UseFirstUseReaderLibrary() {
  g_firstUse.loads.store(0);
  g_firstUse.releases.store(0);
  g_firstUse.installed.store(true);
  qk::HostReplaceReaderLoader(&kFirstUseReader);
  return g_firstUse;
}

}  // namespace stand_ins
