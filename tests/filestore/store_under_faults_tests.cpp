// The file store under faults, in both builds: natively against the linked
// library, under Wine through QK_KeyDev.dll. Only the card's "file not
// found" means that the store is absent; a create cut short never blocks
// the store, nor does a store creation cut short; a reused entry never
// shows the deleted content; a stored length above the file's capacity is
// refused before anything is read. The token's state is always read
// through the virtual token, never through the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/api_fixture.h"
#include "support/hex.h"
#include "support/store_image.h"

namespace {

class StoreUnderFaults : public ApiTest {
 protected:
  // A clean image folder with a fresh token in slot 0.
  static void FreshToken() {
    VtClearFaults();
    ASSERT_EQ(VtResetFolder(0), VT_OK);
    ASSERT_EQ(VtPlugToken(0, kDeviceA), VT_OK);
  }
};

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
  return v;
}

uint32_t StoreFreeSpace() {
  uint32_t total = 0, free = 0;
  EXPECT_EQ(VtDfSpace(0, "AD01/DDFA", &total, &free), VT_OK);
  return free;
}

// The counted numbers of the calls of op in the log, in order.
std::vector<uint32_t> Numbers(int32_t op) {
  std::vector<uint32_t> numbers;
  for (uint32_t i = 0; i < VtLogCount(); ++i) {
    VtLogRecord r;
    if (VtLogGet(i, &r) == VT_OK && r.counted && r.op == op) numbers.push_back(r.number);
  }
  return numbers;
}

// The number of the last creation of a data file (EFxx) in the log.
uint32_t LastDataFileCreation() {
  uint32_t number = 0;
  for (uint32_t i = 0; i < VtLogCount(); ++i) {
    VtLogRecord r;
    if (VtLogGet(i, &r) == VT_OK && r.op == VT_OP_COS_CREATE_FILE && r.dataLength > 1 && r.data[0] == 0xEF)
      number = r.number;
  }
  return number;
}

// The DirectoryFile as the token holds it, as hex.
std::string DirectoryBytes() {
  uint8_t raw[512] = {};
  uint32_t size = 0;
  if (VtReadFile(0, qk_test::kDirectoryPath, raw, sizeof raw, &size) != VT_OK) return "none";
  return qk_test::Hex(raw, size);
}

// The fault kinds of the fault sweeps: a status word, a negative result, a
// token pulled just before the command.
const struct FaultKind {
  const char *what;
  void (*arm)(uint32_t k);
} kFaultKinds[] = {
    {"status word", [](uint32_t k) { VtFailCommand(k, 0x6F00); }},
    {"negative result", [](uint32_t k) { VtFailCommandResult(k, -1); }},
    {"token pulled", [](uint32_t k) { VtPullCardAtCommand(k); }},
};

// After a fault: the token back in its slot, no fault armed.
void PlugBackAfterFault() {
  VtClearFaults();
  if (VtTokenPresent(0) == 0) {
    ASSERT_EQ(VtPlugBackToken(0, 0), VT_OK);
  }
}

// The number of the first counted selection of fid in the log.
uint32_t SelectionNumber(uint16_t fid) {
  for (uint32_t i = 0; i < VtLogCount(); ++i) {
    VtLogRecord r;
    if (VtLogGet(i, &r) != VT_OK || !r.counted || std::string(r.name) != "CosSelectFile") continue;
    if (r.dataLength == 2 && r.data[0] == fid >> 8 && r.data[1] == (fid & 0xFF)) return r.number;
  }
  return 0;
}

// What the store holds on the token: which of its files exist, and the
// DirectoryFile's bytes.
std::string StoreOnToken() {
  std::string state = "DDFA " + std::to_string(VtFileExists(0, "AD01/DDFA"));
  uint16_t fids[64];
  uint32_t count = 0;
  if (VtListDf(0, "AD01/DDFA", fids, 64, &count) == VT_OK) {
    state += " holding";
    for (uint32_t i = 0; i < count && i < 64; ++i) {
      const uint8_t fid[2] = {static_cast<uint8_t>(fids[i] >> 8), static_cast<uint8_t>(fids[i])};
      state += " " + qk_test::Hex(fid, 2);
    }
  }
  uint8_t raw[512];
  uint32_t size = 0;
  if (VtReadFile(0, "AD01/DDFA/0001", raw, sizeof raw, &size) == VT_OK) state += ", 0001 " + qk_test::Hex(raw, size);
  return state;
}

