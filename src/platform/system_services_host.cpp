// System libraries of the host build: there are none to load (no Schannel,
// no wininet), so every lookup finds nothing and callers take their
// without-the-library path.
#include "platform/binding.h"
#include "platform/system_services.h"

namespace qk {
namespace {

SystemModule Load(const char *) { return nullptr; }
SystemProc GetProc(SystemModule, const char *) { return nullptr; }
void Free(SystemModule) {}

const SystemServices kNone = {Load, GetProc, Free};
HostBinding<SystemServices> g_binding{kNone};

}  // namespace

const SystemServices &System() { return g_binding.get(); }

void HostReplaceSystem(const SystemServices *services) { g_binding.Replace(services); }

}  // namespace qk
