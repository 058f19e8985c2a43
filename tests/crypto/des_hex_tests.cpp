// Result codes of the hex operations, their order, and the rule that the
// output is untouched on error.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

#include "crypto/des_hex.h"

namespace {

enum class Op { kDes, kTripleDes, kDesMac, kRetailMac };

const char *Name(Op op) {
  switch (op) {
    case Op::kDes: return "DesEncryptHex";
    case Op::kTripleDes: return "TripleDesEncryptHex";
    case Op::kDesMac: return "DesMacHex";
    case Op::kRetailMac: return "RetailMacHex";
  }
  return "?";
}

int16_t Call(Op op, const char *data, const char *key, int16_t mode, char *out) {
  switch (op) {
    case Op::kDes: return qk::DesEncryptHex(data, key, mode, out);
    case Op::kTripleDes: return qk::TripleDesEncryptHex(data, key, mode, out);
    case Op::kDesMac: return qk::DesMacHex(data, key, out);
    case Op::kRetailMac: return qk::RetailMacHex(data, key, out);
  }
  return 1;
}

#define K16 "0123456789abcdef"
#define K32 "0123456789abcdefFEDCBA9876543210"
#define BLOCK "0011223344556677"

// Columns: operation, data text, key text, mode (ignored by the MACs),
// expected code, output characters on success.
struct Case {
  Op op;
  const char *data;
  const char *key;
  int16_t mode;
  int16_t code;
  int outChars;
};

const Case kCases[] = {
    // Not hex text: odd length or a foreign character, data before key,
    // and before every other check. Triple DES refuses it like the others.
    {Op::kDes, "0", K16, 0, qk::kHexNotHex, 0},
    {Op::kDes, BLOCK "g0", K16, 0, qk::kHexNotHex, 0},
    {Op::kDes, BLOCK, "0123456789abcdeg", 0, qk::kHexNotHex, 0},
    {Op::kDes, BLOCK, "123", 0, qk::kHexNotHex, 0},
    {Op::kDes, "0", "x", 7, qk::kHexNotHex, 0},
    {Op::kTripleDes, "01 2", K32, 0, qk::kHexNotHex, 0},
    {Op::kTripleDes, BLOCK, K16 "0123456789abcdeZ", 0, qk::kHexNotHex, 0},
    {Op::kTripleDes, "x", K16, 5, qk::kHexNotHex, 0},
    {Op::kDesMac, BLOCK BLOCK "0", K16, 0, qk::kHexNotHex, 0},
    {Op::kDesMac, BLOCK BLOCK, "-123456789abcdef", 0, qk::kHexNotHex, 0},
    {Op::kRetailMac, "0x" BLOCK, K32, 0, qk::kHexNotHex, 0},
    {Op::kRetailMac, BLOCK BLOCK, K32 "0", 0, qk::kHexNotHex, 0},
    // The mode, before the key length.
    {Op::kDes, BLOCK, K16, 2, qk::kHexBadMode, 0},
    {Op::kDes, BLOCK, K32, 2, qk::kHexBadMode, 0},
    {Op::kDes, "", "", -1, qk::kHexBadMode, 0},
    {Op::kTripleDes, BLOCK, K16, 2, qk::kHexBadMode, 0},
    {Op::kTripleDes, "0011", K32, 255, qk::kHexBadMode, 0},
    // The key length, before whole blocks.
    {Op::kDes, BLOCK, K32, 0, qk::kHexBadKeyLength, 0},
    {Op::kDes, BLOCK, "0123456789abcd", 0, qk::kHexBadKeyLength, 0},
    {Op::kDes, "001122334455667788990011", "", 0, qk::kHexBadKeyLength, 0},
    {Op::kTripleDes, BLOCK, K16, 0, qk::kHexBadKeyLength, 0},
    {Op::kDesMac, BLOCK BLOCK, K32, 0, qk::kHexBadKeyLength, 0},
    {Op::kDesMac, "", K32, 0, qk::kHexBadKeyLength, 0},
    {Op::kRetailMac, BLOCK BLOCK, K16, 0, qk::kHexBadKeyLength, 0},
    {Op::kRetailMac, "0011", K16, 0, qk::kHexBadKeyLength, 0},
    // Whole blocks, before the initial value.
    {Op::kDes, "001122334455667788990011", K16, 0, qk::kHexNotWholeBlocks, 0},
    {Op::kDes, "00", K16, 1, qk::kHexNotWholeBlocks, 0},
    {Op::kDes, BLOCK "00", K16, 1, qk::kHexNotWholeBlocks, 0},
    {Op::kTripleDes, BLOCK BLOCK "0011", K32, 0, qk::kHexNotWholeBlocks, 0},
    {Op::kDesMac, "001122334455667788990011", K16, 0, qk::kHexNotWholeBlocks, 0},
    {Op::kRetailMac, BLOCK "01", K32, 0, qk::kHexNotWholeBlocks, 0},
    // An initial value and at least one block for CBC and the MACs.
    {Op::kDes, "", K16, 1, qk::kHexNoInitialValue, 0},
    {Op::kDes, BLOCK, K16, 1, qk::kHexNoInitialValue, 0},
    {Op::kTripleDes, BLOCK, K32, 1, qk::kHexNoInitialValue, 0},
    {Op::kDesMac, BLOCK, K16, 0, qk::kHexNoInitialValue, 0},
    {Op::kDesMac, "", K16, 0, qk::kHexNoInitialValue, 0},
    {Op::kRetailMac, BLOCK, K32, 0, qk::kHexNoInitialValue, 0},
    {Op::kRetailMac, "", K32, 0, qk::kHexNoInitialValue, 0},
    // Success: ECB of nothing is the empty text; CBC drops the initial
    // value; the MACs write 16 characters whatever their mode argument.
    {Op::kDes, "", K16, 0, qk::kHexOk, 0},
    {Op::kTripleDes, "", K32, 0, qk::kHexOk, 0},
    {Op::kDes, BLOCK, K16, 0, qk::kHexOk, 16},
    {Op::kDes, BLOCK BLOCK, K16, 1, qk::kHexOk, 16},
    {Op::kDes, BLOCK BLOCK BLOCK, K16, 0, qk::kHexOk, 48},
    {Op::kTripleDes, BLOCK BLOCK, K32, 1, qk::kHexOk, 16},
    {Op::kTripleDes, BLOCK BLOCK, K32, 0, qk::kHexOk, 32},
    {Op::kDesMac, BLOCK BLOCK, K16, 9, qk::kHexOk, 16},
    {Op::kDesMac, BLOCK BLOCK BLOCK BLOCK, K16, 0, qk::kHexOk, 16},
    {Op::kRetailMac, BLOCK BLOCK, K32, -4, qk::kHexOk, 16},
};

TEST(HexOperations, ResultCodesInOrderAndOutputUntouchedOnError) {
  constexpr char kBefore[] = "untouched";
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const Case &c = kCases[i];
    SCOPED_TRACE(std::string("case ") + std::to_string(i) + ": " + Name(c.op) + "(\"" + c.data + "\", \"" +
                 c.key + "\", " + std::to_string(c.mode) + ")");
    char before[80];
    std::memset(before, '#', sizeof before);
    std::memcpy(before, kBefore, sizeof kBefore);
    char out[80];
    std::memcpy(out, before, sizeof out);
    EXPECT_EQ(Call(c.op, c.data, c.key, c.mode, out), c.code);
    if (c.code != qk::kHexOk) {
      EXPECT_EQ(std::memcmp(out, before, sizeof out), 0) << out;
      continue;
    }
    ASSERT_EQ(std::strlen(out), static_cast<std::size_t>(c.outChars));
    EXPECT_EQ(std::memcmp(out + c.outChars + 1, before + c.outChars + 1, sizeof out - c.outChars - 1), 0)
        << "wrote past the NUL";
    for (int k = 0; k < c.outChars; ++k) {
      EXPECT_TRUE((out[k] >= '0' && out[k] <= '9') || (out[k] >= 'A' && out[k] <= 'F')) << out;
    }
  }
}

