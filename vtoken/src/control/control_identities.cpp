// The control interface's call that gives a folder's tokens identities of
// their own (content/token_identity.h), so that folders used at once by
// different processes never name the same reader or container to the
// library, and marks the folder so that every token it makes from then on
// gets one too. It holds every slot and the folder's lock, as emptying the
// folder does.
#include <vector>

#include "content/token_identity.h"
#include "control/control_access.h"

using namespace vt;

int VT_API VtSetUniqueIdentities(int on) {
  return WithWholeFolder([&](Model &m) {
    if (on == 0) return m.folder.SetUniqueIdentities(false) ? VT_OK : VT_ERR_IO;

    // Every token is read before any is changed, so that a damaged image
    // leaves them all as they were.
    TokenImage *plugged[kSlotCount] = {};
    TokenImage aside[kSlotCount];
    bool hasAside[kSlotCount] = {};
    std::vector<TokenIdentity> taken;
    for (int s = 0; s < kSlotCount; ++s) {
      LoadStatus status;
      plugged[s] = HeldImage(m, s, status);
      if (plugged[s] == nullptr && status != LoadStatus::kAbsent) return FromLoad(status);
      if (plugged[s] != nullptr) taken.push_back(IdentityOf(*plugged[s]));
      if (!m.folder.AsidePresent(s)) continue;
      status = m.folder.LoadAside(s, aside[s]);
      if (status != LoadStatus::kOk) return FromLoad(status);
      hasAside[s] = true;
      taken.push_back(IdentityOf(aside[s]));
    }
    if (!m.folder.SetUniqueIdentities(true)) return VT_ERR_IO;

    // Each new identity differs from every old and every new one.
    auto draw = [&](int slot, TokenImage &image) {
      TokenIdentity identity;
      if (!DrawUniqueIdentity(slot, 0, nullptr, nullptr, taken, identity)) {
        m.folder.Problems().Report("the system's random generator gave no identity for a token in slot " +
                                   std::to_string(slot));
        return false;
      }
      SetIdentity(identity, image);
      taken.push_back(identity);
      return true;
    };
    for (int s = 0; s < kSlotCount; ++s) {
      if (plugged[s] != nullptr) {
        // On a copy, written in the image's place: a token that cannot be
        // written stays as it was.
        TokenImage changed = *plugged[s];
        if (!draw(s, changed) || !StoreNow(m, s, &changed)) return VT_ERR_IO;
      }
      if (hasAside[s] && (!draw(s, aside[s]) || !m.folder.StoreAside(s, aside[s]))) return VT_ERR_IO;
    }
    return VT_OK;
  });
}
