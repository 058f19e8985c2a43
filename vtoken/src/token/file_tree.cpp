#include "token/file_tree.h"

#include <cstring>

#include "common/bytes.h"
#include "vtoken_layout.h"

namespace vt {

FileNode *FileNode::Child(uint16_t childFid) {
  for (auto &c : children)
    if (c.fid == childFid) return &c;
  return nullptr;
}

const FileNode *FileNode::Child(uint16_t childFid) const {
  for (const auto &c : children)
    if (c.fid == childFid) return &c;
  return nullptr;
}

uint32_t FileNode::UsedSpace() const {
  uint32_t used = 0;
  for (const auto &c : children) used += c.size;
  return used;
}

uint32_t FileNode::FreeSpace() const {
  uint32_t used = UsedSpace();
  return used >= size ? 0 : size - used;
}

bool FileNode::operator==(const FileNode &o) const {
  return fid == o.fid && isDf == o.isDf && size == o.size && attrs == o.attrs && content == o.content &&
         children == o.children && userPin == o.userPin && soKey == o.soKey;
}

FileNode MakeDf(uint16_t fid, uint32_t totalSize) {
  FileNode n;
  n.fid = fid;
  n.isDf = true;
  n.size = totalSize;
  return n;
}

FileNode MakeEf(uint16_t fid, uint32_t size) {
  FileNode n;
  n.fid = fid;
  n.size = size;
  n.content.assign(size, 0);
  return n;
}

FileNode *Resolve(FileNode &mf, const FilePath &path) {
  FileNode *node = &mf;
  for (uint16_t fid : path) {
    if (!node->isDf) return nullptr;
    node = node->Child(fid);
    if (node == nullptr) return nullptr;
  }
  return node;
}

const FileNode *Resolve(const FileNode &mf, const FilePath &path) {
  return Resolve(const_cast<FileNode &>(mf), path);
}

uint32_t CountNodes(const FileNode &node) {
  uint32_t n = 1;
  for (const auto &c : node.children) n += CountNodes(c);
  return n;
}

bool ParsePath(const char *text, FilePath &path) {
  path.clear();
  if (text == nullptr) return false;
  size_t len = std::strlen(text);
  if (len == 0) return true;
  // Groups of exactly four hex digits, one '/' between groups.
  size_t i = 0;
  while (true) {
    if (i + 4 > len || path.size() >= kMaxDepth) return false;
    uint8_t fid[2];
    if (!DecodeHex(text + i, 4, fid, 2)) return false;
    path.push_back(GetBe16(fid));
    i += 4;
    if (i == len) return true;
    if (text[i] != '/') return false;
    ++i;
  }
}

AddResult CheckChild(const FileNode &mf, const FileNode &df, uint32_t depth, const FileNode &child) {
  if (child.fid == layout::kMasterFileFid || child.fid == kReservedFid) return AddResult::kReservedFid;
  if (df.Child(child.fid) != nullptr) return AddResult::kExists;
  if (depth + 1 > kMaxDepth) return AddResult::kTooDeep;
  if (df.children.size() >= kMaxChildren || CountNodes(mf) + CountNodes(child) > kMaxNodes)
    return AddResult::kTooMany;
  if (child.size > df.FreeSpace()) return AddResult::kNoSpace;
  return AddResult::kOk;
}

AddResult AddChild(FileNode &mf, FileNode &df, uint32_t depth, FileNode child) {
  const AddResult r = CheckChild(mf, df, depth, child);
  if (r == AddResult::kOk) df.children.push_back(std::move(child));
  return r;
}

}  // namespace vt
