// One process of the shared-device stress run (shared_device_stress.sh):
// an application that writes and reads back files of the virtual token
// through the library (natively linked, or QK_KeyDev.dll by export number
// under Wine) while others do the same.
//
//   stress_writer setup WRITERS      the token in slot 0 and its files
//   stress_writer write ID COUNT     COUNT rounds of: write the shared file,
//                                    read it back, write the writer's own
//                                    file, read it back
//   stress_writer keep-writing ID    writes its own file with ever newer
//                                    patterns until it is killed
//   stress_writer check FILEID       the file holds one whole pattern (the
//                                    never-written file: none); prints its round
//   stress_writer check FILEID N     after a writer was killed: the file holds
//                                    one whole pattern, or one with the start
//                                    of the next over it (the write the kill
//                                    cut short: every card command the card
//                                    answered is kept, as on a card pulled
//                                    mid-write), none older than round N;
//                                    prints the round of the whole one
//
// A pattern is the file full of 4-byte groups (writer, round high, round low,
// group number): a file that mixes two writes shows two rounds. Exit 0 when
// everything held, 1 with a message on the first thing that did not.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include "support/keydev_dll.h"
#else
#include "qk_keydev.h"
#endif
#include "vtoken_control.h"

namespace {

constexpr uint32_t kDevice = 0x57E55001;
constexpr uint32_t kSharedFile = 0x100;
constexpr uint32_t kOwnFileBase = 0x200;
constexpr int32_t kLength = 2000;  // 16 card commands a write: room enough to interleave
constexpr int kMaxWriters = 16;

struct Library {
  decltype(&TK_CreateFile) CreateFile;
  decltype(&TK_WriteFile) WriteFile;
  decltype(&TK_ReadFile) ReadFile;
};

bool Load(Library &lib) {
#if defined(_WIN32)
  static KeyDevDll dll;
  if (!dll.Load()) return false;
  lib = {dll.CreateFile, dll.WriteFile, dll.ReadFile};
  return lib.CreateFile != nullptr && lib.WriteFile != nullptr && lib.ReadFile != nullptr;
#else
  lib = {&TK_CreateFile, &TK_WriteFile, &TK_ReadFile};
  return true;
#endif
}

int Fail(const std::string &what) {
  std::fprintf(stderr, "stress_writer: %s\n", what.c_str());
  return 1;
}

std::vector<uint8_t> Pattern(int writer, int round) {
  std::vector<uint8_t> p(kLength);
  for (int32_t k = 0; k < kLength; k += 4) {
    p[k] = static_cast<uint8_t>(writer);
    p[k + 1] = static_cast<uint8_t>(round >> 8);
    p[k + 2] = static_cast<uint8_t>(round);
    p[k + 3] = static_cast<uint8_t>(k / 4);
  }
  return p;
}

// The writer and round of a whole pattern, or false for anything else.
bool Decode(const uint8_t *data, int32_t length, int &writer, int &round) {
  if (length != kLength) return false;
  writer = data[0];
  round = (data[1] << 8) | data[2];
  return std::memcmp(data, Pattern(writer, round).data(), kLength) == 0;
}

// Writes cut short over a whole one: from the start of the file, groups of
// ever older rounds of one writer (each write begins at the start), the
// last of them whole below the others. `round` receives that oldest round,
// `next` whether a newer write's start lies over it.
bool DecodeCutShort(const uint8_t *data, int32_t length, int &writer, int &round, bool &next) {
  if (length != kLength) return false;
  writer = data[0];
  int previous = 65536;
  for (int32_t k = 0; k < kLength; k += 4) {
    const int r = (data[k + 1] << 8) | data[k + 2];
    if (data[k] != writer || data[k + 3] != static_cast<uint8_t>(k / 4) || r > previous) return false;
    previous = r;
  }
  round = previous;
  next = ((data[1] << 8) | data[2]) != round;
  return true;
}

std::string Describe(const uint8_t *data, int32_t length) {
  std::string s = "length " + std::to_string(length) + ":";
  char b[8];
  for (int32_t k = 0; k < length && k < 4 * 64; k += 4 * 16) {
    std::snprintf(b, sizeof b, " %02X%02X%02X", data[k], data[k + 1], data[k + 2]);
    s += b;
  }
  return s;
}

int Setup(Library &lib, int writers) {
  if (VtResetFolder(0) != VT_OK || VtPlugToken(0, kDevice) != VT_OK) return Fail("cannot prepare the folder");
  if (lib.CreateFile(kDevice, kSharedFile, 0, 0, 0, kLength) != 0) return Fail("cannot create the shared file");
  for (int w = 0; w < writers; ++w)
    if (lib.CreateFile(kDevice, kOwnFileBase + w, 0, 0, 0, kLength) != 0) return Fail("cannot create a writer's file");
  return 0;
}

int Write(Library &lib, int id, int count) {
  std::vector<uint8_t> buffer(kLength + 16);
  int lastSeen[256];
  for (int &s : lastSeen) s = -1;
  for (int round = 0; round < count; ++round) {
    const std::vector<uint8_t> p = Pattern(id, round);
    int32_t rc = lib.WriteFile(kDevice, kSharedFile, p.data(), kLength);
    if (rc != 0) return Fail("writer " + std::to_string(id) + " round " + std::to_string(round) + ": shared write gave " + std::to_string(rc));
    int32_t length = static_cast<int32_t>(buffer.size());
    rc = lib.ReadFile(kDevice, kSharedFile, buffer.data(), &length);
    int w = 0, r = 0;
    if (rc != 0 || !Decode(buffer.data(), length, w, r))
      return Fail("writer " + std::to_string(id) + " round " + std::to_string(round) + ": shared read-back gave " +
                  std::to_string(rc) + ", " + Describe(buffer.data(), length));
    // Rounds of one writer only move forward: no write comes back once a
    // newer one was seen.
    if (r < lastSeen[w]) return Fail("writer " + std::to_string(w) + "'s round " + std::to_string(r) + " came back after round " + std::to_string(lastSeen[w]));
    if (w == id && r != round) return Fail("the shared file holds this writer's round " + std::to_string(r) + " after its round " + std::to_string(round));
    lastSeen[w] = r;

    rc = lib.WriteFile(kDevice, kOwnFileBase + id, p.data(), kLength);
    if (rc != 0) return Fail("writer " + std::to_string(id) + ": own write gave " + std::to_string(rc));
    length = static_cast<int32_t>(buffer.size());
    rc = lib.ReadFile(kDevice, kOwnFileBase + id, buffer.data(), &length);
    if (rc != 0 || length != kLength || std::memcmp(buffer.data(), p.data(), kLength) != 0)
      return Fail("writer " + std::to_string(id) + " round " + std::to_string(round) + ": own read-back gave " +
                  std::to_string(rc) + ", " + Describe(buffer.data(), length));
  }
  return 0;
}

int KeepWriting(Library &lib, int id) {
  // On from the round the file holds, so that rounds keep growing across kills.
  std::vector<uint8_t> buffer(kLength + 16);
  int32_t length = static_cast<int32_t>(buffer.size());
  int w = 0, round = 0;
  bool next = false;
  // The newest round there is the first group's.
  if (lib.ReadFile(kDevice, kOwnFileBase + id, buffer.data(), &length) == 0 &&
      DecodeCutShort(buffer.data(), length, w, round, next))
    round = ((buffer[1] << 8) | buffer[2]) + 1;
  for (;; round = (round + 1) % 65536) {
    const std::vector<uint8_t> p = Pattern(id, round);
    if (lib.WriteFile(kDevice, kOwnFileBase + id, p.data(), kLength) != 0) return Fail("a write failed");
  }
}

int Check(Library &lib, uint32_t fileId, bool afterKill, int atLeast) {
  std::vector<uint8_t> buffer(kLength + 16);
  int32_t length = static_cast<int32_t>(buffer.size());
  const int32_t rc = lib.ReadFile(kDevice, fileId, buffer.data(), &length);
  if (rc != 0) return Fail("reading the file gave " + std::to_string(rc));
  int w = 0, round = -1;
  bool next = false;
  const bool understood = afterKill ? DecodeCutShort(buffer.data(), length, w, round, next)
                                    : Decode(buffer.data(), length, w, round);
  if (length != 0 && !understood) return Fail("the file mixes writes: " + Describe(buffer.data(), length));
  if (round < atLeast) return Fail("the file went back to round " + std::to_string(round) + " from " + std::to_string(atLeast));
  std::printf("%d\n", round);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  Library lib;
  if (!Load(lib)) return Fail("cannot load the library");
  const std::string what = argc > 1 ? argv[1] : "";
  const int a = argc > 2 ? std::atoi(argv[2]) : 0;
  const int b = argc > 3 ? std::atoi(argv[3]) : 0;
  if (what == "setup" && argc == 3 && a > 0 && a <= kMaxWriters) return Setup(lib, a);
  if (what == "write" && argc == 4 && a >= 0 && a < kMaxWriters && b > 0) return Write(lib, a, b);
  if (what == "keep-writing" && argc == 3 && a >= 0 && a < kMaxWriters) return KeepWriting(lib, a);
  if (what == "check" && argc >= 3 && argc <= 4)
    return Check(lib, static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 0)), argc == 4, argc == 4 ? b : -1);
  return Fail("usage: setup WRITERS | write ID COUNT | keep-writing ID | check FILEID [ROUND]");
}
