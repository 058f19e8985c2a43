// One owner per token: from CosOpen to CosClose a handle has its token to
// itself, across threads and processes, as a reader opened exclusively
// would give it. More handles opened by the same thread share that hold;
// another thread or process waits until the last of them is closed (at most
// WaitLimitMs, then it is refused as by a busy reader). Control calls that
// change a token hold it the same way for their duration.
//
// Within a hold the token's image is looked at once (its generation tells
// whether the cached copy is current) and written back, atomically, when the
// hold ends and it changed, and at once where the card would keep a change
// before it answers (a PIN's value or tries counter) or a pull must take
// the state along.
//
// Every function here runs with the model's lock held; AcquireSlot lets go
// of it while it waits.
#ifndef VTOKEN_CARD_SLOT_HOLDS_H
#define VTOKEN_CARD_SLOT_HOLDS_H

#include "card/model.h"

namespace vt {

enum class HoldResult { kHeld, kBusy, kFolderError };

// Takes the slot for the calling thread, waiting for another holder. On
// kBusy and kFolderError the problem is reported.
HoldResult AcquireSlot(Model &m, int slot);
// Ends one hold; the last one writes what changed and lets others in. False
// when that write failed.
bool ReleaseSlot(Model &m, int slot);
// True when this process holds the slot (from any thread).
bool HeldHere(const Model &m, int slot);

// The held slot's token as its hold sees it (loaded at the first look), or
// null with the status that says why not.
TokenImage *HeldImage(Model &m, int slot, LoadStatus &status);
// The hold's image changed: written at the hold's end, or now.
void MarkChanged(Model &m, int slot);
bool StoreNow(Model &m, int slot);

// Pulls the token of a held slot, with everything it was told, if it is
// still the insertion given (0 = any). The hold sees no token from then on.
void PullToken(Model &m, int slot, uint64_t plugId);
// The held slot's files were replaced behind the hold (plugged, reset): its
// next look reads them, and its changes are dropped.
void ForgetHeldImage(Model &m, int slot);

// Writes every change this process holds and lets go of every slot, as the
// folder is left behind (VtSetImageDir, the end of the process); handles
// opened before belong to the old folder from then on.
void LeaveFolder(Model &m);

}  // namespace vt

#endif
