// The token as a device that threads and processes share: a handle has it
// to itself until it is closed, the folder's problems are told with file,
// line and reason, and plugged tokens keep DeviceIds of their own.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "card_fixture.h"

using namespace vttest;

namespace {

class SharedDevice : public VtokenTest {
 protected:
  static std::string Problem() {
    char text[1024];
    EXPECT_EQ(VtLastProblem(text, sizeof text), VT_OK);
    return text;
  }
  static bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }
  // Selects AD01/EF01 (the ApplicationInfoFile, 326 bytes) on a card.
  static bool OnInfoFile(Card &card) { return card.SelectPath({0xAD01}) == 0x9000 && card.SelectEf(0xEF01) == 0x9000; }
};

// ---- One owner per handle ---------------------------------------------------------

TEST_F(SharedDevice, AnotherThreadWaitsForTheHoldingHandle) {
  Card card;
  ASSERT_TRUE(OnInfoFile(card));
  ASSERT_EQ(card.Update(0, {0x01}), 0x9000);
  std::atomic<bool> looked{false}, selected{false};
  uint8_t seen = 0;
  std::thread other([&] {
    Card mine;
    uint8_t info[64];
    // Its lookups answer at once; its first command on the files waits.
    looked = mine && CosGetDeviceInfo(mine.get(), info) == 0 && mine.Reset() == 0 && mine.SelectMf() == 0x9000;
    const bool on = OnInfoFile(mine);
    selected = true;
    if (on) mine.Read(0, 1, &seen);
  });
  // Time for the other thread to get in, were the token not the handle's alone.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(looked) << "a lookup waited for the holder";
  EXPECT_FALSE(selected) << "the other thread reached the token's files while this handle held it";
  ASSERT_EQ(card.Update(0, {0x02}), 0x9000) << "the holder goes on while another waits";
  ASSERT_EQ(CosClose(card.get()), 0);
  card.Forget();
  other.join();
  EXPECT_TRUE(selected);
  EXPECT_EQ(seen, 0x02) << "the waiter sees the holder's last change";
}