// A data file that claims more content than its entry's data file holds
// (size less 2; here on a token whose data file is larger than its entry
// says) is refused before any content is read: a buffer sized to the file's
// capacity is never overrun, and neither it nor the length is written.
TEST_F(StoreUnderFaults, ReadRefusesALengthAboveTheFilesCapacity) {
  ASSERT_CODE(f.CreateFile(kDeviceA, 1, 0, 0, 0, 10), QK_OK);  // a data file of 140 bytes, 138 of content
  ASSERT_EQ(VtDeleteFile(0, "AD01/DDFA/EF01"), VT_OK);
  ASSERT_EQ(VtCreateEf(0, "AD01/DDFA/EF01", 400), VT_OK);
  const std::vector<uint8_t> content = Pattern(398, 1);
  ASSERT_EQ(VtWriteFile(0, "AD01/DDFA/EF01", 2, content.data(), 398), VT_OK);
  constexpr int32_t kCapacity = 138;
  // Columns: stored length, the result.
  const struct {
    uint16_t stored;
    int32_t expected;
  } kCases[] = {{0, QK_OK}, {kCapacity, QK_OK}, {kCapacity + 1, QK_E_READ_FILE}, {300, QK_E_READ_FILE},
                {398, QK_E_READ_FILE}, {0xFFFF, QK_E_READ_FILE}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.stored);
    const uint8_t prefix[2] = {static_cast<uint8_t>(c.stored >> 8), static_cast<uint8_t>(c.stored)};
    ASSERT_EQ(VtWriteFile(0, "AD01/DDFA/EF01", 0, prefix, 2), VT_OK);
    std::vector<uint8_t> buffer(kCapacity + 64, 0xA5);  // the capacity, then guard bytes
    int32_t length = -7;
    VtLogClear();
    EXPECT_CODE(f.ReadFile(kDeviceA, 1, buffer.data(), &length), c.expected);
    if (c.expected == QK_OK) {
      EXPECT_EQ(length, c.stored);
      EXPECT_EQ(0, std::memcmp(buffer.data(), content.data(), c.stored));
    } else {
      EXPECT_EQ(length, -7) << "the length is not written";
      EXPECT_EQ(CountOps("CosReadBinary"), 4 + 1) << "the directory, then the stored length alone";
      EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xA5), static_cast<long>(buffer.size()))
          << "the buffer is not written";
    }
    EXPECT_EQ(std::count(buffer.begin() + kCapacity, buffer.end(), 0xA5), 64) << "a guard byte was written";
    length = -7;
    EXPECT_CODE(f.ReadFile(kDeviceA, 1, nullptr, &length), c.expected) << "the length alone";
    EXPECT_EQ(length, c.expected == QK_OK ? c.stored : -7);
  }
}

