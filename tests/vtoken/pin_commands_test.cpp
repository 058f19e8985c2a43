// The card's PIN side: VERIFY and CHANGE PIN against the user PIN record of
// the current DF, GET CHALLENGE and the one command it serves, and the two
// MAC-protected commands (PIN reload, key write) with MACs computed here
// with OpenSSL. Counters move as a card's do and are kept on disk.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "card_fixture.h"
#include "support/reference_crypto.h"

using namespace vttest;

namespace {

const char kUserPin[] = "123456";  // the default token's PINs
const char kSoPin[] = "12345678";

std::string ToHex(const Bytes &b) {
  std::string s;
  char t[3];
  for (uint8_t x : b) {
    std::snprintf(t, sizeof t, "%02X", x);
    s += t;
  }
  return s;
}

class PinCard : public VtokenTest {
 protected:
  void SetUp() override {
    VtokenTest::SetUp();
    // Three tries keep the counting sequences short.
    ASSERT_EQ(VtSetPinMaxTries(0, "AD01", VT_PIN_USER, 3), VT_OK);
    ASSERT_EQ(VtSetPinMaxTries(0, "AD01", VT_PIN_SO, 3), VT_OK);
    card_ = std::make_unique<Card>();
    ASSERT_TRUE(*card_);
    ASSERT_EQ(card_->SelectPath({0xAD01}), 0x9000);
  }
  uint16_t Verify(const Bytes &pin) { return Done(CosVerifyPin(card_->get(), 0, 6, pin.data(), &sw_)); }
  uint16_t Verify(const char *pin) { return Verify(reference::DerivedPin(pin)); }
  uint16_t Change(const char *oldPin, const char *newPin, uint8_t separator = 0xFF) {
    Bytes data = reference::DerivedPin(oldPin);
    data.push_back(separator);
    Bytes n = reference::DerivedPin(newPin);
    data.insert(data.end(), n.begin(), n.end());
    return Done(CosChangePin(card_->get(), 0, 13, data.data(), &sw_));
  }
  uint16_t Challenge(uint8_t out[4], Card *on = nullptr) {
    uint8_t buf[128] = {};
    uint16_t s = Done(CosGetChallenge((on != nullptr ? on : card_.get())->get(), 4, buf, &sw_));
    std::memcpy(out, buf, 4);
    return s;
  }
  uint16_t Transmit(const Bytes &apdu, Card *on = nullptr) {
    std::memset(response_, 0xA5, sizeof response_);
    return Done(CosTransmit((on != nullptr ? on : card_.get())->get(), static_cast<int32_t>(apdu.size()), apdu.data(),
                            response_, &sw_));
  }
  // A key write under the current key, with a fresh challenge.
  uint16_t WriteKey(const Bytes &currentKey, const Bytes &newKey) {
    uint8_t ch[4];
    if (Challenge(ch) != 0x9000) return 0xFFFF;
    return Transmit(reference::KeyWriteCommand(currentKey, ch, newKey));
  }
  static int Tries(int which) {
    int left = -1;
    EXPECT_EQ(VtGetPinTries(0, "AD01", which, &left, nullptr), VT_OK);
    return left;
  }
  static Bytes StoredValue(int which) {
    VtSecretRecord r{};
    EXPECT_EQ(which == VT_PIN_USER ? VtGetUserPin(0, "AD01", &r) : VtGetSoKey(0, "AD01", &r), VT_OK);
    return Bytes(r.value, r.value + (which == VT_PIN_USER ? 6 : 16));
  }
  uint16_t Done(int32_t result) { return result < 0 ? 0xFFFF : sw_; }
  void TearDown() override {
    card_.reset();
    VtokenTest::TearDown();
  }

