// How a card command on a handle runs inside the entry frame: the faults
// that fire at it answer for it, else the handle is checked, the body run,
// and the status word written. Each Cos* operation supplies only its own
// part, the body, and says what it needs of the token:
//   - a lookup (RunLookup: the reset, the device information, the serial
//     number, the device name, selecting the MF) reads only the token's
//     facts, which no card command changes, and never waits for another
//     holder: it answers from what the handle saw when it was opened, seen
//     again after this process itself changed that slot's file;
//   - every other command (RunCardCommand) works on the token's files, PINs
//     or keys: its handle takes the token to itself first (slot_holds.h),
//     waiting, before the frame, for another holder to finish; then the
//     body runs on the hold's image and keeps each change it makes
//     (CommandContext::Keep) before it answers.
#ifndef VTOKEN_CARD_COMMAND_RUNNER_H
#define VTOKEN_CARD_COMMAND_RUNNER_H

#include "card/entry_frame.h"
#include "card/slot_holds.h"
#include "token/token_change.h"

namespace vt {

struct CommandContext {
  Model &card;
  CardHandleState &handle;
  TokenImage &token;
  LogEntry &log;
  Challenge challenge;  // what GET CHALLENGE left for this command, if anything

  // The current DF, or null when another handle removed it meanwhile.
  FileNode *CurrentDf() { return Resolve(token.mf, handle.currentDf); }
  bool HasCreateRight() const;
  // Records a change and applies it to the token: the card answers for it
  // only once this is true. False: nothing changed, and the command answers
  // as a card whose memory failed (6581). Pointers into the token taken
  // before a Keep that failed are no longer valid.
  bool Keep(const TokenChange &change) { return RecordChange(card, handle.slot, change); }
};

struct LookupContext {
  CardHandleState &handle;
  const TokenFacts &facts;
  LogEntry &log;
};

// The facts a lookup answers from, as the handle saw them, seen again when
// this process changed the slot's file since (the negative result when the
// token left its slot or cannot be read).
Answer SeeFacts(EntryCall &call, CardHandleState &hs);
// The facts of a token image.
void TakeFacts(const TokenImage &token, TokenFacts &facts);

// Before the frame, for a command on the token: the handle's hold, taken
// (waiting) when it has none yet. kBusy or kFolderError when it could not
// be had (the command then fails with that); kHeld otherwise, also for a
// handle that is not there (the frame tells).
HoldResult TakeTokenFor(CardHandle h);

// Runs a body on a valid handle with the token its hold has; `taken` is
// what TakeTokenFor gave.
template <typename Body>
Answer RunOnToken(EntryCall &call, CardHandleState &hs, HoldResult taken, Body &&body,
                  const Challenge &challenge = {}) {
  Model &m = call.card;
  if (hs.folderEpoch != m.folderEpoch) return Failed(kResultCardRemoved);
  if (!hs.held) return Failed(taken == HoldResult::kBusy ? kResultBusy : kResultFolderError);
  if (!HeldHere(m, hs.slot)) return Failed(kResultCardRemoved);
  LoadStatus status;
  TokenImage *image = HeldImage(m, hs.slot, status);
  switch (status) {
    case LoadStatus::kOk:
      break;
    case LoadStatus::kAbsent:
      return Failed(kResultCardRemoved);
    case LoadStatus::kRefused:
      return Failed(kResultImageRefused);
    default:
      return Failed(kResultFolderError);
  }
  if (image->plugId != hs.plugId) return Failed(kResultCardRemoved);
  CommandContext ctx{m, hs, *image, call.log, challenge};
  return body(ctx);
}

// What every counted command on a handle does around its body: the faults
// first, then the handle and its status word pointer.
template <typename Run>
int32_t RunCounted(LogEntry &log, CardHandle h, Reports reports, StatusWord *sw, Run &&run) {
  return RunEntryPoint(log, Counting::kCounted, reports, [&](EntryCall &call) -> Answer {
    Challenge challenge;
    CardHandleState *hs = FindHandle(call, h, &challenge);
    const Fault &failure = call.fired.failure;
    Answer a;
    if (failure.kind == FaultKind::kStatusWord) {
      // An operation without a status word fails with it as its result.
      a = reports == Reports::kStatusWord ? Sw(failure.sw)
                                          : Failed(failure.sw != 0 ? failure.sw : kSwNoPreciseDiagnosis);
    } else if (failure.kind == FaultKind::kResult) {
      a = Failed(failure.result);
    } else if (hs == nullptr) {
      a = Failed(kResultInvalidHandle);
    } else if (reports == Reports::kStatusWord && sw == nullptr) {
      a = Failed(kResultBadArgument);
    } else {
      a = run(call, *hs, challenge);
    }
    if (reports == Reports::kStatusWord && a.result >= 0 && sw != nullptr) *sw = a.sw;
    return a;
  }).result;
}

// A counted command on the token. `sw` may be null only for operations
// that report through their result.
template <typename Body>
int32_t RunCardCommand(LogEntry &log, CardHandle h, Reports reports, StatusWord *sw, Body &&body) {
  const HoldResult taken = TakeTokenFor(h);
  return RunCounted(log, h, reports, sw, [&](EntryCall &call, CardHandleState &hs, const Challenge &challenge) {
    return RunOnToken(call, hs, taken, body, challenge);
  });
}

// A counted lookup.
template <typename Body>
int32_t RunLookup(LogEntry &log, CardHandle h, Reports reports, StatusWord *sw, Body &&body) {
  return RunCounted(log, h, reports, sw, [&](EntryCall &call, CardHandleState &hs, const Challenge &) {
    const Answer seen = SeeFacts(call, hs);
    if (seen.result != 0) return seen;
    LookupContext ctx{hs, hs.facts, call.log};
    return body(ctx);
  });
}

}  // namespace vt

#endif
