#include "token/token_change.h"

#include <cstring>

namespace vt {

namespace {

template <size_t N>
bool ValidTries(const SecretRecord<N> &r) {
  return r.maxTries >= 1 && r.maxTries <= kMaxTries && r.triesLeft <= r.maxTries;
}

FileNode *Resolve(FileNode &mf, const ChangePath &path) {
  FileNode *node = &mf;
  for (uint8_t i = 0; i < path.depth && node != nullptr; ++i) node = node->isDf ? node->Child(path.fids[i]) : nullptr;
  return node;
}

}  // namespace

ChangePath::ChangePath(const FilePath &path) {
  for (uint16_t fid : path) {
    if (depth == kMaxDepth) break;
    fids[depth++] = fid;
  }
}

ChangePath ChangePath::With(uint16_t fid) const {
  ChangePath p = *this;
  if (p.depth < kMaxDepth) p.fids[p.depth++] = fid;
  return p;
}

bool ChangePath::operator==(const ChangePath &o) const {
  if (depth != o.depth) return false;
  for (uint8_t i = 0; i < depth; ++i)
    if (fids[i] != o.fids[i]) return false;
  return true;
}

TokenChange TokenChange::Update(const ChangePath &ef, uint32_t offset, const uint8_t *data, uint32_t count) {
  TokenChange c;
  c.kind = ChangeKind::kUpdate;
  c.path = ef;
  c.offset = static_cast<uint16_t>(offset);
  c.count = static_cast<uint8_t>(count > kMaxChangeBytes ? kMaxChangeBytes : count);
  std::memcpy(c.bytes.data(), data, c.count);
  return c;
}

TokenChange TokenChange::Create(const ChangePath &df, bool isDf, uint16_t fid, uint16_t size, const uint8_t attrs[9]) {
  TokenChange c;
  c.kind = ChangeKind::kCreate;
  c.path = df;
  c.createDf = isDf;
  c.fid = fid;
  c.size = size;
  std::memcpy(c.attrs.data(), attrs, c.attrs.size());
  return c;
}

TokenChange TokenChange::Erase(const ChangePath &df) {
  TokenChange c;
  c.kind = ChangeKind::kErase;
  c.path = df;
  return c;
}

TokenChange TokenChange::Secrets(const ChangePath &df) {
  TokenChange c;
  c.kind = ChangeKind::kSecrets;
  c.path = df;
  return c;
}

FileNode CreatedFile(const TokenChange &change) {
  FileNode node = change.createDf ? MakeDf(change.fid, change.size) : MakeEf(change.fid, change.size);
  node.attrs = change.attrs;
  return node;
}

bool ApplyChange(TokenImage &token, const TokenChange &change) {
  FileNode *node = Resolve(token.mf, change.path);
  if (node == nullptr) return false;
  switch (change.kind) {
    case ChangeKind::kUpdate: {
      const uint32_t end = static_cast<uint32_t>(change.offset) + change.count;
      if (node->isDf || change.count == 0 || change.count > kMaxChangeBytes || end > node->size) return false;
      std::memcpy(&node->content[change.offset], change.bytes.data(), change.count);
      return true;
    }
    case ChangeKind::kCreate:
      if (!node->isDf) return false;
      return AddChild(token.mf, *node, change.path.depth, CreatedFile(change)) ==
             AddResult::kOk;
    case ChangeKind::kErase:
      if (!node->isDf) return false;
      node->children.clear();
      return true;
    case ChangeKind::kSecrets:
      if (!node->isDf || (!change.userPin && !change.soKey)) return false;
      if ((change.userPin && !ValidTries(*change.userPin)) || (change.soKey && !ValidTries(*change.soKey)))
        return false;
      if (change.userPin) node->userPin = change.userPin;
      if (change.soKey) node->soKey = change.soKey;
      return true;
  }
  return false;
}

}  // namespace vt
