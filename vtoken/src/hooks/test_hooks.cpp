#include "hooks/test_hooks.h"

#include "platform/platform.h"

namespace vt {

namespace {

struct HookState {
  platform::Mutex mutex;
  FaultSwitches faults;
  CommandLog log;
};

HookState &TheHooks() {
  static HookState hooks;
  return hooks;
}

}  // namespace

HeldHooks::HeldHooks() : faults(TheHooks().faults), log(TheHooks().log) { TheHooks().mutex.Lock(); }

HeldHooks::~HeldHooks() { TheHooks().mutex.Unlock(); }

}  // namespace vt
