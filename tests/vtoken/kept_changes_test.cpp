// Every change the card answers is kept before the answer, in the slot's
// journal, and nothing it cannot keep is answered as done: card commands
// when the journal refuses its records, a folder this user may not write, a
// full disk, a journal at its largest, processes killed while they replay a
// journal, and a journal whose image was replaced meanwhile.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "card_fixture.h"
#include "support/reference_crypto.h"

using namespace vttest;

namespace {

class KeptChanges : public VtokenTest {
 protected:
  static std::string Problem() {
    char text[2048] = {};
    VtLastProblem(text, sizeof text);
    return text;
  }
  static bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }
  // Runs fn in a child process and returns its exit code (-1: killed).
  template <typename Fn>
  static int InChild(Fn fn) {
    pid_t pid = fork();
    if (pid == 0) _exit(fn());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The token as a fresh process sees it: the folder read again.
  static Bytes FreshRead(const char *path) {
    EXPECT_EQ(VtSetImageDir(VtImageDir()), VT_OK);
    return ReadBack(0, path);
  }
};

// ---- The card's answers when the journal refuses its records ------------------------

TEST_F(KeptChanges, ACommandWhoseChangeCannotBeRecordedAnswers6581AndChangesNothing) {
  // Column order: what, the command on a card already in AD01 with the
  // right to create there and EF01 selected.
  struct Case {
    const char *what;
    std::function<uint16_t(Card &)> command;
  };
  const Case changes[] = {
      {"CosUpdateBinary", [](Card &c) { return c.Update(0, {0x77, 0x66}); }},
      {"CosCreateFile, an EF", [](Card &c) { return c.CreateEf(0x0901, 16); }},
      {"CosCreateFile, a DF", [](Card &c) { return c.CreateDf(0x0902, 64); }},
      {"CosEraseDf", [](Card &c) { return c.Erase(); }},
  };
  ASSERT_EQ(VtCreateEf(0, "AD01/0900", 4), VT_OK);  // something to erase
  for (const Case &c : changes) {
    SCOPED_TRACE(c.what);
    const std::string image = Slurp(ImagePath(0));
    Card card;
    ASSERT_EQ(card.SelectPath({0xAD01}), 0x9000);
    ASSERT_TRUE(card.Authenticate());
    ASSERT_EQ(card.SelectEf(0xEF01), 0x9000);
    const Bytes info = ReadBack(0, "AD01/EF01");
    ASSERT_EQ(VtFailWrites(VT_WRITES_JOURNAL, 0), VT_OK);
    EXPECT_EQ(c.command(card), 0x6581);
    EXPECT_TRUE(Has(Problem(), ImagePath(0) + " cannot take the token's changes: cannot write ")) << Problem();
    EXPECT_TRUE(Has(Problem(), "slot0.journal: No space left on device")) << Problem();
    // Nothing changed, and what changes nothing still answers.
    uint8_t buf[4], answer[64];
    uint32_t total = 0, free = 0;
    EXPECT_EQ(card.Read(0, 4, buf), 0x9000);
    EXPECT_EQ(Bytes(buf, buf + 4), Bytes(info.begin(), info.begin() + 4));
    EXPECT_TRUE(card.Space(total, free));
    EXPECT_EQ(CosGetDeviceInfo(card.get(), answer), 0);
    EXPECT_EQ(card.Reset(), 0);
    EXPECT_EQ(card.SelectPath({0xAD01}), 0x9000);
    EXPECT_EQ(VtFileExists(0, "AD01/0900"), 1);
    EXPECT_EQ(VtFileExists(0, "AD01/0901"), 0);
    EXPECT_EQ(VtFileExists(0, "AD01/0902"), 0);
    EXPECT_EQ(ReadBack(0, "AD01/EF01"), info);
    EXPECT_EQ(CosClose(card.get()), 0) << "closing never fails for it";
    card.Forget();
    VtClearFaults();
    EXPECT_EQ(Slurp(ImagePath(0)), image) << "nothing to write";
  }
}

// ---- A folder this user may not write -----------------------------------------------

// The folder's owner makes it read-only (chmod 500): the token opens and
// answers what changes nothing, every change is refused (also with a journal
// there from before), until the folder may be written again. A root test run
// drops its privileges for this, in a child.
TEST_F(KeptChanges, AFolderThatMayNotBeWrittenRefusesChanges) {
  char dir[] = "/tmp/vtoken-readonly-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const int rc = InChild([&] {
    if (geteuid() == 0) {
      // The folder and the token become nobody's; the child becomes nobody.
      if (chown(dir, 65534, 65534) != 0 || setgid(65534) != 0 || setuid(65534) != 0) return 10;
    }
    if (VtSetImageDir(dir) != VT_OK || VtResetFolder(1) != VT_OK) return 11;
    {
      Card card;  // a change while the folder may be written: the journal is made
      if (card.SelectPath({0xAD01}) != 0x9000 || card.SelectEf(0xEF01) != 0x9000 || card.Update(0, {0x31}) != 0x9000)
        return 12;
    }
    if (chmod(dir, 0500) != 0) return 13;
    int result = 0;
    {
      Card card;
      uint8_t byte = 0, info[64];
      StatusWord sw = 0;
      const Bytes wrong(6, 0x30);
      if (card.SelectPath({0xAD01}) != 0x9000 || card.SelectEf(0xEF01) != 0x9000 || card.Read(0, 1, &byte) != 0x9000 ||
          byte != 0x31 || CosGetDeviceInfo(card.get(), info) != 0)
        result = 14;
      else if (card.Update(0, {0x32}) != 0x6581)
        result = 15;
      else if (CosVerifyPin(card.get(), 0, 6, wrong.data(), &sw) != 0 || sw != 0x6581)
        result = 16;
      else if (!Has(Problem(), "the image folder " + std::string(dir) + " may not be written (Permission denied)"))
        result = 17;
      if (CosClose(card.get()) != 0 && result == 0) result = 18;
      card.Forget();
    }
    int tries = 0;
    if (result == 0 && (VtGetPinTries(0, "AD01", VT_PIN_USER, &tries, nullptr) != VT_OK || tries != 10)) result = 19;
    if (result == 0 && VtWriteFile(0, "AD01/EF01", 0, Hex("33").data(), 1) != VT_ERR_IO) result = 20;
    if (result == 0 && ReadBack(0, "AD01/EF01")[0] != 0x31) result = 21;
    if (chmod(dir, 0700) != 0) return 22;
    if (result != 0) return result;
    Card card;
    if (card.SelectPath({0xAD01}) != 0x9000 || card.SelectEf(0xEF01) != 0x9000 || card.Update(0, {0x34}) != 0x9000)
      return 23;
    return 0;
  });
  std::filesystem::remove_all(dir);
  EXPECT_EQ(rc, 0) << "the step that failed";
}

