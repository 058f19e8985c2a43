// The three drop-in DLLs as QK_KeyDev.dll meets them: QK_CardCmd.dll and
// Pemoex.dll by export number, qkreader.dll by name, all sharing one card
// model in the process. Runs under Wine.
#include <windows.h>

#include <cstring>
#include <string>

#include "card_fixture.h"

namespace {

template <typename F>
F ByNumber(HMODULE m, int number) {
  return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(m, MAKEINTRESOURCEA(number))));
}

template <typename F>
F ByName(HMODULE m, const char *name) {
  return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(m, name)));
}

// The card-level fixture, with the three DLLs loaded as QK_KeyDev.dll loads
// them.
class VendorDlls : public vttest::VtokenTest {
 protected:
  void SetUp() override {
    VtokenTest::SetUp();
    card_ = LoadLibraryA("QK_CardCmd.dll");
    pemo_ = LoadLibraryA("Pemoex.dll");
    reader_ = LoadLibraryA("qkreader.dll");
    ASSERT_NE(card_, nullptr);
    ASSERT_NE(pemo_, nullptr);
    ASSERT_NE(reader_, nullptr);
  }
  void TearDown() override {
    FreeLibrary(reader_);
    FreeLibrary(pemo_);
    FreeLibrary(card_);
    VtokenTest::TearDown();
  }
  HMODULE card_ = nullptr, pemo_ = nullptr, reader_ = nullptr;
};

TEST_F(VendorDlls, ImageFolderTakesAWindowsPath) {
  std::string dir = VtImageDir();
  ASSERT_FALSE(dir.empty());
  // The test run names the folder as Z:\... or Z:/...; both separators work.
  std::string other = dir + "\\sub/deeper";
  ASSERT_EQ(VtSetImageDir(other.c_str()), VT_OK);
  ASSERT_EQ(VtResetFolder(1), VT_OK);
  EXPECT_EQ(VtSlotMask(), 1);
  char path[512];
  ASSERT_EQ(VtImagePath(0, 0, path, sizeof path), VT_OK);
  EXPECT_NE(GetFileAttributesA(path), INVALID_FILE_ATTRIBUTES) << path;
  ASSERT_EQ(VtSetImageDir(nullptr), VT_OK);
}

TEST_F(VendorDlls, OperationsSitAtTheirExportNumbers) {
  auto open = ByNumber<decltype(&CosOpen)>(card_, 3);
  auto close = ByNumber<decltype(&CosClose)>(card_, 4);
  auto reset = ByNumber<decltype(&CosReset)>(card_, 2);
  auto deviceInfo = ByNumber<decltype(&CosGetDeviceInfo)>(card_, 43);
  auto serial = ByNumber<decltype(&CosGetSerial)>(card_, 53);
  auto select = ByNumber<decltype(&CosSelectFile)>(card_, 35);
  auto fileInfo = ByNumber<decltype(&CosGetFileInfo)>(card_, 18);
  auto create = ByNumber<decltype(&CosCreateFile)>(card_, 11);
  auto erase = ByNumber<decltype(&CosEraseDf)>(card_, 45);
  auto read = ByNumber<decltype(&CosReadBinary)>(card_, 32);
  auto update = ByNumber<decltype(&CosUpdateBinary)>(card_, 38);
  auto authenticate = ByNumber<decltype(&PemoAuthenticate)>(pemo_, 7);
  auto name = ByName<decltype(&QK_GetDeviceName)>(reader_, "QK_GetDeviceName");
  auto list = ByName<decltype(&QK_GetReaderList)>(reader_, "QK_GetReaderList");
  auto destroy = ByName<decltype(&QK_DestroyReaderList)>(reader_, "QK_DestroyReaderList");
  for (void *f : {(void *)open, (void *)close, (void *)reset, (void *)deviceInfo, (void *)serial, (void *)select,
                  (void *)fileInfo, (void *)create, (void *)erase, (void *)read, (void *)update,
                  (void *)authenticate, (void *)name, (void *)list, (void *)destroy})
    ASSERT_NE(f, nullptr);

  CardHandle h = open(0);
  ASSERT_NE(h, nullptr);
  uint8_t buf[64];
  ASSERT_EQ(reset(h, buf), 0);
  ASSERT_EQ(deviceInfo(h, buf), 0);
  EXPECT_EQ(buf[9] | (buf[10] << 8) | (buf[11] << 16) | (buf[12] << 24), 0x20250001);
  ASSERT_EQ(serial(h, buf), 0);
  StatusWord sw = 0;
  const uint8_t ad01[] = {0xAD, 0x01};
  ASSERT_EQ(select(h, 0, 0, 0, nullptr, &sw), 0);
  ASSERT_EQ(select(h, 1, 0, 2, ad01, &sw), 0);
  ASSERT_EQ(sw, 0x9000);
  ASSERT_EQ(fileInfo(h, buf, &sw), 0);
  EXPECT_EQ(buf[5] * 256 + buf[6], 0xF000);
  // The right comes from Pemoex.dll and counts in QK_CardCmd.dll.
  const uint8_t ddfa[13] = {0xDD, 0xFA, 0x01, 0x00};
  ASSERT_EQ(create(h, 2, 13, ddfa, &sw), 0);
  EXPECT_EQ(sw, 0x6982);
  ASSERT_EQ(authenticate(h), 0);
  ASSERT_EQ(create(h, 2, 13, ddfa, &sw), 0);
  EXPECT_EQ(sw, 0x9000);
  const uint8_t file[13] = {0x00, 0x01, 0x00, 0x04};
  ASSERT_EQ(create(h, 3, 13, file, &sw), 0);
  const uint8_t fid[] = {0x00, 0x01}, data[] = {1, 2, 3, 4};
  ASSERT_EQ(select(h, 2, 0, 2, fid, &sw), 0);
  ASSERT_EQ(update(h, 0, 0, 0, 4, data, &sw), 0);
  ASSERT_EQ(read(h, 0, 0, 1, 0, 3, buf, &sw), 0);
  EXPECT_EQ(sw, 0x9000);
  EXPECT_EQ(buf[0], 2);
  ASSERT_EQ(erase(h, &sw), 0);
  EXPECT_EQ(sw, 0x9000);

  char text[256];
  EXPECT_EQ(name(h, text, sizeof text) & 0xFFFF, 0x9000);
  EXPECT_STREQ(text, "QKVT\\Virtual Reader 0\\QKVT0001");
  int32_t count = 0;
  void *l = list(&count, 0);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(count, 1);
  destroy(l);
  EXPECT_EQ(close(h), 0);
  EXPECT_EQ(VtOpenHandleCount(), 0);
  EXPECT_EQ(VtOpenReaderListCount(), 0);
}

