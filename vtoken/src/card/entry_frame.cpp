#include "card/entry_frame.h"

#include "card/slot_holds.h"

namespace vt {

CardHandleState *FindHandle(EntryCall &call, CardHandle h, Challenge *challenge) {
  CardHandleState *hs = call.card.cards.Find(reinterpret_cast<uintptr_t>(h));
  if (hs == nullptr) return nullptr;
  if (call.fired.pull && hs->folderEpoch == call.card.folderEpoch) PullToken(call.card, hs->slot, hs->plugId);
  const Challenge spent = TakeChallenge(*hs);
  if (challenge != nullptr) *challenge = spent;
  return hs;
}

}  // namespace vt
