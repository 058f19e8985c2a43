#include "hooks/fault_switches.h"

namespace vt {

bool FaultSwitches::Arm(FaultKind kind, uint32_t k, uint16_t sw, int32_t result) {
  if (k == 0 || k > 0x7FFFFFFFu - count_) return false;
  for (auto &f : armed_) {
    if (f.kind != FaultKind::kNone) continue;
    f.kind = kind;
    f.at = count_ + k;
    f.sw = sw;
    f.result = result;
    return true;
  }
  return false;
}

uint32_t FaultSwitches::CountCommand(FiredFaults &fired) {
  ++count_;
  fired = FiredFaults{};
  for (auto &f : armed_) {
    if (f.kind == FaultKind::kNone || f.at != count_) continue;
    if (f.kind == FaultKind::kPullCard) {
      fired.pull = true;
      f = Fault{};
    } else if (fired.failure.kind == FaultKind::kNone) {
      fired.failure = f;
      f = Fault{};
    } else {
      f = Fault{};  // two failures on one command: the first one wins
    }
  }
  return count_;
}

void FaultSwitches::Clear() {
  for (auto &f : armed_) f = Fault{};
  count_ = 0;
  refuseAuthenticate = false;
  failDeviceName = false;
}

}  // namespace vt
