// How one card command runs: count it, fire the faults armed for it, check
// the handle, load the token's image under the folder lock, run the
// command, store the image when it changed, and log the call.
// Each Cos* operation supplies only its own part, the body.
#ifndef VTOKEN_CARD_SESSION_H
#define VTOKEN_CARD_SESSION_H

#include "card/model.h"
#include "card/status_words.h"
#include "qk_vendor.h"

namespace vt {

struct Answer {
  int32_t result = 0;
  uint16_t sw = kSwOk;
};

inline Answer Sw(uint16_t sw) { return Answer{0, sw}; }
inline Answer Failed(int32_t result) { return Answer{result, 0}; }

struct CommandContext {
  CardHandleState &handle;
  TokenImage &token;
  LogEntry &log;
  bool changed = false;  // the body changed the token image
  Challenge challenge;   // what GET CHALLENGE left for this command, if anything

  // The current DF, or null when another handle removed it meanwhile.
  FileNode *CurrentDf() { return Resolve(token.mf, handle.currentDf); }
  bool HasCreateRight() const;
};

// Whether an operation reports through a status word or its result only.
enum class Reports { kStatusWord, kResultOnly };

// Pulls the token of a slot if it is still the insertion given (0 = any).
void PullCard(Model &m, int slot, uint64_t plugId);

// Runs a body on a valid handle with its token loaded; the model lock is
// held by the caller.
template <typename Body>
Answer RunOnToken(Model &m, CardHandleState &hs, LogEntry &log, Body &&body, const Challenge &challenge = {}) {
  FolderSession folder(m.folder);
  if (!folder.Ok()) return Failed(kResultFolderError);
  TokenImage *image = nullptr;
  switch (folder.Load(hs.slot, image)) {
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
  CommandContext ctx{hs, *image, log, false, challenge};
  Answer a = body(ctx);
  if (ctx.changed && !folder.Store(hs.slot, *image)) {
    folder.Discard(hs.slot);
    return Failed(kResultFolderError);
  }
  return a;
}

// The whole frame of a counted command on a handle. `sw` may be null only
// for operations that report through their result.
template <typename Body>
int32_t RunCardCommand(LogEntry &log, CardHandle h, Reports reports, StatusWord *sw, Body &&body) {
  Model &m = TheModel();
  platform::MutexGuard guard(m.mutex);
  bool pull = false;
  Fault failure;
  log.Counted(m.faults.CountCommand(pull, failure));
  CardHandleState *hs = m.cards.Find(reinterpret_cast<uintptr_t>(h));
  if (pull && hs != nullptr) PullCard(m, hs->slot, hs->plugId);
  // Whatever this command is and however it ends, it uses up a challenge.
  const Challenge challenge = hs != nullptr ? TakeChallenge(*hs) : Challenge{};

  Answer a;
  if (failure.kind == FaultKind::kStatusWord) {
    // An operation without a status word fails with it as its result.
    a = reports == Reports::kStatusWord ? Sw(failure.sw) : Failed(failure.sw != 0 ? failure.sw : kSwNoPreciseDiagnosis);
  } else if (failure.kind == FaultKind::kResult) {
    a = Failed(failure.result);
  } else if (hs == nullptr) {
    a = Failed(kResultInvalidHandle);
  } else if (reports == Reports::kStatusWord && sw == nullptr) {
    a = Failed(kResultBadArgument);
  } else {
    a = RunOnToken(m, *hs, log, body, challenge);
  }

  if (reports == Reports::kStatusWord) {
    if (a.result >= 0 && sw != nullptr) *sw = a.sw;
    log.Finish(a.result, a.sw);
  } else {
    log.Finish(a.result);
  }
  m.log.Add(log.Record());
  return a.result;
}

}  // namespace vt

#endif