  std::unique_ptr<Card> card_;  // opened once the fixture has its folder
  StatusWord sw_ = 0;
  uint8_t response_[112];
};

// ---- VERIFY ---------------------------------------------------------------

TEST_F(PinCard, VerifyCountsWrongPinsDownToBlockedAndARightOneRestoresThem) {
  struct Step {
    const char *pin;
    uint16_t sw;
    int triesAfter;
  };
  // Column order: PIN presented, expected status word, tries left after it.
  const Step steps[] = {
      {"000000", 0x63C2, 2}, {"111111", 0x63C1, 1}, {kUserPin, 0x9000, 3},  // right: all back
      {"000000", 0x63C2, 2}, {"000000", 0x63C1, 1}, {"000000", 0x63C0, 0},  // the last one spent
      {kUserPin, 0x6983, 0}, {"000000", 0x6983, 0},                         // blocked, right or wrong
  };
  for (const Step &s : steps) {
    EXPECT_EQ(Verify(s.pin), s.sw) << s.pin;
    EXPECT_EQ(Tries(VT_PIN_USER), s.triesAfter) << s.pin;
  }
  EXPECT_EQ(Tries(VT_PIN_SO), 3) << "the SO key is another counter";
}

TEST_F(PinCard, VerifyRefusesMalformedCallsWithoutCountingATry) {
  const Bytes pin = reference::DerivedPin(kUserPin);
  struct Case {
    const char *what;
    int32_t reference, length;
    uint16_t sw;
  };
  const Case cases[] = {
      {"PIN reference 1", 1, 6, 0x6A86},
      {"length 5", 0, 5, 0x6700},
      {"length 7", 0, 7, 0x6700},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Done(CosVerifyPin(card_->get(), c.reference, c.length, pin.data(), &sw_)), c.sw) << c.what;
  }
  EXPECT_LT(CosVerifyPin(card_->get(), 0, 6, nullptr, &sw_), 0) << "no PIN bytes";
  // The MF and a DF made without PIN records hold no user PIN.
  ASSERT_EQ(VtCreateDf(0, "AD01/0A0A", 16), VT_OK);
  ASSERT_EQ(card_->SelectDf(0x0A0A), 0x9000);
  EXPECT_EQ(Verify(kUserPin), 0x6A88);
  ASSERT_EQ(card_->SelectMf(), 0x9000);
  EXPECT_EQ(Verify(kUserPin), 0x6A88);
  EXPECT_EQ(Tries(VT_PIN_USER), 3);
}

TEST_F(PinCard, EachApplicationDfHasItsOwnUserPin) {
  ASSERT_EQ(VtSetApplicationPresent(0, 1, 1), VT_OK);
  ASSERT_EQ(VtSetPinText(0, "AD02", VT_PIN_USER, "2222"), VT_OK);
  ASSERT_EQ(card_->SelectPath({0xAD02}), 0x9000);
  EXPECT_EQ(Verify(kUserPin), 0x63C9) << "AD02 has 10 tries of its own";
  EXPECT_EQ(Verify("2222"), 0x9000);
  EXPECT_EQ(Tries(VT_PIN_USER), 3) << "AD01 untouched";
}

// ---- CHANGE PIN -------------------------------------------------------------

TEST_F(PinCard, ChangePinReplacesTheValueWhenTheOldOneIsRight) {
  ASSERT_EQ(Verify("000000"), 0x63C2);
  EXPECT_EQ(Change(kUserPin, "654321"), 0x9000);
  EXPECT_EQ(StoredValue(VT_PIN_USER), reference::DerivedPin("654321"));
  EXPECT_EQ(Tries(VT_PIN_USER), 3) << "stored with every try";
  EXPECT_EQ(Verify(kUserPin), 0x63C2);
  EXPECT_EQ(Verify("654321"), 0x9000);
}

TEST_F(PinCard, ChangePinJudgesTheOldPinAsVerifyDoes) {
  const Bytes before = StoredValue(VT_PIN_USER);
  EXPECT_EQ(Change("000000", "654321"), 0x63C2);
  EXPECT_EQ(Change("000000", "654321"), 0x63C1);
  EXPECT_EQ(Change("000000", "654321"), 0x63C0);
  EXPECT_EQ(Change(kUserPin, "654321"), 0x6983) << "blocked: the right old PIN no longer counts";
  EXPECT_EQ(StoredValue(VT_PIN_USER), before);
}