TEST_F(VendorDlls, PinCommandsAnswerAtTheirExportNumbers) {
  auto open = ByNumber<decltype(&CosOpen)>(card_, 3);
  auto close = ByNumber<decltype(&CosClose)>(card_, 4);
  auto select = ByNumber<decltype(&CosSelectFile)>(card_, 35);
  auto verify = ByNumber<decltype(&CosVerifyPin)>(card_, 39);
  auto change = ByNumber<decltype(&CosChangePin)>(card_, 10);
  auto challenge = ByNumber<decltype(&CosGetChallenge)>(card_, 19);
  auto transmit = ByNumber<decltype(&CosTransmit)>(card_, 1);
  for (void *f : {(void *)open, (void *)close, (void *)select, (void *)verify, (void *)change, (void *)challenge,
                  (void *)transmit})
    ASSERT_NE(f, nullptr);
  for (const char *n : {"VtListDf", "VtSetPinText", "VtSetPinMaxTries", "VtGetPinTries", "VtBlockPin", "VtUnblockPin",
                        "VtSetApplicationPresent", "VtApplicationPresent", "VtPutContainer", "VtRemoveContainer",
                        "VtGetContainer"})
    EXPECT_NE(ByName<void *>(card_, n), nullptr) << n;

  VtSecretRecord user{};
  ASSERT_EQ(VtGetUserPin(0, "AD01", &user), VT_OK);
  CardHandle h = open(0);
  ASSERT_NE(h, nullptr);
  StatusWord sw = 0;
  const uint8_t ad01[] = {0xAD, 0x01};
  ASSERT_EQ(select(h, 1, 0, 2, ad01, &sw), 0);
  const uint8_t wrong[6] = {};
  ASSERT_EQ(verify(h, 0, 6, wrong, &sw), 0);
  EXPECT_EQ(sw, 0x63C9);
  ASSERT_EQ(verify(h, 0, 6, user.value, &sw), 0);
  EXPECT_EQ(sw, 0x9000);
  uint8_t data[13];
  memcpy(data, user.value, 6);
  data[6] = 0xFF;
  memcpy(data + 7, user.value, 6);
  ASSERT_EQ(change(h, 0, 13, data, &sw), 0);
  EXPECT_EQ(sw, 0x9000);
  // A challenge from the Windows random source; a key write without one is refused.
  uint8_t ch[128] = {};
  ASSERT_EQ(challenge(h, 4, ch, &sw), 0);
  EXPECT_EQ(sw, 0x9000);
  uint8_t apdu[28] = {0x84, 0xD4, 0x01, 0x14, 0x17, 0x01, 0x01, 0x00};
  uint8_t response[112];
  ASSERT_EQ(transmit(h, 28, apdu, response, &sw), 0);
  EXPECT_EQ(sw, 0x63C9) << "a wrong MAC under a fresh challenge counts";
  ASSERT_EQ(transmit(h, 28, apdu, response, &sw), 0);
  EXPECT_EQ(sw, 0x6985) << "the challenge was spent";
  int left = 0;
  ASSERT_EQ(VtGetPinTries(0, "AD01", VT_PIN_SO, &left, nullptr), VT_OK);
  EXPECT_EQ(left, 9);
  EXPECT_EQ(close(h), 0);
}

TEST_F(VendorDlls, ControlResultsAreNamedThroughTheDll) {
  EXPECT_STREQ(VtResultName(VT_ERR_NO_TOKEN), "VT_ERR_NO_TOKEN");
  EXPECT_STREQ(VtResultText(VtTokenPresent(7)), "bad argument");
  EXPECT_STREQ(VtResultText(VtPullToken(3)), "no token in that slot");
  EXPECT_STREQ(VtResultName(-99), "unknown");
  EXPECT_STREQ(VtResultText(-99), "failed");
}

}  // namespace
