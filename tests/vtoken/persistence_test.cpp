// Token state on disk: it outlives the process, other processes wait while a
// handle holds the token and then see every change, a hold's changes are
// kept in the journal before the card answers and written into the image
// when it ends, writes are atomic, a killed process loses nothing the card
// answered, damaged images are refused, and readers and tokens come and go
// through the folder.
#include <sys/wait.h>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "card_fixture.h"
#include "support/hex.h"
#include "support/reference_crypto.h"

using namespace vttest;

namespace {

class Persistence : public VtokenTest {
 protected:
  // Runs fn in a child process and returns its exit code.
  template <typename Fn>
  static int InChild(Fn fn) {
    pid_t pid = fork();
    if (pid == 0) _exit(fn());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(Persistence, ChangesSurviveAFreshLoad) {
  {
    Card card;
    ASSERT_EQ(card.SelectPath({0xAD01}), 0x9000);
    ASSERT_TRUE(card.Authenticate());
    ASSERT_EQ(card.CreateEf(0x0600, 4), 0x9000);
    ASSERT_EQ(card.SelectEf(0x0600), 0x9000);
    ASSERT_EQ(card.Update(0, {1, 2, 3, 4}), 0x9000);
  }
  // Pointing the process at the folder again drops everything it cached.
  ASSERT_EQ(VtSetImageDir(folder_.c_str()), VT_OK);
  Card card;
  ASSERT_EQ(card.SelectPath({0xAD01}), 0x9000);
  ASSERT_EQ(card.SelectEf(0x0600), 0x9000);
  uint8_t buf[4];
  ASSERT_EQ(card.Read(0, 4, buf), 0x9000);
  EXPECT_EQ(Bytes(buf, buf + 4), Bytes({1, 2, 3, 4}));
}

TEST_F(Persistence, AnotherProcessSeesEveryChangeOfAClosedHandle) {
  uint8_t before[2];
  {
    Card card;
    ASSERT_EQ(card.SelectPath({0xAD01}), 0x9000);
    ASSERT_EQ(card.SelectEf(0xEF01), 0x9000);
    ASSERT_EQ(card.Read(0, 2, before), 0x9000);
  }
  // The child writes the same EF through a handle of its own.
  int rc = InChild([] {
    Card other;
    if (other.SelectPath({0xAD01}) != 0x9000 || other.SelectEf(0xEF01) != 0x9000) return 1;
    return other.Update(0, {0x12, 0x34}) == 0x9000 ? 0 : 2;
  });
  ASSERT_EQ(rc, 0);
  Card card;
  ASSERT_EQ(card.SelectPath({0xAD01}), 0x9000);
  ASSERT_EQ(card.SelectEf(0xEF01), 0x9000);
  uint8_t after[2];
  ASSERT_EQ(card.Read(0, 2, after), 0x9000);
  EXPECT_EQ(after[0], 0x12);
  EXPECT_EQ(after[1], 0x34);
}

TEST_F(Persistence, AnotherProcessWaitsForTheOpenHandle) {
  Card card;
  ASSERT_EQ(card.SelectPath({0xAD01}), 0x9000);
  ASSERT_EQ(card.SelectEf(0xEF01), 0x9000);
  ASSERT_EQ(card.Update(0, {0x01, 0x01}), 0x9000);
  pid_t pid = fork();
  if (pid == 0) {
    // Opens only once the parent's handle is closed, and then sees the
    // parent's last write, never the one before it.
    Card other;
    uint8_t seen[2] = {};
    if (!other || other.SelectPath({0xAD01}) != 0x9000 || other.SelectEf(0xEF01) != 0x9000 ||
        other.Read(0, 2, seen) != 0x9000)
      _exit(1);
    _exit(seen[0] == 0x02 && seen[1] == 0x02 ? 0 : 2);
  }
  // Time for the child to get in, were the token not the handle's alone.
  usleep(300000);
  ASSERT_EQ(card.Update(0, {0x02, 0x02}), 0x9000);
  ASSERT_EQ(CosClose(card.get()), 0);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadBack(0, "AD01/EF01")[0], 0x02);
  card.Forget();
}

TEST_F(Persistence, AWaitForABusyTokenEndsAtItsLimit) {
  Card card;
  ASSERT_EQ(card.SelectPath({0xAD01}), 0x9000) << "the first command on the token's files takes it";
  const int rc = InChild([] {
    setenv("QK_VTOKEN_WAIT_MS", "100", 1);
    // A lookup waits for no one; the first command on the files waits, as
    // for a reader another has opened exclusively, and gives up at the limit.
    Card other;
    uint8_t info[64];
    if (!other || CosGetDeviceInfo(other.get(), info) != 0) return 1;
    StatusWord sw = 0;
    const uint8_t ad01[2] = {0xAD, 0x01};
    if (CosSelectFile(other.get(), 1, 0, 2, ad01, &sw) != -6) return 2;
    if (VtWriteFile(0, "AD01/EF01", 0, Hex("77").data(), 1) != VT_ERR_BUSY) return 3;
    char problem[512];
    VtLastProblem(problem, sizeof problem);
    if (std::string(problem).find("slot 0") == std::string::npos ||
        std::string(problem).find("in use by another handle") == std::string::npos)
      return 4;
    // Reading needs no hold: it sees the token as its file was last written.
    return ReadBack(0, "AD01/EF01").size() == 326 ? 0 : 5;
  });
  EXPECT_EQ(rc, 0);
}

TEST_F(Persistence, TheHeldTokenIsWrittenWhenItsLastHandleCloses) {
  const std::string before = Slurp(ImagePath(0));
  {
    Card card;
    Card second;  // a second handle of the same thread shares the hold
    ASSERT_EQ(second.SelectPath({0xAD01}), 0x9000);
    ASSERT_EQ(card.SelectPath({0xAD01}), 0x9000);
    ASSERT_EQ(card.SelectEf(0xEF01), 0x9000);
    ASSERT_EQ(card.Update(0, {0xAB}), 0x9000);
    EXPECT_EQ(Slurp(ImagePath(0)), before) << "nothing is written while the handle is open";
    ASSERT_EQ(CosClose(card.get()), 0);
    card.Forget();
    EXPECT_EQ(Slurp(ImagePath(0)), before) << "nor while another handle of the hold is";
  }
  EXPECT_NE(Slurp(ImagePath(0)), before);
  EXPECT_EQ(ReadBack(0, "AD01/EF01")[0], 0xAB);
}

// Every change the card answered is kept before the answer, in the slot's
// journal: a process killed with its handle open loses none of them, and
// the image file is still the one the last ended hold wrote, never a part.
TEST_F(Persistence, AKilledHolderLosesNothingTheCardAnswered) {
  const std::string image = Slurp(ImagePath(0));
  const int rc = InChild([] {
    Card card;
    StatusWord sw = 0;
    const Bytes wrong(6, 0x30);
    if (card.SelectPath({0xAD01}) != 0x9000 || CosVerifyPin(card.get(), 0, 6, wrong.data(), &sw) != 0 ||
        sw != 0x63C9 || card.SelectEf(0xEF01) != 0x9000 || card.Update(0, {0xEE, 0xEE, 0xEE}) != 0x9000 ||
        card.Authenticate() == false || card.CreateEf(0x0611, 4) != 0x9000)
      return 1;
    raise(SIGKILL);  // no close, no end of the process as it should
    return 2;
  });
  EXPECT_EQ(rc, -1) << "killed";
  EXPECT_EQ(Slurp(ImagePath(0)), image) << "the image file is the last hold's";
  // Another process sees every change at once, and the next hold writes
  // them into the image.
  EXPECT_EQ(InChild([] {
              int tries = 0;
              return VtGetPinTries(0, "AD01", VT_PIN_USER, &tries, nullptr) == VT_OK && tries == 9 &&
                             ReadBack(0, "AD01/EF01")[2] == 0xEE && VtFileExists(0, "AD01/0611") == 1
                         ? 0
                         : 1;
            }),
            0);
  {
    Card card;
    ASSERT_EQ(card.SelectPath({0xAD01}), 0x9000);
    ASSERT_EQ(card.SelectEf(0x0611), 0x9000);
  }
  const std::string written = Slurp(ImagePath(0));
  const std::string record = "user-pin " + qk_test::Hex(reference::DerivedPin("123456")) + " 9 10\n";
  EXPECT_NE(written.find(record), std::string::npos) << written;
  EXPECT_NE(written.find("ef 0611 0004"), std::string::npos) << written;
  const Bytes info = ReadBack(0, "AD01/EF01");
  EXPECT_EQ(Bytes(info.begin(), info.begin() + 3), Hex("EEEEEE"));
}

TEST_F(Persistence, AProcessThatEndsWithAHandleOpenKeepsWhatItWrote) {
  const int rc = InChild([] {
    CardHandle h = CosOpen(0);
    Card card(h);
    if (card.SelectPath({0xAD01}) != 0x9000 || card.SelectEf(0xEF01) != 0x9000 || card.Update(0, {0x5A}) != 0x9000)
      return 1;
    card.Forget();
    std::exit(0);  // the end of the process writes what the card was told
  });
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(ReadBack(0, "AD01/EF01")[0], 0x5A);
}

TEST_F(Persistence, TwoProcessesCreatingAtOnceLoseNothing) {
  // Each creation reads, changes and writes the whole image; the folder lock
  // keeps two processes from overwriting each other's files.
  constexpr int kPerProcess = 60;
  auto creator = [](uint16_t base) {
    Card card;
    if (card.SelectPath({0xAD01}) != 0x9000 || !card.Authenticate()) return 1;
    for (int i = 0; i < kPerProcess; ++i)
      if (card.CreateEf(static_cast<uint16_t>(base + i), 8) != 0x9000) return 2;
    return 0;
  };
  pid_t pid = fork();
  if (pid == 0) _exit(creator(0x1000));
  int mine = creator(0x2000);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_EQ(mine, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  for (int i = 0; i < kPerProcess; ++i) {
    char a[16], b[16];
    std::snprintf(a, sizeof a, "AD01/%04X", 0x1000 + i);
    std::snprintf(b, sizeof b, "AD01/%04X", 0x2000 + i);
    EXPECT_EQ(VtFileExists(0, a), 1) << a;
    EXPECT_EQ(VtFileExists(0, b), 1) << b;
  }
}

TEST_F(Persistence, WritesLeaveNoTemporaryFile) {
  Card card;
  ASSERT_EQ(card.SelectPath({0xAD01}), 0x9000);
  ASSERT_TRUE(card.Authenticate());
  ASSERT_EQ(card.CreateEf(0x0700, 16), 0x9000);
  EXPECT_FALSE(std::ifstream(ImagePath(0) + ".tmp").good());
  EXPECT_FALSE(std::ifstream(folder_ + "/folder.txt.tmp").good());
  EXPECT_TRUE(std::ifstream(ImagePath(0)).good());
}

TEST_F(Persistence, ADamagedImageIsRefusedCleanly) {
  std::string good = Slurp(ImagePath(0));
  ASSERT_FALSE(good.empty());
  // Half an image, as a crashed writer without the atomic rename would leave.
  const std::string half = good.substr(0, good.size() / 2);
  Spit(ImagePath(0), half);
  EXPECT_EQ(CosOpen(0), nullptr);
  EXPECT_EQ(VtFileExists(0, "AD01"), VT_ERR_IMAGE);
  EXPECT_EQ(VtWriteFile(0, "AD01/EF01", 0, Hex("01").data(), 1), VT_ERR_IMAGE);
  char problem[512];
  ASSERT_EQ(VtLastProblem(problem, sizeof problem), VT_OK);
  EXPECT_EQ(std::string(problem).rfind(ImagePath(0) + ": line ", 0), 0u) << problem;
  EXPECT_EQ(Slurp(ImagePath(0)), half) << "a refused image is never overwritten";
  // The good image back: the token works again.
  Spit(ImagePath(0), good);
  EXPECT_EQ(Card().SelectMf(), 0x9000);
}

TEST_F(Persistence, AnImageEditedByHandIsReadAgain) {
  EXPECT_TRUE(static_cast<bool>(Card()));  // the process has the image cached
  // A person changes the derived user PIN, keeping the size and the
  // generation line; only the file's time of writing tells.
  usleep(20000);
  const std::string text = Slurp(ImagePath(0));
  // The derived PIN is all decimal digits; its last one goes one up.
  const std::string stored = qk_test::Hex(reference::DerivedPin("123456"));
  std::string changed = stored;
  changed.back() = static_cast<char>('0' + (changed.back() - '0' + 1) % 10);
  const size_t at = text.find("user-pin " + stored + " ");
  ASSERT_NE(at, std::string::npos);
  std::string edited = text;
  edited.replace(at + std::strlen("user-pin "), stored.size(), changed);
  Spit(ImagePath(0), edited);
  VtSecretRecord r{};
  ASSERT_EQ(VtGetUserPin(0, "AD01", &r), VT_OK);
  EXPECT_EQ(Bytes(r.value, r.value + 6), Hex(changed));
  Card card;
  ASSERT_EQ(card.SelectPath({0xAD01}), 0x9000);
  StatusWord sw = 0;
  const Bytes pin = Hex(changed);
  ASSERT_EQ(CosVerifyPin(card.get(), 0, 6, pin.data(), &sw), 0);
  EXPECT_EQ(sw, 0x9000);
}

TEST_F(Persistence, AnImageReplacedBehindAnOpenHandleIsNotOverwritten) {
  Card open;
  ASSERT_EQ(open.SelectPath({0xAD01}), 0x9000);
  ASSERT_EQ(open.SelectEf(0xEF01), 0x9000);
  const std::string good = Slurp(ImagePath(0));
  const std::string half = good.substr(0, good.size() / 2);
  Spit(ImagePath(0), half);
  // The handle's hold read its token when it began and goes on with it.
  ASSERT_EQ(open.Update(0, {0x44}), 0x9000);
  EXPECT_EQ(CosClose(open.get()), -5) << "its changes cannot be written";
  open.Forget();
  EXPECT_EQ(Slurp(ImagePath(0)), half);
  char problem[512];
  VtLastProblem(problem, sizeof problem);
  EXPECT_NE(std::string(problem).find("was replaced or removed while this process held the token"), std::string::npos)
      << problem;
}

TEST_F(Persistence, PulledCardFailsItsHandlesEvenWhenPluggedBack) {
  Card card;
  ASSERT_EQ(card.SelectMf(), 0x9000);
  ASSERT_EQ(VtPullToken(0), VT_OK);
  EXPECT_EQ(VtTokenPresent(0), 0);
  EXPECT_EQ(card.SelectMf(), 0xFFFF);
  EXPECT_EQ(CosOpen(0), nullptr);
  ASSERT_EQ(VtPlugBackToken(0, 0), VT_OK);
  EXPECT_EQ(card.SelectMf(), 0xFFFF) << "a handle belongs to one insertion";
  EXPECT_EQ(Card().SelectMf(), 0x9000);
}

TEST_F(Persistence, PulledTokenKeepsItsStateAndCanMoveSlot) {
  ASSERT_EQ(VtCreateEf(0, "AD01/0800", 3), VT_OK);
  ASSERT_EQ(VtWriteFile(0, "AD01/0800", 0, Hex("ABCDEF").data(), 3), VT_OK);
  ASSERT_EQ(VtPullToken(0), VT_OK);
  EXPECT_EQ(VtPlugBackToken(1, 2), VT_ERR_NO_TOKEN) << "nothing was pulled from slot 1";
  ASSERT_EQ(VtPlugToken(2, 0x77), VT_OK);
  EXPECT_EQ(VtPlugBackToken(0, 2), VT_ERR_OCCUPIED);
  ASSERT_EQ(VtPlugBackToken(0, 3), VT_OK);
  EXPECT_EQ(VtSlotMask(), (1 << 2) | (1 << 3));
  EXPECT_EQ(ReadBack(3, "AD01/0800"), Hex("ABCDEF"));
}

TEST_F(Persistence, ReaderCountFollowsTokensAndTheFolderFile) {
  int32_t count = -1;
  auto readers = [&count] {
    void *list = QK_GetReaderList(&count, 0);
    EXPECT_NE(list, nullptr);
    QK_DestroyReaderList(list);
    return count;
  };
  EXPECT_EQ(readers(), 1);
  ASSERT_EQ(VtSetExtraReaders(2), VT_OK);
  EXPECT_EQ(readers(), 3);
  ASSERT_EQ(VtPlugToken(1, 5), VT_OK);
  EXPECT_EQ(readers(), 4);
  ASSERT_EQ(VtPullToken(0), VT_OK);
  EXPECT_EQ(readers(), 3);
  // A person editing the file by hand, with Windows line ends.
  Spit(folder_ + "/folder.txt", "qk-vtoken-folder 1\r\nextra-readers 5\r\n");
  EXPECT_EQ(readers(), 6);
  EXPECT_EQ(VtReaderCount(), 6);
  // Another process changes it; this one sees it at its next listing.
  ASSERT_EQ(InChild([] { return VtSetExtraReaders(0) == VT_OK ? 0 : 1; }), 0);
  EXPECT_EQ(readers(), 1);
  // A file that makes no sense counts no extra reader.
  Spit(folder_ + "/folder.txt", "extra-readers lots\n");
  EXPECT_EQ(readers(), 1);
}

TEST_F(Persistence, DefaultTokenAppearsOnlyInANewFolder) {
  std::string fresh = folder_ + "/new";
  std::filesystem::remove_all(fresh);
  ASSERT_EQ(VtSetImageDir(fresh.c_str()), VT_OK);
  {
    Card card;  // first use: the folder is created with the default token
    ASSERT_TRUE(card);
  }
  uint8_t info[64];
  ASSERT_EQ(VtGetDeviceInfo(0, info), VT_OK);
  EXPECT_EQ(info[9] | (info[10] << 8) | (info[11] << 16) | (info[12] << 24), 0x20250001);
  // Once used, an emptied folder stays empty.
  ASSERT_EQ(VtRemoveToken(0), VT_OK);
  ASSERT_EQ(VtSetImageDir(fresh.c_str()), VT_OK);
  EXPECT_EQ(CosOpen(0), nullptr);
  EXPECT_EQ(VtSlotMask(), 0);
  ASSERT_EQ(VtSetImageDir(folder_.c_str()), VT_OK);
}

TEST_F(Persistence, ImageFolderComesFromTheProcessSetting) {
  std::string other = folder_ + "/elsewhere/deeper";
  ASSERT_EQ(VtSetImageDir(other.c_str()), VT_OK);
  EXPECT_EQ(std::string(VtImageDir()), other);
  ASSERT_EQ(VtResetFolder(0), VT_OK);
  EXPECT_EQ(VtSlotMask(), 0);
  ASSERT_EQ(VtSetImageDir((other + "/").c_str()), VT_OK);
  EXPECT_EQ(std::string(VtImageDir()), other) << "a trailing separator is dropped";
  ASSERT_EQ(VtSetImageDir(nullptr), VT_OK);
  const char *env = std::getenv("QK_VTOKEN_DIR");
  if (env != nullptr && *env != '\0' && env[std::strlen(env) - 1] != '/') {
    EXPECT_EQ(std::string(VtImageDir()), env);
  }
  ASSERT_EQ(VtSetImageDir(folder_.c_str()), VT_OK);
}

}  // namespace
