#include "card/entry_frame.h"

namespace vt {

CardHandleState *FindHandle(EntryCall &call, CardHandle h, Challenge *challenge) {
  CardHandleState *hs = call.card.cards.Find(reinterpret_cast<uintptr_t>(h));
  if (hs == nullptr) return nullptr;
  if (call.fired.pull) PullCard(call.card, hs->slot, hs->plugId);
  const Challenge spent = TakeChallenge(*hs);
  if (challenge != nullptr) *challenge = spent;
  return hs;
}

void PullCard(Model &m, int slot, uint64_t plugId) {
  FolderSession folder(m.folder);
  if (!folder.Ok()) return;
  TokenImage *image = nullptr;
  if (folder.Load(slot, image) == LoadStatus::kAbsent) return;
  if (plugId != 0 && image != nullptr && image->plugId != plugId) return;
  folder.Pull(slot);
}

}  // namespace vt
