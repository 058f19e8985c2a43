// The test stand-ins: which calls of one operation fail.
#ifndef QK_TESTS_SUPPORT_FAULT_PLAN_H
#define QK_TESTS_SUPPORT_FAULT_PLAN_H

#include <cstdint>

namespace stand_ins {

struct FaultPlan {
  int32_t calls = 0;      // calls so far
  int32_t failFrom = 0;   // first failing call number, 0 for none
  int32_t failCount = 0;  // negative: every call from failFrom on

  void Arm(int32_t nth, int32_t count) {
    failFrom = nth > 0 ? calls + nth : 0;
    failCount = count;
  }
  // Counts the call; true when it is to fail.
  bool Fails() {
    ++calls;
    if (failFrom == 0 || calls < failFrom) return false;
    return failCount < 0 || calls < failFrom + failCount;
  }
};

}  // namespace stand_ins

#endif