TEST_F(PinCard, ChangePinRefusesMalformedDataBeforeJudgingThePin) {
  EXPECT_EQ(Change("000000", "654321", 0x00), 0x6A80);
  EXPECT_EQ(Change(kUserPin, "654321", 0xFE), 0x6A80);
  EXPECT_EQ(Tries(VT_PIN_USER), 3) << "no try was counted";
  Bytes data(13, 0xFF);
  EXPECT_EQ(Done(CosChangePin(card_->get(), 0, 12, data.data(), &sw_)), 0x6700);
  EXPECT_EQ(Done(CosChangePin(card_->get(), 2, 13, data.data(), &sw_)), 0x6A86);
  EXPECT_EQ(StoredValue(VT_PIN_USER), reference::DerivedPin(kUserPin));
}

// ---- GET CHALLENGE ----------------------------------------------------------

TEST_F(PinCard, GetChallengeWritesFourRandomBytesOnly) {
  uint8_t buf[16];
  std::memset(buf, 0xEE, sizeof buf);
  ASSERT_EQ(Done(CosGetChallenge(card_->get(), 4, buf, &sw_)), 0x9000);
  for (int i = 4; i < 16; ++i) EXPECT_EQ(buf[i], 0xEE) << "byte " << i << " is not the card's";
  // Four random bytes repeat by chance once in 2^32; eight draws never all agree.
  Bytes first(buf, buf + 4);
  bool differs = false;
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(Done(CosGetChallenge(card_->get(), 4, buf, &sw_)), 0x9000);
    differs = differs || Bytes(buf, buf + 4) != first;
  }
  EXPECT_TRUE(differs);
  EXPECT_EQ(Done(CosGetChallenge(card_->get(), 8, buf, &sw_)), 0x6700);
  EXPECT_EQ(Done(CosGetChallenge(card_->get(), 0, buf, &sw_)), 0x6700);
  EXPECT_LT(CosGetChallenge(card_->get(), 4, nullptr, &sw_), 0);
}

TEST_F(PinCard, AChallengeServesOnlyTheNextCommandOnItsHandle) {
  const Bytes key = reference::SoKey(kSoPin);
  Card other;
  ASSERT_EQ(other.SelectPath({0xAD01}), 0x9000);
  struct Case {
    const char *what;
    std::function<void()> between;  // what happens between challenge and key write
    Card *writeOn;
  };
  uint8_t scratch[64];
  const Case cases[] = {
      {"a select in between", [&] { card_->SelectDf(0x0000); }, card_.get()},
      {"a failed GET CHALLENGE in between", [&] { CosGetChallenge(card_->get(), 8, scratch, &sw_); }, card_.get()},
      {"PemoAuthenticate in between", [&] { PemoAuthenticate(card_->get()); }, card_.get()},
      {"the device name read in between", [&] { QK_GetDeviceName(card_->get(), reinterpret_cast<char *>(scratch), 64); }, card_.get()},
      {"the write on another handle", [] {}, &other},
  };
  for (const Case &c : cases) {
    uint8_t ch[4];
    ASSERT_EQ(Challenge(ch), 0x9000);
    c.between();  // card_ stays in AD01 throughout: selecting it again would spend the challenge too
    EXPECT_EQ(Transmit(reference::KeyWriteCommand(key, ch, key), c.writeOn), 0x6985) << c.what;
    EXPECT_EQ(Tries(VT_PIN_SO), 3) << c.what << ": nothing counted";
  }
}

TEST_F(PinCard, AChallengeIsSpentByTheCommandThatUsesItAndByAReset) {
  const Bytes key = reference::SoKey(kSoPin);
  uint8_t ch[4];
  ASSERT_EQ(Challenge(ch), 0x9000);
  const Bytes apdu = reference::KeyWriteCommand(key, ch, key);
  EXPECT_EQ(Transmit(apdu), 0x9000);
  EXPECT_EQ(Transmit(apdu), 0x6985) << "a replay finds no challenge";
  ASSERT_EQ(Challenge(ch), 0x9000);
  ASSERT_EQ(card_->Reset(), 0);
  ASSERT_EQ(card_->SelectPath({0xAD01}), 0x9000);
  EXPECT_EQ(Transmit(reference::KeyWriteCommand(key, ch, key)), 0x6985);
}

