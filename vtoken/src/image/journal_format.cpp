#include "image/journal_format.h"

#include <cstring>

#include "common/bytes.h"

namespace vt {

namespace {

const uint8_t kMagic[8] = {'q', 'k', 'v', 't', 'j', 'r', 'n', '1'};
constexpr uint64_t kMix = 0x9E3779B97F4A7C15ull;

void Put64(uint8_t *p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t Get64(const uint8_t *p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Tells written bytes from torn or stale ones; not a secret, and quick: a
// multiply per 8 bytes.
uint64_t Check(uint64_t seed, const uint8_t *data, size_t length) {
  uint64_t h = seed ^ (length * kMix);
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    h = (h ^ Get64(data + i)) * kMix;
    h ^= h >> 29;
  }
  uint8_t tail[8] = {};
  std::memcpy(tail, data + i, length - i);
  h = (h ^ Get64(tail)) * kMix;
  return h ^ (h >> 32);
}

// Never 0, so that two zero words announce nothing.
uint64_t FoldTag(uint64_t journalId, uint64_t foldingTo) {
  uint8_t word[8];
  Put64(word, foldingTo);
  return Check(journalId, word, sizeof word) | 1;
}

template <size_t N>
uint8_t *PutSecret(uint8_t *p, const SecretRecord<N> &r) {
  std::memcpy(p, r.value.data(), N);
  p[N] = r.triesLeft;
  p[N + 1] = r.maxTries;
  return p + N + 2;
}

template <size_t N>
bool GetSecret(const uint8_t *&p, const uint8_t *end, std::optional<SecretRecord<N>> &out) {
  if (end - p < static_cast<ptrdiff_t>(N + 2)) return false;
  SecretRecord<N> r;
  std::memcpy(r.value.data(), p, N);
  r.triesLeft = p[N];
  r.maxTries = p[N + 1];
  out = r;
  p += N + 2;
  return true;
}

}  // namespace

void EncodeJournalHeader(const JournalHeader &header, uint8_t out[kJournalHeaderSize]) {
  std::memcpy(out, kMagic, sizeof kMagic);
  Put64(out + 8, header.id);
  Put64(out + 16, header.image.generation);
  Put64(out + 24, header.image.stamp.size);
  Put64(out + 32, header.image.stamp.modified);
  EncodeFoldWords(header.id, header.foldingTo, out + kFoldWordsOffset);
  Put64(out + 56, Check(0, out, 40));
}

bool DecodeJournalHeader(const uint8_t *bytes, size_t length, JournalHeader &header) {
  if (bytes == nullptr || length < kJournalHeaderSize || std::memcmp(bytes, kMagic, sizeof kMagic) != 0) return false;
  if (Get64(bytes + 56) != Check(0, bytes, 40)) return false;
  header = JournalHeader{};
  header.id = Get64(bytes + 8);
  header.image.generation = Get64(bytes + 16);
  header.image.stamp.size = Get64(bytes + 24);
  header.image.stamp.modified = Get64(bytes + 32);
  const uint64_t folding = Get64(bytes + 40);
  if (folding != 0 && Get64(bytes + 48) == FoldTag(header.id, folding)) header.foldingTo = folding;
  return header.id != 0;
}

void EncodeFoldWords(uint64_t journalId, uint64_t foldingTo, uint8_t out[16]) {
  Put64(out, foldingTo);
  Put64(out + 8, foldingTo == 0 ? 0 : FoldTag(journalId, foldingTo));
}

size_t EncodeJournalRecord(const TokenChange &change, uint64_t journalId, uint32_t number, uint8_t *out) {
  uint8_t *p = out + 2;
  *p++ = static_cast<uint8_t>(change.kind);
  const size_t depth = change.path.depth > kMaxDepth ? kMaxDepth : change.path.depth;
  *p++ = static_cast<uint8_t>(depth);
  for (size_t i = 0; i < depth; ++i, p += 2) PutBe16(p, change.path.fids[i]);
  switch (change.kind) {
    case ChangeKind::kUpdate:
      PutBe16(p, change.offset);
      p[2] = change.count;
      std::memcpy(p + 3, change.bytes.data(), change.count);
      p += 3 + change.count;
      break;
    case ChangeKind::kCreate:
      p[0] = change.createDf ? 1 : 0;
      PutBe16(p + 1, change.fid);
      PutBe16(p + 3, change.size);
      std::memcpy(p + 5, change.attrs.data(), change.attrs.size());
      p += 5 + change.attrs.size();
      break;
    case ChangeKind::kErase:
      break;
    case ChangeKind::kSecrets:
      *p++ = static_cast<uint8_t>((change.userPin ? 1 : 0) | (change.soKey ? 2 : 0));
      if (change.userPin) p = PutSecret(p, *change.userPin);
      if (change.soKey) p = PutSecret(p, *change.soKey);
      break;
  }
  const size_t length = static_cast<size_t>(p - out) + 8;
  out[0] = static_cast<uint8_t>(length);
  out[1] = static_cast<uint8_t>(length >> 8);
  Put64(p, Check(journalId ^ (static_cast<uint64_t>(number) * kMix), out, length - 8));
  return length;
}

bool DecodeJournalRecord(const uint8_t *bytes, size_t length, uint64_t journalId, uint32_t number,
                         TokenChange &change, size_t &used) {
  if (length < 4 + 8) return false;
  const size_t n = static_cast<size_t>(bytes[0]) | (static_cast<size_t>(bytes[1]) << 8);
  if (n < 4 + 8 || n > kMaxJournalRecord || n > length) return false;
  if (Get64(bytes + n - 8) != Check(journalId ^ (static_cast<uint64_t>(number) * kMix), bytes, n - 8)) return false;
  // Written by this program and checked; still read as if it were not.
  const uint8_t *p = bytes + 4;
  const uint8_t *end = bytes + n - 8;
  const size_t depth = bytes[3];
  if (depth > kMaxDepth || end - p < static_cast<ptrdiff_t>(2 * depth)) return false;
  change = TokenChange{};
  change.kind = static_cast<ChangeKind>(bytes[2]);
  change.path.depth = static_cast<uint8_t>(depth);
  for (size_t i = 0; i < depth; ++i, p += 2) change.path.fids[i] = GetBe16(p);
  switch (change.kind) {
    case ChangeKind::kUpdate:
      if (end - p < 3) return false;
      change.offset = GetBe16(p);
      change.count = p[2];
      p += 3;
      if (change.count == 0 || change.count > kMaxChangeBytes || end - p < change.count) return false;
      std::memcpy(change.bytes.data(), p, change.count);
      p += change.count;
      break;
    case ChangeKind::kCreate:
      if (end - p < 14 || p[0] > 1) return false;
      change.createDf = p[0] == 1;
      change.fid = GetBe16(p + 1);
      change.size = GetBe16(p + 3);
      std::memcpy(change.attrs.data(), p + 5, change.attrs.size());
      p += 14;
      break;
    case ChangeKind::kErase:
      break;
    case ChangeKind::kSecrets: {
      if (end - p < 1) return false;
      const uint8_t which = *p++;
      if (which == 0 || which > 3) return false;
      if ((which & 1) && !GetSecret(p, end, change.userPin)) return false;
      if ((which & 2) && !GetSecret(p, end, change.soKey)) return false;
      break;
    }
    default:
      return false;
  }
  if (p != end) return false;
  used = n;
  return true;
}

}  // namespace vt
