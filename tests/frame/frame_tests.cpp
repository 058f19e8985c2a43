// Device sessions: enumeration, connection, lookup by DeviceId, disconnect.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/library_entry.h"
#include "platform/reader_library.h"
#include "qk_keydev.h"
#include "session/device_session.h"
#include "support/library_fixture.h"
#include "support/stand_ins.h"

namespace {

using FrameTest = LibraryTest;

// With tokens in slots 0 and 2, the array must read 0, 2 and then the untouched -1: entries are
// packed from the front, and those past the count are not written.
TEST_F(FrameTest, EnumDeviceListsOccupiedSlotsInOrder) {
  ASSERT_EQ(VtPlugToken(2, kDeviceB), VT_OK);
  int32_t slots[4] = {-1, -1, -1, -1};
  int32_t count = -1;
  EXPECT_CODE(TK_EnumDevice(slots, &count), QK_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(slots[0], 0);
  EXPECT_EQ(slots[1], 2);
  EXPECT_EQ(slots[2], -1);
  // Only the count with a null array; nothing at all with a null count.
  count = -1;
  EXPECT_CODE(TK_EnumDevice(nullptr, &count), QK_OK);
  EXPECT_EQ(count, 2);
  EXPECT_CODE(TK_EnumDevice(slots, nullptr), QK_OK);
  EXPECT_EQ(CountOps("CosReset"), 0) << "enumeration sends no reset";
  EXPECT_EQ(CountOps("CosGetDeviceInfo"), 0);
}

TEST_F(FrameTest, ConnectDevReportsTheDeviceIdOrRefuses) {
  // The 7 is neither a valid answer here nor 0, so a refused call that forgot to write its output
  // would be noticed. It is set again before each such call.
  uint32_t id = 7;
  EXPECT_CODE(TK_ConnectDev(0, &id), QK_OK);
  EXPECT_EQ(id, kDeviceA);
  id = 7;
  EXPECT_CODE(TK_ConnectDev(1, &id), QK_E_CONNECT) << "empty slot";
  EXPECT_EQ(id, 0u);
  EXPECT_CODE(TK_ConnectDev(0, nullptr), QK_E_CONNECT);
  id = 7;
  EXPECT_CODE(TK_ConnectDev(9, &id), QK_E_CONNECT) << "the slot is passed on without a range test";
  EXPECT_EQ(id, 0u);
}

TEST_F(FrameTest, ConnectDevRefusesATokenReportingDeviceIdZero) {
  uint8_t info[64];
  ASSERT_EQ(VtGetDeviceInfo(0, info), VT_OK);
  // Bytes 9 to 12 of the device information carry the DeviceId. A token with 0 there could not be
  // addressed later, because every lookup refuses DeviceId 0, so the connection itself must fail.
  info[9] = info[10] = info[11] = info[12] = 0;
  ASSERT_EQ(VtSetDeviceInfo(0, info), VT_OK);
  uint32_t id = 7;
  EXPECT_CODE(TK_ConnectDev(0, &id), QK_E_CONNECT);
  EXPECT_EQ(id, 0u);
}

TEST_F(FrameTest, ConnectDevFailsWhenOpenResetOrDeviceInfoFails) {
  uint32_t id = 0;
  ForEachCommandFault(
      [&id] {
        id = 0xA5A5A5A5;  // not the token's: a failure must set 0
        return TK_ConnectDev(0, &id);
      },
      [] {},
      [&id](int32_t rc, const VtLogRecord &, bool) {
        // Whichever command the fault hits, the caller sees the same code, so the log record and
        // the flag are not looked at.
        EXPECT_CODE(rc, QK_E_CONNECT);
        EXPECT_EQ(id, 0u) << "a failed connection leaves DeviceId 0";
      });
}

TEST_F(FrameTest, FindDeviceSlotScansWithoutResetAndPrefersTheLowerSlot) {
  // Slot 3 is filled before slot 1, so the answer 1 can come only from slot order, not from the
  // order of plugging.
  ASSERT_EQ(VtPlugToken(3, kDeviceB), VT_OK);
  ASSERT_EQ(VtPlugToken(1, kDeviceB), VT_OK);
  EXPECT_EQ(qk::FindDeviceSlot(kDeviceB), 1);
  EXPECT_EQ(qk::FindDeviceSlot(kDeviceA), 0);
  EXPECT_EQ(qk::FindDeviceSlot(0x5555), qk::kNoSlot);
  VtLogClear();
  EXPECT_EQ(qk::FindDeviceSlot(0), qk::kNoSlot);
  EXPECT_EQ(VtLogCount(), 0u) << "DeviceId 0 opens no slot";
  EXPECT_EQ(CountOps("CosReset"), 0);
}

// A file readable only under the user PIN serves as the probe: reading it tells whether the
// session still holds the proof. Its delete and write conditions are 0, so only the read depends
// on the PIN.
TEST_F(FrameTest, DisconnectDevClearsTheSessionWhateverTheDeviceId) {
  EXPECT_CODE(TK_DisconnectDev(0), QK_E_NO_DEVICE);
  EXPECT_CODE(TK_VerifyUserPin(kDeviceA, kDefaultUserPin), QK_OK);
  EXPECT_CODE(TK_DisconnectDev(0), QK_E_NO_DEVICE);
  // The proof still counts after a refused disconnect...
  ASSERT_CODE(TK_CreateFile(kDeviceA, 1, 0, 2, 0, 10), QK_OK);
  int32_t length = 0;
  // A null buffer asks for the length alone, yet the read condition still applies, which is why
  // this call can stand for a real read.
  EXPECT_CODE(TK_ReadFile(kDeviceA, 1, nullptr, &length), QK_OK);
  // ...and is gone after any other DeviceId, also one that no token reports.
  VtLogClear();
  EXPECT_CODE(TK_DisconnectDev(0x9999), QK_OK);
  EXPECT_EQ(VtLogCount(), 0u) << "the token is not contacted";
  EXPECT_CODE(TK_ReadFile(kDeviceA, 1, nullptr, &length), QK_E_PIN_REQUIRED);
}

// All arguments in the loop pass the functions' own checks, such as a user PIN of at least 2
// characters and an SO PIN of at least 1, so only the lookup can decide the code. The two ids fail
// differently: 0 is refused before a slot is opened, while 0x5555 is looked for among the slots
// and not found.
TEST_F(FrameTest, EveryDeviceFunctionAnswers103ForAnUnknownDevice) {
  for (uint32_t id : {0u, 0x5555u}) {
    SCOPED_TRACE(id);
    char serial[9];
    uint32_t size = 1;
    int32_t value = 0, flag = 1, length = 0;
    uint8_t byte = 0;
    VtLogClear();
    EXPECT_CODE(TK_CreateFile(id, 1, 0, 0, 0, 10), QK_E_NO_DEVICE);
    EXPECT_CODE(TK_WriteFile(id, 1, &byte, 1), QK_E_NO_DEVICE);
    EXPECT_CODE(TK_ReadFile(id, 1, nullptr, &length), QK_E_NO_DEVICE);
    EXPECT_CODE(TK_DeleteFile(id, 1), QK_E_NO_DEVICE);
    EXPECT_CODE(TK_HasFileExist(id, 1, &flag), QK_E_NO_DEVICE);
    EXPECT_EQ(flag, 0);
    EXPECT_CODE(TK_VerifyUserPin(id, "1234"), QK_E_NO_DEVICE);
    EXPECT_CODE(TK_ChangeUserPin(id, "1234", "5678"), QK_E_NO_DEVICE);
    EXPECT_CODE(TK_ReWriteUserPin(id, "1", "5678"), QK_E_NO_DEVICE);
    EXPECT_CODE(TK_VerifySOPin(id, "1"), QK_E_NO_DEVICE);
    EXPECT_CODE(TK_ChangeSOPin(id, "1", "2"), QK_E_NO_DEVICE);
    EXPECT_CODE(TK_GetSerial(id, serial), QK_E_NO_DEVICE);
    EXPECT_CODE(TK_GetTotalSize(id, &size), QK_E_NO_DEVICE);
    EXPECT_EQ(size, 0u);
    // TK_GetTotalSize has just left 0 here; without a new nonzero value the next check would pass
    // even if TK_GetFreeSize wrote nothing.
    size = 1;
    EXPECT_CODE(TK_GetFreeSize(id, &size), QK_E_NO_DEVICE);
    EXPECT_EQ(size, 0u);
    EXPECT_CODE(TK_Erase(id), QK_E_NO_DEVICE);
    EXPECT_CODE(TK_CheckStructure(id), QK_E_NO_DEVICE);
    EXPECT_CODE(TK_GetPinInfo(id, 0, &value), QK_E_NO_DEVICE);
    // The log was cleared at the start of this round, so the count covers every call made with
    // this id.
    if (id == 0) {
      EXPECT_EQ(CountOps("CosOpen"), 0) << "DeviceId 0 opens no slot";
    }
  }
  // Argument errors come before 103.
  EXPECT_CODE(TK_CreateFile(0, 0x10000, 0, 0, 0, 10), QK_E_FILE_ID);
  EXPECT_CODE(TK_GetSerial(0x5555, nullptr), QK_E_SERIAL_OUTPUT);
}

// The token returns in slot 2 instead of 0, and the old DeviceId still finds it: the slot is
// looked up for each call, not remembered from TK_ConnectDev.
TEST_F(FrameTest, APulledTokenIsNotFound) {
  uint32_t id = 0;
  ASSERT_CODE(TK_ConnectDev(0, &id), QK_OK);
  ASSERT_EQ(VtPullToken(0), VT_OK);
  EXPECT_CODE(TK_CheckStructure(id), QK_E_NO_DEVICE);
  ASSERT_EQ(VtPlugBackToken(0, 2), VT_OK);
  EXPECT_CODE(TK_CheckStructure(id), QK_OK) << "found again in its new slot";
}

TEST_F(FrameTest, WorksWithoutTheReaderLibrary) {
  stand_ins::SetReaderLibraryInstalled(false);
  qk::LibraryDetach();
  qk::LibraryAttach();
  EXPECT_FALSE(qk::ReaderLibraryLoaded());
  EXPECT_EQ(qk::ReaderGetDeviceName(), nullptr);
  uint32_t id = 0;
  EXPECT_CODE(TK_ConnectDev(0, &id), QK_OK);
  EXPECT_CODE(TK_CheckStructure(id), QK_OK);
  stand_ins::SetReaderLibraryInstalled(true);
  qk::LibraryDetach();
  qk::LibraryAttach();
  EXPECT_TRUE(qk::ReaderLibraryLoaded());
}

// A reader library that loads at the first use (the 64-bit DLL's): nothing
// at attach, one load however many threads ask first, and its answer, found
// or not, until detach.
TEST_F(FrameTest, AReaderLibraryLoadedAtTheFirstUseIsDecidedOnceUntilDetach) {
  stand_ins::FirstUseReader &reader = stand_ins::UseFirstUseReaderLibrary();
  qk::LibraryDetach();
  qk::LibraryAttach();
  EXPECT_EQ(reader.loads.load(), 0) << "loaded at attach";
  std::vector<std::thread> askers;
  std::atomic<int> found{0};
  for (int i = 0; i < 8; ++i) {
    askers.emplace_back([&] {
      // Threads only count successes here; the checks wait until all are joined, when both
      // counters are final.
      if (qk::ReaderGetReaderList() != nullptr) found.fetch_add(1);
    });
  }
  for (std::thread &t : askers) t.join();
  EXPECT_EQ(reader.loads.load(), 1);
  EXPECT_EQ(found.load(), 8) << "a first use saw the library absent while another loaded it";
  reader.installed = false;  // removed from the system: the library keeps what it loaded
  EXPECT_TRUE(qk::ReaderLibraryLoaded());
  uint32_t id = 0;
  ASSERT_CODE(TK_ConnectDev(0, &id), QK_OK);
  EXPECT_CODE(TK_RegCertToIE(id, "Nobody"), QK_OK) << "the device name comes from the reader library";

  qk::LibraryDetach();
  EXPECT_EQ(reader.releases.load(), 1);
  qk::LibraryAttach();
  EXPECT_EQ(qk::ReaderGetDeviceName(), nullptr) << "not installed at this attach's first use";
  reader.installed = true;  // installed again: not taken before the next attach
  EXPECT_FALSE(qk::ReaderLibraryLoaded());
  // The same call with the same subject succeeded under the first attach, so the missing reader
  // library alone makes it fail. A subject that matches no certificate is no error by itself.
  EXPECT_CODE(TK_RegCertToIE(id, "Nobody"), QK_E_REGISTER_CERTS);
  // Three calls have asked since this attach, but only the first tried to load. A failed try is
  // remembered like a successful one, even after the library is installed again.
  EXPECT_EQ(reader.loads.load(), 2);

  qk::LibraryDetach();
  qk::LibraryAttach();
  qk::LibraryDetach();
  EXPECT_EQ(reader.loads.load(), 2) << "an attach and detach without a use load nothing";
  EXPECT_EQ(reader.releases.load(), 1);
  stand_ins::SetReaderLibraryInstalled(true);
  qk::LibraryAttach();
  EXPECT_TRUE(qk::ReaderLibraryLoaded());
}

}  // namespace
