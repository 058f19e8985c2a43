// The control interface's calls on the files of a token: read, write,
// create and delete by path, existence, a DF's children and its space. They
// reach the file tree directly: no security, no current file, nothing logged.
#include <cstring>

#include "control/control_access.h"

using namespace vt;

namespace {

int CreateAt(int slot, const char *path, FileNode node) {
  return WithToken(slot, [&](TokenImage &t, bool &changed) {
    Located at;
    FilePath p;
    int r = Locate(t, path, at, &p);
    if (r == VT_ERR_ARGUMENT) return r;
    if (p.empty()) return VT_ERR_EXISTS;  // the MF
    if (at.parent == nullptr) return VT_ERR_NOT_FOUND;
    if (!at.parent->isDf) return VT_ERR_KIND;
    node.fid = p.back();
    switch (AddChild(t.mf, *at.parent, static_cast<uint32_t>(p.size() - 1), std::move(node))) {
      case AddResult::kOk:
        changed = true;
        return VT_OK;
      case AddResult::kExists:
        return VT_ERR_EXISTS;
      case AddResult::kReservedFid:
        return VT_ERR_ARGUMENT;
      default:
        return VT_ERR_NO_SPACE;
    }
  });
}

}  // namespace

int VT_API VtReadFile(int slot, const char *path, uint8_t *buffer, uint32_t capacity, uint32_t *size) {
  if (buffer == nullptr && capacity != 0) return VT_ERR_ARGUMENT;
  return ReadToken(slot, [&](TokenImage &t, bool &) {
    Located at;
    int r = Locate(t, path, at);
    if (r != VT_OK) return r;
    if (at.node->isDf) return VT_ERR_KIND;
    if (size != nullptr) *size = at.node->size;
    if (at.node->size > capacity) return VT_ERR_CAPACITY;
    if (at.node->size != 0) std::memcpy(buffer, at.node->content.data(), at.node->size);
    return VT_OK;
  });
}

int VT_API VtWriteFile(int slot, const char *path, uint32_t offset, const uint8_t *data, uint32_t length) {
  if (data == nullptr && length != 0) return VT_ERR_ARGUMENT;
  return WithToken(slot, [&](TokenImage &t, bool &changed) {
    Located at;
    int r = Locate(t, path, at);
    if (r != VT_OK) return r;
    if (at.node->isDf) return VT_ERR_KIND;
    if (offset > at.node->size || length > at.node->size - offset) return VT_ERR_RANGE;
    if (length != 0) std::memcpy(&at.node->content[offset], data, length);
    changed = true;
    return VT_OK;
  });
}

int VT_API VtCreateDf(int slot, const char *path, uint32_t totalSize) {
  if (totalSize > kMaxFileSize) return VT_ERR_ARGUMENT;
  return CreateAt(slot, path, MakeDf(0, totalSize));
}

int VT_API VtCreateEf(int slot, const char *path, uint32_t size) {
  if (size > kMaxFileSize) return VT_ERR_ARGUMENT;
  return CreateAt(slot, path, MakeEf(0, size));
}

int VT_API VtDeleteFile(int slot, const char *path) {
  return WithToken(slot, [&](TokenImage &t, bool &changed) {
    Located at;
    FilePath p;
    int r = Locate(t, path, at, &p);
    if (r != VT_OK) return r;
    if (p.empty()) return VT_ERR_ARGUMENT;  // the MF stays
    auto &siblings = at.parent->children;
    for (auto it = siblings.begin(); it != siblings.end(); ++it) {
      if (it->fid != p.back()) continue;
      siblings.erase(it);
      changed = true;
      return VT_OK;
    }
    return VT_ERR_NOT_FOUND;
  });
}

int VT_API VtFileExists(int slot, const char *path) {
  return ReadToken(slot, [&](TokenImage &t, bool &) {
    Located at;
    int r = Locate(t, path, at);
    if (r == VT_ERR_NOT_FOUND) return 0;
    if (r != VT_OK) return r;
    return at.node->isDf ? 2 : 1;
  });
}

int VT_API VtListDf(int slot, const char *dfPath, uint16_t *fids, uint32_t capacity, uint32_t *count) {
  if (fids == nullptr && capacity != 0) return VT_ERR_ARGUMENT;
  return WithDf(slot, dfPath, false, [&](FileNode &df) {
    const uint32_t n = static_cast<uint32_t>(df.children.size());
    if (count != nullptr) *count = n;
    if (n > capacity) return VT_ERR_CAPACITY;
    for (uint32_t i = 0; i < n; ++i) fids[i] = df.children[i].fid;
    return VT_OK;
  });
}

int VT_API VtDfSpace(int slot, const char *path, uint32_t *totalSize, uint32_t *freeSpace) {
  return WithDf(slot, path, false, [&](FileNode &df) {
    if (totalSize != nullptr) *totalSize = df.size;
    if (freeSpace != nullptr) *freeSpace = df.FreeSpace();
    return VT_OK;
  });
}