// ---- Key write ----------------------------------------------------------------

TEST_F(PinCard, KeyWriteUnderTheRightMacSetsTheKeyAndRestoresItsTries) {
  const Bytes oldKey = reference::SoKey(kSoPin), newKey = reference::SoKey("NewSoPin");
  ASSERT_EQ(WriteKey(reference::SoKey("wrong"), oldKey), 0x63C2);
  EXPECT_EQ(WriteKey(oldKey, oldKey), 0x9000) << "the SO PIN proven by writing the key over itself";
  EXPECT_EQ(Tries(VT_PIN_SO), 3);
  EXPECT_EQ(StoredValue(VT_PIN_SO), oldKey);
  EXPECT_EQ(WriteKey(oldKey, newKey), 0x9000);
  EXPECT_EQ(StoredValue(VT_PIN_SO), newKey);
  EXPECT_EQ(WriteKey(oldKey, oldKey), 0x63C2) << "the old key no longer makes the MAC";
  EXPECT_EQ(WriteKey(newKey, newKey), 0x9000);
  for (uint8_t b : Bytes(response_, response_ + sizeof response_)) ASSERT_EQ(b, 0xA5) << "nothing written back";
}

TEST_F(PinCard, WrongKeyWriteMacsCountAgainstTheSoTriesUntilBlocked) {
  const Bytes key = reference::SoKey(kSoPin), wrong = reference::SoKey("guess");
  EXPECT_EQ(WriteKey(wrong, wrong), 0x63C2);
  EXPECT_EQ(WriteKey(wrong, wrong), 0x63C1);
  EXPECT_EQ(WriteKey(wrong, wrong), 0x63C0);
  EXPECT_EQ(WriteKey(key, key), 0x6983) << "blocked: the right MAC no longer counts";
  EXPECT_EQ(StoredValue(VT_PIN_SO), key);
  ASSERT_EQ(VtUnblockPin(0, "AD01", VT_PIN_SO), VT_OK);
  EXPECT_EQ(WriteKey(key, key), 0x9000);
}

TEST_F(PinCard, KeyWriteMacCoversTheHeaderTheKeyAndTheChallenge) {
  const Bytes key = reference::SoKey(kSoPin);
  uint8_t ch[4];
  ASSERT_EQ(Challenge(ch), 0x9000);
  Bytes apdu = reference::KeyWriteCommand(key, ch, key);
  apdu[8] ^= 0x01;  // one key bit changed after the MAC was made
  EXPECT_EQ(Transmit(apdu), 0x63C2);
  ASSERT_EQ(Challenge(ch), 0x9000);
  uint8_t stale[4] = {static_cast<uint8_t>(ch[0] ^ 0x80), ch[1], ch[2], ch[3]};
  EXPECT_EQ(Transmit(reference::KeyWriteCommand(key, stale, key)), 0x63C1) << "a MAC over another challenge";
}

TEST_F(PinCard, MalformedKeyWritesAreRefusedWithoutCounting) {
  const Bytes key = reference::SoKey(kSoPin);
  struct Case {
    const char *what;
    std::function<void(Bytes &)> spoil;
    uint16_t sw;
  };
  const Case cases[] = {
      {"one byte short", [](Bytes &a) { a.pop_back(); }, 0x6700},
      {"an Le byte behind", [](Bytes &a) { a.push_back(0x00); }, 0x6700},
      {"Lc 0x16", [](Bytes &a) { a[4] = 0x16; a.pop_back(); }, 0x6700},
      {"P1 02", [](Bytes &a) { a[2] = 0x02; }, 0x6A86},
      {"P2 15", [](Bytes &a) { a[3] = 0x15; }, 0x6A86},
      {"key reference 02 01 00", [](Bytes &a) { a[5] = 0x02; }, 0x6A80},
      {"CLA 80", [](Bytes &a) { a[0] = 0x80; }, 0x6E00},
      {"INS D6", [](Bytes &a) { a[1] = 0xD6; }, 0x6D00},
  };
  for (const Case &c : cases) {
    uint8_t ch[4];
    ASSERT_EQ(Challenge(ch), 0x9000);
    Bytes apdu = reference::KeyWriteCommand(key, ch, key);
    c.spoil(apdu);
    EXPECT_EQ(Transmit(apdu), c.sw) << c.what;
  }
  EXPECT_EQ(Tries(VT_PIN_SO), 3);
  // The MF has no SO key.
  uint8_t ch[4];
  ASSERT_EQ(card_->SelectMf(), 0x9000);
  ASSERT_EQ(Challenge(ch), 0x9000);
  EXPECT_EQ(Transmit(reference::KeyWriteCommand(key, ch, key)), 0x6A88);
}

