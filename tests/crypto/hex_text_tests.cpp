// The hex conversions, their limits and their refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/hex_text.h"

namespace {

TEST(FormatHex, TwoUpperCaseDigitsPerByteAndNul) {
  const uint8_t serial[] = {0x00, 0x0A, 0xBC, 0xF1};
  char out[16];
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(qk::FormatHex(serial, out, 4), 8);
  EXPECT_STREQ(out, "000ABCF1");
  // Four bytes make eight digits at indexes 0 to 7 and the NUL at index 8, so index 9 is the first
  // character that must keep its fill.
  EXPECT_EQ(out[9], 'x');
}

TEST(FormatHex, NoBytesGiveTheEmptyText) {
  char out[4] = "abc";
  // A null source is accepted when the count is 0. The output must still have room for the NUL.
  EXPECT_EQ(qk::FormatHex(nullptr, out, 0), 0);
  EXPECT_STREQ(out, "");
  // Refill the buffer, or the empty text left by the first call would satisfy the second check
  // too.
  std::strcpy(out, "abc");
  const uint8_t one = 1;
  EXPECT_EQ(qk::FormatHex(&one, out, -5), 0);
  EXPECT_STREQ(out, "");
}

TEST(BytesToHex, ReplacesLengthByCharacterCount) {
  const uint8_t bytes[] = {0xde, 0xad, 0x01};
  char out[8];
  // The length goes in as bytes and comes back as characters without the NUL: 3 becomes 6.
  int32_t length = 3;
  qk::BytesToHex(bytes, &length, out);
  EXPECT_EQ(length, 6);
  EXPECT_STREQ(out, "DEAD01");
}

// 256 bytes is the limit; one more is refused with the empty text and
// length 0, and nothing is written beyond the first character.
TEST(BytesToHex, TakesAtMost256Bytes) {
  std::vector<uint8_t> bytes(300, 0x5A);
  // 256 bytes need 512 digits and the NUL, so the largest accepted input fills this buffer
  // exactly.
  std::vector<char> out(513, 'x');
  int32_t length = 256;
  qk::BytesToHex(bytes.data(), &length, out.data());
  EXPECT_EQ(length, 512);
  std::string expected;
  for (int i = 0; i < 256; ++i) expected += "5A";
  EXPECT_EQ(std::string(out.data()), expected);

  for (int32_t refused : {257, 300, 100000, -1}) {
    std::vector<char> small(4, 'x');
    // Set again on each pass, because the call overwrites it with 0.
    length = refused;
    qk::BytesToHex(bytes.data(), &length, small.data());
    EXPECT_EQ(length, 0) << refused;
    EXPECT_EQ(small[0], '\0') << refused;
    EXPECT_EQ(small[1], 'x') << refused;
  }
}

TEST(HexToBytes, EitherCaseAndTrailingZeroByte) {
  uint8_t out[5];
  std::memset(out, 0xEE, sizeof out);
  // Here the length goes in as characters and comes back as bytes. The 8 digits give 4 bytes, and
  // the zero byte behind them is not counted, so the output needs 5.
  int32_t length = 8;
  qk::HexToBytes("a1B2c3D4", &length, out);
  EXPECT_EQ(length, 4);
  const uint8_t expected[] = {0xA1, 0xB2, 0xC3, 0xD4, 0x00};
  EXPECT_EQ(std::memcmp(out, expected, 5), 0);
}

TEST(HexToBytes, OddLastCharacterIsIgnored) {
  uint8_t out[4];
  std::memset(out, 0xEE, sizeof out);
  int32_t length = 5;
  qk::HexToBytes("12345", &length, out);
  // The pairs 12 and 34 are converted and the lone 5 is dropped. The zero byte follows at index 2,
  // and index 3 keeps its fill.
  EXPECT_EQ(length, 2);
  EXPECT_EQ(out[0], 0x12);
  EXPECT_EQ(out[1], 0x34);
  EXPECT_EQ(out[2], 0x00);
  EXPECT_EQ(out[3], 0xEE);
}

TEST(HexToBytes, TakesOnlyTheGivenCharacters) {
  uint8_t out[3];
  std::memset(out, 0xEE, sizeof out);
  int32_t length = 2;
  qk::HexToBytes("ABCDEF", &length, out);
  EXPECT_EQ(length, 1);
  EXPECT_EQ(out[0], 0xAB);
  EXPECT_EQ(out[1], 0x00);
  EXPECT_EQ(out[2], 0xEE);
}

// A length beyond the text's NUL stops at the NUL: nothing past the
// terminator is read.
TEST(HexToBytes, StopsAtTheTerminator) {
  uint8_t out[8];
  // 200 is under the 260-character limit, so the call is not refused and the NUL after four digits
  // decides the result.
  int32_t length = 200;
  qk::HexToBytes("0102", &length, out);
  EXPECT_EQ(length, 2);
  EXPECT_EQ(out[2], 0);
}

TEST(HexToBytes, TakesAtMost260Characters) {
  // The text is longer than every length tried below, so the length alone decides between
  // conversion and refusal, not the terminator.
  const std::string text(300, '7');
  std::vector<uint8_t> out(131, 0xEE);
  int32_t length = 260;
  qk::HexToBytes(text.c_str(), &length, out.data());
  EXPECT_EQ(length, 130);
  EXPECT_EQ(out[129], 0x77);
  EXPECT_EQ(out[130], 0x00);

  for (int32_t refused : {261, 300, -2}) {
    std::vector<uint8_t> small(2, 0xEE);
    length = refused;
    qk::HexToBytes(text.c_str(), &length, small.data());
    EXPECT_EQ(length, 0) << refused;
    EXPECT_EQ(small[0], 0x00) << refused;
    EXPECT_EQ(small[1], 0xEE) << refused;
  }
}

TEST(IsHexText, EvenLengthOfDigitsOnly) {
  // Columns: text, is hex text.
  const struct {
    const char *text;
    bool hex;
  } cases[] = {
      {"", true},          {"00", true},        {"0123456789abcdefABCDEF", true},
      {"0", false},        {"abc", false},      {"0g", false},
      {"G0", false},       {" 00", false},      {"00 ", false},
      {"0x12", false},     {"-1", false},       {"\xff\xff", false},
  };
  for (const auto &c : cases) EXPECT_EQ(qk::IsHexText(c.text), c.hex) << '"' << c.text << '"';
  // Null is not hex text, although the empty text is.
  EXPECT_FALSE(qk::IsHexText(nullptr));
}

TEST(HexPairValue, CountsPairsFromOne) {
  // Columns: text, n, value.
  const struct {
    const char *text;
    int32_t n;
    int32_t value;
  } cases[] = {
      {"00FFa5", 1, 0x00}, {"00FFa5", 2, 0xFF}, {"00FFa5", 3, 0xA5}, {"00FFa5", 4, 0},
      {"00FFa5", 0, 0},    {"00FFa5", -1, 0},   {"123", 1, 0x12},    {"123", 2, 0},
      {"", 1, 0},
  };
  // Pair n covers characters 2n-2 and 2n-1, so n = 2 in 00FFa5 reads FF. Outside the text, or on
  // half a pair, the result is 0, the same as for a real 00 pair.
  for (const auto &c : cases) EXPECT_EQ(qk::HexPairValue(c.text, c.n), c.value) << c.text << " n=" << c.n;
}

TEST(AppendHexByte, AppendsTwoUpperCaseDigits) {
  // The buffer must start as a terminated text, since the calls pass no position and each one
  // continues at the current end.
  char text[8] = "";
  qk::AppendHexByte(text, 0x0b);
  qk::AppendHexByte(text, 0xC0);
  qk::AppendHexByte(text, 0xff);
  EXPECT_STREQ(text, "0BC0FF");
}

// BytesToHex and HexToBytes invert each other over every byte value.
TEST(HexText, RoundTripOverAllByteValues) {
  std::vector<uint8_t> bytes(256);
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(i);
  std::vector<char> text(513);
  int32_t length = 256;
  qk::BytesToHex(bytes.data(), &length, text.data());
  ASSERT_EQ(length, 512);
  ASSERT_TRUE(qk::IsHexText(text.data()));
  // Byte i holds the value i and pairs count from one, so pair n must give n - 1.
  for (int32_t n = 1; n <= 256; ++n) ASSERT_EQ(qk::HexPairValue(text.data(), n), n - 1);
  // HexToBytes takes 260 characters at most: convert in two halves.
  std::vector<uint8_t> back(129);
  for (int half = 0; half < 2; ++half) {
    // Reset for each half, because the call replaces it with the byte count, 128. In the first
    // half this count is also what stops the conversion, as the text runs on.
    int32_t chars = 256;
    qk::HexToBytes(text.data() + 256 * half, &chars, back.data());
    ASSERT_EQ(chars, 128);
    EXPECT_EQ(std::memcmp(back.data(), bytes.data() + 128 * half, 128), 0) << half;
  }
}

}  // namespace
