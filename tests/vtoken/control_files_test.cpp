// The control interface's file functions: they bypass the card's security
// but keep every rule of the file tree.
#include <thread>

#include "card_fixture.h"

using namespace vttest;

namespace {

class ControlFiles : public VtokenTest {};

struct FileCall {
  const char *what;
  int (*call)();
  int expected;
};

// Column order: description, the call, its result. Run in order on the
// default token; later rows build on earlier ones.
const FileCall kFileCalls[] = {
    {"DF in AD01", [] { return VtCreateDf(0, "AD01/DF11", 0x400); }, VT_OK},
    {"EF in the new DF", [] { return VtCreateEf(0, "AD01/DF11/EF01", 0x100); }, VT_OK},
    {"same FID again", [] { return VtCreateEf(0, "AD01/DF11/EF01", 4); }, VT_ERR_EXISTS},
    {"EF larger than the room", [] { return VtCreateEf(0, "AD01/DF11/EF02", 0x301); }, VT_ERR_NO_SPACE},
    {"EF that fills the room", [] { return VtCreateEf(0, "AD01/DF11/EF02", 0x300); }, VT_OK},
    {"parent missing", [] { return VtCreateEf(0, "AD01/DF99/EF01", 4); }, VT_ERR_NOT_FOUND},
    {"parent is an EF", [] { return VtCreateEf(0, "AD01/EF01/0001", 4); }, VT_ERR_KIND},
    {"the MF again", [] { return VtCreateDf(0, "", 4); }, VT_ERR_EXISTS},
    {"reserved FID", [] { return VtCreateEf(0, "AD01/FFFF", 4); }, VT_ERR_ARGUMENT},
    {"malformed path", [] { return VtCreateEf(0, "AD01/EF0", 4); }, VT_ERR_ARGUMENT},
    {"path with a double slash", [] { return VtFileExists(0, "AD01//EF01"); }, VT_ERR_ARGUMENT},
    {"size above 16 bits", [] { return VtCreateEf(0, "AD01/0010", 0x10000); }, VT_ERR_ARGUMENT},
    {"EF exists", [] { return VtFileExists(0, "AD01/DF11/EF01"); }, 1},
    {"DF exists", [] { return VtFileExists(0, "AD01/DF11"); }, 2},
    {"nothing there", [] { return VtFileExists(0, "AD01/DF12"); }, 0},
    {"empty slot", [] { return VtFileExists(2, "AD01"); }, VT_ERR_NO_TOKEN},
    {"slot out of range", [] { return VtFileExists(4, "AD01"); }, VT_ERR_ARGUMENT},
    {"write inside", [] { return VtWriteFile(0, "AD01/DF11/EF01", 0xFC, Hex("01020304").data(), 4); }, VT_OK},
    {"write one past the end", [] { return VtWriteFile(0, "AD01/DF11/EF01", 0xFD, Hex("01020304").data(), 4); }, VT_ERR_RANGE},
    {"write to a DF", [] { return VtWriteFile(0, "AD01/DF11", 0, Hex("01").data(), 1); }, VT_ERR_KIND},
    {"delete a DF with its files", [] { return VtDeleteFile(0, "AD01/DF11"); }, VT_OK},
    {"its EF is gone", [] { return VtFileExists(0, "AD01/DF11/EF01"); }, 0},
    {"delete twice", [] { return VtDeleteFile(0, "AD01/DF11"); }, VT_ERR_NOT_FOUND},
    {"delete the MF", [] { return VtDeleteFile(0, ""); }, VT_ERR_ARGUMENT},
};

TEST_F(ControlFiles, FileCallsKeepTheTreeRules) {
  for (const auto &c : kFileCalls) EXPECT_EQ(c.call(), c.expected) << c.what;
  uint32_t total = 0, free = 0;
  ASSERT_EQ(VtDfSpace(0, "AD01", &total, &free), VT_OK);
  EXPECT_EQ(free, 0xF000u - 326) << "the deleted DF gave its room back";
}

TEST_F(ControlFiles, ReadFileReportsTheSizeWhenTheBufferIsSmall) {
  uint8_t small[10];
  uint32_t size = 0;
  EXPECT_EQ(VtReadFile(0, "AD01/EF01", small, sizeof small, &size), VT_ERR_CAPACITY);
  EXPECT_EQ(size, 326u);
  EXPECT_EQ(VtReadFile(0, "AD01", small, sizeof small, &size), VT_ERR_KIND);
}

TEST_F(ControlFiles, SecretRecordsAreChecked) {
  VtSecretRecord r = {};
  r.present = 1;
  r.maxTries = 16;
  EXPECT_EQ(VtSetUserPin(0, "AD01", &r), VT_ERR_ARGUMENT);
  r.maxTries = 3;
  r.triesLeft = 4;
  EXPECT_EQ(VtSetSoKey(0, "AD01", &r), VT_ERR_ARGUMENT);
  r.triesLeft = 0;
  EXPECT_EQ(VtSetSoKey(0, "AD01", &r), VT_OK) << "a blocked key";
  r.present = 0;
  EXPECT_EQ(VtSetUserPin(0, "AD01", &r), VT_OK);
  VtSecretRecord back;
  ASSERT_EQ(VtGetUserPin(0, "AD01", &back), VT_OK);
  EXPECT_FALSE(back.present) << "present 0 removes the record";
  ASSERT_EQ(VtGetSoKey(0, "AD01", &back), VT_OK);
  EXPECT_EQ(back.triesLeft, 0);
  EXPECT_EQ(VtGetSoKey(0, "AD01/EF01", &back), VT_ERR_KIND);
}

TEST_F(ControlFiles, ThreadsOfOneProcessAreSerialised) {
  // Reader listings (as the change watcher makes them) and card commands at
  // the same time, on handles of their own.
  constexpr int kEach = 40;
  auto creator = [](uint16_t base, int *failures) {
    Card card;
    if (card.SelectPath({0xAD01}) != 0x9000 || !card.Authenticate()) ++*failures;
    for (int i = 0; i < kEach; ++i)
      if (card.CreateEf(static_cast<uint16_t>(base + i), 4) != 0x9000) ++*failures;
  };
  int failA = 0, failB = 0, failC = 0;
  std::thread a(creator, 0x3000, &failA), b(creator, 0x4000, &failB);
  std::thread c([&failC] {
    for (int i = 0; i < 200; ++i) {
      int32_t n = -1;
      void *list = QK_GetReaderList(&n, 0);
      if (list == nullptr || n != 1) ++failC;
      QK_DestroyReaderList(list);
    }
  });
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(failA + failB + failC, 0);
  for (int i = 0; i < kEach; ++i) {
    char p[16];
    std::snprintf(p, sizeof p, "AD01/%04X", 0x3000 + i);
    EXPECT_EQ(VtFileExists(0, p), 1) << p;
    std::snprintf(p, sizeof p, "AD01/%04X", 0x4000 + i);
    EXPECT_EQ(VtFileExists(0, p), 1) << p;
  }
}

// Column order: result, its name, its text (what the vtoken tool prints).
struct ResultCase {
  int result;
  const char *name;
  const char *text;
};
const ResultCase kResults[] = {
    {VT_OK, "VT_OK", "done"},
    {VT_ERR_ARGUMENT, "VT_ERR_ARGUMENT", "bad argument"},
    {VT_ERR_NO_TOKEN, "VT_ERR_NO_TOKEN", "no token in that slot"},
    {VT_ERR_NOT_FOUND, "VT_ERR_NOT_FOUND", "no such file"},
    {VT_ERR_EXISTS, "VT_ERR_EXISTS", "exists already"},
    {VT_ERR_NO_SPACE, "VT_ERR_NO_SPACE", "not enough space"},
    {VT_ERR_CAPACITY, "VT_ERR_CAPACITY", "too large"},
    {VT_ERR_KIND, "VT_ERR_KIND", "wrong kind of file"},
    {VT_ERR_OCCUPIED, "VT_ERR_OCCUPIED", "the slot holds a token already"},
    {VT_ERR_IMAGE, "VT_ERR_IMAGE", "the token image is malformed"},
    {VT_ERR_IO, "VT_ERR_IO", "the image folder cannot be read or written"},
    {VT_ERR_RANGE, "VT_ERR_RANGE", "outside the file"},
    {VT_ERR_NO_RECORD, "VT_ERR_NO_RECORD", "the DF holds no such PIN record"},
    {VT_ERR_BUSY, "VT_ERR_BUSY", "the token stayed in use by another handle"},
    {VT_ERR_DUPLICATE_ID, "VT_ERR_DUPLICATE_ID", "another token has that DeviceId"},
    {-15, "unknown", "failed"},
    {1, "unknown", "failed"},
};

TEST(ControlResults, EachResultHasItsNameAndText) {
  for (const ResultCase &c : kResults) {
    EXPECT_STREQ(VtResultName(c.result), c.name) << c.result;
    EXPECT_STREQ(VtResultText(c.result), c.text) << c.result;
  }
}

}  // namespace
