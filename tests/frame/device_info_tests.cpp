// Device information: TK_GetSerial and TK_GetTotalSize.
#include <gtest/gtest.h>

#include <cstring>

#include "qk_keydev.h"
#include "support/library_fixture.h"

namespace {

using DeviceInfoTest = LibraryTest;

// The serial is set in the token first, so the expected text is known: bytes 0A 00 FF 31 must give
// "0A00FF31", with the leading zero of 0A and both digits of 00 kept. The total is compared with
// what the token itself reports for AD01.
TEST_F(DeviceInfoTest, DeviceInformation) {
  const uint8_t serial[4] = {0x0A, 0x00, 0xFF, 0x31};
  ASSERT_EQ(VtSetSerial(0, serial), VT_OK);
  char text[16];
  // Filling with 'x' shows where writing stops: eight digits and the terminator take indexes 0 to
  // 8, so index 9 must still hold 'x'.
  std::memset(text, 'x', sizeof text);
  EXPECT_CODE(TK_GetSerial(kDeviceA, text), QK_OK);
  EXPECT_STREQ(text, "0A00FF31");
  EXPECT_EQ(text[9], 'x') << "exactly 9 bytes are written";
  uint32_t total = 0, freeSpace = 0;
  ASSERT_EQ(VtDfSpace(0, "AD01", &total, &freeSpace), VT_OK);
  uint32_t size = 1;
  EXPECT_CODE(TK_GetTotalSize(kDeviceA, &size), QK_OK);
  EXPECT_EQ(size, total);
  EXPECT_CODE(TK_GetSerial(0x5555, nullptr), QK_E_SERIAL_OUTPUT) << "119 before 103";
  VtLogClear();
  EXPECT_CODE(TK_GetTotalSize(kDeviceA, nullptr), QK_E_TOTAL_SIZE);
  EXPECT_EQ(VtLogCount(), 0u) << "a null output is refused before any card traffic";
}

// Fault injection at each command: the function's failure code, or 103 when
// the fault hits the lookup; no handle left open.
struct FaultCase {
  const char *what;
  // A plain function pointer takes only lambdas without captures, so each case keeps its output in
  // a local.
  int32_t (*call)();
  int32_t failure;
};
const FaultCase kFaultCases[] = {
    {"serial", [] {
       char s[9];
       return TK_GetSerial(kDeviceA, s);
     }, QK_E_GET_SERIAL},
    {"total size", [] {
       uint32_t s = 0;
       return TK_GetTotalSize(kDeviceA, &s);
     }, QK_E_TOTAL_SIZE},
};

TEST_F(DeviceInfoTest, AFailedCommandGivesTheFunctionsFailureCode) {
  for (const FaultCase &c : kFaultCases) {
    SCOPED_TRACE(c.what);
    // The second lambda drops the session state between runs; its DeviceId must not be 0, which
    // TK_DisconnectDev refuses without clearing.
    ForEachCommandFault(c.call, [] { TK_DisconnectDev(1); }, [&](int32_t rc, const VtLogRecord &failed, bool answerIgnored) {
      EXPECT_FALSE(answerIgnored) << "the device information judges every answer";
      if (rc == QK_E_NO_DEVICE) {
        EXPECT_TRUE(IsLookupCommand(failed));
        return;
      }
      EXPECT_CODE(rc, c.failure);
    });
  }
}

}  // namespace
