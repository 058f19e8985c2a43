// User and SO PINs against the virtual token: verification, change, reset,
// the tries counters on the token, the session values and their effect on
// protected files, and the PIN information.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qk_keydev.h"
#include "support/library_fixture.h"
#include "support/reference_crypto.h"

namespace {

// Starts each test from a token in slot 0 with user PIN 2468 and SO PIN SoSecret. The session
// flags are observed only through what ReadUserFile and ReadSoFile return, and the token's own
// state through the two record helpers.
class PinTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    ASSERT_EQ(VtPersonalise(0, "2468", "SoSecret"), VT_OK);
    // Files whose read condition asks for the user PIN and the SO PIN show
    // the session flags through their effect on later calls.
    ASSERT_CODE(TK_CreateFile(kDeviceA, 1, 0, 2, 0, 10), QK_OK);
    // The fourth argument selects the PIN for reading: 2 in file 1 asks for the user PIN, 1 here
    // for the SO PIN. The two read helpers depend on these file numbers.
    ASSERT_CODE(TK_CreateFile(kDeviceA, 2, 0, 1, 0, 10), QK_OK);
    // Drops the commands of the set-up, so that tests which walk the whole log from index 0 see
    // only what they caused.
    VtLogClear();
  }
  // Asks for no data, with a null buffer and length 0, because only the code matters: QK_OK while
  // the user PIN counts as verified, QK_E_PIN_REQUIRED otherwise.
  static int32_t ReadUserFile() {
    int32_t length = 0;
    return TK_ReadFile(kDeviceA, 1, nullptr, &length);
  }
  static int32_t ReadSoFile() {
    int32_t length = 0;
    return TK_ReadFile(kDeviceA, 2, nullptr, &length);
  }
  // Looks at the token through the Vt interface, not through the library under test. It uses
  // EXPECT because gtest's ASSERT macros work only in functions returning void; after a failure
  // the caller gets the zeroed record.
  static VtSecretRecord UserPinRecord() {
    VtSecretRecord r{};
    EXPECT_EQ(VtGetUserPin(0, "AD01", &r), VT_OK);
    return r;
  }
  static VtSecretRecord SoKeyRecord() {
    VtSecretRecord r{};
    EXPECT_EQ(VtGetSoKey(0, "AD01", &r), VT_OK);
    return r;
  }
};

TEST_F(PinTest, VerifyUserPinAcceptsTheRightPinAndCountsWrongOnes) {
  const uint8_t max = UserPinRecord().maxTries;
  EXPECT_CODE(TK_VerifyUserPin(kDeviceA, "1357"), QK_E_VERIFY_USER_PIN);
  EXPECT_EQ(UserPinRecord().triesLeft, max - 1);
  EXPECT_CODE(ReadUserFile(), QK_E_PIN_REQUIRED);
  EXPECT_CODE(TK_VerifyUserPin(kDeviceA, "2468"), QK_OK);
  EXPECT_EQ(UserPinRecord().triesLeft, max) << "a right PIN restores the tries";
  EXPECT_CODE(ReadUserFile(), QK_OK);
  // A failed verification after a successful one leaves the session unverified.
  EXPECT_CODE(TK_VerifyUserPin(kDeviceA, "0000"), QK_E_VERIFY_USER_PIN);
  EXPECT_CODE(ReadUserFile(), QK_E_PIN_REQUIRED);
}

TEST_F(PinTest, VerifyUserPinSendsTheDerivedValue) {
  EXPECT_CODE(TK_VerifyUserPin(kDeviceA, "2468"), QK_OK);
  const auto derived = reference::DerivedPin("2468");
  // Guards against a loop that checks nothing: without it the test would also pass if no
  // CosVerifyPin had been logged.
  bool seen = false;
  for (uint32_t i = 0; i < VtLogCount(); ++i) {
    VtLogRecord r;
    ASSERT_EQ(VtLogGet(i, &r), VT_OK);
    if (std::string(r.name) != "CosVerifyPin") continue;
    seen = true;
    ASSERT_EQ(r.dataLength, 6u);
    EXPECT_EQ(0, std::memcmp(r.data, derived.data(), 6));
  }
  EXPECT_TRUE(seen);
}

