// One owner per token: from its first command on the token's files, PINs or
// keys to CosClose a handle has its token to itself, across threads and
// processes, as a reader opened exclusively would give it. More handles of
// the same thread share that hold; another thread or process waits until
// the last of them is closed (at most WaitLimitMs, then it is refused as by
// a busy reader). Control calls that change a token hold it the same way
// for their duration. Lookups (device information, serial number, the
// reset) need no hold (command_runner.h).
//
// Within a hold the token's image is looked at once (its generation tells
// whether the cached copy is current, and the slot's journal adds what an
// earlier hold left unwritten), every change is recorded in the journal
// before the card answers, and the image is written, atomically, when the
// hold ends and it changed (image/image_folder.h, image/slot_journal.h).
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
// when the hold's changes were dropped (the image was replaced behind it);
// an image that cannot be written keeps them in the journal.
bool ReleaseSlot(Model &m, int slot);
// True when this process holds the slot (from any thread).
bool HeldHere(const Model &m, int slot);

// The held slot's token as its hold sees it (loaded at the first look), or
// null with the status that says why not.
TokenImage *HeldImage(Model &m, int slot, LoadStatus &status);
// The slot's token for a look that holds nothing: as this process holds it,
// or as its file has it (with the journal's changes when `recorded`).
TokenImage *LookAtImage(Model &m, int slot, bool recorded, LoadStatus &status);
// Records a change of the held token and applies it; false when it cannot
// be kept (nothing changed, the problem reported).
bool RecordChange(Model &m, int slot, const TokenChange &change);
// Writes the held image now (a pull), or `replacement` in its place (a
// control call's change, made on a copy). False when it was not written:
// the held image's changes stay in the journal, or were dropped.
bool StoreNow(Model &m, int slot, const TokenImage *replacement = nullptr);

// Pulls the token of a slot, with everything it was told, if it is still
// the insertion given (0 = any). A slot that another thread or process
// holds is left alone unless this process holds it. The hold sees no token
// from then on.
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
