// System libraries through the Windows loader.
#include <windows.h>

#include "platform/system_services.h"

namespace qk {
namespace {

SystemModule Load(const char *file) { return reinterpret_cast<SystemModule>(LoadLibraryA(file)); }

// The result has a generic function type; cast it to the function's real signature, calling
// convention included, before calling.
SystemProc GetProc(SystemModule module, const char *name) {
  return reinterpret_cast<SystemProc>(GetProcAddress(static_cast<HMODULE>(module), name));
}

// Pointers obtained through GetProc must not be called once their module is unloaded.
void Free(SystemModule module) { FreeLibrary(static_cast<HMODULE>(module)); }

const SystemServices kKernel32 = {Load, GetProc, Free};

}  // namespace

const SystemServices &System() { return kKernel32; }

}  // namespace qk
