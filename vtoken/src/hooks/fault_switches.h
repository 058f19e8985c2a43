// Faults armed by tests, process-local: a counted command that fails with a
// status word or a negative result, a card pulled at a given command, and
// two switches for PemoAuthenticate and the device name.
#ifndef VTOKEN_FAULT_SWITCHES_H
#define VTOKEN_FAULT_SWITCHES_H

#include <cstdint>

namespace vt {

constexpr int kMaxArmedFaults = 16;

enum class FaultKind { kNone, kStatusWord, kResult, kPullCard };

struct Fault {
  FaultKind kind = FaultKind::kNone;
  uint32_t at = 0;  // command number it fires at
  uint16_t sw = 0;
  int32_t result = 0;
};

// What fires at one counted command: a pull (if armed) and at most one
// failure (the one armed first).
struct FiredFaults {
  bool pull = false;
  Fault failure;
};

class FaultSwitches {
 public:
  // k counts from now: k = 1 is the next counted command.
  bool Arm(FaultKind kind, uint32_t k, uint16_t sw, int32_t result);
  // Counts one command; returns its number and what fires at it.
  uint32_t CountCommand(FiredFaults &fired);
  void Clear();
  uint32_t Count() const { return count_; }

  bool refuseAuthenticate = false;
  bool failDeviceName = false;

 private:
  Fault armed_[kMaxArmedFaults];
  uint32_t count_ = 0;
};

}  // namespace vt

#endif
