// Waiting and waking on the channel's rooms (bridge_channel_win32.h).
#include "platform/bridge_channel_win32.h"

namespace qk::bridge {
namespace {

LONG Load(volatile LONG *value) { return InterlockedCompareExchange(value, 0, 0); }

int64_t Ticks() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

int64_t TicksPerSecond() {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart;
}

}  // namespace

void Publish(volatile LONG *sequence, LONG value, volatile LONG *waiterSleeps, HANDLE event) {
  InterlockedExchange(sequence, value);
  if (Load(waiterSleeps) != 0) SetEvent(event);
}

Awaited Await(volatile LONG *sequence, LONG seen, volatile LONG *sleeps, HANDLE event, HANDLE peer,
              uint32_t spinMicroseconds, DWORD timeoutMs, volatile LONG *shutdown) {
  static const int64_t perSecond = TicksPerSecond();
  const int64_t start = Ticks();
  const int64_t spinEnd = start + perSecond * spinMicroseconds / 1000000;
  do {
    if (Load(sequence) != seen) return Awaited::kChanged;
    YieldProcessor();
  } while (Ticks() < spinEnd);

  const HANDLE handles[2] = {event, peer};
  for (;;) {
    // Say so before the last look, so that a publisher that misses the
    // look sees the flag and sets the event.
    InterlockedExchange(sleeps, 1);
    if (Load(sequence) != seen) {
      InterlockedExchange(sleeps, 0);
      return Awaited::kChanged;
    }
    if (shutdown != nullptr && Load(shutdown) != 0) {
      InterlockedExchange(sleeps, 0);
      return Awaited::kShutdown;
    }
    DWORD wait = INFINITE;
    if (timeoutMs != INFINITE) {
      const int64_t spentMs = (Ticks() - start) * 1000 / perSecond;
      wait = spentMs >= timeoutMs ? 0 : timeoutMs - static_cast<DWORD>(spentMs);
    }
    const DWORD woken = WaitForMultipleObjects(2, handles, FALSE, wait);
    InterlockedExchange(sleeps, 0);
    if (Load(sequence) != seen) return Awaited::kChanged;
    if (woken == WAIT_OBJECT_0 + 1) return Awaited::kPeerGone;
    if (woken == WAIT_TIMEOUT) return Awaited::kTimedOut;
    if (woken != WAIT_OBJECT_0) return Awaited::kPeerGone;  // a handle that no longer waits
    // The event of an earlier number, or of a shutdown: look again.
  }
}

}  // namespace qk::bridge