TEST_F(PinTest, ChangePinSendsOldSeparatorNew) {
  EXPECT_CODE(TK_ChangeUserPin(kDeviceA, "2468", "13579"), QK_OK);
  const auto oldDerived = reference::DerivedPin("2468");
  const auto newDerived = reference::DerivedPin("13579");
  // Counted rather than flagged, since the change must go out as exactly one command.
  int seen = 0;
  for (uint32_t i = 0; i < VtLogCount(); ++i) {
    VtLogRecord r;
    ASSERT_EQ(VtLogGet(i, &r), VT_OK);
    if (std::string(r.name) != "CosChangePin") continue;
    ++seen;
    // Six bytes of old PIN, one separator and six of new PIN. 0xFF cannot be mistaken for a PIN
    // byte, whose nibbles never exceed 9.
    ASSERT_EQ(r.dataLength, 13u);
    EXPECT_EQ(0, std::memcmp(r.data, oldDerived.data(), 6));
    EXPECT_EQ(r.data[6], 0xFF);
    EXPECT_EQ(0, std::memcmp(r.data + 7, newDerived.data(), 6));
  }
  EXPECT_EQ(seen, 1);
}

TEST_F(PinTest, ABlockedPinStaysRefused) {
  const uint8_t max = UserPinRecord().maxTries;
  // Spends every try the token grants, reading the limit from the record instead of assuming a
  // number.
  for (int i = 0; i < max; ++i) EXPECT_CODE(TK_VerifyUserPin(kDeviceA, "0000"), QK_E_VERIFY_USER_PIN);
  EXPECT_EQ(UserPinRecord().triesLeft, 0);
  // With no tries left even the right PIN is refused, and with the same code as a wrong one, so a
  // caller cannot tell the two apart by the result.
  EXPECT_CODE(TK_VerifyUserPin(kDeviceA, "2468"), QK_E_VERIFY_USER_PIN);
  // The SO reset unblocks it.
  EXPECT_CODE(TK_ReWriteUserPin(kDeviceA, "SoSecret", "1111"), QK_OK);
  EXPECT_CODE(TK_VerifyUserPin(kDeviceA, "1111"), QK_OK);
}

// Columns: call, expected result. Every one is refused before the token is
// touched, and every one leaves the PIN it concerns unverified.
struct LengthCase {
  const char *what;
  // The lambdas in the table capture nothing, which lets them convert to this plain function
  // pointer. Whatever they use, such as kLong, must therefore live at namespace scope.
  int32_t (*call)();
  int32_t expected;
};
// Seventeen characters, one more than the longest PIN accepted.
const std::string kLong(17, '7');
// The row with an empty SO PIN and a 1-byte user PIN breaks both limits and expects the SO code,
// which fixes the order of the two checks in TK_ReWriteUserPin.
const LengthCase kLengthCases[] = {
    {"verify 1 byte", [] { return TK_VerifyUserPin(kDeviceA, "1"); }, QK_E_USER_PIN_LENGTH},
    {"verify 17 bytes", [] { return TK_VerifyUserPin(kDeviceA, kLong.c_str()); }, QK_E_USER_PIN_LENGTH},
    {"verify null", [] { return TK_VerifyUserPin(kDeviceA, nullptr); }, QK_E_USER_PIN_LENGTH},
    {"change old short", [] { return TK_ChangeUserPin(kDeviceA, "1", "2468"); }, QK_E_USER_PIN_LENGTH},
    {"change new long", [] { return TK_ChangeUserPin(kDeviceA, "2468", kLong.c_str()); }, QK_E_USER_PIN_LENGTH},
    {"change null", [] { return TK_ChangeUserPin(kDeviceA, nullptr, "2468"); }, QK_E_USER_PIN_LENGTH},
    {"rewrite empty SO, 1-byte user", [] { return TK_ReWriteUserPin(kDeviceA, "", "1"); }, QK_E_SO_PIN_LENGTH},
    {"rewrite null SO", [] { return TK_ReWriteUserPin(kDeviceA, nullptr, "2468"); }, QK_E_SO_PIN_LENGTH},
    {"rewrite 1-byte user", [] { return TK_ReWriteUserPin(kDeviceA, "SoSecret", "1"); }, QK_E_USER_PIN_LENGTH},
    {"rewrite null user", [] { return TK_ReWriteUserPin(kDeviceA, "SoSecret", nullptr); }, QK_E_USER_PIN_LENGTH},
    {"verify SO empty", [] { return TK_VerifySOPin(kDeviceA, ""); }, QK_E_SO_PIN_LENGTH},
    {"verify SO 17", [] { return TK_VerifySOPin(kDeviceA, kLong.c_str()); }, QK_E_SO_PIN_LENGTH},
    {"verify SO null", [] { return TK_VerifySOPin(kDeviceA, nullptr); }, QK_E_SO_PIN_LENGTH},
    {"change SO new empty", [] { return TK_ChangeSOPin(kDeviceA, "SoSecret", ""); }, QK_E_SO_PIN_LENGTH},
    {"change SO null", [] { return TK_ChangeSOPin(kDeviceA, nullptr, "x"); }, QK_E_SO_PIN_LENGTH},
};

