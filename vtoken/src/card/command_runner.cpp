/*
 * Readies a handle for its command. Lookups answer from facts copied into the handle, which
 * SeeFacts reads again once the slot's change count has moved; commands on the token first get the
 * slot's hold through TakeTokenFor, which marks it on the handle for later calls.
 */
#include "card/command_runner.h"

#include <cstring>

namespace vt {

// A grant covers its own DF and everything below: [A, B] matches the current DFs [A, B] and [A, B,
// C], but not [A]. An empty grant matches every DF.
bool CommandContext::HasCreateRight() const {
  const FilePath &df = handle.currentDf;
  for (const FilePath &granted : handle.security.createRights) {
    if (granted.size() > df.size()) continue;
    bool prefix = true;
    for (size_t i = 0; i < granted.size() && prefix; ++i) prefix = granted[i] == df[i];
    if (prefix) return true;
  }
  return false;
}

void TakeFacts(const TokenImage &token, TokenFacts &facts) {
  std::memcpy(facts.deviceInfo.data(), token.deviceInfo.data(), facts.deviceInfo.size());
  facts.serial = token.serial;
  facts.deviceName = token.deviceName;
}

Answer SeeFacts(EntryCall &call, CardHandleState &hs) {
  Model &m = call.card;
  if (hs.folderEpoch != m.folderEpoch) return Failed(kResultCardRemoved);
  if (hs.held && !HeldHere(m, hs.slot)) return Failed(kResultCardRemoved);
  if (hs.factsSeen == m.folder.Changes(hs.slot)) return Answer{0, 0};
  LoadStatus status;
  const TokenImage *image = LookAtImage(m, hs.slot, false, status);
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
  TakeFacts(*image, hs.facts);
  // Set last, so that after a failed look the next lookup reads the image again.
  hs.factsSeen = m.folder.Changes(hs.slot);
  return Answer{0, 0};
}

HoldResult TakeTokenFor(CardHandle h) {
  Model &m = TheModel();
  // A caller that has a handle saw it opened, and the count with it.
  if (m.unheldHandles.load(std::memory_order_acquire) == 0) return HoldResult::kHeld;
  platform::MutexGuard guard(m.mutex);
  const uintptr_t value = reinterpret_cast<uintptr_t>(h);
  CardHandleState *hs = m.cards.Find(value);
  if (hs == nullptr || hs->held || hs->folderEpoch != m.folderEpoch) return HoldResult::kHeld;
  const int slot = hs->slot;
  const uint32_t epoch = m.folderEpoch;
  const HoldResult r = AcquireSlot(m, slot);
  if (r != HoldResult::kHeld) return r;
  // The wait let go of the lock: another thread may have closed the handle,
  // or taken the hold for it, meanwhile.
  hs = m.cards.Find(value);
  // The handle is looked up again because the old pointer may be stale; held and the unheld count
  // change together, which the early exit above relies on.
  if (hs != nullptr && !hs->held && hs->folderEpoch == epoch && epoch == m.folderEpoch) {
    hs->held = true;
    m.unheldHandles.fetch_sub(1, std::memory_order_release);
  } else if (epoch == m.folderEpoch) {
    // No handle took over this hold, so it is given back, unless the folder epoch moved during the
    // wait.
    ReleaseSlot(m, slot);
  }
  return HoldResult::kHeld;
}

}  // namespace vt