// ---- A full disk ----------------------------------------------------------------------

// An image folder on a tmpfs of 64 KiB, filled up: a change still goes into
// the room the journal has reserved, and is kept (the image cannot be
// written; a fresh look sees it all the same, and the next hold with room
// writes it); without a journal there the change is refused. Skipped where
// the test cannot mount a file system.
TEST_F(KeptChanges, AFullDiskNeverLosesAnAnsweredChange) {
  char dir[] = "/tmp/vtoken-full-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  if (mount("tmpfs", dir, "tmpfs", 0, "size=64k,mode=0700") != 0) {
    rmdir(dir);
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  const std::string folder = std::string(dir) + "/tokens", filler = std::string(dir) + "/filler";
  auto fill = [&] {
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const std::string block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    const char byte = 'f';
    while (write(fd, &byte, 1) > 0) {
    }
    close(fd);
  };
  auto update = [](uint8_t value) {
    Card card;
    if (card.SelectPath({0xAD01}) != 0x9000 || card.SelectEf(0xEF01) != 0x9000) return uint16_t{0};
    const uint16_t sw = card.Update(0, {value});
    return CosClose(card.get()) == 0 ? (card.Forget(), sw) : (card.Forget(), uint16_t{1});
  };
  ASSERT_EQ(VtSetImageDir(folder.c_str()), VT_OK);
  ASSERT_EQ(VtResetFolder(1), VT_OK);
  ASSERT_EQ(update(0x41), 0x9000);  // the journal is made, with room
  fill();
  EXPECT_EQ(update(0x42), 0x9000) << "the journal had room";
  EXPECT_TRUE(Has(Problem(), "cannot write " + folder + "/slot0.qkvt: No space left on device; its changes are kept in "))
      << Problem();
  EXPECT_EQ(FreshRead("AD01/EF01")[0], 0x42);
  std::filesystem::remove(filler);
  EXPECT_EQ(update(0x42), 0x9000);  // a hold with room writes the image
  EXPECT_NE(Slurp(folder + "/slot0.qkvt").find("data 4244"), std::string::npos);
  // No journal and no room to make one. (The next hold lets go of the
  // removed journal's mapping, whose room the disk gets back only then.)
  std::filesystem::remove(folder + "/slot0.journal");
  EXPECT_EQ(Card().SelectPath({0xAD01}), 0x9000);
  fill();
  EXPECT_EQ(update(0x43), 0x6581);
  EXPECT_TRUE(Has(Problem(), "No space left on device")) << Problem();
  EXPECT_EQ(FreshRead("AD01/EF01")[0], 0x42);
  std::filesystem::remove(filler);
  EXPECT_EQ(update(0x44), 0x9000);
  EXPECT_EQ(FreshRead("AD01/EF01")[0], 0x44);
  ASSERT_EQ(VtSetImageDir(folder_.c_str()), VT_OK);
  umount(dir);
  rmdir(dir);
}

// ---- The journal itself ---------------------------------------------------------------