TEST(HexOperations, NullTextIsNotHexText) {
  char out[17] = "untouched";
  EXPECT_EQ(qk::DesEncryptHex(nullptr, K16, 0, out), qk::kHexNotHex);
  EXPECT_EQ(qk::TripleDesEncryptHex(BLOCK, nullptr, 0, out), qk::kHexNotHex);
  EXPECT_EQ(qk::DesMacHex(nullptr, nullptr, out), qk::kHexNotHex);
  EXPECT_EQ(qk::RetailMacHex(BLOCK BLOCK, nullptr, out), qk::kHexNotHex);
  EXPECT_STREQ(out, "untouched");
}

// Lower-case and upper-case digits of data and key give the same text.
TEST(HexOperations, CaseOfInputDigitsDoesNotMatter) {
  char lower[40];
  char upper[40];
  ASSERT_EQ(qk::TripleDesEncryptHex("a0b1c2d3e4f5a6b7c8d9eaFbfcfdfeff", K32, 1, lower), 0);
  ASSERT_EQ(qk::TripleDesEncryptHex("A0B1C2D3E4F5A6B7C8D9EAFBFCFDFEFF", "0123456789ABCDEFfedcba9876543210", 1,
                                    upper),
            0);
  EXPECT_STREQ(lower, upper);
  ASSERT_EQ(qk::RetailMacHex("a0b1c2d3e4f5a6b7c8d9eafbfcfdfeff", K32, lower), 0);
  ASSERT_EQ(qk::RetailMacHex("A0B1C2D3E4F5A6B7C8D9EAFBFCFDFEFF", "0123456789ABCDEFFEDCBA9876543210", upper), 0);
  EXPECT_STREQ(lower, upper);
}

// A long message: the hex operations have no length limit of their own.
TEST(HexOperations, LongDataNeedsOnlyTheStatedOutput) {
  const std::string data(2 * 8 * 400, 'e');
  std::string out(data.size() + 1, '#');
  ASSERT_EQ(qk::DesEncryptHex(data.c_str(), K16, 0, &out[0]), 0);
  EXPECT_EQ(std::strlen(out.c_str()), data.size());
  std::string cbc(data.size() - 15, '#');
  ASSERT_EQ(qk::DesEncryptHex(data.c_str(), K16, 1, &cbc[0]), 0);
  EXPECT_EQ(std::strlen(cbc.c_str()), data.size() - 16);
}

}  // namespace