TEST_F(PinTest, LengthErrorsComeBeforeAnyCardTraffic) {
  for (const LengthCase &c : kLengthCases) {
    SCOPED_TRACE(c.what);
    // Emptied for each row, so that a count of 0 speaks for this call alone.
    VtLogClear();
    EXPECT_CODE(c.call(), c.expected);
    EXPECT_EQ(VtLogCount(), 0u);
  }
  // The unknown device is not looked up either: 105 before 103.
  EXPECT_CODE(TK_VerifyUserPin(0x5555, "1"), QK_E_USER_PIN_LENGTH);
}

// The two flags are independent: the refused user PIN clears the user flag while file 2 stays
// readable, and only the refused SO PIN then closes file 2.
TEST_F(PinTest, RefusedArgumentsStillClearTheFlags) {
  ASSERT_CODE(TK_VerifyUserPin(kDeviceA, "2468"), QK_OK);
  ASSERT_CODE(TK_VerifySOPin(kDeviceA, "SoSecret"), QK_OK);
  EXPECT_CODE(TK_VerifyUserPin(kDeviceA, "1"), QK_E_USER_PIN_LENGTH);
  EXPECT_CODE(ReadUserFile(), QK_E_PIN_REQUIRED);
  EXPECT_CODE(ReadSoFile(), QK_OK);
  EXPECT_CODE(TK_VerifySOPin(kDeviceA, ""), QK_E_SO_PIN_LENGTH);
  EXPECT_CODE(ReadSoFile(), QK_E_PIN_REQUIRED);
  // A change clears its flag even when its new PIN is refused.
  ASSERT_CODE(TK_VerifyUserPin(kDeviceA, "2468"), QK_OK);
  EXPECT_CODE(TK_ChangeUserPin(kDeviceA, "2468", kLong.c_str()), QK_E_USER_PIN_LENGTH);
  EXPECT_CODE(ReadUserFile(), QK_E_PIN_REQUIRED);
}

TEST_F(PinTest, ChangeUserPinReplacesThePinAndAsksForANewVerification) {
  ASSERT_CODE(TK_VerifyUserPin(kDeviceA, "2468"), QK_OK);
  EXPECT_CODE(TK_ChangeUserPin(kDeviceA, "2468", "97531"), QK_OK);
  EXPECT_CODE(ReadUserFile(), QK_E_PIN_REQUIRED);
  EXPECT_CODE(TK_VerifyUserPin(kDeviceA, "2468"), QK_E_VERIFY_USER_PIN);
  EXPECT_CODE(TK_VerifyUserPin(kDeviceA, "97531"), QK_OK);
  // The successful verification just above has restored the counter, so this is the full number of
  // tries and the wrong old PIN must leave one less.
  const uint8_t left = UserPinRecord().triesLeft;
  EXPECT_CODE(TK_ChangeUserPin(kDeviceA, "0000", "1111"), QK_E_CHANGE_USER_PIN);
  EXPECT_EQ(UserPinRecord().triesLeft, left - 1) << "a wrong old PIN spends a try";
  // Proves that the refused change left 97531 in place, and restores the try it cost.
  EXPECT_CODE(TK_VerifyUserPin(kDeviceA, "97531"), QK_OK);
}

