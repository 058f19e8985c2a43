// The three drop-in DLLs as QK_KeyDev.dll meets them: QK_CardCmd.dll and
// Pemoex.dll by export number, qkreader.dll by name, all sharing one card
// model in the process. Runs under Wine.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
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

// A card handle as QK_KeyDev.dll holds one: the operations by export number.
class DllCard {
 public:
  explicit DllCard(HMODULE card)
      : open_(ByNumber<decltype(&CosOpen)>(card, 3)),
        close_(ByNumber<decltype(&CosClose)>(card, 4)),
        select_(ByNumber<decltype(&CosSelectFile)>(card, 35)),
        read_(ByNumber<decltype(&CosReadBinary)>(card, 32)),
        update_(ByNumber<decltype(&CosUpdateBinary)>(card, 38)),
        h_(open_(0)) {}
  ~DllCard() { Close(); }
  DllCard(const DllCard &) = delete;
  DllCard &operator=(const DllCard &) = delete;
  explicit operator bool() const { return h_ != nullptr; }
  CardHandle get() const { return h_; }
  int32_t Close() {
    const int32_t r = h_ != nullptr ? close_(h_) : 0;
    h_ = nullptr;
    return r;
  }
  // MF, AD01, then the EF: the status word, 0xFFFF for a failed call.
  uint16_t SelectEfOfAd01(uint16_t ef) {
    const uint8_t ad01[] = {0xAD, 0x01}, fid[] = {static_cast<uint8_t>(ef >> 8), static_cast<uint8_t>(ef)};
    if (select_(h_, 0, 0, 0, nullptr, &sw_) < 0 || select_(h_, 1, 0, 2, ad01, &sw_) < 0 || sw_ != 0x9000 ||
        select_(h_, 2, 0, 2, fid, &sw_) < 0)
      return 0xFFFF;
    return sw_;
  }
  uint16_t Read(uint8_t offset, int32_t count, uint8_t *out) {
    return read_(h_, 0, 0, offset, 0, count, out, &sw_) < 0 ? 0xFFFF : sw_;
  }
  uint16_t Update(uint8_t offset, uint8_t byte) {
    return update_(h_, 0, 0, offset, 1, &byte, &sw_) < 0 ? 0xFFFF : sw_;
  }

 private:
  decltype(&CosOpen) open_;
  decltype(&CosClose) close_;
  decltype(&CosSelectFile) select_;
  decltype(&CosReadBinary) read_;
  decltype(&CosUpdateBinary) update_;
  CardHandle h_;
  StatusWord sw_ = 0;
};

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

// First in the file: libgcrypt's own generator spoke on the first random
// bytes a process asked for.
TEST_F(VendorDlls, TheCardSaysNothingOnTheApplicationsStandardError) {
  char errName[MAX_PATH];
  ASSERT_NE(GetTempFileNameA(folder_.c_str(), "err", 0, errName), 0u);
  std::fflush(stderr);
  const int saved = _dup(2);
  const int file = _open(errName, _O_WRONLY | _O_TRUNC | _O_BINARY);
  ASSERT_GE(file, 0);
  _dup2(file, 2);
  {
    // The SO PIN commands: a challenge, and a key write under it.
    DllCard card(card_);
    auto challenge = ByNumber<decltype(&CosGetChallenge)>(card_, 19);
    auto transmit = ByNumber<decltype(&CosTransmit)>(card_, 1);
    StatusWord sw = 0;
    uint8_t ch[4];
    uint8_t apdu[28] = {0x84, 0xD4, 0x01, 0x14, 0x17, 0x01, 0x01, 0x00};
    uint8_t response[112];
    card.SelectEfOfAd01(0xEF01);
    challenge(card.get(), 4, ch, &sw);
    transmit(card.get(), 28, apdu, response, &sw);
  }
  std::fflush(stderr);
  _dup2(saved, 2);
  _close(file);
  _close(saved);
  std::ifstream in(errName, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "");
}

