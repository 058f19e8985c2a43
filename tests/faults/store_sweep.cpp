/*
 * Runs one store call once without a fault, then again with each fault kind at each command that
 * fault-free run counted, and holds every outcome against the token states read before and after
 * that run. States are maps from item to hex text, so directories are compared as text and decoded
 * where counter, entries or contents matter. Each faulted run starts from the restored image, is
 * judged by what the token then holds rather than by its return code, and is retried once if it
 * failed. Mismatches become test failures, and the tallies are returned as figures.
 */
#include "faults/store_sweep.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "support/hex.h"
#include "support/result_names.h"
#include "support/store_image.h"
#include "vtoken_control.h"

namespace sweep {
namespace {

// The DirectoryFile: the sized file's 2-byte length, then the 304-byte image,
// written in data commands of 128 bytes.
constexpr size_t kDirectoryFileSize = 512;
constexpr size_t kImageOffset = 2;
// Four header bytes precede the entries, so entry i starts at byte 6 + 10 * i; 30 entries end at
// byte 306, which is 2 + 304.
constexpr size_t kEntriesOffset = kImageOffset + 4;
constexpr size_t kEntrySize = 10;
constexpr size_t kChunk = 128;

std::vector<uint8_t> ItemBytes(const TokenState &state, const std::string &item) {
  const auto it = state.find(item);
  return it == state.end() ? std::vector<uint8_t>() : qk_test::Bytes(it->second);
}

// A missing item gets a text of its own, so it can't be mistaken for an item that is there but
// empty.
std::string ItemText(const TokenState &state, const std::string &item) {
  const auto it = state.find(item);
  return it == state.end() ? std::string("(missing)") : it->second;
}

// The size test comes first because the copy fills a fixed 512-byte array; a missing or odd-sized
// item gives a default image.
qk_test::StoreImage Decode(const std::vector<uint8_t> &bytes) {
  if (bytes.size() != kDirectoryFileSize) return qk_test::StoreImage{};
  uint8_t raw[kDirectoryFileSize];
  std::copy(bytes.begin(), bytes.end(), raw);
  return qk_test::DecodeStoreImage(raw);
}

qk_test::StoreImage DirectoryOf(const TokenState &state) { return Decode(ItemBytes(state, kDirectoryItem)); }

uint32_t InUseSizes(const qk_test::StoreImage &image) {
  uint32_t sum = 0;
  for (const qk_test::StoreEntry &e : image.entries)
    if (e.state == 1) sum += e.size;
  return sum;
}

// Only entries in state 1 use up the counter, so with a start of 1000 and files of 300 and 200 in
// use it must read 500. A deleted entry takes nothing.
bool CounterAgrees(const qk_test::StoreImage &image, uint32_t startCounter) {
  return image.present == 1 && image.counter == startCounter - InUseSizes(image);
}

std::string DataFileItem(uint16_t fid) { return "EF " + qk_test::DataFilePath(fid); }

// The content of every file in use, by FileId: the data of the sized file
// in the data file that its entry names.
std::map<uint16_t, std::string> Contents(const TokenState &state) {
  std::map<uint16_t, std::string> contents;
  const qk_test::StoreImage image = DirectoryOf(state);
  for (const qk_test::StoreEntry &e : image.entries) {
    if (e.state != 1) continue;
    const std::vector<uint8_t> bytes = ItemBytes(state, DataFileItem(e.fid));
    std::string &content = contents[e.fileId];
    // Without the two length bytes there is nothing to decode; a missing item arrives here as an
    // empty vector and gets the same text.
    if (bytes.size() < 2) {
      content = "(no data file)";
      continue;
    }
    // The length is big-endian: 01 2C is 300, which needs an item of at least 302 bytes. Problems
    // become texts in the map, so they show up as a content difference instead of stopping the
    // run.
    const size_t length = static_cast<size_t>(bytes[0] << 8 | bytes[1]);
    content = length + 2 > bytes.size() ? "(length " + std::to_string(length) + " beyond the file)"
                                        : qk_test::Hex(bytes.data() + 2, length);
  }
  return contents;
}

// The directory as a write that a pulled token stopped after its first
// chunks data commands leaves it: those chunks new, the rest old.
std::string TornDirectory(const std::string &before, const std::string &after, size_t chunks) {
  // Two hex digits stand for one byte: one chunk cuts at byte 130 (character 260), two at byte 258
  // (character 516). Entry 12 covers bytes 126 to 135 and entry 25 bytes 256 to 265, so each lies
  // across a border and can be left half new.
  const size_t cut = 2 * (kImageOffset + kChunk * chunks);
  // The empty text stands for no possible torn state and equals no directory that was read, since
  // a missing one reads "(missing)".
  if (before.size() != after.size() || cut > before.size()) return "";
  return after.substr(0, cut) + before.substr(cut);
}

// This sends commands to the card itself, so a caller that counts commands must clear the log
// afterwards or take its count first.
uint32_t FreeSize(const KeyDevFunctions &f) {
  uint32_t size = 0;
  EXPECT_CODE(f.GetFreeSize(kSweepDeviceId, &size), QK_OK);
  return size;
}

// What is wrong with the store in a state read from the token (as
// qk_test::StoreProblems, without reading the token again).
std::string StoreProblemsIn(const TokenState &state) {
  return qk_test::StoreProblems(DirectoryOf(state), [&state](uint16_t fid, uint32_t *size) {
    const auto it = state.find(DataFileItem(fid));
    if (it == state.end()) return false;
    *size = static_cast<uint32_t>(it->second.size() / 2);
    return true;
  });
}

// The other files' contents are those of expected; the call's own file is
// checked apart.
std::string OtherFilesDiffer(const std::map<uint16_t, std::string> &now,
                             const std::map<uint16_t, std::string> &expected, uint16_t own) {
  std::string problems;
  for (const auto &file : expected) {
    if (file.first == own) continue;
    const auto it = now.find(file.first);
    if (it == now.end())
      problems += "file " + std::to_string(file.first) + " is gone; ";
    else if (it->second != file.second)
      problems += "file " + std::to_string(file.first) + " holds " + it->second + "; ";
  }
  return problems;
}

}  // namespace

// Builds the directory a failed create may leave: an entry that was empty before and in use after
// takes over bytes 4 and 5 of the new entry and goes to state 2. The header stays old, which still
// fits, because state 2 doesn't count as in use. With no such entry, as when a deleted one is
// reused, the result equals before.
std::string KeptDirectory(const std::string &before, const std::string &after) {
  std::vector<uint8_t> kept = qk_test::Bytes(before);
  const std::vector<uint8_t> made = qk_test::Bytes(after);
  if (kept.size() != kDirectoryFileSize || made.size() != kDirectoryFileSize) return before;
  for (size_t i = 0; i < 30; ++i) {
    uint8_t *e = kept.data() + kEntriesOffset + kEntrySize * i;
    const uint8_t *m = made.data() + kEntriesOffset + kEntrySize * i;
    if (e[6] != 0 || m[6] != 1) continue;
    e[4] = m[4];
    e[5] = m[5];
    e[6] = 2;
  }
  return qk_test::Hex(kept);
}

// Only the directory item is replaced; the new data file itself is not added to the state.
TokenState KeptAfterFailedCreate(const TokenState &before, const TokenState &after) {
  TokenState kept = before;
  kept[kDirectoryItem] = KeptDirectory(ItemText(before, kDirectoryItem), ItemText(after, kDirectoryItem));
  return kept;
}

// A field added to the figures has to be added here too, or totals over several cases leave it
// out.
StoreSweepFigures &StoreSweepFigures::operator+=(const StoreSweepFigures &other) {
  faults += other.faults;
  completed += other.completed;
  failedClean += other.failedClean;
  tornLeft += other.tornLeft;
  orphaned += other.orphaned;
  retriesRefused += other.retriesRefused;
  drift += other.drift;
  disagreeing += other.disagreeing;
  return *this;
}

// The refused retries are a part of the orphaned runs, not a further outcome. Drift and
// disagreement can each count twice for one fault, once after the call and once after its retry.
std::string FiguresText(const StoreSweepFigures &figures) {
  std::ostringstream text;
  text << figures.faults << " single faults: " << figures.completed << " completed, " << figures.failedClean
       << " failed with the store as before, " << figures.orphaned << " left a new data file behind (pulled; "
       << figures.retriesRefused << " retries then found no empty entry), " << figures.tornLeft << " left a torn directory (pulled); counter drift " << figures.drift
       << ", results disagreeing " << figures.disagreeing;
  return text.str();
}

StoreSweepFigures RunStoreSweep(const KeyDevFunctions &f, const StoreSweepCase &c) {
  SCOPED_TRACE(c.name);
  StoreSweepFigures figures;
  // A fatal assertion leaves only this lambda, so the caller has to test HasFatalFailure after
  // each use. Faults are cleared before the restore so that one left armed can't hit it.
  auto begin = [&] {
    VtClearFaults();
    ASSERT_TRUE(c.image->Restore());
    VtClearFaults();
    VtLogClear();
  };
  begin();
  if (::testing::Test::HasFatalFailure()) return figures;
  const TokenState before = ReadTokenState();
  const uint32_t freeBefore = FreeSize(f);
  // The free-size query above has filled the log; it is emptied so that the commands counted are
  // the call's own.
  VtClearFaults();
  VtLogClear();
  const int32_t faultFree = c.call();
  EXPECT_CODE(faultFree, QK_OK) << "without a fault";
  // Taken before the state and free size are read again, so that their commands don't add fault
  // positions the call never reaches.
  const Commands commands = CountedCommands();
  const TokenState after = ReadTokenState();
  const uint32_t freeAfter = FreeSize(f);
  if (faultFree != QK_OK || commands.empty()) return figures;

  const TokenState kept = KeptAfterFailedCreate(before, after);
  const std::string dirBefore = ItemText(before, kDirectoryItem), dirAfter = ItemText(after, kDirectoryItem);
  const std::string dirKept = ItemText(kept, kDirectoryItem);
  // Where the change lies wholly in the first chunk, both torn texts equal the finished directory;
  // where it lies wholly behind the cut, they equal the old one. The test for a torn result below
  // rules out both.
  const std::string torn[] = {TornDirectory(dirBefore, dirAfter, 1), TornDirectory(dirBefore, dirAfter, 2)};
  const std::map<uint16_t, std::string> contentsBefore = Contents(before), contentsAfter = Contents(after);
  EXPECT_TRUE(CounterAgrees(DirectoryOf(before), c.startCounter)) << "the fixture's counter";
  EXPECT_TRUE(CounterAgrees(DirectoryOf(after), c.startCounter)) << "the counter after the call";
  // The directory is checked exactly below; a write cut short may leave its
  // own data file torn. A new create's data file exists only after it.
  std::set<std::string> mixed = {kDirectoryItem};
  std::string newDataFile;
  const qk_test::StoreImage imageBefore = DirectoryOf(before), imageAfter = DirectoryOf(after);
  if (c.change == StoreChange::kWrite) {
    const int entry = qk_test::InUseEntry(imageBefore, c.fileId);
    if (entry >= 0) mixed.insert(DataFileItem(imageBefore.entries[entry].fid));
  }
  if (c.change == StoreChange::kCreate) {
    const int entry = qk_test::InUseEntry(imageAfter, c.fileId);
    // State 0 before the call means that the entry was empty, so its data file is new. A reused
    // deleted entry leaves the name empty, and then no run counts as an orphan.
    if (entry >= 0 && imageBefore.entries[entry].state == 0) newDataFile = DataFileItem(imageAfter.entries[entry].fid);
  }

  for (FaultKind kind : kFaultKinds) {
    // Command numbers start at 1, and each pair of kind and number is a run of its own: 20
    // commands under three kinds make 60 runs.
    for (uint32_t k = 1; k <= commands.size(); ++k) {
      SCOPED_TRACE(::testing::Message() << FaultKindName(kind) << " at command " << k << " ("
                                        << commands[k - 1].name << ")");
      begin();
      if (::testing::Test::HasFatalFailure()) return figures;
      Arm(kind, k);
      const int32_t rc = c.call();
      EXPECT_EQ(VtOpenHandleCount(), 0) << "a card handle was left open";
      VtClearFaults();
      // A pulled token has to be back before its state can be read.
      if (VtTokenPresent(0) == 0) {
        EXPECT_EQ(VtPlugBackToken(0, 0), VT_OK);
      }
      ++figures.faults;

      // What the fault left, and whether the result says so.
      const TokenState now = ReadTokenState();
      const std::string dir = ItemText(now, kDirectoryItem);
      const std::map<uint16_t, std::string> contentsNow = Contents(now);
      const auto own = contentsNow.find(c.fileId);
      const auto ownAfter = contentsAfter.find(c.fileId);
      // A write is judged by its file's content, other changes by the whole directory. A write
      // case therefore needs a file that is in use after the fault-free call, since ownAfter is
      // dereferenced, and new data that differs from the old, or every fault would seem to have
      // completed.
      const bool changed = c.change == StoreChange::kWrite
                               ? own != contentsNow.end() && own->second == ownAfter->second
                               : dir == dirAfter;
      // Only a pulled token, which leaves no way to write the old image
      // back, may leave a torn directory or an orphan.
      const bool pulled = kind == FaultKind::kTokenPulled;
      const bool tornLeft = pulled && !changed && (dir == torn[0] || dir == torn[1]) && dir != dirBefore;
      const bool orphan = !newDataFile.empty() && dir == dirBefore && now.count(newDataFile) != 0;
      if (c.change == StoreChange::kWrite) {
        EXPECT_EQ(dir, dirBefore) << "a write changed the directory";
      } else if (!changed && dir != dirBefore && dir != dirKept && !tornLeft) {
        ADD_FAILURE() << "the directory is neither as before, as kept, nor as after:\n  " << dir
                      << "\n  before: " << dirBefore << "\n  after:  " << dirAfter;
      }
      if (orphan) {
        EXPECT_TRUE(pulled) << "a data file was left under an empty entry";
      }
      // A fault may strike after the change is whole, and then success is the right answer.
      // Otherwise a fault during the lookup means no device, and a later one the call's own code.
      const int32_t expected = changed ? QK_OK : InLookup(commands, k) ? QK_E_NO_DEVICE : c.failureCode;
      if (rc != expected) ++figures.disagreeing;
      EXPECT_CODE(rc, expected) << "the result disagrees with the store";
      const qk_test::StoreImage image = Decode(qk_test::Bytes(dir));
      // A torn directory is left out because new chunks beside old ones can set the counter apart
      // from the entries.
      if (!tornLeft && !CounterAgrees(image, c.startCounter)) {
        ++figures.drift;
        ADD_FAILURE() << "counter " << image.counter << ", entries in use " << InUseSizes(image) << ", start "
                      << c.startCounter;
      }
      EXPECT_EQ(OtherFilesDiffer(contentsNow, contentsBefore, c.fileId), "");
      if (tornLeft) {
        // The call's own entry may be half changed (one across a chunk
        // border): what the file is then is the documented limit.
      } else if (c.change != StoreChange::kWrite || changed) {
        const auto ownBefore = contentsBefore.find(c.fileId);
        const auto &expectedOwn = changed ? contentsAfter : contentsBefore;
        // The iterator and expectedOwn are chosen by the same condition, so the comparison with
        // end() stays within one map.
        const auto ownExpected = changed ? ownAfter : ownBefore;
        EXPECT_EQ(own == contentsNow.end(), ownExpected == expectedOwn.end()) << "the file's presence";
        if (own != contentsNow.end() && ownExpected != expectedOwn.end()) {
          EXPECT_EQ(own->second, ownExpected->second) << "the file's content";
        }
      } else {
        EXPECT_NE(own, contentsNow.end()) << "the file written is gone";  // its content may be torn
      }
      EXPECT_EQ(UnexplainedItems(before, after, now, mixed, &kept), "") << "other items changed";
      if (!tornLeft) {
        EXPECT_EQ(StoreProblemsIn(now), "");
      }
      // Each fault lands in exactly one of these four counters, so together they add up to faults.
      if (tornLeft)
        ++figures.tornLeft;
      else if (orphan)
        ++figures.orphaned;
      else if (rc == QK_OK)
        ++figures.completed;
      else
        ++figures.failedClean;

      // One retry of a failed call; then the store as the fault-free call
      // leaves it (a pulled token's torn directory aside).
      int32_t retry = QK_OK;
      if (rc != QK_OK) {
        // The retry runs on what the fault left, with no restore in between and no fault armed.
        retry = c.call();
        EXPECT_EQ(VtOpenHandleCount(), 0) << "a card handle was left open by the retry";
      }
      if (tornLeft) {
        EXPECT_TRUE(retry == QK_OK || retry == c.failureCode || retry == QK_E_FILE_NOT_FOUND)
            << "the retry gave " << qk_test::CodeText(retry);
        continue;
      }
      // An orphan under the last empty entry leaves a new file no entry:
      // the retry fails then, and says so.
      bool emptyEntryLeft = false;
      // An empty entry is usable only if no data file exists under its name yet. With the orphan
      // under entry 5 and entry 6 free, the retry must succeed; with no other empty entry, it must
      // fail with the call's code.
      for (const qk_test::StoreEntry &e : image.entries)
        if (e.state == 0 && now.count(DataFileItem(e.fid)) == 0) emptyEntryLeft = true;
      const bool retryMayFail = orphan && !emptyEntryLeft;
      // A retry may have changed the store, so it is read again; the checks below need only the
      // store's own items. Without a retry the state already read still holds.
      const TokenState end = rc != QK_OK ? ReadDfState(kStoreDf) : now;
      const std::map<uint16_t, std::string> contentsEnd = Contents(end);
      const qk_test::StoreImage endImage = DirectoryOf(end);
      const int32_t retryExpected = retryMayFail ? c.failureCode : QK_OK;
      if (retryMayFail) ++figures.retriesRefused;
      if (retry != retryExpected) ++figures.disagreeing;
      EXPECT_CODE(retry, retryExpected) << "the retry";
      if (!CounterAgrees(endImage, c.startCounter)) {
        ++figures.drift;
        ADD_FAILURE() << "after the retry: counter " << endImage.counter << ", entries in use "
                      << InUseSizes(endImage) << ", start " << c.startCounter;
      }
      // A refused retry must have changed nothing, so free space and contents are then those from
      // before the call.
      EXPECT_EQ(FreeSize(f), retry == QK_OK ? freeAfter : freeBefore) << "TK_GetFreeSize after the retry";
      EXPECT_EQ(contentsEnd, retry == QK_OK ? contentsAfter : contentsBefore) << "the files after the retry";
      EXPECT_EQ(StoreProblemsIn(end), "") << "after the retry";
    }
  }
  return figures;
}

}  // namespace sweep
