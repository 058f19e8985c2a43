// The test hooks of this process, apart from the card's state: the faults
// armed for coming commands and the log of every call into the vendor
// libraries. They have a lock of their own. Each call into a vendor library
// holds it for the whole call, inside the card's lock (always in that
// order), so that arming, clearing or reading the hooks from another thread
// happens before or after a call, never in the middle of one.
#ifndef VTOKEN_HOOKS_TEST_HOOKS_H
#define VTOKEN_HOOKS_TEST_HOOKS_H

#include "hooks/command_log.h"
#include "hooks/fault_switches.h"

namespace vt {

// The hooks, held under their lock for as long as the object lives.
class HeldHooks {
 public:
  HeldHooks();
  ~HeldHooks();
  HeldHooks(const HeldHooks &) = delete;
  HeldHooks &operator=(const HeldHooks &) = delete;

  FaultSwitches &faults;
  CommandLog &log;
};

}  // namespace vt

#endif
