// How a control call reaches a token: under the model lock and the folder
// lock, on a copy of the image that is stored only when the call changed it
// and succeeded. Shared by the files of the control interface.
#ifndef VTOKEN_CONTROL_ACCESS_H
#define VTOKEN_CONTROL_ACCESS_H

#include "card/model.h"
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

// Runs fn(Model&) under the card's lock.
template <typename Fn>
auto WithCard(Fn &&fn) {
  Model &m = TheModel();
  platform::MutexGuard guard(m.mutex);
  return fn(m);
}

// Runs fn(FolderSession&) under both locks.
template <typename Fn>
int WithFolder(Fn &&fn) {
  return WithCard([&](Model &m) {
    FolderSession folder(m.folder);
    if (!folder.Ok()) return VT_ERR_IO;
    return fn(folder);
  });
}

// Runs fn(TokenImage&, bool &changed) on the token of a slot and stores it
// when fn changed it and succeeded.
template <typename Fn>
int WithToken(int slot, Fn &&fn) {
  if (!ValidSlot(slot)) return VT_ERR_ARGUMENT;
  return WithFolder([&](FolderSession &folder) {
    TokenImage *image = nullptr;
    int r = FromLoad(folder.Load(slot, image));
    if (r != VT_OK) return r;
    // Work on a copy, so that a refused change leaves the cache as the file.
    TokenImage work = *image;
    bool changed = false;
    r = fn(work, changed);
    if (r == VT_OK && changed && !folder.Store(slot, work)) {
      folder.Discard(slot);
      return VT_ERR_IO;
    }
    return r;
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

// Runs fn(FileNode &df) on the DF at a path.
template <typename Fn>
int WithDf(int slot, const char *path, bool changes, Fn &&fn) {
  return WithToken(slot, [&](TokenImage &t, bool &changed) {
    Located at;
    int r = Locate(t, path, at);
    if (r != VT_OK) return r;
    if (!at.node->isDf) return VT_ERR_KIND;
    r = fn(*at.node);
    changed = changes;
    return r;
  });
}

}  // namespace vt

#endif