TEST_F(VendorDlls, ATokenIsItsHandlesAloneAcrossThreads) {
  struct Waiter {
    HMODULE card;
    volatile LONG opened = 0;   // CosOpen answered: it waits for no one
    volatile LONG reached = 0;  // the token's files: only once the holder closed
    uint8_t seen = 0;
    static DWORD WINAPI Run(void *p) {
      Waiter *w = static_cast<Waiter *>(p);
      DllCard mine(w->card);
      InterlockedExchange(&w->opened, mine ? 1 : 2);
      const bool on = mine.SelectEfOfAd01(0xEF01) == 0x9000;
      InterlockedExchange(&w->reached, 1);
      if (on) mine.Read(0, 1, &w->seen);
      return 0;
    }
  } waiter{card_};
  DllCard card(card_);
  ASSERT_EQ(card.SelectEfOfAd01(0xEF01), 0x9000);
  ASSERT_EQ(card.Update(0, 0x01), 0x9000);
  HANDLE thread = CreateThread(nullptr, 0, &Waiter::Run, &waiter, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // Time for the other thread to get in, were the token not the handle's alone.
  Sleep(300);
  EXPECT_EQ(waiter.opened, 1) << "opening waited for the holder";
  EXPECT_EQ(waiter.reached, 0) << "the other thread reached the token's files while this handle held it";
  ASSERT_EQ(card.Update(0, 0x02), 0x9000);
  ASSERT_EQ(card.Close(), 0);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  EXPECT_EQ(waiter.reached, 1);
  EXPECT_EQ(waiter.seen, 0x02) << "the waiter sees the holder's last change";
}

TEST_F(VendorDlls, TheFolderAndItsProblemsThroughTheDll) {
  for (const char *n : {"VtUseImageDir", "VtInitFolder", "VtCheckFolder", "VtLastProblem", "VtPlugNewToken"})
    EXPECT_NE(ByName<void *>(card_, n), nullptr) << n;
  auto open = ByNumber<decltype(&CosOpen)>(card_, 3);
  auto close = ByNumber<decltype(&CosClose)>(card_, 4);
  auto refused = [&] {
    CardHandle h = open(0);
    if (h != nullptr) close(h);
    return h == nullptr;
  };
  char path[512], text[2048];
  ASSERT_EQ(VtImagePath(0, 0, path, sizeof path), VT_OK);
  {
    std::ofstream f(path, std::ios::binary | std::ios::app);
    f << "end\n";
  }
  EXPECT_TRUE(refused());
  ASSERT_EQ(VtLastProblem(text, sizeof text), VT_OK);
  EXPECT_EQ(std::string(text).rfind(std::string(path) + ": line ", 0), 0u) << text;
  EXPECT_NE(std::string(text).find("text after the master file"), std::string::npos) << text;
  ASSERT_EQ(VtCheckFolder(text, sizeof text), VT_ERR_IMAGE);
  EXPECT_NE(std::string(text).find(std::string(path) + ": line "), std::string::npos) << text;

  // A folder that QK_VTOKEN_DIR names is used only once it exists.
  char env[512] = "";
  GetEnvironmentVariableA("QK_VTOKEN_DIR", env, sizeof env);
  const std::string missing = folder_ + "\\typo" + std::to_string(GetTickCount64());
  SetEnvironmentVariableA("QK_VTOKEN_DIR", missing.c_str());
  ASSERT_EQ(VtSetImageDir(nullptr), VT_OK);
  EXPECT_TRUE(refused());
  ASSERT_EQ(VtLastProblem(text, sizeof text), VT_OK);
  EXPECT_NE(std::string(text).find("the image folder " + missing + " does not exist"), std::string::npos) << text;
  EXPECT_EQ(GetFileAttributesA(missing.c_str()), INVALID_FILE_ATTRIBUTES);
  ASSERT_EQ(VtInitFolder(nullptr), VT_OK);
  // Made for the current user only: nothing for everyone. (Wine reports
  // the folder's Unix permissions back as owner and group entries.)
  DWORD needed = 0;
  GetFileSecurityA(missing.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
  std::string sd(needed, '\0');
  ASSERT_TRUE(GetFileSecurityA(missing.c_str(), DACL_SECURITY_INFORMATION, &sd[0], needed, &needed));
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(&sd[0], &present, &dacl, &defaulted));
  ASSERT_TRUE(present && dacl != nullptr);
  SID_IDENTIFIER_AUTHORITY worldAuthority = SECURITY_WORLD_SID_AUTHORITY;
  PSID world = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&worldAuthority, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &world));
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE *ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void **>(&ace)));
    if (ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE) {
      EXPECT_FALSE(EqualSid(reinterpret_cast<PSID>(&ace->SidStart), world)) << "everyone may use the folder";
    }
  }
  FreeSid(world);
  EXPECT_TRUE(static_cast<bool>(DllCard(card_))) << "the folder made works";
  SetEnvironmentVariableA("QK_VTOKEN_DIR", env);
  ASSERT_EQ(VtSetImageDir(folder_.c_str()), VT_OK);
}

