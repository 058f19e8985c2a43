// How a control call reaches the folder and a token: under the model lock,
// with the folder ready; a call that changes a token holds it, as a handle
// does (card/slot_holds.h), works on a copy of its image and writes the
// copy as the image at once when the call succeeded (with the changes the
// hold's journal had). Shared by the files of the control interface.
#ifndef VTOKEN_CONTROL_ACCESS_H
#define VTOKEN_CONTROL_ACCESS_H

#include <initializer_list>

#include "card/model.h"
#include "card/slot_holds.h"
#include "vtoken_control.h"

namespace vt {

inline bool ValidSlot(int slot) { return slot >= 0 && slot < kSlotCount; }

inline int FromLoad(LoadStatus s) {
  switch (s) {
    case LoadStatus::kOk: return VT_OK;
    case LoadStatus::kAbsent: return VT_ERR_NO_TOKEN;
    case LoadStatus::kRefused: return VT_ERR_IMAGE;
    default: return VT_ERR_IO;
  }
}

inline int FromHold(HoldResult r) {
  switch (r) {
    case HoldResult::kHeld: return VT_OK;
    case HoldResult::kBusy: return VT_ERR_BUSY;
    default: return VT_ERR_IO;
  }
}

// Runs fn(Model&) under the card's lock.
template <typename Fn>
auto WithCard(Fn &&fn) {
  Model &m = TheModel();
  platform::MutexGuard guard(m.mutex);
  return fn(m);
}

// Runs fn(ImageFolder&) under the card's lock once the folder is ready.
template <typename Fn>
int WithFolder(Fn &&fn) {
  return WithCard([&](Model &m) {
    if (!m.folder.Ready()) return VT_ERR_IO;
    return fn(m.folder);
  });
}

// Holds slots (given in ascending order, the order every holder takes
// them in) for as long as it lives.
class SlotHolds {
 public:
  SlotHolds(Model &m, std::initializer_list<int> slots) : m_(m) {
    for (int s : slots) {
      if (count_ > 0 && held_[count_ - 1] == s) continue;
      result_ = AcquireSlot(m, s);
      if (result_ != HoldResult::kHeld) return;
      held_[count_++] = s;
    }
  }
  ~SlotHolds() {
    while (count_ > 0) ReleaseSlot(m_, held_[--count_]);
  }
  SlotHolds(const SlotHolds &) = delete;
  SlotHolds &operator=(const SlotHolds &) = delete;
  int Result() const { return FromHold(result_); }

 private:
  Model &m_;
  HoldResult result_ = HoldResult::kHeld;
  int held_[kSlotCount] = {};
  int count_ = 0;
};

// The folder's lock for as long as it lives.
class FolderLockScope {
 public:
  explicit FolderLockScope(ImageFolder &folder) : folder_(folder), locked_(folder.LockFolder()) {}
  ~FolderLockScope() {
    if (locked_) folder_.UnlockFolder();
  }
  FolderLockScope(const FolderLockScope &) = delete;
  FolderLockScope &operator=(const FolderLockScope &) = delete;
  bool Locked() const { return locked_; }

 private:
  ImageFolder &folder_;
  bool locked_;
};

// Runs fn(Model&) for a call that changes the folder as a whole: every slot
// held, so that no handle of any process is in the middle of a hold on a
// token it changes, and the folder's lock.
template <typename Fn>
int WithWholeFolder(Fn &&fn) {
  return WithCard([&](Model &m) {
    if (!m.folder.Ready()) return VT_ERR_IO;
    SlotHolds holds(m, {0, 1, 2, 3});
    if (holds.Result() != VT_OK) return holds.Result();
    FolderLockScope lock(m.folder);
    if (!lock.Locked()) return VT_ERR_IO;
    return fn(m);
  });
}

// Runs fn(TokenImage&, bool &changed) on the token of a slot, holding it;
// when fn changed it and succeeded the change is written at once.
template <typename Fn>
int WithToken(int slot, Fn &&fn) {
  if (!ValidSlot(slot)) return VT_ERR_ARGUMENT;
  return WithCard([&](Model &m) {
    SlotHolds hold(m, {slot});
    if (hold.Result() != VT_OK) return hold.Result();
    LoadStatus status;
    TokenImage *image = HeldImage(m, slot, status);
    if (image == nullptr) return FromLoad(status);
    // Work on a copy, so that a refused change leaves the token as it was.
    TokenImage work = *image;
    bool changed = false;
    int r = fn(work, changed);
    // Not written, the change is not made: the token stays as its file and
    // journal have it.
    if (r == VT_OK && changed && !StoreNow(m, slot, &work)) return VT_ERR_IO;
    return r;
  });
}

// Runs fn(TokenImage&, bool &) for a call that only reads the token, which
// it must not change. It waits for no one: a token held by this process is
// seen as its hold has it, any other with every change recorded so far (its
// image file and its journal).
template <typename Fn>
int ReadToken(int slot, Fn &&fn) {
  if (!ValidSlot(slot)) return VT_ERR_ARGUMENT;
  return WithCard([&](Model &m) {
    if (!m.folder.Ready()) return VT_ERR_IO;
    LoadStatus status;
    TokenImage *image = LookAtImage(m, slot, true, status);
    if (status != LoadStatus::kOk || image == nullptr) return FromLoad(status);
    bool unchanged = false;
    return fn(*image, unchanged);
  });
}

// The node at a path, and for a non-empty path its parent DF.
struct Located {
  FileNode *node = nullptr;
  FileNode *parent = nullptr;
};

inline int Locate(TokenImage &t, const char *path, Located &out, FilePath *parsed = nullptr) {
  FilePath p;
  if (!ParsePath(path, p)) return VT_ERR_ARGUMENT;
  out.node = Resolve(t.mf, p);
  if (!p.empty()) {
    FilePath parentPath(p.begin(), p.end() - 1);
    out.parent = Resolve(t.mf, parentPath);
  }
  if (parsed != nullptr) *parsed = p;
  return out.node != nullptr ? VT_OK : VT_ERR_NOT_FOUND;
}

// Runs fn(FileNode &df) on the DF at a path; `changes` says whether fn
// changes it (and the call holds the token).
template <typename Fn>
int WithDf(int slot, const char *path, bool changes, Fn &&fn) {
  auto onDf = [&](TokenImage &t, bool &changed) {
    Located at;
    int r = Locate(t, path, at);
    if (r != VT_OK) return r;
    if (!at.node->isDf) return VT_ERR_KIND;
    r = fn(*at.node);
    changed = changes;
    return r;
  };
  return changes ? WithToken(slot, onDf) : ReadToken(slot, onDf);
}

}  // namespace vt

#endif
