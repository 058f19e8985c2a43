// The identity texts and the registry records, on the host registry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "certs/identity_texts.h"
#include "certs/registry_records.h"
#include "platform/code_page_text.h"
#include "support/result_names.h"
#include "support/stand_ins.h"

namespace {

std::string KeyNameOf(const std::string &deviceName) {
  char out[qk::kDeviceNameSize];
  qk::DeviceKeyNameFromPath(deviceName.c_str(), out);
  return out;
}

// Without a backslash the whole name is the key name, and a trailing backslash leaves an empty
// one.
TEST(DeviceKeyName, IsTheTextAfterTheLastBackslash) {
  // device name, DeviceKeyName
  const std::pair<const char *, const char *> cases[] = {
      {"ABC\\DEF\\123", "123"}, {"Whole", "Whole"},    {"\\Lead", "Lead"},
      {"Ends\\", ""},           {"", ""},               {"A\\\\B", "B"},
  };
  for (const auto &c : cases) EXPECT_EQ(KeyNameOf(c.first), c.second) << c.first;
}

TEST(DeviceKeyName, LooksAtNoMoreThan255Characters) {
  // There is no zero byte in the array, so the function has to stop by its own limit. Had it seen
  // the backslash at 300, the result would not be 255 characters long.
  char unterminated[400];
  std::memset(unterminated, 'x', sizeof unterminated);
  unterminated[300] = '\\';  // beyond what is looked at
  char out[qk::kDeviceNameSize];
  qk::DeviceKeyNameFromPath(unterminated, out);
  EXPECT_EQ(std::strlen(out), 255u);
}

TEST(DeviceKeyPath, HoldsAtMost255Characters) {
  char path[qk::kKeyPathSize];
  ASSERT_TRUE(qk::DeviceKeyPath("123", path));
  EXPECT_STREQ(path, "SOFTWARE\\ZEDEDEVI\\123");
  const std::string fits(255 - 18, 'n');
  ASSERT_TRUE(qk::DeviceKeyPath(fits.c_str(), path));
  EXPECT_EQ(std::strlen(path), 255u);
  EXPECT_FALSE(qk::DeviceKeyPath((fits + "n").c_str(), path));
  EXPECT_STREQ(path, "");
  // An empty name would give the path of the parent key shared by all devices, so it is refused.
  EXPECT_FALSE(qk::DeviceKeyPath("", path));
}

TEST(SerialText, IsFourBytesAsUpperCaseHex) {
  // The record is longer than the serial; EE and FF after the first four bytes must not show in
  // the text.
  uint8_t serial[qk::kCardRecordSize] = {0x0A, 0x1B, 0x2C, 0x3D, 0xEE, 0xFF};
  char text[qk::kSerialTextSize];
  qk::FormSerialText(serial, text);
  EXPECT_STREQ(text, "0A1B2C3D");
  serial[0] = 0xFF, serial[1] = 0x00, serial[2] = 0xab, serial[3] = 0x01;
  qk::FormSerialText(serial, text);
  EXPECT_STREQ(text, "FF00AB01");
}

TEST(QualifiedContainerName, IsTheNameTheSeparatorAndTheSerial) {
  char out[qk::kQualifiedNameSize];
  qk::QualifiedContainerName("AB", "0A1B2C3D", out);
  // Spelled out one character at a time because the digits after \xFF would be read as part of the
  // escape. The comparison includes the closing zero.
  const char expected[] = {'A', 'B', '\xFF', '0', 'A', '1', 'B', '2', 'C', '3', 'D', '\0'};
  EXPECT_EQ(std::memcmp(out, expected, sizeof expected), 0);

  // A name is cut to 127 characters before the separator and serial are added, so the longest
  // result is 127 + 1 + 8 = 136 characters.
  const std::string longest(127, 'c');
  qk::QualifiedContainerName((longest + "cut").c_str(), "0A1B2C3D", out);
  EXPECT_EQ(std::string(out), longest + "\xFF" + "0A1B2C3D");
}

TEST(AnsiText, ConvertsWindows1252) {
  uint16_t units[8];
  // The count of 5 includes the zero unit. The array starts uninitialised and is compared whole,
  // so the conversion must also zero the units after the text.
  ASSERT_EQ(qk::CodePage().AnsiToUtf16("A\xFF\x80\x9F", units, 8), 5);
  const uint16_t expected[8] = {0x41, 0x00FF, 0x20AC, 0x0178, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(units, expected, sizeof units), 0);
  EXPECT_EQ(qk::CodePage().AnsiToUtf16("ABCD", units, 4), 0);  // no room for the zero unit
  // A conversion that does not fit leaves an empty text, not the units of the previous call.
  EXPECT_EQ(units[0], 0);
}

// Each test starts with an empty registry, and the count at the end shows that every opened key
// was closed, also on the failure paths.
class Records : public ::testing::Test {
 protected:
  void SetUp() override { stand_ins::RegistryReset(); }
  void TearDown() override { EXPECT_EQ(stand_ins::RegistryOpenKeyCount(), 0); }
};

TEST_F(Records, WriteStringValuesWithTheirZeroByte) {
  const std::string qualified = std::string("Cont\xFF") + "0A1B2C3D";
  EXPECT_EQ(qk::WriteDeviceSerialRecord("Dev", "0A1B2C3D"), qk::Success());
  EXPECT_EQ(qk::WriteContainerRecord("Dev", qualified.c_str()), qk::Success());
  EXPECT_EQ(qk::WriteContainerRecord("Dev", qualified.c_str()), qk::Success());  // still one value
  const auto values = stand_ins::RegistryValues("SOFTWARE\\ZEDEDEVI\\Dev");
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].name, "DevSN");
  // The length of 9 takes in the literal's closing zero, which is part of the stored data.
  EXPECT_EQ(values[0].data, std::string("0A1B2C3D", 9));
  EXPECT_EQ(values[1].name, qualified);
  // Type 1 is REG_SZ.
  EXPECT_EQ(values[1].type, 1u);
  EXPECT_EQ(values[1].data, qualified + '\0');
}

TEST_F(Records, ReportRegistryFailuresAndCloseTheKey) {
  stand_ins::RegistryFail(stand_ins::RegistryOp::kCreateKey, 1);
  EXPECT_EQ(qk::WriteDeviceSerialRecord("Dev", "0A1B2C3D"), qk::Failed());
  // The key is created before the value fails to be set, so it stays behind empty. That is the one
  // key counted at the end.
  stand_ins::RegistryFail(stand_ins::RegistryOp::kSetValue, 1);
  EXPECT_EQ(qk::WriteContainerRecord("Dev", "C"), qk::Failed());
  EXPECT_TRUE(stand_ins::RegistryValues("SOFTWARE\\ZEDEDEVI\\Dev").empty());
  // 18 + 238 = 256 characters, one over the limit, so the write must fail before it creates a key.
  EXPECT_EQ(qk::WriteContainerRecord(std::string(238, 'n').c_str(), "C"), qk::Failed());  // no such key path
  EXPECT_EQ(stand_ins::RegistryKeys().size(), 1u);
}

}  // namespace
