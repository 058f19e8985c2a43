#include "card/slot_holds.h"

namespace vt {

namespace {

// A forked child inherits the parent's holds, but not the locks behind
// them: they are the parent's, and the child starts without any, and
// without the changes the parent had not written yet.
SlotHold &HoldOf(Model &m, int slot) {
  SlotHold &h = m.holds[slot];
  if (h.count > 0 && h.process != platform::ProcessId()) {
    // The parent's journal is the parent's to write: the child reads the
    // token again, as its file and journal have it, when it holds it.
    if (h.dirty) m.folder.Discard(slot);
    h = SlotHold{};
  }
  return h;
}

// The same as AcquireSlot, inside a call: never waits, never lets go of the
// model's lock.
bool TryAcquireSlot(Model &m, int slot) {
  if (!m.folder.Ready()) return false;
  SlotHold &h = HoldOf(m, slot);
  if (h.count > 0) {
    if (h.owner != platform::ThreadId()) return false;
    ++h.count;
    return true;
  }
  if (m.folder.SlotLock(slot).Acquire(m.folder.SlotLockPath(slot), 0) != platform::FileLock::Result::kLocked)
    return false;
  h = SlotHold{};
  h.owner = platform::ThreadId();
  h.process = platform::ProcessId();
  h.count = 1;
  return true;
}

uint32_t Remaining(uint64_t deadline) {
  const uint64_t now = platform::MonotonicMs();
  return now >= deadline ? 0 : static_cast<uint32_t>(deadline - now);
}

void ReportBusy(Model &m, int slot) {
  m.folder.Problems().Report("the token in slot " + std::to_string(slot) + " of " + m.folder.Dir() +
                             " stayed in use by another handle for " + std::to_string(WaitLimitMs()) + " ms");
}

}  // namespace

HoldResult AcquireSlot(Model &m, int slot) {
  if (!m.folder.Ready()) return HoldResult::kFolderError;
  const uint64_t me = platform::ThreadId();
  const uint64_t deadline = platform::MonotonicMs() + WaitLimitMs();
  SlotHold *h = &HoldOf(m, slot);
  while (h->count > 0 && h->owner != me) {
    const uint32_t left = Remaining(deadline);
    if (left == 0) {
      ReportBusy(m, slot);
      return HoldResult::kBusy;
    }
    m.released.Wait(m.mutex, left);
    h = &HoldOf(m, slot);
  }
  if (h->count > 0) {
    ++h->count;
    return HoldResult::kHeld;
  }
  *h = SlotHold{};
  h->owner = me;
  h->process = platform::ProcessId();
  h->count = 1;
  h->acquiring = true;
  // Other processes are waited for without the model's lock, so that the
  // other threads of this one go on meanwhile.
  const uint32_t epoch = m.folderEpoch;
  const std::string path = m.folder.SlotLockPath(slot);
  platform::FileLock &lock = m.folder.SlotLock(slot);
  std::string why;
  m.mutex.Unlock();
  const platform::FileLock::Result r = lock.Acquire(path, Remaining(deadline), &why);
  m.mutex.Lock();
  if (epoch != m.folderEpoch) {
    // The process left that folder meanwhile, and with it this hold.
    if (r == platform::FileLock::Result::kLocked) lock.Release();
    return HoldResult::kFolderError;
  }
  h->acquiring = false;
  if (r == platform::FileLock::Result::kLocked) return HoldResult::kHeld;
  *h = SlotHold{};
  m.released.NotifyAll();
  if (r == platform::FileLock::Result::kBusy) {
    ReportBusy(m, slot);
    return HoldResult::kBusy;
  }
  if (r == platform::FileLock::Result::kError) m.folder.LockFailed(slot, why);
  return HoldResult::kFolderError;
}

bool ReleaseSlot(Model &m, int slot) {
  SlotHold &h = HoldOf(m, slot);
  if (h.count == 0 || --h.count > 0) return true;
  // What the image file cannot take stays in the journal, for the next hold.
  const bool kept = !h.dirty || m.folder.Store(slot) != ImageFolder::StoreResult::kDropped;
  m.folder.SlotLock(slot).Release();
  h = SlotHold{};
  m.released.NotifyAll();
  return kept;
}

bool HeldHere(const Model &m, int slot) {
  const SlotHold &h = m.holds[slot];
  return h.count > 0 && h.process == platform::ProcessId();
}

TokenImage *HeldImage(Model &m, int slot, LoadStatus &status) {
  SlotHold &h = HoldOf(m, slot);
  TokenImage *image = nullptr;
  if (!h.loaded) {
    bool pending = false;
    h.status = m.folder.LoadHeld(slot, image, pending);
    h.loaded = true;
    h.dirty = pending;
  } else if (h.status == LoadStatus::kOk) {
    image = m.folder.CachedImage(slot);
    if (image == nullptr) h.status = LoadStatus::kError;
  }
  status = h.status;
  return status == LoadStatus::kOk ? image : nullptr;
}

TokenImage *LookAtImage(Model &m, int slot, bool recorded, LoadStatus &status) {
  // Within this process a held token is seen as its hold has it; the cached
  // image is the hold's, and only the holder reads its file again.
  if (HeldHere(m, slot) && !m.holds[slot].acquiring) return HeldImage(m, slot, status);
  TokenImage *image = nullptr;
  status = recorded ? m.folder.Peek(slot, image) : m.folder.Load(slot, image);
  return status == LoadStatus::kOk ? image : nullptr;
}

bool RecordChange(Model &m, int slot, const TokenChange &change) {
  SlotHold &h = HoldOf(m, slot);
  if (m.folder.Record(slot, change)) {
    h.dirty = true;
    return true;
  }
  // Taken back: the hold goes on with the token as its file and journal
  // have it, unless it could not be read again.
  if (m.folder.CachedImage(slot) == nullptr) h.status = LoadStatus::kError;
  return false;
}

bool StoreNow(Model &m, int slot, const TokenImage *replacement) {
  SlotHold &h = HoldOf(m, slot);
  switch (m.folder.Store(slot, replacement)) {
    case ImageFolder::StoreResult::kWritten:
      h.dirty = false;
      return true;
    case ImageFolder::StoreResult::kKept:
      return false;
    case ImageFolder::StoreResult::kDropped:
      break;
  }
  // The card's state is what the file holds; this hold cannot go on.
  h.dirty = false;
  h.status = LoadStatus::kError;
  return false;
}

void PullToken(Model &m, int slot, uint64_t plugId) {
  if (!HeldHere(m, slot)) {
    // A pull armed for a handle that holds nothing: the token is taken for
    // the pull if no one else has it.
    if (!TryAcquireSlot(m, slot)) return;
    PullToken(m, slot, plugId);
    ReleaseSlot(m, slot);
    return;
  }
  LoadStatus status;
  TokenImage *image = HeldImage(m, slot, status);
  if (image == nullptr || (plugId != 0 && image->plugId != plugId)) return;
  SlotHold &h = HoldOf(m, slot);
  // The token leaves with everything it was told.
  if (h.dirty && !StoreNow(m, slot)) return;
  if (!m.folder.LockFolder()) return;
  if (m.folder.Pull(slot)) h.status = LoadStatus::kAbsent;
  m.folder.UnlockFolder();
}

void ForgetHeldImage(Model &m, int slot) {
  SlotHold &h = HoldOf(m, slot);
  h.loaded = false;
  h.dirty = false;
}

void LeaveFolder(Model &m) {
  for (int s = 0; s < kSlotCount; ++s) {
    SlotHold &h = HoldOf(m, s);
    if (h.count == 0) continue;
    if (h.dirty) m.folder.Store(s);  // what it cannot write stays in the journal
    if (!h.acquiring) m.folder.SlotLock(s).Release();
    h = SlotHold{};
  }
  ++m.folderEpoch;
  m.released.NotifyAll();
}

}  // namespace vt