// ---- PIN reload -------------------------------------------------------------------

TEST_F(PinCard, ReloadUnderTheRightMacSetsAndUnblocksTheUserPin) {
  ASSERT_EQ(VtBlockPin(0, "AD01", VT_PIN_USER), VT_OK);
  ASSERT_EQ(Verify(kUserPin), 0x6983);
  const Bytes fresh = reference::DerivedPin("97531");
  EXPECT_EQ(Transmit(reference::ReloadCommand(reference::SoKey(kSoPin), fresh)), 0x9000);
  EXPECT_EQ(StoredValue(VT_PIN_USER), fresh);
  EXPECT_EQ(Tries(VT_PIN_USER), 3);
  EXPECT_EQ(Verify("97531"), 0x9000);
  for (uint8_t b : Bytes(response_, response_ + sizeof response_)) ASSERT_EQ(b, 0xA5) << "nothing written back";
}

TEST_F(PinCard, WrongReloadMacsCountAgainstTheSoTriesAndChangeNothing) {
  const Bytes fresh = reference::DerivedPin("97531");
  const Bytes wrong = reference::ReloadCommand(reference::SoKey("wrong"), fresh);
  EXPECT_EQ(Transmit(wrong), 0x63C2);
  EXPECT_EQ(Transmit(wrong), 0x63C1);
  EXPECT_EQ(Transmit(reference::ReloadCommand(reference::SoKey(kSoPin), fresh)), 0x9000) << "right again: tries back";
  EXPECT_EQ(Tries(VT_PIN_SO), 3);
  ASSERT_EQ(VtBlockPin(0, "AD01", VT_PIN_SO), VT_OK);
  EXPECT_EQ(Transmit(reference::ReloadCommand(reference::SoKey(kSoPin), reference::DerivedPin("1111"))), 0x6983);
  EXPECT_EQ(StoredValue(VT_PIN_USER), fresh);
  EXPECT_EQ(Tries(VT_PIN_USER), 3);
}

TEST_F(PinCard, MalformedReloadsAreRefusedWithoutCounting) {
  const Bytes good = reference::ReloadCommand(reference::SoKey(kSoPin), reference::DerivedPin("97531"));
  struct Case {
    const char *what;
    std::function<void(Bytes &)> spoil;
    uint16_t sw;
  };
  const Case cases[] = {
      {"no MAC byte 4", [](Bytes &a) { a.pop_back(); }, 0x6700},
      {"Lc 9", [](Bytes &a) { a[4] = 0x09; a.pop_back(); }, 0x6700},
      {"an Le byte behind", [](Bytes &a) { a.push_back(0x00); }, 0x6700},
      {"P1 01", [](Bytes &a) { a[2] = 0x01; }, 0x6A86},
      {"CLA 00", [](Bytes &a) { a[0] = 0x00; }, 0x6E00},
  };
  for (const Case &c : cases) {
    Bytes apdu = good;
    c.spoil(apdu);
    EXPECT_EQ(Transmit(apdu), c.sw) << c.what;
  }
  ASSERT_EQ(card_->SelectMf(), 0x9000);
  EXPECT_EQ(Transmit(good), 0x6A88) << "the MF holds no PIN";
  EXPECT_EQ(Tries(VT_PIN_SO), 3);
  EXPECT_EQ(StoredValue(VT_PIN_USER), reference::DerivedPin(kUserPin));
}

// ---- A try that cannot be kept ----------------------------------------------------

