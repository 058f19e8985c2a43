// The store's space rule (filestore/space_rule.h) as TK_CreateFile follows
// it and as the qkey tool tells it: the choice between reuse and a new data
// file on a table of directory images, and, on the virtual token in every
// state of the store, that the largest request the rule accepts is the
// largest TK_CreateFile accepts, and that a file holds what it foretells.
#include <gtest/gtest.h>

#include "filestore/file_store.h"
#include "filestore/space_rule.h"
#include "qk_keydev.h"
#include "support/library_fixture.h"

namespace {

// A directory whose entries are all in use but for the deleted and empty
// ones given, by their sizes; entry numbers in the order given.
qk::DirectoryImage Directory(std::initializer_list<uint16_t> deleted, int empty) {
  qk::DirectoryImage image = qk::EmptyDirectory(0);
  int i = 0;
  for (uint16_t size : deleted) {
    image.entries[i].state = qk::kEntryDeleted;
    image.entries[i++].size = size;
  }
  for (; i < qk::kDirectoryEntries - empty; ++i) {
    image.entries[i].state = qk::kEntryInUse;
    image.entries[i].size = 200;
  }
  return image;
}

struct RuleCase {
  const char *what;
  std::initializer_list<uint16_t> deleted;
  int empty;            // empty entries at the end
  uint32_t storeFree;   // the card's free space in the store directory
  uint32_t requested;
  int entry;            // the deleted entry reused, -1 for a new data file
  qk::CreateFit fit;
  uint32_t holds;       // what the file holds once made
};

// Column order: case, deleted entries' sizes, empty entries, the card's free
// space, the request, the entry reused, the judgement, what the file holds.
const RuleCase kRules[] = {
    {"no deleted entry: a new data file", {}, 5, 10000, 1000, -1, qk::CreateFit::kFits, 1128},
    {"the smaller of two that fit is reused", {3130, 1130}, 5, 10000, 1000, 1, qk::CreateFit::kFits, 1128},
    {"waste of 2047 is reused", {3047}, 5, 10000, 1000, 0, qk::CreateFit::kFits, 3045},
    {"waste of 2048 with room: a new data file", {3048}, 5, 10000, 1000, -1, qk::CreateFit::kFits, 1128},
    {"waste of 2048 without room: reused", {3048}, 5, 1255, 1000, 0, qk::CreateFit::kFits, 3046},
    {"a deleted entry smaller than the request is never reused", {999}, 5, 10000, 1000, -1, qk::CreateFit::kFits, 1128},
    {"a deleted entry a little smaller than the data file is reused", {1100}, 5, 10000, 1000, 0, qk::CreateFit::kFits,
     1098},
    {"no room for the data file", {}, 5, 1129, 1000, -1, qk::CreateFit::kNoRoom, 1128},
    {"just room for the data file", {}, 5, 1130, 1000, -1, qk::CreateFit::kFits, 1128},
    {"no empty entry for the data file", {}, 0, 10000, 1000, -1, qk::CreateFit::kDirectoryFull, 1128},
    {"no empty entry, a deleted one too large by 2048 and room", {3048}, 0, 10000, 1000, -1,
     qk::CreateFit::kDirectoryFull, 1128},
    {"no empty entry, a deleted one that fits", {3047}, 0, 10000, 1000, 0, qk::CreateFit::kFits, 3045},
    {"the largest request", {}, 5, 0xFFFF, qk::kMaxRequestedSize, -1, qk::CreateFit::kFits, 0xFFFD},
    {"above the largest request", {}, 5, 0xFFFF, qk::kMaxRequestedSize + 1, -1, qk::CreateFit::kTooLarge, 0},
    {"a request of 0 takes 130 bytes", {}, 5, 130, 0, -1, qk::CreateFit::kFits, 128},
};

TEST(SpaceRule, ChoosesAsTheCreateDoes) {
  for (const RuleCase &c : kRules) {
    const qk::DirectoryImage image = Directory(c.deleted, c.empty);
    EXPECT_EQ(qk::JudgeCreate(image, c.storeFree, c.requested), c.fit) << c.what;
    if (c.fit == qk::CreateFit::kTooLarge) continue;
    const qk::SpacePlan plan = qk::PlanSpace(image, c.storeFree, c.requested);
    EXPECT_EQ(plan.reuse ? plan.entry : -1, c.entry) << c.what;
    EXPECT_EQ(qk::CreatedCapacity(image, c.storeFree, c.requested), c.holds) << c.what;
  }
}

TEST(SpaceRule, TheLargestRequestIsOneThatFitsWithNoneAboveIt) {
  // Not monotone: here 953 to 3000 fit (reused) while 952 and less would
  // waste 2048 bytes of it and need a new data file, which finds no empty
  // entry.
  const qk::DirectoryImage image = Directory({3000}, 0);
  EXPECT_EQ(qk::JudgeCreate(image, 60000, 952), qk::CreateFit::kDirectoryFull);
  EXPECT_EQ(qk::JudgeCreate(image, 60000, 953), qk::CreateFit::kFits);
  EXPECT_EQ(qk::LargestCreate(image, 60000), 3000);
  EXPECT_EQ(qk::LargestCreate(Directory({}, 0), 60000), -1) << "30 files in use";
  EXPECT_EQ(qk::LargestCreate(Directory({}, 1), 129), -1) << "no room for the smallest data file";
  EXPECT_EQ(qk::LargestCreate(Directory({}, 1), 130), 0);
  EXPECT_EQ(qk::LargestCreate(Directory({}, 1), 0xFFFF), static_cast<int32_t>(qk::kMaxRequestedSize));
}

class CreateRoomTest : public LibraryTest {
 protected:
  // The rule's largest request on the token now, proven: one more is refused
  // (and what fits stays the same after that refusal, which may have made
  // the store), the largest is accepted and holds what the rule said.
  void ExpectHonest(const char *state, uint16_t fileId) {
    qk::CreateRoom room;
    ASSERT_TRUE(qk::ReadCreateRoom(kDeviceA, &room).ok()) << state;
    const int32_t largest = qk::LargestCreate(room.image, room.storeFree);
    ASSERT_GE(largest, 0) << state;
    const uint32_t holds = qk::CreatedCapacity(room.image, room.storeFree, static_cast<uint32_t>(largest));
    EXPECT_CODE(TK_CreateFile(kDeviceA, fileId, 0, 0, 0, static_cast<uint32_t>(largest) + 1), QK_E_CREATE_FILE)
        << state << ": " << largest + 1;
    ASSERT_TRUE(qk::ReadCreateRoom(kDeviceA, &room).ok()) << state;
    EXPECT_EQ(qk::LargestCreate(room.image, room.storeFree), largest) << state;
    EXPECT_CODE(TK_CreateFile(kDeviceA, fileId, 0, 0, 0, static_cast<uint32_t>(largest)), QK_OK) << state;
    ASSERT_TRUE(qk::ReadCreateRoom(kDeviceA, &room).ok()) << state;
    const int entry = qk::FindInUseEntry(room.image, fileId);
    ASSERT_GE(entry, 0) << state;
    EXPECT_EQ(static_cast<uint32_t>(room.image.entries[entry].Capacity()), holds) << state;
    std::vector<uint8_t> content(holds, 0x5A);
    EXPECT_CODE(TK_WriteFile(kDeviceA, fileId, content.data(), static_cast<int32_t>(holds)), QK_OK) << state;
    EXPECT_CODE(TK_WriteFile(kDeviceA, fileId, content.data(), static_cast<int32_t>(holds) + 1), QK_E_WRITE_FILE)
        << state << ": one byte more than it holds";
  }
};

TEST_F(CreateRoomTest, TheLargestCreateInEveryStateOfTheStore) {
  qk::CreateRoom room;
  ASSERT_TRUE(qk::ReadCreateRoom(kDeviceA, &room).ok());
  EXPECT_EQ(room.state, qk::StoreState::kAbsent);
  ExpectHonest("no store yet", 1);

  ASSERT_EQ(TK_Erase(kDeviceA), QK_OK);
  ASSERT_TRUE(qk::ReadCreateRoom(kDeviceA, &room).ok());
  EXPECT_EQ(room.state, qk::StoreState::kDirectoryOnly);
  ExpectHonest("after an erase", 1);

  // Files, then a deleted one larger than what a new data file could take.
  ASSERT_EQ(TK_Erase(kDeviceA), QK_OK);
  ASSERT_EQ(TK_CreateFile(kDeviceA, 1, 0, 0, 0, 30000), QK_OK);
  ASSERT_EQ(TK_CreateFile(kDeviceA, 2, 0, 0, 0, 1000), QK_OK);
  ASSERT_TRUE(qk::ReadCreateRoom(kDeviceA, &room).ok());
  EXPECT_EQ(room.state, qk::StoreState::kReady);
  ExpectHonest("with files", 3);
  ASSERT_EQ(TK_DeleteFile(kDeviceA, 3), QK_OK);
  ASSERT_EQ(TK_DeleteFile(kDeviceA, 1), QK_OK);
  ExpectHonest("with deleted files", 4);
}

TEST_F(CreateRoomTest, AFullDirectoryKeepsOnlyItsDeletedEntries) {
  for (uint16_t id = 1; id <= 30; ++id) ASSERT_EQ(TK_CreateFile(kDeviceA, id, 0, 0, 0, id * 10), QK_OK) << id;
  qk::CreateRoom room;
  ASSERT_TRUE(qk::ReadCreateRoom(kDeviceA, &room).ok());
  EXPECT_EQ(qk::LargestCreate(room.image, room.storeFree), -1);
  EXPECT_CODE(TK_CreateFile(kDeviceA, 31, 0, 0, 0, 0), QK_E_CREATE_FILE);
  ASSERT_EQ(TK_DeleteFile(kDeviceA, 7), QK_OK);
  ExpectHonest("a full directory with one deleted entry", 32);
}

}  // namespace
