/*
 * Tells whether the current DF lies in a granted subtree, and takes a token out of its slot.
 */
#include "card/card_session.h"

namespace vt {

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

void PullCard(Model &m, int slot, uint64_t plugId) {
  FolderSession folder(m.folder);
  if (!folder.Ok()) return;
  TokenImage *image = nullptr;
  if (folder.Load(slot, image) == LoadStatus::kAbsent) return;
  // When Load leaves no image there is no plugId to compare, and the slot is pulled anyway.
  if (plugId != 0 && image != nullptr && image->plugId != plugId) return;
  folder.Pull(slot);
}

}  // namespace vt