// A hold that records more than the journal takes at its largest writes the
// image when it is full and begins again: nothing lost, and the journal
// never grows past its largest size.
TEST_F(KeptChanges, AFullJournalIsWrittenIntoTheImageAndBegunAgain) {
  ASSERT_EQ(VtCreateEf(0, "AD01/0A00", 1024), VT_OK);
  const std::string image = Slurp(ImagePath(0));
  Card card;
  ASSERT_EQ(card.SelectPath({0xAD01}), 0x9000);
  ASSERT_EQ(card.SelectEf(0x0A00), 0x9000);
  Bytes chunk(128);
  bool imageWritten = false;
  for (int i = 0; i < 9000; ++i) {
    for (size_t k = 0; k < chunk.size(); ++k) chunk[k] = static_cast<uint8_t>(i + k);
    ASSERT_EQ(card.Update(static_cast<uint32_t>(i % 8) * 128, chunk), 0x9000) << i;
    imageWritten = imageWritten || Slurp(ImagePath(0)) != image;
  }
  EXPECT_TRUE(imageWritten) << "the image was written while the hold went on";
  EXPECT_LE(std::filesystem::file_size(folder_ + "/slot0.journal"), 1024u * 1024u);
  EXPECT_EQ(FreshRead("AD01/0A00").size(), 1024u);
  const Bytes seen = ReadBack(0, "AD01/0A00");
  EXPECT_EQ(Bytes(seen.begin() + 7 * 128, seen.end()), chunk) << "the last change is there";
}

// A journal left by a killed process, whose image is then replaced by
// hand: its changes were for the image that is gone, so they are dropped,
// and the problem says so.
TEST_F(KeptChanges, AJournalOfAReplacedImageIsDropped) {
  const std::string replaced = Slurp(ImagePath(0));
  ASSERT_EQ(InChild([] {
              Card card;
              if (card.SelectPath({0xAD01}) != 0x9000 || card.SelectEf(0xEF01) != 0x9000 ||
                  card.Update(0, {0x5E}) != 0x9000)
                return 1;
              raise(SIGKILL);
              return 2;
            }),
            -1);
  EXPECT_EQ(ReadBack(0, "AD01/EF01")[0], 0x5E) << "the killed process's change is kept";
  usleep(20000);
  Spit(ImagePath(0), replaced);  // a person puts the old image back
  Card card;
  ASSERT_EQ(card.SelectPath({0xAD01}), 0x9000);
  EXPECT_TRUE(Has(Problem(), folder_ + "/slot0.journal held changes for an earlier state of " + ImagePath(0) +
                                 ", which was written or replaced since; they were dropped"))
      << Problem();
  ASSERT_EQ(card.SelectEf(0xEF01), 0x9000);
  uint8_t byte = 0;
  ASSERT_EQ(card.Read(0, 1, &byte), 0x9000);
  EXPECT_EQ(byte, 0x01) << "the replaced image's content";
}

// Processes killed at random moments while they replay a journal (and
// write it into the image): every image parses, and the token holds every
// change of the journal exactly once (a file created twice would be a
// record that no longer fits), never fewer.
TEST_F(KeptChanges, KilledWhileReplayingAJournalLosesAndDoublesNothing) {
  constexpr int kChunks = 60;
  ASSERT_EQ(InChild([] {
              Card card;
              if (card.SelectPath({0xAD01}) != 0x9000 || !card.Authenticate() ||
                  card.CreateEf(0x0B00, kChunks * 128) != 0x9000 || card.SelectEf(0x0B00) != 0x9000)
                return 1;
              for (int i = 0; i < kChunks; ++i)
                if (card.Update(static_cast<uint32_t>(i) * 128, Bytes(128, static_cast<uint8_t>(i + 1))) != 0x9000)
                  return 2;
              if (card.CreateEf(0x0B01, 8) != 0x9000) return 3;
              raise(SIGKILL);  // leaves a journal of every change, and the image without them
              return 4;
            }),
            -1);
  Bytes expected;
  for (int i = 0; i < kChunks; ++i) expected.insert(expected.end(), 128, static_cast<uint8_t>(i + 1));
  std::mt19937 random(20250601);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    pid_t pid = fork();
    if (pid == 0) {
      Card card;  // its first hold replays the journal and, at the close, writes the image
      card.SelectPath({0xAD01});
      card.SelectEf(0x0B01);
      _exit(0);
    }
    usleep(random() % 3000);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    char report[4096];
    ASSERT_EQ(VtCheckFolder(report, sizeof report), VT_OK) << report;
    ASSERT_EQ(FreshRead("AD01/0B00"), expected);
    ASSERT_EQ(VtFileExists(0, "AD01/0B01"), 1);
  }
  Card card;
  ASSERT_EQ(card.SelectPath({0xAD01}), 0x9000);
  ASSERT_EQ(card.SelectEf(0x0B01), 0x9000);
  EXPECT_FALSE(Has(Problem(), "does not fit")) << Problem();
}

}  // namespace
