// PemoAuthenticate: the card grants the handle the right to create files in
// its current DF (and in DFs made inside it) and to erase it, until the
// handle is closed or the card reset.
#include "card/command_runner.h"

using namespace vt;

namespace {

constexpr size_t kMaxRights = 16;
constexpr int32_t kRefused = 1;

}  // namespace

int32_t QK_VENDOR_API PemoAuthenticate(CardHandle h) {
  LogEntry log(VT_OP_PEMO_AUTHENTICATE, HandleValue(h));
  // The right is for a DF of the token: the handle takes it first.
  const HoldResult taken = TakeTokenFor(h);
  return RunEntryPoint(log, Counting::kUncounted, Reports::kResultOnly, [&](EntryCall &call) -> Answer {
    CardHandleState *hs = FindHandle(call, h);
    if (hs == nullptr) return Failed(kResultInvalidHandle);
    if (call.hooks.faults.refuseAuthenticate) return Failed(kRefused);
    return RunOnToken(call, *hs, taken, [&](CommandContext &c) -> Answer {
      if (c.CurrentDf() == nullptr) return Failed(kRefused);
      auto &rights = c.handle.security.createRights;
      for (const FilePath &p : rights)
        if (p == c.handle.currentDf) return Answer{0, 0};
      if (rights.size() >= kMaxRights) rights.erase(rights.begin());
      rights.push_back(c.handle.currentDf);
      return Answer{0, 0};
    });
  }).result;
}
