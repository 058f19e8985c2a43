// One change a card command makes to a token, as the token keeps it: bytes
// of an EF written, a file created, a DF erased, a DF's secret records set.
// The card applies a change only once it is recorded (image/slot_journal.h),
// and a journal replays the same changes: ApplyChange is the one place where
// either happens, so a replayed token is the token the card answered for.
#ifndef VTOKEN_TOKEN_CHANGE_H
#define VTOKEN_TOKEN_CHANGE_H

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>

#include "token/token_image.h"

namespace vt {

constexpr size_t kMaxChangeBytes = 128;  // an UPDATE BINARY writes at most this

enum class ChangeKind : uint8_t { kUpdate = 1, kCreate = 2, kErase = 3, kSecrets = 4 };

// A path from the MF down, held in place: a change is made for every
// command that changes the token, at no allocation.
struct ChangePath {
  uint8_t depth = 0;
  std::array<uint16_t, kMaxDepth> fids{};

  ChangePath() = default;
  ChangePath(const FilePath &path);  // a handle's path, which is never deeper than kMaxDepth
  ChangePath(std::initializer_list<uint16_t> path) : ChangePath(FilePath(path)) {}
  // The path of a child of the node here (when there is room for it).
  ChangePath With(uint16_t fid) const;
  bool operator==(const ChangePath &o) const;
};

struct TokenChange {
  ChangeKind kind = ChangeKind::kUpdate;
  ChangePath path;  // kUpdate: the EF; the others: the DF

  // kUpdate: `count` bytes at `offset`.
  uint16_t offset = 0;
  uint8_t count = 0;
  std::array<uint8_t, kMaxChangeBytes> bytes{};

  // kCreate: a DF (with its total size) or an EF (its size), and the create
  // data bytes 4 to 12.
  bool createDf = false;
  uint16_t fid = 0;
  uint16_t size = 0;
  std::array<uint8_t, 9> attrs{};

  // kSecrets: the records as they become (those not given stay).
  std::optional<UserPinRecord> userPin;
  std::optional<SoKeyRecord> soKey;

  static TokenChange Update(const ChangePath &ef, uint32_t offset, const uint8_t *data, uint32_t count);
  static TokenChange Create(const ChangePath &df, bool isDf, uint16_t fid, uint16_t size, const uint8_t attrs[9]);
  static TokenChange Erase(const ChangePath &df);
  static TokenChange Secrets(const ChangePath &df);
};

// The file a kCreate change makes.
FileNode CreatedFile(const TokenChange &change);

// Applies a change; false (the token unchanged) when it does not fit the
// token: a path that names nothing, a range outside the EF, a file the DF
// has no room for, a record whose tries are out of bounds.
bool ApplyChange(TokenImage &token, const TokenChange &change);

}  // namespace vt

#endif