TEST_F(PinTest, ReWriteUserPinKeepsTheFlagAndCachesTheNewPin) {
  ASSERT_CODE(TK_VerifyUserPin(kDeviceA, "2468"), QK_OK);
  EXPECT_CODE(TK_ReWriteUserPin(kDeviceA, "SoSecret", "8642"), QK_OK);
  // Nothing is verified between the reset and this read. It succeeds only if the session stays
  // verified and no longer relies on 2468, which the token has just lost.
  EXPECT_CODE(ReadUserFile(), QK_OK) << "file operations present the new PIN";
  EXPECT_CODE(TK_VerifyUserPin(kDeviceA, "8642"), QK_OK);
  // Taken after the successful reset, so the difference below comes from the one wrong SO PIN.
  const VtSecretRecord soBefore = SoKeyRecord();
  EXPECT_CODE(TK_ReWriteUserPin(kDeviceA, "WrongSo", "1111"), QK_E_REWRITE_USER_PIN);
  EXPECT_EQ(SoKeyRecord().triesLeft, soBefore.triesLeft - 1) << "a wrong MAC counts against the SO tries";
  EXPECT_CODE(TK_VerifyUserPin(kDeviceA, "8642"), QK_OK) << "a refused reset changes nothing";
}

TEST_F(PinTest, SoPinVerifiesAndChangesWithoutLeakingTheKey) {
  const VtSecretRecord before = SoKeyRecord();
  EXPECT_CODE(TK_VerifySOPin(kDeviceA, "WrongSo"), QK_E_VERIFY_SO_PIN);
  EXPECT_CODE(TK_ChangeSOPin(kDeviceA, "WrongSo", "Other"), QK_E_CHANGE_SO_PIN);
  VtSecretRecord after = SoKeyRecord();
  EXPECT_EQ(0, std::memcmp(before.value, after.value, 16)) << "a wrong SO PIN never changes the key";
  // One try for the failed verification and one for the failed change: both draw on the same SO
  // counter.
  EXPECT_EQ(after.triesLeft, before.triesLeft - 2);

  EXPECT_CODE(TK_VerifySOPin(kDeviceA, "SoSecret"), QK_OK);
  EXPECT_CODE(ReadSoFile(), QK_OK);
  after = SoKeyRecord();
  EXPECT_EQ(0, std::memcmp(before.value, after.value, 16)) << "verification writes the key over itself";
  EXPECT_EQ(after.triesLeft, after.maxTries);

  EXPECT_CODE(TK_ChangeSOPin(kDeviceA, "SoSecret", "NewSo"), QK_OK);
  EXPECT_CODE(ReadSoFile(), QK_E_PIN_REQUIRED) << "the SO verifies again after a change";
  // The token keeps the 16-byte key computed from the SO PIN, not its text, so the stored value is
  // compared with the reference key.
  const auto expected = reference::SoKey("NewSo");
  EXPECT_EQ(0, std::memcmp(SoKeyRecord().value, expected.data(), 16));
  EXPECT_CODE(TK_VerifySOPin(kDeviceA, "SoSecret"), QK_E_VERIFY_SO_PIN);
  EXPECT_CODE(TK_VerifySOPin(kDeviceA, "NewSo"), QK_OK);
  // Changing to the same PIN proves it like a verification, but leaves it unverified.
  EXPECT_CODE(TK_ChangeSOPin(kDeviceA, "NewSo", "NewSo"), QK_OK);
  EXPECT_CODE(ReadSoFile(), QK_E_PIN_REQUIRED);
}

