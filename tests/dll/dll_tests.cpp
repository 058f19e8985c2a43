// The real QK_KeyDev.dll under Wine, every function bound by its export
// number, against the virtual token's drop-in DLLs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/dll_fixture.h"
#include "vtoken_control.h"

namespace {

// Slots are listed by number with gaps kept: tokens in 0 and 2 give 0, 2. Connecting turns a slot
// number into the DeviceId that the other calls take.
TEST_F(DllTest, DeviceSessions) {
  ASSERT_NE(dll.EnumDevice, nullptr);
  ASSERT_EQ(VtPlugToken(2, kDeviceB), VT_OK);
  int32_t slots[4] = {-1, -1, -1, -1};
  int32_t count = 0;
  EXPECT_CODE(dll.EnumDevice(slots, &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(slots[0], 0);
  EXPECT_EQ(slots[1], 2);
  EXPECT_CODE(dll.EnumDevice(nullptr, &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_CODE(dll.EnumDevice(slots, nullptr), 0);

  uint32_t id = 5;
  EXPECT_CODE(dll.ConnectDev(2, &id), 0);
  EXPECT_EQ(id, kDeviceB);
  EXPECT_CODE(dll.ConnectDev(1, &id), 102);
  EXPECT_EQ(id, 0u);
  EXPECT_CODE(dll.ConnectDev(0, nullptr), 102);
  VtFailCommand(2, 0x6F00);  // the reset after the open
  EXPECT_CODE(dll.ConnectDev(0, &id), 102);
  VtClearFaults();
  uint8_t info[64];
  ASSERT_EQ(VtGetDeviceInfo(2, info), VT_OK);
  // Bytes 9 to 12 hold the DeviceId. Cleared, they make the token report 0, which a connect treats
  // as a failure and the disconnect below refuses too.
  std::memset(info + 9, 0, 4);
  ASSERT_EQ(VtSetDeviceInfo(2, info), VT_OK);
  EXPECT_CODE(dll.ConnectDev(2, &id), 102) << "a token reporting DeviceId 0";
  EXPECT_CODE(dll.DisconnectDev(0), 103);
  EXPECT_CODE(dll.DisconnectDev(kDeviceA), 0);
}

// The higher slot is plugged first, so plugging order cannot be what makes slot 1 win. Pulling the
// tokens in turn shows that GetSerial looks the id up afresh instead of keeping the slot it found
// before.
TEST_F(DllTest, TwoTokensWithOneDeviceIdResolveToTheLowerSlot) {
  ASSERT_EQ(VtPlugToken(3, kDeviceB), VT_OK);
  ASSERT_EQ(VtPlugToken(1, kDeviceB), VT_OK);
  const uint8_t serial1[4] = {1, 1, 1, 1}, serial3[4] = {3, 3, 3, 3};
  ASSERT_EQ(VtSetSerial(1, serial1), VT_OK);
  ASSERT_EQ(VtSetSerial(3, serial3), VT_OK);
  char text[9] = {};
  ASSERT_CODE(dll.GetSerial(kDeviceB, text), 0);
  EXPECT_STREQ(text, "01010101");
  ASSERT_EQ(VtPullToken(1), VT_OK);
  ASSERT_CODE(dll.GetSerial(kDeviceB, text), 0);
  EXPECT_STREQ(text, "03030303");
  ASSERT_EQ(VtPullToken(3), VT_OK);
  EXPECT_CODE(dll.GetSerial(kDeviceB, text), 103) << "a pulled token is not found";
}

TEST_F(DllTest, DeviceInformation) {
  // These bytes try the conversion to text: 0x0A needs a leading zero, 0x00 must not end the
  // string, and 0xFF must not be widened as a signed value.
  const uint8_t serial[4] = {0x0A, 0x00, 0xFF, 0x31};
  ASSERT_EQ(VtSetSerial(0, serial), VT_OK);
  char text[9] = {};
  EXPECT_CODE(dll.GetSerial(kDeviceA, text), 0);
  EXPECT_STREQ(text, "0A00FF31");
  // The missing buffer is reported although no token has this id, so the argument is checked
  // before the lookup.
  EXPECT_CODE(dll.GetSerial(0x5555, nullptr), 119);
  EXPECT_CODE(dll.GetSerial(0x5555, text), 103);
  uint32_t total = 0, free = 0, size = 7;
  ASSERT_EQ(VtDfSpace(0, "AD01", &total, &free), VT_OK);
  EXPECT_CODE(dll.GetTotalSize(kDeviceA, &size), 0);
  EXPECT_EQ(size, total);
  size = 7;
  EXPECT_CODE(dll.GetTotalSize(0x5555, &size), 103);
  EXPECT_EQ(size, 0u);
  VtFailCommand(5, 0x6A82);  // the master file: after the scan (open, device info), open and reset
  EXPECT_CODE(dll.GetTotalSize(kDeviceA, &size), 121);
  EXPECT_EQ(size, 0u);
}

TEST_F(DllTest, UserPin) {
  VtSecretRecord before{}, after{};
  ASSERT_EQ(VtGetUserPin(0, "AD01", &before), VT_OK);
  EXPECT_CODE(dll.VerifyUserPin(kDeviceA, "000000"), 112);
  ASSERT_EQ(VtGetUserPin(0, "AD01", &after), VT_OK);
  EXPECT_EQ(after.triesLeft, before.triesLeft - 1);
  EXPECT_CODE(dll.VerifyUserPin(kDeviceA, "123456"), 0);
  EXPECT_CODE(dll.VerifyUserPin(kDeviceA, "1"), 105);
  // The log is emptied so that the count covers the null PIN alone: it is refused before a command
  // reaches the card.
  VtLogClear();
  EXPECT_CODE(dll.VerifyUserPin(kDeviceA, nullptr), 105);
  EXPECT_EQ(VtLogCount(), 0u);
  EXPECT_CODE(dll.ChangeUserPin(kDeviceA, "123456", "24680"), 0);
  EXPECT_CODE(dll.VerifyUserPin(kDeviceA, "123456"), 112);
  EXPECT_CODE(dll.VerifyUserPin(kDeviceA, "24680"), 0);
  EXPECT_CODE(dll.ChangeUserPin(kDeviceA, "999999", "111111"), 114);
  // Both PINs are bad here, and 106 shows that the empty SO PIN is judged first. With a good SO
  // PIN the one-character PIN gives 105.
  EXPECT_CODE(dll.ReWriteUserPin(kDeviceA, "", "1"), 106);
  EXPECT_CODE(dll.ReWriteUserPin(kDeviceA, "12345678", "1"), 105);
  EXPECT_CODE(dll.ReWriteUserPin(kDeviceA, "wrong", "111111"), 118);
  EXPECT_CODE(dll.ReWriteUserPin(kDeviceA, "12345678", "111111"), 0);
  EXPECT_CODE(dll.VerifyUserPin(kDeviceA, "111111"), 0);
  int32_t value = -1;
  EXPECT_CODE(dll.GetPinInfo(kDeviceA, 0, &value), 0);
  EXPECT_CODE(dll.GetPinInfo(0x5555, 0, &value), 103);
}

TEST_F(DllTest, SoPin) {
  VtSecretRecord before{}, after{};
  ASSERT_EQ(VtGetSoKey(0, "AD01", &before), VT_OK);
  EXPECT_CODE(dll.VerifySOPin(kDeviceA, "wrong"), 115);
  EXPECT_CODE(dll.ChangeSOPin(kDeviceA, "wrong", "other"), 117);
  ASSERT_EQ(VtGetSoKey(0, "AD01", &after), VT_OK);
  // Comparing the stored 16-byte key shows that the refused change wrote nothing to it.
  EXPECT_EQ(0, std::memcmp(before.value, after.value, 16));
  EXPECT_CODE(dll.VerifySOPin(kDeviceA, ""), 106);
  EXPECT_CODE(dll.VerifySOPin(kDeviceA, "12345678"), 0);
  EXPECT_CODE(dll.ChangeSOPin(kDeviceA, "12345678", "SoNew"), 0);
  EXPECT_CODE(dll.VerifySOPin(kDeviceA, "12345678"), 115);
  EXPECT_CODE(dll.VerifySOPin(kDeviceA, "SoNew"), 0);
}

// The session values, observed through their effect on later calls: file 1
// is read under the user PIN, file 2 under the SO PIN.
TEST_F(DllTest, SessionValuesThroughLaterCalls) {
  ASSERT_CODE(dll.CreateFile(kDeviceA, 1, 0, 2, 0, 10), 0);
  ASSERT_CODE(dll.CreateFile(kDeviceA, 2, 0, 1, 0, 10), 0);
  int32_t length = 0;
  // A null buffer asks for the length alone, but the read condition still applies, so these calls
  // probe the session without handling data.
  auto readUser = [&] { return dll.ReadFile(kDeviceA, 1, nullptr, &length); };
  auto readSo = [&] { return dll.ReadFile(kDeviceA, 2, nullptr, &length); };

  EXPECT_EQ(readUser(), 128);
  ASSERT_CODE(dll.VerifyUserPin(kDeviceA, "123456"), 0);
  EXPECT_EQ(readUser(), 0);
  ASSERT_CODE(dll.ChangeUserPin(kDeviceA, "123456", "222222"), 0);
  EXPECT_EQ(readUser(), 128) << "a change asks for a new verification";
  ASSERT_CODE(dll.VerifyUserPin(kDeviceA, "222222"), 0);
  ASSERT_CODE(dll.ReWriteUserPin(kDeviceA, "12345678", "333333"), 0);
  EXPECT_EQ(readUser(), 0) << "a reset keeps the flag and presents the new PIN";
  EXPECT_CODE(dll.VerifyUserPin(kDeviceA, "999999"), 112);
  EXPECT_EQ(readUser(), 128) << "a failed verification leaves the PIN unverified";

  EXPECT_EQ(readSo(), 128);
  ASSERT_CODE(dll.VerifySOPin(kDeviceA, "12345678"), 0);
  EXPECT_EQ(readSo(), 0);
  ASSERT_CODE(dll.ChangeSOPin(kDeviceA, "12345678", "SoTwo"), 0);
  EXPECT_EQ(readSo(), 128);
  ASSERT_CODE(dll.VerifySOPin(kDeviceA, "SoTwo"), 0);
  EXPECT_CODE(dll.VerifySOPin(kDeviceA, ""), 106);
  EXPECT_EQ(readSo(), 128) << "even a refused argument clears the SO proof";

  ASSERT_CODE(dll.VerifyUserPin(kDeviceA, "333333"), 0);
  ASSERT_CODE(dll.VerifySOPin(kDeviceA, "SoTwo"), 0);
  // No token has this id, yet both proofs are gone afterwards: the session values are not tied to
  // the device that is disconnected.
  EXPECT_CODE(dll.DisconnectDev(0x5555), 0);
  EXPECT_EQ(readUser(), 128);
  EXPECT_EQ(readSo(), 128);

  // A cached PIN the card no longer takes is forgotten after one refusal.
  ASSERT_CODE(dll.VerifyUserPin(kDeviceA, "333333"), 0);
  ASSERT_EQ(VtPersonalise(0, "444444", "SoTwo"), VT_OK);
  EXPECT_EQ(readUser(), 129);
  // With the log emptied, no CosVerifyPin means that the second read does not present the stale
  // PIN again, which would cost another try.
  VtLogClear();
  EXPECT_EQ(readUser(), 128);
  EXPECT_EQ(CountOps("CosVerifyPin"), 0);
}

TEST_F(DllTest, FileStoreSession) {
  // Files with each access condition for writing.
  for (uint32_t c = 0; c <= 2; ++c) ASSERT_CODE(dll.CreateFile(kDeviceA, 10 + c, 0, 0, c, 300), 0) << c;
  EXPECT_CODE(dll.CreateFile(kDeviceA, 0x10000, 0, 0, 0, 1), 124);
  EXPECT_CODE(dll.CreateFile(kDeviceA, 1, 0, 3, 0, 1), 125);
  EXPECT_CODE(dll.CreateFile(kDeviceA, 1, 0, 0, 0, 70000), 123);
  std::vector<uint8_t> data(428);
  // Since 128 * 13 leaves 128 modulo 256, bytes 128 places apart differ, so swapped or repeated
  // neighbouring chunks would fail the comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13);
  EXPECT_CODE(dll.WriteFile(kDeviceA, 11, data.data(), 10), 128);
  EXPECT_CODE(dll.WriteFile(kDeviceA, 12, data.data(), 10), 128);
  ASSERT_CODE(dll.VerifyUserPin(kDeviceA, "123456"), 0);
  ASSERT_CODE(dll.VerifySOPin(kDeviceA, "12345678"), 0);
  // The lengths lie around the borders of the 128-byte chunks, with an empty write and the full
  // 428 bytes at the ends: a file created with 300 bytes holds 128 more.
  for (int32_t length : {0, 1, 127, 128, 129, 256, 257, 428}) {
    SCOPED_TRACE(length);
    for (uint32_t id = 10; id <= 12; ++id) {
      VtLogClear();
      ASSERT_CODE(dll.WriteFile(kDeviceA, id, data.data(), length), 0);
#if !QK_TEST_BRIDGE_ROUTE  // the bridge's virtual token keeps its command log in the bridge
      // One update comes on top of the data chunks: 257 bytes take (257 + 127) / 128 = 3 chunks
      // and so 4 updates, while an empty write still sends 1.
      EXPECT_EQ(CountOps("CosUpdateBinary"), 1 + (length + 127) / 128);
#endif
      // The extra byte keeps the pointer from being null at length 0, which would turn the read
      // into a query for the length.
      std::vector<uint8_t> back(length + 1);
      int32_t got = -1;
      ASSERT_CODE(dll.ReadFile(kDeviceA, id, back.data(), &got), 0);
      EXPECT_EQ(got, length);
      EXPECT_EQ(0, std::memcmp(back.data(), data.data(), length));
    }
  }
  EXPECT_CODE(dll.WriteFile(kDeviceA, 10, data.data(), 429), 126) << "one byte more than the file holds";
  EXPECT_CODE(dll.WriteFile(kDeviceA, 10, data.data(), -1), 126);
  int32_t exists = 0;
  EXPECT_CODE(dll.HasFileExist(kDeviceA, 11, &exists), 0);
  EXPECT_EQ(exists, 1);
  uint32_t free = 0;
  EXPECT_CODE(dll.GetFreeSize(kDeviceA, &free), 0);
  EXPECT_CODE(dll.DeleteFile(kDeviceA, 11), 0);
  uint32_t freeAfter = 0;
  EXPECT_CODE(dll.GetFreeSize(kDeviceA, &freeAfter), 0);
  // Deleting gives back the 428 bytes the file could hold and 2 more.
  EXPECT_EQ(freeAfter, free + 430);
  EXPECT_CODE(dll.HasFileExist(kDeviceA, 11, &exists), 127);
  EXPECT_EQ(exists, 0);
  EXPECT_CODE(dll.ReadFile(kDeviceA, 11, nullptr, &exists), 127);
  // The deleted entry is reused by the next file that fits.
  EXPECT_CODE(dll.CreateFile(kDeviceA, 20, 0, 0, 0, 200), 0);
  uint8_t image[512];
  uint32_t size = 0;
  ASSERT_EQ(VtReadFile(0, "AD01/DDFA/0001", image, sizeof image, &size), VT_OK);
  // Six bytes come before the entries and each takes 10, so the id of entry 1, formerly file 11's,
  // is read at 2 + 4 + 10 = 16.
  EXPECT_EQ(image[2 + 4 + 10 * 1], 20) << "entry 1 holds FileId 20 now";
  EXPECT_CODE(dll.CheckStructure(kDeviceA), 0);
  EXPECT_CODE(dll.Erase(kDeviceA), 0);
  EXPECT_CODE(dll.HasFileExist(kDeviceA, 10, &exists), 127);
  EXPECT_CODE(dll.CreateFile(kDeviceA, 30, 0, 0, 0, 10), 0);
  EXPECT_CODE(dll.HasFileExist(kDeviceA, 30, &exists), 0);
  // Disconnecting drops both PIN proofs, so the delete below runs with no PIN verified.
  dll.DisconnectDev(kDeviceA);
  EXPECT_CODE(dll.DeleteFile(kDeviceA, 30), 0) << "free delete condition";
}

TEST_F(DllTest, FaultsLeaveNoHandleOpen) {
  ASSERT_CODE(dll.CreateFile(kDeviceA, 1, 0, 0, 0, 100), 0);
  VtClearFaults();
  // This fault-free write gives the number of commands to fail. Its 200 bytes need two data
  // chunks, 128 and 72, and fit because the file holds 100 + 128 = 228.
  const uint8_t data[200] = {};
  ASSERT_CODE(dll.WriteFile(kDeviceA, 1, data, 200), 0);
  const uint32_t commands = VtCommandCount();
  for (uint32_t k = 1; k <= commands; ++k) {
    VtClearFaults();
    VtFailCommand(k, 0x6F00);
    const int32_t rc = dll.WriteFile(kDeviceA, 1, data, 200);
    // A fault during the token lookup gives 103, a later one 126.
    EXPECT_TRUE(rc == 126 || rc == 103) << k << ": " << rc;
    EXPECT_EQ(VtOpenHandleCount(), 0) << k;
  }
}

}  // namespace
