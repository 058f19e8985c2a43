// Card handles and reader lists. A handle value is a tag, a generation and
// an index, never a pointer: a stale, closed or made-up value is recognised
// and refused, and cannot reach memory.
#ifndef VTOKEN_HANDLE_TABLE_H
#define VTOKEN_HANDLE_TABLE_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "token/file_tree.h"

namespace vt {

constexpr uint32_t kMaxHandles = 256;

// The answer of GET CHALLENGE, kept for the command that uses it.
struct Challenge {
  bool present = false;
  std::array<uint8_t, 4> bytes{};
};

// What the card remembers for one handle; CosReset empties it.
struct SecurityState {
  // DFs in which PemoAuthenticate granted the right to create and erase; it
  // covers DFs made inside them too.
  std::vector<FilePath> createRights;
  // Serves the very next operation on this handle only, whatever it is: each
  // operation takes it (TakeChallenge), so it can never be used twice.
  Challenge challenge;
};

// What a lookup asks of a token (CosGetDeviceInfo, CosGetSerial, the reset
// answer, the device name): what its reader tells of the device, which no
// card command changes.
struct TokenFacts {
  std::array<uint8_t, 64> deviceInfo{};
  std::array<uint8_t, 4> serial{};
  std::string deviceName;
};

struct CardHandleState {
  int slot = 0;
  uint64_t plugId = 0;            // the insertion this handle belongs to
  uint32_t folderEpoch = 0;       // the image folder it was opened in
  // The handle holds its slot's token (from its first command on the
  // token's files, PINs or keys until it is closed).
  bool held = false;
  // The token's facts as the handle last saw them, and the folder's count
  // of this process's changes of the slot then (ImageFolder::Changes).
  TokenFacts facts;
  uint32_t factsSeen = 0;
  FilePath currentDf;             // from the MF down; empty = MF
  bool hasCurrentEf = false;
  uint16_t currentEf = 0;         // an EF of the current DF
  SecurityState security;
};

inline Challenge TakeChallenge(CardHandleState &hs) {
  Challenge c = hs.security.challenge;
  hs.security.challenge = Challenge{};
  return c;
}

// A table of entries addressed by handle values of the form
// tag (8 bits) | generation (16 bits) | index (8 bits).
template <typename Entry>
class HandleTable {
 public:
  explicit HandleTable(uint32_t tag) : tag_(tag) {}

  // 0 when full.
  uint32_t Add(const Entry &e) {
    for (uint32_t i = 0; i < kMaxHandles; ++i) {
      if (slots_[i].used) continue;
      Slot &s = slots_[i];
      s.used = true;
      s.generation = static_cast<uint16_t>(s.generation + 1);
      if (s.generation == 0) s.generation = 1;
      s.entry = e;
      ++open_;
      return (tag_ << 24) | (static_cast<uint32_t>(s.generation) << 8) | i;
    }
    return 0;
  }

  Entry *Find(uintptr_t value) {
    if (value > 0xFFFFFFFFu || (value >> 24) != tag_) return nullptr;
    uint32_t i = value & 0xFF;
    uint16_t gen = static_cast<uint16_t>(value >> 8);
    Slot &s = slots_[i];
    if (!s.used || s.generation != gen) return nullptr;
    return &s.entry;
  }

  bool Remove(uintptr_t value) {
    if (Find(value) == nullptr) return false;
    Slot &s = slots_[value & 0xFF];
    s.used = false;
    s.entry = Entry{};
    --open_;
    return true;
  }

  uint32_t Open() const { return open_; }

 private:
  struct Slot {
    bool used = false;
    uint16_t generation = 0;
    Entry entry{};
  };
  uint32_t tag_;
  Slot slots_[kMaxHandles];
  uint32_t open_ = 0;
};

struct ReaderListState {
  int32_t count = 0;
};

}  // namespace vt

#endif