// The try is spent, and kept, before the proof is looked at: when the token
// cannot keep it (its journal refuses every record, as on a full disk), the
// proof is refused unseen with 6581, right or wrong alike, and nothing
// changes; a blocked record still answers 6983, as it judges nothing.
TEST_F(PinCard, AProofWhoseTryCannotBeKeptIsRefusedUnseen) {
  const Bytes soKey = reference::SoKey(kSoPin), wrongKey = reference::SoKey("wrong");
  struct Case {
    const char *what;
    std::function<uint16_t()> prove;
  };
  // Columns: what, the proof sent.
  const Case cases[] = {
      {"VERIFY, right", [this] { return Verify(kUserPin); }},
      {"VERIFY, wrong", [this] { return Verify("000000"); }},
      {"CHANGE PIN, right", [this] { return Change(kUserPin, "654321"); }},
      {"CHANGE PIN, wrong", [this] { return Change("000000", "654321"); }},
      {"key write, right", [&] { return WriteKey(soKey, soKey); }},
      {"key write, wrong", [&] { return WriteKey(wrongKey, soKey); }},
      {"PIN reload, right",
       [&] { return Transmit(reference::ReloadCommand(soKey, reference::DerivedPin("777777"))); }},
      {"PIN reload, wrong",
       [&] { return Transmit(reference::ReloadCommand(wrongKey, reference::DerivedPin("777777"))); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes user = StoredValue(VT_PIN_USER), so = StoredValue(VT_PIN_SO);
    ASSERT_EQ(VtFailWrites(VT_WRITES_JOURNAL, 0), VT_OK);
    EXPECT_EQ(c.prove(), 0x6581);
    VtClearFaults();
    EXPECT_EQ(Tries(VT_PIN_USER), 3);
    EXPECT_EQ(Tries(VT_PIN_SO), 3);
    EXPECT_EQ(StoredValue(VT_PIN_USER), user);
    EXPECT_EQ(StoredValue(VT_PIN_SO), so);
  }
  ASSERT_EQ(VtBlockPin(0, "AD01", VT_PIN_USER), VT_OK);
  ASSERT_EQ(VtFailWrites(VT_WRITES_JOURNAL, 0), VT_OK);
  EXPECT_EQ(Verify(kUserPin), 0x6983);
  EXPECT_EQ(Verify("000000"), 0x6983);
}

// ---- On disk ------------------------------------------------------------------------

TEST_F(PinCard, CountersAndValuesAreKeptInTheImage) {
  ASSERT_EQ(Verify("000000"), 0x63C2);
  ASSERT_EQ(WriteKey(reference::SoKey("wrong"), reference::SoKey("wrong")), 0x63C2);
  ASSERT_EQ(WriteKey(reference::SoKey("wrong"), reference::SoKey("wrong")), 0x63C1);
  // Kept before the answer: another process sees them while the handle
  // holds the token (its journal has them), the image once it is closed.
  pid_t pid = fork();
  if (pid == 0) {
    int user = 0, so = 0;
    VtGetPinTries(0, "AD01", VT_PIN_USER, &user, nullptr);
    VtGetPinTries(0, "AD01", VT_PIN_SO, &so, nullptr);
    _exit(user == 2 && so == 1 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process saw other counters";
  ASSERT_EQ(CosClose(card_->get()), 0);
  card_->Forget();
  char path[1024];
  ASSERT_EQ(VtImagePath(0, 0, path, sizeof path), VT_OK);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string userLine = "user-pin " + ToHex(reference::DerivedPin(kUserPin)) + " 2 3";
  const std::string soLine = "so-key " + ToHex(reference::SoKey(kSoPin)) + " 1 3";
  EXPECT_NE(text.str().find(userLine), std::string::npos) << text.str();
  EXPECT_NE(text.str().find(soLine), std::string::npos) << text.str();
  // A process that starts afresh sees the same counters.
  ASSERT_EQ(VtSetImageDir(folder_.c_str()), VT_OK);
  EXPECT_EQ(Tries(VT_PIN_USER), 2);
  EXPECT_EQ(Tries(VT_PIN_SO), 1);
}

}  // namespace