// A deleted entry's data file keeps the deleted content; the create that
// reuses it empties it first, so the new file (here one anybody may read)
// never shows what the old one kept behind the user PIN.
TEST_F(StoreUnderFaults, AReusedEntryNeverShowsTheDeletedContent) {
  ASSERT_CODE(f.CreateFile(kDeviceA, 1, 0, 2, 0, 100), QK_OK);
  const uint8_t secret[30] = {'s', 'e', 'c', 'r', 'e', 't'};
  ASSERT_CODE(f.WriteFile(kDeviceA, 1, secret, sizeof secret), QK_OK);
  ASSERT_CODE(f.DeleteFile(kDeviceA, 1), QK_OK);
  VtLogClear();
  ASSERT_CODE(f.CreateFile(kDeviceA, 2, 0, 0, 0, 100), QK_OK);
  // After the store's free space, the data file's length goes to 0, then the
  // directory is written.
  const std::string text = LogText();
  EXPECT_NE(text.find("CosGetFileInfo -> 9000\n"
                      "CosSelectFile p1=02 p2=00 lc=02 data=EF01 -> 9000\n"
                      "CosUpdateBinary off=0000 count=02 data=0000 -> 9000\n"
                      "CosSelectFile p1=02 p2=00 lc=02 data=0001 -> 9000\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(CountOps("CosUpdateBinary"), 1 + 4) << "the length, then the directory";
  EXPECT_EQ(qk_test::ReadStoreImage().entries[0].fileId, 2);
  uint8_t back[300] = {};
  int32_t length = -1;
  EXPECT_CODE(f.ReadFile(kDeviceA, 2, back, &length), QK_OK);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(back[0], 0) << "nothing of the deleted content";

  // A failed emptying gives 123 and leaves the directory as it was; so does
  // a failed directory write after it.
  const struct {
    const char *what;
    const char *op;
    int nth;  // which call of op fails
  } kFaults[] = {
      {"selecting the data file", "CosSelectFile", -2},
      {"writing its length", "CosUpdateBinary", 1},
      {"writing the directory", "CosUpdateBinary", 3},
  };
  for (const auto &fault : kFaults) {
    for (const FaultKind &kind : kFaultKinds) {
      SCOPED_TRACE(std::string(fault.what) + ", " + kind.what);
      auto prepare = [&] {
        FreshToken();
        ASSERT_CODE(f.CreateFile(kDeviceA, 1, 0, 2, 0, 100), QK_OK);
        ASSERT_CODE(f.WriteFile(kDeviceA, 1, secret, sizeof secret), QK_OK);
        ASSERT_CODE(f.DeleteFile(kDeviceA, 1), QK_OK);
        VtClearFaults();
        VtLogClear();
      };
      prepare();
      ASSERT_CODE(f.CreateFile(kDeviceA, 2, 0, 0, 0, 100), QK_OK);
      // The nth call of op (counting from the end for a negative nth).
      std::vector<uint32_t> numbers;
      for (uint32_t i = 0; i < VtLogCount(); ++i) {
        VtLogRecord r;
        ASSERT_EQ(VtLogGet(i, &r), VT_OK);
        if (r.counted && std::string(r.name) == fault.op) numbers.push_back(r.number);
      }
      const uint32_t k = fault.nth > 0 ? numbers[fault.nth - 1] : numbers[numbers.size() + fault.nth];
      prepare();
      const std::string before = DirectoryBytes();
      kind.arm(k);
      EXPECT_CODE(f.CreateFile(kDeviceA, 2, 0, 0, 0, 100), QK_E_CREATE_FILE);
      PlugBackAfterFault();
      EXPECT_EQ(DirectoryBytes(), before) << "the directory changed";
      // The reuse still works, and still shows nothing.
      ASSERT_CODE(f.CreateFile(kDeviceA, 2, 0, 0, 0, 100), QK_OK);
      length = -1;
      EXPECT_CODE(f.ReadFile(kDeviceA, 2, back, &length), QK_OK);
      EXPECT_EQ(length, 0);
    }
  }
}

// A failed selection of the store directory or of its DirectoryFile is no
// sign that they are absent: only the card's "file not found" is. Any other
// failure gives the function's failure code, and nothing is authorised,
// created or erased after it.
TEST_F(StoreUnderFaults, OnlyFileNotFoundMeansTheStoreIsAbsent) {
  enum class StoreState { kAbsent, kDirectoryOnly, kReady };
  const struct {
    const char *what;
    StoreState state;
    uint16_t selected;
  } kSelections[] = {
      {"no store, its selection", StoreState::kAbsent, 0xDDFA},
      {"directory only, the store's selection", StoreState::kDirectoryOnly, 0xDDFA},
      {"directory only, the DirectoryFile's selection", StoreState::kDirectoryOnly, 0x0001},
      {"ready, the store's selection", StoreState::kReady, 0xDDFA},
      {"ready, the DirectoryFile's selection", StoreState::kReady, 0x0001},
  };
  const struct {
    const char *what;
    std::function<int32_t()> call;
    int32_t failure;
  } kFunctions[] = {
      {"create", [] { return f.CreateFile(kDeviceA, 9, 0, 0, 0, 100); }, QK_E_CREATE_FILE},
      {"free size", [] {
         uint32_t size = 0;
         return f.GetFreeSize(kDeviceA, &size);
       }, QK_E_FREE_SIZE},
      {"erase", [] { return f.Erase(kDeviceA); }, QK_E_ERASE},
  };
  // Columns: how the selection fails, and the fault that makes it so.
  const struct {
    const char *what;
    void (*arm)(uint32_t k);
  } kFailures[] = {
      {"status word 6F00", [](uint32_t k) { VtFailCommand(k, 0x6F00); }},
      {"status word 6A88", [](uint32_t k) { VtFailCommand(k, 0x6A88); }},
      {"negative result", [](uint32_t k) { VtFailCommandResult(k, -1); }},
      {"token pulled", [](uint32_t k) { VtPullCardAtCommand(k); }},
  };
  for (const auto &sel : kSelections) {
    for (const auto &fn : kFunctions) {
      if (sel.selected == 0x0001 && fn.failure == QK_E_ERASE) continue;  // erase never selects it
      for (const auto &failure : kFailures) {
        SCOPED_TRACE(std::string(sel.what) + ", " + fn.what + ", " + failure.what);
        auto prepare = [&] {
          FreshToken();
          if (sel.state != StoreState::kAbsent) {
            ASSERT_CODE(f.CreateFile(kDeviceA, 1, 0, 0, 0, 100), QK_OK);
          }
          if (sel.state == StoreState::kDirectoryOnly) {
            ASSERT_CODE(f.Erase(kDeviceA), QK_OK);
          }
          VtClearFaults();
          VtLogClear();
        };
        prepare();
        ASSERT_CODE(fn.call(), QK_OK) << "without a fault";
        const uint32_t k = SelectionNumber(sel.selected);
        ASSERT_GT(k, 0u);
        prepare();
        const std::string before = StoreOnToken();
        failure.arm(k);
        EXPECT_CODE(fn.call(), fn.failure);
        bool afterFault = false;
        int authorised = 0, created = 0, erased = 0;
        for (uint32_t i = 0; i < VtLogCount(); ++i) {
          VtLogRecord r;
          ASSERT_EQ(VtLogGet(i, &r), VT_OK);
          if (r.counted && r.number == k) afterFault = true;
          if (!afterFault) continue;
          authorised += r.op == VT_OP_PEMO_AUTHENTICATE;
          created += r.op == VT_OP_COS_CREATE_FILE;
          erased += r.op == VT_OP_COS_ERASE_DF;
        }
        EXPECT_EQ(authorised + created + erased, 0) << LogText();
        VtClearFaults();
        if (VtTokenPresent(0) == 0) {
          ASSERT_EQ(VtPlugBackToken(0, 0), VT_OK);
        }
        EXPECT_EQ(StoreOnToken(), before) << "the token's store changed";
        EXPECT_EQ(VtOpenHandleCount(), 0);
      }
    }
  }
}

// A create interrupted between making the data file and writing the
// directory never blocks the store. With the token still there, the
// directory is written back with the data file recorded as a deleted entry,
// which the next create of a size it fits reuses. A pulled token leaves the
// data file behind under an empty entry, and the card refuses that FID from
// then on: the next create passes over the orphan. So for a new file at the
// first entry and at entry 20 alike. (A pull late enough in the directory
// write leaves the change whole, and the create says so.)
TEST_F(StoreUnderFaults, AnInterruptedCreateNeverBlocksTheStore) {
  for (int existing : {0, 20}) {
    auto prepare = [&] {
      FreshToken();
      if (existing == 0) {
        ASSERT_CODE(f.CreateFile(kDeviceA, 1, 0, 0, 0, 10), QK_OK);
        ASSERT_CODE(f.Erase(kDeviceA), QK_OK);
      }
      for (int i = 0; i < existing; ++i) ASSERT_CODE(f.CreateFile(kDeviceA, 100 + i, 0, 0, 0, 10), QK_OK);
      VtClearFaults();
      VtLogClear();
    };
    prepare();
    if (existing == 0) {
      // A store directory without its DirectoryFile: the first create makes it.
      ASSERT_EQ(VtFileExists(0, "AD01/DDFA/0001"), 0);
    }
    ASSERT_CODE(f.CreateFile(kDeviceA, 9, 0, 0, 0, 50), QK_OK);
    const uint32_t dataFileCreated = LastDataFileCreation();
    ASSERT_GT(dataFileCreated, 0u);
    const uint32_t commands = VtCommandCount();
    for (const FaultKind &kind : kFaultKinds) {
      const bool pulled = std::string(kind.what) == "token pulled";
      for (uint32_t k = dataFileCreated + 1; k <= commands; ++k) {
        SCOPED_TRACE(std::to_string(existing) + " files before, " + kind.what + " at command " + std::to_string(k));
        prepare();
        kind.arm(k);
        const int32_t rc = f.CreateFile(kDeviceA, 9, 0, 0, 0, 50);
        PlugBackAfterFault();
        const qk_test::StoreImage image = qk_test::ReadStoreImage();
        const bool made = qk_test::InUseEntry(image, 9) == existing;
        EXPECT_CODE(rc, made ? QK_OK : QK_E_CREATE_FILE);
        EXPECT_TRUE(!made || pulled) << "only a pull leaves no way back";
        EXPECT_EQ(VtFileExists(0, qk_test::DataFilePath(0xEF01 + existing).c_str()), 1) << "the data file was made";
        if (!pulled) {
          EXPECT_EQ(image.entries[existing].state, 2) << "the data file is kept as a deleted entry";
          EXPECT_EQ(image.entries[existing].size, 180);
        }
        EXPECT_EQ(qk_test::StoreProblems(), "");
        // The store goes on: a fresh file is made, written and read back; it
        // reuses the data file kept, or passes over the one left behind (or
        // the file itself, when the create was made whole).
        ASSERT_CODE(f.CreateFile(kDeviceA, 500, 0, 0, 0, 50), QK_OK);
        EXPECT_EQ(qk_test::InUseEntry(qk_test::ReadStoreImage(), 500), pulled ? existing + 1 : existing);
        const uint8_t data[40] = {5, 4, 3};
        ASSERT_CODE(f.WriteFile(kDeviceA, 500, data, sizeof data), QK_OK);
        uint8_t back[200] = {};
        int32_t length = 0;
        ASSERT_CODE(f.ReadFile(kDeviceA, 500, back, &length), QK_OK);
        EXPECT_EQ(length, 40);
        EXPECT_EQ(0, std::memcmp(back, data, sizeof data));
        EXPECT_EQ(qk_test::StoreProblems(), "");
      }
    }
  }
  // Any other refusal of the data file still fails the create, and no other
  // entry is tried.
  auto oneFile = [] {
    FreshToken();
    ASSERT_CODE(f.CreateFile(kDeviceA, 1, 0, 0, 0, 10), QK_OK);
    VtClearFaults();
    VtLogClear();
  };
  oneFile();
  ASSERT_CODE(f.CreateFile(kDeviceA, 2, 0, 0, 0, 10), QK_OK);
  const uint32_t create = LastDataFileCreation();
  oneFile();
  VtFailCommand(create, 0x6A84);  // not enough room
  EXPECT_CODE(f.CreateFile(kDeviceA, 2, 0, 0, 0, 10), QK_E_CREATE_FILE);
  EXPECT_EQ(CountOps("CosCreateFile"), 1);
  EXPECT_EQ(VtFileExists(0, "AD01/DDFA/EF02"), 0);
}

// The first create on a token makes the store directory and the
// DirectoryFile and writes its first image in chunks. Stopped after any of
// its commands, it leaves a store that the next create completes: no file,
// a counter that is the card's figure, every entry with its FID bytes.
TEST_F(StoreUnderFaults, AnInterruptedStoreCreationIsCompletedByTheNextCreate) {
  auto prepare = [] {
    FreshToken();
    VtLogClear();
  };
  prepare();
  ASSERT_CODE(f.CreateFile(kDeviceA, 1, 0, 0, 0, 100), QK_OK);
  const uint32_t dataFileCreated = LastDataFileCreation();
  const uint8_t data[10] = {1, 2, 3};
  uint8_t back[300];
  int32_t length = 0;
  int32_t flag = 0;
  uint32_t size = 0;
  for (const FaultKind &kind : kFaultKinds) {
    for (uint32_t k = 1; k < dataFileCreated; ++k) {
      SCOPED_TRACE(std::string(kind.what) + " at command " + std::to_string(k));
      prepare();
      kind.arm(k);
      const int32_t rc = f.CreateFile(kDeviceA, 1, 0, 0, 0, 100);
      EXPECT_TRUE(rc == QK_E_CREATE_FILE || rc == QK_E_NO_DEVICE) << qk_test::CodeText(rc);
      PlugBackAfterFault();
      if (VtFileExists(0, "AD01/DDFA/0001") == 1 && qk_test::UnfinishedFirstImage(qk_test::ReadStoreImage())) {
        // A first image cut short is no directory to the other functions.
        EXPECT_CODE(f.WriteFile(kDeviceA, 1, data, 10), QK_E_WRITE_FILE);
        EXPECT_CODE(f.ReadFile(kDeviceA, 1, back, &length), QK_E_READ_FILE);
        EXPECT_CODE(f.DeleteFile(kDeviceA, 1), QK_E_DELETE_FILE);
        EXPECT_CODE(f.HasFileExist(kDeviceA, 1, &flag), QK_E_FILE_NOT_FOUND);
        EXPECT_CODE(f.GetFreeSize(kDeviceA, &size), QK_E_FILE_NOT_FOUND);
      }
      ASSERT_CODE(f.CreateFile(kDeviceA, 2, 0, 0, 0, 100), QK_OK);
      EXPECT_EQ(qk_test::StoreProblems(), "");
      const qk_test::StoreImage image = qk_test::ReadStoreImage();
      EXPECT_EQ(image.entries[0].fileId, 2);
      EXPECT_EQ(image.counter, StoreFreeSpace()) << "the counter is the card's figure";
      ASSERT_CODE(f.WriteFile(kDeviceA, 2, data, 10), QK_OK);
      ASSERT_CODE(f.ReadFile(kDeviceA, 2, back, &length), QK_OK);
      EXPECT_EQ(length, 10);
    }
  }
}

// What the store's format cannot prevent: a write cut short between its
// length and its last data command leaves the file with the new length over
// partly old content. The file stays usable: it reads back, and the next
// write replaces it whole.
TEST_F(StoreUnderFaults, AWriteCutShortLeavesItsFileUsable) {
  ASSERT_CODE(f.CreateFile(kDeviceA, 1, 0, 0, 0, 400), QK_OK);
  const std::vector<uint8_t> old = Pattern(300, 1), fresh = Pattern(300, 99);
  ASSERT_CODE(f.WriteFile(kDeviceA, 1, old.data(), 300), QK_OK);
  VtLogClear();
  VtClearFaults();
  ASSERT_CODE(f.WriteFile(kDeviceA, 1, fresh.data(), 300), QK_OK);
  const std::vector<uint32_t> updates = Numbers(VT_OP_COS_UPDATE_BINARY);  // the length, then 128, 128, 44
  ASSERT_EQ(updates.size(), 4u);
  for (size_t cut = 1; cut < updates.size(); ++cut) {
    SCOPED_TRACE("data command " + std::to_string(cut) + " fails");
    ASSERT_CODE(f.WriteFile(kDeviceA, 1, old.data(), 300), QK_OK);
    VtClearFaults();
    VtFailCommand(updates[cut], 0x6F00);
    EXPECT_CODE(f.WriteFile(kDeviceA, 1, fresh.data(), 300), QK_E_WRITE_FILE);
    VtClearFaults();
    std::vector<uint8_t> back(400);
    int32_t length = 0;
    ASSERT_CODE(f.ReadFile(kDeviceA, 1, back.data(), &length), QK_OK);
    ASSERT_EQ(length, 300);
    const size_t written = 128 * (cut - 1);
    EXPECT_EQ(0, std::memcmp(back.data(), fresh.data(), written)) << "the chunks written are new";
    EXPECT_EQ(0, std::memcmp(back.data() + written, old.data() + written, 300 - written)) << "the rest is old";
    ASSERT_CODE(f.WriteFile(kDeviceA, 1, fresh.data(), 300), QK_OK);
    ASSERT_CODE(f.ReadFile(kDeviceA, 1, back.data(), &length), QK_OK);
    EXPECT_EQ(0, std::memcmp(back.data(), fresh.data(), 300));
  }
}

// The directory image is written in a length and three data commands, and
// the counter lies in the first. A create of entry 20 or a deletion of it
// whose directory write fails at the second data command writes the image
// it read back: the counter and the entries agree, the result says that
// nothing was made (the create's data file kept as a deleted entry), and the
// call goes through when retried. A pulled token leaves no way back: the
// first chunk stays new, with the counter changed for a file that was not
// made or not deleted (the documented limit). The store goes on all the same.
TEST_F(StoreUnderFaults, ADirectoryWriteCutShortIsWrittenBack) {
  auto twentyFiles = [] {
    FreshToken();
    for (uint32_t id = 100; id < 121; ++id) ASSERT_CODE(f.CreateFile(kDeviceA, id, 0, 0, 0, 10), QK_OK);
    ASSERT_CODE(f.DeleteFile(kDeviceA, 120), QK_OK);  // entry 20 deleted, entries 0 to 19 in use
    VtClearFaults();
    VtLogClear();
  };
  // Columns: the call, its failure code, its file's entry after the call,
  // and the counter's change when it completes.
  const struct {
    const char *what;
    std::function<int32_t()> call;
    int32_t failure;
    int entry;
    int64_t counterChange;
  } kCalls[] = {
      {"a new data file at entry 21", [] { return f.CreateFile(kDeviceA, 9, 0, 0, 0, 500); }, QK_E_CREATE_FILE, 21,
       -630},
      {"reusing entry 20", [] { return f.CreateFile(kDeviceA, 9, 0, 0, 0, 10); }, QK_E_CREATE_FILE, 20, -140},
      {"deleting entry 19", [] { return f.DeleteFile(kDeviceA, 119); }, QK_E_DELETE_FILE, 19, 140},
  };
  for (const auto &call : kCalls) {
    twentyFiles();
    ASSERT_CODE(call.call(), QK_OK);
    const std::vector<uint32_t> updates = Numbers(VT_OP_COS_UPDATE_BINARY);  // ..., the length, 128, 128, 48
    ASSERT_GE(updates.size(), 4u);
    const uint32_t secondChunk = updates[updates.size() - 2];
    for (const FaultKind &kind : kFaultKinds) {
      SCOPED_TRACE(std::string(call.what) + ", " + kind.what + " at the second chunk");
      const bool pulled = std::string(kind.what) == "token pulled";
      twentyFiles();
      const qk_test::StoreImage before = qk_test::ReadStoreImage();
      const std::string bytesBefore = DirectoryBytes();
      kind.arm(secondChunk);
      EXPECT_CODE(call.call(), call.failure);
      PlugBackAfterFault();
      const qk_test::StoreImage after = qk_test::ReadStoreImage();
      if (pulled) {
        EXPECT_EQ(static_cast<int64_t>(after.counter), static_cast<int64_t>(before.counter) + call.counterChange)
            << "the first chunk stays new";
      } else {
        EXPECT_EQ(after.counter, before.counter);
      }
      EXPECT_EQ(after.entries[call.entry].state, before.entries[call.entry].state == 0 && !pulled
                                                      ? 2  // the new data file, kept
                                                      : before.entries[call.entry].state);
      if (!pulled && call.entry != 21) {
        EXPECT_EQ(DirectoryBytes(), bytesBefore) << "the directory as it was";
      }
      EXPECT_EQ(qk_test::StoreProblems(), "");
      // The call again, and the store goes on.
      ASSERT_CODE(call.call(), QK_OK);
      if (!pulled) {
        EXPECT_EQ(static_cast<int64_t>(qk_test::ReadStoreImage().counter),
                  static_cast<int64_t>(before.counter) + call.counterChange);
      }
      ASSERT_CODE(f.CreateFile(kDeviceA, 7, 0, 0, 0, 50), QK_OK);
      const uint8_t data[5] = {1, 2, 3, 4, 5};
      EXPECT_CODE(f.WriteFile(kDeviceA, 7, data, 5), QK_OK);
      EXPECT_CODE(f.DeleteFile(kDeviceA, 7), QK_OK);
      EXPECT_EQ(qk_test::StoreProblems(), "");
    }
  }
}

}  // namespace
