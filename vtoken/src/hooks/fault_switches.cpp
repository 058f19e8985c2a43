#include "hooks/fault_switches.h"

#include <cstdlib>
#include <string>

#include "platform/platform.h"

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

namespace {

// QK_VTOKEN_END_AT_COMMAND=N: the process that holds the virtual token ends
// at once, as if killed, when its N-th counted command comes, before the
// card sees it. Read once, at the first command; counted from the start of
// the process, whatever VtClearFaults does. With QK_VTOKEN_END_ONCE=FILE
// only the first process that gets there ends (it makes FILE; one that
// finds FILE made goes on). For tests of a program that carries the card
// commands of another (qkbridge32.exe), whose faults that other process
// cannot arm.
uint32_t EndAtCommand() {
  static const uint32_t at = [] {
    const std::string v = platform::Env("QK_VTOKEN_END_AT_COMMAND");
    char *end = nullptr;
    const unsigned long n = std::strtoul(v.c_str(), &end, 10);
    return v.empty() || *end != '\0' || n > 0x7FFFFFFFul ? 0u : static_cast<uint32_t>(n);
  }();
  return at;
}

uint32_t g_commandsOfProcess = 0;  // under the card's lock, as every count here

}  // namespace

uint32_t FaultSwitches::CountCommand(FiredFaults &fired) {
  if (EndAtCommand() != 0 && ++g_commandsOfProcess == EndAtCommand()) {
    const std::string once = platform::Env("QK_VTOKEN_END_ONCE");
    if (once.empty() || platform::MakeFileOnce(once)) platform::EndProcessNow();
  }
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
