// How a card command on a handle runs inside the entry frame: the faults
// that fire at it answer for it, else the handle is checked, the body run on
// the token its slot's hold has (slot_holds.h), and the status word
// written. Each Cos* operation supplies only its own part, the body.
#ifndef VTOKEN_CARD_COMMAND_RUNNER_H
#define VTOKEN_CARD_COMMAND_RUNNER_H

#include "card/entry_frame.h"
#include "card/slot_holds.h"

namespace vt {

struct CommandContext {
  CardHandleState &handle;
  TokenImage &token;
  LogEntry &log;
  bool changed = false;  // the body changed the token image
  Challenge challenge;   // what GET CHALLENGE left for this command, if anything
  // A change the card keeps before it answers (a PIN's value or tries
  // counter): written at once, not when the handle closes.
  bool storeAtOnce = false;

  // The current DF, or null when another handle removed it meanwhile.
  FileNode *CurrentDf() { return Resolve(token.mf, handle.currentDf); }
  bool HasCreateRight() const;
};

// Runs a body on a valid handle with the token its hold has.
template <typename Body>
Answer RunOnToken(EntryCall &call, CardHandleState &hs, Body &&body, const Challenge &challenge = {}) {
  Model &m = call.card;
  if (hs.folderEpoch != m.folderEpoch || !HeldHere(m, hs.slot)) return Failed(kResultCardRemoved);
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
  CommandContext ctx{hs, *image, call.log, false, challenge};
  Answer a = body(ctx);
  if (ctx.changed) {
    MarkChanged(m, hs.slot);
    if (ctx.storeAtOnce && !StoreNow(m, hs.slot)) return Failed(kResultFolderError);
  }
  return a;
}

// A counted command on a handle. `sw` may be null only for operations that
// report through their result.
template <typename Body>
int32_t RunCardCommand(LogEntry &log, CardHandle h, Reports reports, StatusWord *sw, Body &&body) {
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
      a = RunOnToken(call, *hs, body, challenge);
    }
    if (reports == Reports::kStatusWord && a.result >= 0 && sw != nullptr) *sw = a.sw;
    return a;
  }).result;
}

}  // namespace vt

#endif