TEST_F(SharedDevice, ControlCallsOfAnotherThreadWaitToChangeAndReadTheHeldToken) {
  Card card;
  ASSERT_TRUE(OnInfoFile(card));
  ASSERT_EQ(card.Update(0, {0x0A}), 0x9000);
  // Reading waits for no one; in this process it sees the token as held.
  uint8_t byte = 0;
  uint32_t size = 0;
  std::thread reader([&] { VtReadFile(0, "AD01/EF01", nullptr, 0, &size); });
  reader.join();
  EXPECT_EQ(size, 326u);
  EXPECT_EQ(ReadBack(0, "AD01/EF01")[0], 0x0A);
  std::atomic<bool> written{false};
  std::thread writer([&] {
    const uint8_t b = 0x0B;
    EXPECT_EQ(VtWriteFile(0, "AD01/EF01", 0, &b, 1), VT_OK);
    written = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(written) << "a change waits for the handle";
  ASSERT_EQ(card.Read(0, 1, &byte), 0x9000);
  EXPECT_EQ(byte, 0x0A);
  ASSERT_EQ(CosClose(card.get()), 0);
  card.Forget();
  writer.join();
  EXPECT_EQ(ReadBack(0, "AD01/EF01")[0], 0x0B);
}

TEST_F(SharedDevice, APullTakesTheHoldsChangesAlong) {
  struct Case {
    const char *what;
    bool byFault;  // pulled at a command, or by the control call
  };
  for (const Case &c : {Case{"pulled at a command", true}, Case{"pulled by VtPullToken", false}}) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(VtResetFolder(1), VT_OK);
    Card card;
    ASSERT_TRUE(OnInfoFile(card));
    ASSERT_EQ(card.Update(0, {0x5C}), 0x9000);
    if (c.byFault) {
      ASSERT_EQ(VtPullCardAtCommand(1), VT_OK);
    } else {
      ASSERT_EQ(VtPullToken(0), VT_OK);
    }
    uint8_t byte = 0;
    EXPECT_EQ(card.Read(0, 1, &byte), 0xFFFF);
    EXPECT_EQ(VtTokenPresent(0), 0);
    EXPECT_NE(Slurp(ImagePath(0, true)), "");
    ASSERT_EQ(VtPlugBackToken(0, 0), VT_OK);
    EXPECT_EQ(ReadBack(0, "AD01/EF01")[0], 0x5C) << "the token kept what it was told";
    VtClearFaults();
  }
}

TEST_F(SharedDevice, LeavingTheFolderWritesWhatTheHoldChanged) {
  Card card;
  ASSERT_TRUE(OnInfoFile(card));
  ASSERT_EQ(card.Update(0, {0x6D}), 0x9000);
  const std::string image = ImagePath(0);
  ASSERT_EQ(VtSetImageDir((folder_ + "/elsewhere").c_str()), VT_OK);
  EXPECT_NE(Slurp(image).find("data 6D44"), std::string::npos) << "the change is in the old folder's image";
  uint8_t byte = 0;
  EXPECT_EQ(card.Read(0, 1, &byte), 0xFFFF) << "the handle belongs to the old folder";
  EXPECT_EQ(CosClose(card.get()), 0);
  card.Forget();
  ASSERT_EQ(VtSetImageDir(folder_.c_str()), VT_OK);
  EXPECT_EQ(ReadBack(0, "AD01/EF01")[0], 0x6D);
  EXPECT_TRUE(static_cast<bool>(Card())) << "the old handle's hold went with the folder";
}

// ---- The folder's problems, told so that a person can act ---------------------------------

TEST_F(SharedDevice, AnUnusableFolderIsNamedWithTheSystemsReason) {
  const std::string file = folder_ + "/a-file";
  Spit(file, "x");
  const std::string under = file + "/tokens";
  ASSERT_EQ(VtSetImageDir(under.c_str()), VT_OK);
  EXPECT_EQ(CosOpen(0), nullptr);
  EXPECT_TRUE(Has(Problem(), "the image folder " + under + " cannot be made: Not a directory")) << Problem();
  EXPECT_EQ(VtSlotMask(), VT_ERR_IO);
  int32_t count = 0;
  EXPECT_EQ(QK_GetReaderList(&count, 0), nullptr);
  ASSERT_EQ(VtSetImageDir(folder_.c_str()), VT_OK);
}

TEST_F(SharedDevice, AFolderFromTheEnvironmentIsNeverMadeSilently) {
  const std::string missing = folder_ + "/typo";
  std::filesystem::remove_all(missing);
  const char *was = std::getenv("QK_VTOKEN_DIR");
  const std::string saved = was != nullptr ? was : "";
  setenv("QK_VTOKEN_DIR", missing.c_str(), 1);
  ASSERT_EQ(VtSetImageDir(nullptr), VT_OK);
  EXPECT_EQ(CosOpen(0), nullptr);
  EXPECT_EQ(VtPlugToken(1, 5), VT_ERR_IO);
  EXPECT_TRUE(Has(Problem(), "the image folder " + missing + " does not exist")) << Problem();
  EXPECT_TRUE(Has(Problem(), "vtoken init " + missing)) << Problem();
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_EQ(VtUseImageDir(missing.c_str()), VT_ERR_IO) << "the same for a folder a tool names";
  // Made on purpose, it is used like any other.
  ASSERT_EQ(VtInitFolder(missing.c_str()), VT_OK);
  EXPECT_EQ(std::filesystem::status(missing).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_EQ(Card().SelectMf(), 0x9000);
  EXPECT_EQ(VtUseImageDir(missing.c_str()), VT_OK);
  if (was != nullptr) setenv("QK_VTOKEN_DIR", saved.c_str(), 1);
  else unsetenv("QK_VTOKEN_DIR");
  ASSERT_EQ(VtSetImageDir(folder_.c_str()), VT_OK);
}

TEST_F(SharedDevice, ProblemsGoToStandardErrorOncePerProcessOnlyWhenAsked) {
  // A damaged image in slot 0 and another in slot 1.
  ASSERT_EQ(VtPlugToken(1, 0x55), VT_OK);
  Spit(ImagePath(0), "qk-vtoken-image 2\n");
  Spit(ImagePath(1), Slurp(ImagePath(1)) + "end\n");
  for (const char *log : {"1", ""}) {
    SCOPED_TRACE(std::string("QK_VTOKEN_LOG=") + log);
    const std::string err = folder_ + "/stderr.txt";
    pid_t pid = fork();
    if (pid == 0) {
      int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 2);
      setenv("QK_VTOKEN_LOG", log, 1);
      for (int i = 0; i < 3; ++i)
        if (CosOpen(0) != nullptr || CosOpen(1) != nullptr) _exit(1);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string text = Slurp(err);
    if (*log == '\0') {
      EXPECT_EQ(text, "");
      continue;
    }
    const std::string slot0 = "qk-vtoken: " + ImagePath(0) + ": line 2: the file ends here (a cut file?)";
    const std::string slot1 = "qk-vtoken: " + ImagePath(1) + ": line ";
    EXPECT_EQ(text.find(slot0), text.rfind(slot0)) << "once: " << text;
    EXPECT_NE(text.find(slot0), std::string::npos) << text;
    EXPECT_NE(text.find(slot1), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  }
}

TEST_F(SharedDevice, TheFolderCheckReadsEveryImageAndTheFolderFile) {
  char report[4096];
  ASSERT_EQ(VtCheckFolder(report, sizeof report), VT_OK) << report;
  EXPECT_EQ(std::string(report), ImagePath(0) + ": ok, DeviceId 0x20250001\n");
  ASSERT_EQ(VtPlugToken(2, 0x99), VT_OK);
  ASSERT_EQ(VtPullToken(2), VT_OK);
  const std::string aside = Slurp(ImagePath(2, true));
  Spit(ImagePath(2, true), aside.substr(0, aside.size() - 4));
  Spit(folder_ + "/folder.txt", "extra-readers lots\n");
  ASSERT_EQ(VtCheckFolder(report, sizeof report), VT_ERR_IMAGE);
  const std::string text = report;
  EXPECT_TRUE(Has(text, ImagePath(0) + ": ok")) << text;
  EXPECT_TRUE(Has(text, ImagePath(2, true) + ": line ")) << text;
  EXPECT_TRUE(Has(text, folder_ + "/folder.txt: not understood (counts as 0 extra readers)")) << text;
  // A report that does not fit is cut, never overrun.
  char small[16];
  std::memset(small, 'z', sizeof small);
  EXPECT_EQ(VtCheckFolder(small, 8), VT_ERR_IMAGE);
  EXPECT_EQ(std::strlen(small), 7u);
  EXPECT_EQ(small[8], 'z');
}

// ---- DeviceIds of their own ------------------------------------------------------------

TEST_F(SharedDevice, PluggingChoosesADeviceIdNoOtherTokenHas) {
  ASSERT_EQ(VtRemoveToken(0), VT_OK);
  ASSERT_EQ(VtPlugToken(0, 0x20250002), VT_OK);
  uint32_t id = 0;
  ASSERT_EQ(VtPlugNewToken(1, 0, nullptr, nullptr, 0, &id), VT_OK);
  EXPECT_EQ(id, 0x20250003u) << "slot 1's own DeviceId is taken";
  uint8_t serial[4];
  ASSERT_EQ(VtGetSerial(1, serial), VT_OK);
  EXPECT_EQ(Bytes(serial, serial + 4), Hex("514B0003")) << "the serial follows the DeviceId";
  ASSERT_EQ(VtPlugNewToken(2, 0x20250002, nullptr, nullptr, 0, &id), VT_ERR_DUPLICATE_ID);
  EXPECT_EQ(VtTokenPresent(2), 0);
  EXPECT_EQ(Problem(), "DeviceId 0x20250002 is the token's in slot 0 already");
  ASSERT_EQ(VtPlugNewToken(2, 0x20250002, nullptr, nullptr, VT_PLUG_ALLOW_DUPLICATE_ID, &id), 1);
  EXPECT_EQ(Problem(), "warning: the token plugged into slot 2 has DeviceId 0x20250002, as the token in slot 0 has");
  EXPECT_EQ(VtPlugNewToken(3, 0, nullptr, nullptr, 4, &id), VT_ERR_ARGUMENT) << "an unknown flag";
  EXPECT_EQ(VtPlugNewToken(0, 0, nullptr, nullptr, 0, &id), VT_ERR_OCCUPIED);
}


// ---- Identities of their own ---------------------------------------------------------------

struct Identity {
  uint32_t deviceId = 0;
  std::string serial;  // 8 hex digits
  std::string name;
  bool operator==(const Identity &o) const { return deviceId == o.deviceId && serial == o.serial && name == o.name; }
};

// The identity of the token in a slot, as the card tells it: the device
// information (which holds the DeviceId and the serial), CosGetSerial and
// QK_GetDeviceName.
Identity CardIdentity(int slot) {
  Identity id;
  Card card(slot);
  EXPECT_TRUE(static_cast<bool>(card));
  uint8_t info[64] = {}, serial[64] = {};
  EXPECT_EQ(CosGetDeviceInfo(card.get(), info), 0);
  EXPECT_EQ(CosGetSerial(card.get(), serial), 0);
  EXPECT_EQ(Bytes(info + 13, info + 17), Bytes(serial, serial + 4)) << "device information and serial disagree";
  id.deviceId = info[9] | (info[10] << 8) | (info[11] << 16) | (static_cast<uint32_t>(info[12]) << 24);
  id.serial = qk_test::Hex(serial, 4);
  char name[256] = {};
  EXPECT_EQ(QK_GetDeviceName(card.get(), name, sizeof name), 0x9000);
  id.name = name;
  return id;
}

// Each of the three parts differs between every two tokens.
void ExpectAllDifferent(const std::vector<Identity> &ids) {
  auto lastPart = [](const std::string &name) { return name.substr(name.find_last_of('\\') + 1); };
  for (size_t i = 0; i < ids.size(); ++i)
    for (size_t j = i + 1; j < ids.size(); ++j) {
      EXPECT_NE(ids[i].deviceId, ids[j].deviceId) << i << " " << j;
      EXPECT_NE(ids[i].serial, ids[j].serial) << i << " " << j;
      EXPECT_NE(lastPart(ids[i].name), lastPart(ids[j].name)) << i << " " << j;
    }
}

// Drawn, not derived: no serial 514B...., and the name follows the serial.
void ExpectDrawn(const Identity &id, int slot) {
  EXPECT_NE(id.serial.substr(0, 4), "514B") << id.serial;
  EXPECT_EQ(id.name, "QKVT\\Virtual Reader " + std::to_string(slot) + "\\QKVT" + id.serial);
  EXPECT_NE(id.deviceId, 0u);
}

TEST_F(SharedDevice, UniqueIdentitiesForEveryTokenOfTheFolderAndEveryTokenItMakesLater) {
  // Slot 0: the default token; slot 1: another; slot 2: one kept aside with
  // a file written, which must come back with its content.
  ASSERT_EQ(VtPlugToken(1, 0x20250002), VT_OK);
  ASSERT_EQ(VtPlugToken(2, 0x20250003), VT_OK);
  ASSERT_EQ(VtWriteFile(2, "AD01/EF01", 0, Hex("C0FFEE").data(), 3), VT_OK);
  ASSERT_EQ(VtPullToken(2), VT_OK);
  const Identity before0 = CardIdentity(0);
  EXPECT_EQ(before0, (Identity{0x20250001, "514B0001", "QKVT\\Virtual Reader 0\\QKVT0001"})) << "the default, as asked";

  ASSERT_EQ(VtSetUniqueIdentities(1), VT_OK);
  EXPECT_TRUE(std::filesystem::exists(folder_ + "/identities.txt")) << "the folder is marked";
  ASSERT_EQ(VtPlugBackToken(2, 2), VT_OK);
  const Bytes info = ReadBack(2, "AD01/EF01");
  ASSERT_EQ(info.size(), 326u);
  EXPECT_EQ(Bytes(info.begin(), info.begin() + 3), Hex("C0FFEE")) << "the token kept aside keeps its files";
  std::vector<Identity> ids = {CardIdentity(0), CardIdentity(1), CardIdentity(2)};
  for (int s = 0; s < 3; ++s) ExpectDrawn(ids[s], s);

  // Every token the folder makes from now on: plugged without a DeviceId,
  // and the default token of an emptied folder. What a caller gives is kept.
  uint32_t id = 0;
  ASSERT_EQ(VtPlugNewToken(3, 0, nullptr, nullptr, 0, &id), VT_OK);
  ids.push_back(CardIdentity(3));
  EXPECT_EQ(ids[3].deviceId, id);
  ExpectDrawn(ids[3], 3);
  ExpectAllDifferent(ids);
  ASSERT_EQ(VtRemoveToken(3), VT_OK);
  ASSERT_EQ(VtPlugToken(3, 0x77), VT_OK);
  const Identity given = CardIdentity(3);
  EXPECT_EQ(given.deviceId, 0x77u);
  ExpectDrawn(given, 3);
  ASSERT_EQ(VtResetFolder(1), VT_OK);
  const Identity afterReset = CardIdentity(0);
  ExpectDrawn(afterReset, 0);
  EXPECT_TRUE(std::filesystem::exists(folder_ + "/identities.txt")) << "emptying keeps the mark";

  // Asked again, the identities are drawn anew; without the mark the
  // default token is the documented one again.
  ASSERT_EQ(VtSetUniqueIdentities(1), VT_OK);
  EXPECT_NE(CardIdentity(0).serial, afterReset.serial);
  ASSERT_EQ(VtSetUniqueIdentities(0), VT_OK);
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/identities.txt"));
  ASSERT_EQ(VtResetFolder(1), VT_OK);
  EXPECT_EQ(CardIdentity(0), before0);
}

TEST_F(SharedDevice, TwoFoldersWithIdentitiesOfTheirOwnShareNoIdentity) {
  std::vector<Identity> ids;
  for (const char *sub : {"/one", "/two"}) {
    const std::string dir = folder_ + sub;
    std::filesystem::remove_all(dir);
    ASSERT_EQ(VtInitFolder(dir.c_str()), VT_OK);
    ASSERT_EQ(VtSetUniqueIdentities(1), VT_OK);
    ASSERT_EQ(VtPlugNewToken(1, 0, nullptr, nullptr, 0, nullptr), VT_OK);
    ids.push_back(CardIdentity(0));
    ids.push_back(CardIdentity(1));
  }
  ASSERT_EQ(VtSetImageDir(folder_.c_str()), VT_OK);
  ExpectAllDifferent(ids);
}

TEST_F(SharedDevice, UniqueIdentitiesThatCannotBeWrittenSaySo) {
  ASSERT_EQ(VtPlugToken(1, 0x20250002), VT_OK);
  const Identity one = CardIdentity(1);
  // A damaged image: nothing changes, and the folder stays unmarked.
  const std::string image1 = Slurp(ImagePath(1));
  Spit(ImagePath(1), image1 + "end\n");
  EXPECT_EQ(VtSetUniqueIdentities(1), VT_ERR_IMAGE);
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/identities.txt"));
  EXPECT_EQ(CardIdentity(0).serial, "514B0001");
  Spit(ImagePath(1), image1);
  // The mark cannot be written (its temporary file's name is taken by a
  // folder): the tokens keep their identities.
  std::filesystem::create_directory(folder_ + "/identities.txt.tmp");
  EXPECT_EQ(VtSetUniqueIdentities(1), VT_ERR_IO);
  EXPECT_TRUE(Has(Problem(), "cannot write " + folder_ + "/identities.txt")) << Problem();
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/identities.txt"));
  EXPECT_EQ(CardIdentity(0).serial, "514B0001");
  EXPECT_EQ(CardIdentity(1), one);
  std::filesystem::remove(folder_ + "/identities.txt.tmp");
  // Slot 1's image cannot be written: slot 0, done before, has its new
  // identity and the folder its mark; slot 1 keeps its old one, and a call
  // once the folder is writable again finishes the job.
  std::filesystem::create_directory(ImagePath(1) + ".tmp");
  EXPECT_EQ(VtSetUniqueIdentities(1), VT_ERR_IO);
  EXPECT_TRUE(Has(Problem(), "cannot write " + ImagePath(1))) << Problem();
  ExpectDrawn(CardIdentity(0), 0);
  EXPECT_EQ(CardIdentity(1), one);
  std::filesystem::remove(ImagePath(1) + ".tmp");
  ASSERT_EQ(VtSetUniqueIdentities(1), VT_OK);
  ExpectDrawn(CardIdentity(1), 1);
  ExpectAllDifferent({CardIdentity(0), CardIdentity(1)});
}

}  // namespace
