#include "card/slot_holds.h"

namespace vt {

namespace {

// A forked child inherits the parent's holds, but not the locks behind
// them: they are the parent's, and the child starts without any, and
// without the changes the parent had not written yet.
SlotHold &HoldOf(Model &m, int slot) {
  SlotHold &h = m.holds[slot];
  if (h.count > 0 && h.process != platform::ProcessId()) {
    if (h.dirty) m.folder.Discard(slot);
    h = SlotHold{};
  }
  return h;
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
  const bool stored = !h.dirty || StoreNow(m, slot);
  m.folder.SlotLock(slot).Release();
  h = SlotHold{};
  m.released.NotifyAll();
  return stored;
}

bool HeldHere(const Model &m, int slot) {
  const SlotHold &h = m.holds[slot];
  return h.count > 0 && h.process == platform::ProcessId();
}

TokenImage *HeldImage(Model &m, int slot, LoadStatus &status) {
  SlotHold &h = HoldOf(m, slot);
  TokenImage *image = nullptr;
  if (!h.loaded) {
    h.status = m.folder.Load(slot, image);
    h.loaded = true;
  } else if (h.status == LoadStatus::kOk) {
    image = m.folder.CachedImage(slot);
    if (image == nullptr) h.status = LoadStatus::kError;
  }
  status = h.status;
  return status == LoadStatus::kOk ? image : nullptr;
}

void MarkChanged(Model &m, int slot) { HoldOf(m, slot).dirty = true; }

bool StoreNow(Model &m, int slot) {
  SlotHold &h = HoldOf(m, slot);
  h.dirty = false;
  if (m.folder.Store(slot)) return true;
  // The card's state is what the file holds; this hold cannot go on.
  h.status = LoadStatus::kError;
  return false;
}

void PullToken(Model &m, int slot, uint64_t plugId) {
  if (!HeldHere(m, slot)) return;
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
    if (h.dirty) StoreNow(m, s);
    if (!h.acquiring) m.folder.SlotLock(s).Release();
    h = SlotHold{};
  }
  ++m.folderEpoch;
  m.released.NotifyAll();
}

}  // namespace vt
