// The seam to the Windows loader (kernel32) for system functions that are
// looked up at run time, so the library loads on systems that lack them. The
// Win32 binding calls LoadLibraryA, GetProcAddress and FreeLibrary; the host
// has no such system libraries, so its binding loads none.
#ifndef QK_PLATFORM_SYSTEM_SERVICES_H
#define QK_PLATFORM_SYSTEM_SERVICES_H

#include <cstdint>

#if defined(_WIN32)
#define QK_SYSTEM_API __stdcall
#else
#define QK_SYSTEM_API
#endif

namespace qk {

using SystemModule = void *;
using SystemProc = void (*)();

struct SystemServices {
  SystemModule (*LoadLibrary)(const char *file);  // null when it does not load
  SystemProc (*GetProc)(SystemModule module, const char *name);  // null when missing
  void (*FreeLibrary)(SystemModule module);
};

// The binding in use.
const SystemServices &System();

#if !defined(_WIN32)
// Host build only: puts other system services in place (a test's stand-ins
// of the system libraries), or the host's back with null.
void HostReplaceSystem(const SystemServices *services);
#endif

// The two functions as Windows declares them (BOOL results).
using SslEmptyCacheFn = int32_t(QK_SYSTEM_API *)(char *targetName, uint32_t flags);
using IncrementUrlCacheHeaderDataFn = int32_t(QK_SYSTEM_API *)(uint32_t index, uint32_t *data);

}  // namespace qk

#endif
