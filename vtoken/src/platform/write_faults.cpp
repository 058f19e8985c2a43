#include "platform/write_faults.h"

#include <atomic>

#include "platform/platform.h"

namespace vt {
namespace platform {

namespace {

// Read on every counted write: one relaxed load while nothing is armed.
std::atomic<uint32_t> gKinds{0};
std::atomic<uint32_t> gLeft{0};

}  // namespace

void FailWrites(uint32_t kinds, uint32_t after) {
  gLeft.store(after);
  gKinds.store(kinds);
}

bool WriteFails(uint32_t kind) {
  if ((gKinds.load(std::memory_order_relaxed) & kind) == 0) return false;
  uint32_t left = gLeft.load();
  while (left > 0)
    if (gLeft.compare_exchange_weak(left, left - 1)) return false;
  return true;
}

}  // namespace platform
}  // namespace vt