TEST_F(VendorDlls, PluggingGivesATokenADeviceIdOfItsOwn) {
  ASSERT_EQ(VtRemoveToken(0), VT_OK);
  ASSERT_EQ(VtPlugToken(0, 0x20250002), VT_OK);
  uint32_t id = 0;
  ASSERT_EQ(VtPlugNewToken(1, 0, nullptr, nullptr, 0, &id), VT_OK);
  EXPECT_EQ(id, 0x20250003u);
  EXPECT_EQ(VtPlugNewToken(2, 0x20250003, nullptr, nullptr, 0, &id), VT_ERR_DUPLICATE_ID);
  EXPECT_STREQ(VtResultText(VT_ERR_DUPLICATE_ID), "another token has that DeviceId");
  EXPECT_EQ(VtPlugNewToken(2, 0x20250003, nullptr, nullptr, VT_PLUG_ALLOW_DUPLICATE_ID, &id), 1);
}

TEST_F(VendorDlls, IdentitiesOfTheirOwnAsTheCardAndTheReaderLibraryTellThem) {
  auto set = ByName<decltype(&VtSetUniqueIdentities)>(card_, "VtSetUniqueIdentities");
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(reinterpret_cast<void *>(set), ByNumber<void *>(card_, 263)) << "its export number";
  auto getSerial = ByNumber<decltype(&CosGetSerial)>(card_, 53);
  auto getName = ByName<decltype(&QK_GetDeviceName)>(reader_, "QK_GetDeviceName");
  ASSERT_EQ(VtPlugNewToken(1, 0, nullptr, nullptr, 0, nullptr), VT_OK);
  ASSERT_EQ(set(1), VT_OK);
  std::string serials[2];
  for (int slot = 0; slot < 2; ++slot) {
    auto open = ByNumber<decltype(&CosOpen)>(card_, 3);
    auto close = ByNumber<decltype(&CosClose)>(card_, 4);
    CardHandle h = open(slot);
    ASSERT_NE(h, nullptr);
    uint8_t serial[64] = {};
    char name[256] = {};
    ASSERT_EQ(getSerial(h, serial), 0);
    ASSERT_EQ(getName(h, name, sizeof name), 0x9000);
    close(h);
    serials[slot] = qk_test::Hex(serial, 4);
    EXPECT_NE(serials[slot].substr(0, 4), "514B");
    EXPECT_EQ(std::string(name), "QKVT\\Virtual Reader " + std::to_string(slot) + "\\QKVT" + serials[slot]);
  }
  EXPECT_NE(serials[0], serials[1]);
  ASSERT_EQ(set(0), VT_OK);
}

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
