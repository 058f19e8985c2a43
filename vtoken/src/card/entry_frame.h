// The frame every entry point of the three vendor libraries runs in, counted
// or not: the card's lock, the test hooks held for the call, the command
// count and the faults that fire at it (counted operations only), and the
// log record, finished and kept on every path. An entry point builds its
// LogEntry, hands its body to RunEntryPoint and gets back the Answer it
// logged. Card commands on a handle add their own layer (command_runner.h).
#ifndef VTOKEN_CARD_ENTRY_FRAME_H
#define VTOKEN_CARD_ENTRY_FRAME_H

#include "card/model.h"
#include "card/status_words.h"
#include "hooks/test_hooks.h"
#include "qk_vendor.h"

namespace vt {

struct Answer {
  int32_t result = 0;
  uint16_t sw = kSwOk;
};

inline Answer Sw(uint16_t sw) { return Answer{0, sw}; }
inline Answer Failed(int32_t result) { return Answer{result, 0}; }

// Whether an operation reports through a status word or its result only.
enum class Reports { kStatusWord, kResultOnly };

// Counted operations take part in the command count and its faults: every
// QK_CardCmd.dll operation but CosClose, which must work whatever is armed.
enum class Counting { kCounted, kUncounted };

struct EntryCall {
  Model &card;
  HeldHooks &hooks;
  LogEntry &log;
  FiredFaults fired;  // nothing fires at an uncounted call
};

template <typename Body>
Answer RunEntryPoint(LogEntry &log, Counting counting, Reports reports, Body &&body) {
  Model &m = TheModel();
  platform::MutexGuard guard(m.mutex);
  HeldHooks hooks;
  EntryCall call{m, hooks, log, {}};
  if (counting == Counting::kCounted) log.Counted(hooks.faults.CountCommand(call.fired));
  const Answer a = body(call);
  if (reports == Reports::kStatusWord) {
    log.Finish(a.result, a.sw);
  } else {
    log.Finish(a.result);
  }
  hooks.log.Add(log.Call());
  return a;
}

// The state of the open handle h, or null when h names none. A pull armed
// for this call happens first. Then, whatever the call is and however it
// ends, it uses up the handle's challenge: handed to `challenge` when given.
CardHandleState *FindHandle(EntryCall &call, CardHandle h, Challenge *challenge = nullptr);

}  // namespace vt

#endif