TEST_F(PinTest, GetPinInfoPassesOnTheStoredValues) {
  // The ApplicationInfoFile: 2-byte length, then data; values at data bytes 8 and 16.
  uint8_t info[2 + 24] = {0, 24};
  // Four different bytes in each value would reveal a swapped order or a wrong offset. The top bit
  // of b is set, so it comes back as a negative int32_t, hence the casts to unsigned below.
  const uint32_t a = 0x01020304, b = 0xA0B0C0D0;
  std::memcpy(info + 2 + 8, &a, 4);
  std::memcpy(info + 2 + 16, &b, 4);
  ASSERT_EQ(VtWriteFile(0, "AD01/EF01", 0, info, sizeof info), VT_OK);
  int32_t value = 0;
  EXPECT_CODE(TK_GetPinInfo(kDeviceA, 0, &value), QK_OK);
  EXPECT_EQ(static_cast<uint32_t>(value), a);
  EXPECT_CODE(TK_GetPinInfo(kDeviceA, 1, &value), QK_OK);
  EXPECT_EQ(static_cast<uint32_t>(value), b);
  // A selector other than 0 and 1 is not refused; 7 gives the same value as 1.
  EXPECT_CODE(TK_GetPinInfo(kDeviceA, 7, &value), QK_OK);
  EXPECT_EQ(static_cast<uint32_t>(value), b);
  // A short file reads as zeros behind its end; a file longer than the
  // 324-byte buffer is refused.
  const uint8_t shortFile[2 + 10] = {0, 10, 1, 1, 1, 1, 1, 1, 1, 1, 9, 9};
  ASSERT_EQ(VtWriteFile(0, "AD01/EF01", 0, shortFile, sizeof shortFile), VT_OK);
  EXPECT_CODE(TK_GetPinInfo(kDeviceA, 0, &value), QK_OK);
  // Data bytes 8 and 9 are both 9, and the stated length of 10 ends there. The earlier write left
  // 2 and 1 in the next two bytes; if they were read too, the value would be 0x01020909. The
  // length prefix decides, not what the file still holds.
  EXPECT_EQ(value, 0x0909);
  const uint8_t longLength[2] = {0x01, 0x45};  // 325
  uint32_t fileSize = 0;
  // A capacity of 0 asks only for the size: the call answers VT_ERR_CAPACITY and still fills
  // fileSize.
  ASSERT_EQ(VtReadFile(0, "AD01/EF01", nullptr, 0, &fileSize), VT_ERR_CAPACITY);
  // The refusal should come from the length limit, not from a file that ends early, so the case
  // runs only where the file has room for the prefix and 325 bytes of data.
  if (fileSize >= 2 + 325) {
    ASSERT_EQ(VtWriteFile(0, "AD01/EF01", 0, longLength, 2), VT_OK);
    value = 77;
    EXPECT_CODE(TK_GetPinInfo(kDeviceA, 0, &value), QK_E_PIN_INFO);
    EXPECT_EQ(value, 77) << "the caller's integer is left unchanged";
  }
  EXPECT_CODE(TK_GetPinInfo(kDeviceA, 0, nullptr), QK_E_PIN_INFO);
}

// Fault injection at each command: the function's failure code (or 103 when
// the fault hits the lookup), the PIN flag not set, no handle left open.
struct FaultCase {
  const char *what;
  int32_t (*call)();
  // Expected when the fault hits one of the function's own commands; a fault in the lookup gives
  // QK_E_NO_DEVICE instead.
  int32_t failure;
  void (*restore)();
};
// Some of the calls replace a PIN when they get through, and each row needs 2468 and SoSecret to
// be valid again.
void RestorePins() {
  VtPersonalise(0, "2468", "SoSecret");
  TK_DisconnectDev(1);
}
const FaultCase kFaultCases[] = {
    {"verify user", [] { return TK_VerifyUserPin(kDeviceA, "2468"); }, QK_E_VERIFY_USER_PIN, RestorePins},
    {"change user", [] { return TK_ChangeUserPin(kDeviceA, "2468", "1357"); }, QK_E_CHANGE_USER_PIN, RestorePins},
    {"rewrite user", [] { return TK_ReWriteUserPin(kDeviceA, "SoSecret", "1357"); }, QK_E_REWRITE_USER_PIN,
     RestorePins},
    {"verify SO", [] { return TK_VerifySOPin(kDeviceA, "SoSecret"); }, QK_E_VERIFY_SO_PIN, RestorePins},
    {"change SO", [] { return TK_ChangeSOPin(kDeviceA, "SoSecret", "Other"); }, QK_E_CHANGE_SO_PIN, RestorePins},
    {"pin info", [] {
       int32_t v = 0;
       return TK_GetPinInfo(kDeviceA, 0, &v);
     }, QK_E_PIN_INFO, RestorePins},
};

TEST_F(PinTest, AFailedCommandGivesTheFunctionsFailureCode) {
  for (const FaultCase &c : kFaultCases) {
    SCOPED_TRACE(c.what);
    ForEachCommandFault(c.call, c.restore, [&](int32_t rc, const VtLogRecord &failed, bool answerIgnored) {
      // Where the library does not depend on the answer of the failed command, the whole call must
      // still succeed.
      if (answerIgnored) {
        EXPECT_CODE(rc, QK_OK);
        return;
      }
      // QK_E_NO_DEVICE is accepted only if the failed command belongs to the lookup. From any
      // later command it would hide the function's own code.
      if (rc == QK_E_NO_DEVICE) {
        EXPECT_TRUE(IsLookupCommand(failed));
        return;
      }
      EXPECT_CODE(rc, c.failure);
    });
  }
}

}  // namespace
