// The byte entry points: the selector rule, the output sizes, and refusals
// that leave the single zero byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/cipher.h"
#include "crypto/des.h"
#include "support/hex.h"

namespace {

using qk_test::Bytes;
using qk_test::Hex;

constexpr uint8_t kCanary = 0xA5;

// An output buffer of the stated size and a few canary bytes after it.
struct Output {
  explicit Output(std::size_t size) : size(size), bytes(size + 4, kCanary) {}
  bool CanariesIntact() const {
    for (std::size_t i = size; i < bytes.size(); ++i) {
      if (bytes[i] != kCanary) return false;
    }
    return true;
  }
  std::size_t size;
  std::vector<uint8_t> bytes;
};

const std::vector<uint8_t> kKey16 = Bytes("0123456789ABCDEF FEDCBA9876543210");

// CipherEncrypt, kSelectorSingleDes, 8-byte key, 8 bytes: single DES, 9 bytes
// out.
TEST(CipherEncrypt, SingleDesBlockAndZeroByte) {
  const std::vector<uint8_t> key = Bytes("0101010101010101");
  const std::vector<uint8_t> data = Bytes("8000000000000000");
  Output out(9);
  EXPECT_EQ(qk::CipherEncrypt(data.data(), 8, out.bytes.data(), key.data(), qk::kSelectorSingleDes), 0);
  EXPECT_EQ(Hex(out.bytes.data(), 8), "95F8A5E5DD31D900");
  EXPECT_EQ(out.bytes[8], 0);
  EXPECT_TRUE(out.CanariesIntact());
}

// The selector's low byte decides; the rest is ignored. Columns: selector,
// triple DES.
TEST(CipherEncrypt, SelectorLowByteChoosesTheOperation) {
  const std::vector<uint8_t> data = Bytes("0011223344556677 8899AABBCCDDEEFF 0102030405060708");
  std::vector<uint8_t> single = data;
  std::vector<uint8_t> triple = data;
  for (int b = 0; b < 3; ++b) {
    qk::DesEncryptBlock(single.data() + 8 * b, kKey16.data());
    qk::TripleDesEncryptBlock(triple.data() + 8 * b, kKey16.data());
  }
  const struct {
    int32_t selector;
    bool triple;
  } cases[] = {
      {qk::kSelectorSingleDes, false}, {3, false}, {0xFF, false}, {0x101, false}, {-1, false},
      {qk::kSelectorTripleDes, true},  {0x100, true}, {0x7FFFFF00, true}, {INT32_MIN, true},
  };
  for (const auto &c : cases) {
    Output out(25);
    qk::CipherEncrypt(data.data(), 24, out.bytes.data(), kKey16.data(), c.selector);
    EXPECT_EQ(Hex(out.bytes.data(), 24), Hex(c.triple ? triple : single)) << c.selector;
    EXPECT_EQ(out.bytes[24], 0);
    EXPECT_TRUE(out.CanariesIntact()) << c.selector;
  }
}

TEST(CipherMac, RetailMacOfFortyBytes) {
  // ISO/IEC 9797-1 Annex B, MAC algorithm 3, "Now is the time for all "
  // with padding method 2, after a zero initial value: 40 bytes.
  std::vector<uint8_t> data(8, 0);
  const std::string message = "Now is the time for all ";
  data.insert(data.end(), message.begin(), message.end());
  data.push_back(0x80);
  data.resize(40, 0);
  Output out(9);
  EXPECT_EQ(qk::CipherMac(data.data(), 40, out.bytes.data(), kKey16.data(), qk::kSelectorTripleDes), 0);
  EXPECT_EQ(Hex(out.bytes.data(), 4), "E9086230");
  EXPECT_EQ(out.bytes[8], 0);
  EXPECT_TRUE(out.CanariesIntact());
}

// Refused input leaves the result empty: the output gets only the zero
// byte. Columns: entry point (MAC or not), length, selector.
TEST(CipherEntryPoints, RefusedInputWritesTheSingleZeroByte) {
  std::vector<uint8_t> data(200, 0x33);
  const struct {
    bool mac;
    int32_t length;
    int32_t selector;
    const char *why;
  } cases[] = {
      {false, 12, qk::kSelectorSingleDes, "not whole blocks"},
      {false, 8, 2, "even non-zero selector: 16-byte key for single DES"},
      {true, 8, qk::kSelectorSingleDes, "MAC without a block after the initial value"},
      {true, 0, qk::kSelectorTripleDes, "MAC of nothing"},
      {true, 16, 2, "16-byte key for the single-DES MAC"},
      {false, 57, qk::kSelectorSingleDes, "one byte over the limit"},
      {false, 64, qk::kSelectorSingleDes, "a whole block over the limit"},
      {false, 64, qk::kSelectorTripleDes, "a whole block over the limit, triple DES"},
      {true, 64, qk::kSelectorSingleDes, "MAC over the limit"},
      {false, 200, qk::kSelectorTripleDes, "far over the limit"},
      {false, -8, qk::kSelectorSingleDes, "negative length"},
      {true, INT32_MIN, qk::kSelectorTripleDes, "negative length"},
  };
  for (const auto &c : cases) {
    Output out(1);
    const int32_t rc = c.mac ? qk::CipherMac(data.data(), c.length, out.bytes.data(), kKey16.data(), c.selector)
                             : qk::CipherEncrypt(data.data(), c.length, out.bytes.data(), kKey16.data(), c.selector);
    EXPECT_EQ(rc, 0) << c.why;
    EXPECT_EQ(out.bytes[0], 0) << c.why;
    EXPECT_TRUE(out.CanariesIntact()) << c.why;
  }
}

TEST(CipherEntryPoints, NullArgumentsAreRefused) {
  Output out(1);
  EXPECT_EQ(qk::CipherEncrypt(nullptr, 8, out.bytes.data(), kKey16.data(), qk::kSelectorSingleDes), 0);
  EXPECT_EQ(out.bytes[0], 0);
  out.bytes[0] = kCanary;
  EXPECT_EQ(qk::CipherMac(kKey16.data(), 16, out.bytes.data(), nullptr, qk::kSelectorSingleDes), 0);
  EXPECT_EQ(out.bytes[0], 0);
  EXPECT_TRUE(out.CanariesIntact());
  EXPECT_EQ(qk::CipherEncrypt(kKey16.data(), 8, nullptr, kKey16.data(), qk::kSelectorSingleDes), 0);
}

// 56 bytes, the limit, are encrypted whole; ECB of no bytes is the zero
// byte alone.
TEST(CipherEncrypt, LimitAndEmptyData) {
  std::vector<uint8_t> data(56);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37);
  std::vector<uint8_t> expected = data;
  for (int b = 0; b < 7; ++b) qk::TripleDesEncryptBlock(expected.data() + 8 * b, kKey16.data());
  Output out(57);
  qk::CipherEncrypt(data.data(), 56, out.bytes.data(), kKey16.data(), qk::kSelectorTripleDes);
  EXPECT_EQ(Hex(out.bytes.data(), 56), Hex(expected));
  EXPECT_EQ(out.bytes[56], 0);
  EXPECT_TRUE(out.CanariesIntact());

  Output empty(1);
  qk::CipherEncrypt(data.data(), 0, empty.bytes.data(), kKey16.data(), qk::kSelectorSingleDes);
  EXPECT_EQ(empty.bytes[0], 0);
  EXPECT_TRUE(empty.CanariesIntact());
}

// The MAC of 56 bytes (initial value and six blocks) under
// kSelectorSingleDes is the last CBC block under the 8-byte key.
TEST(CipherMac, DesMacIsTheLastChainingValue) {
  std::vector<uint8_t> data(56);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(255 - 3 * i);
  uint8_t chain[8];
  std::memcpy(chain, data.data(), 8);
  for (int b = 1; b < 7; ++b) {
    for (int i = 0; i < 8; ++i) chain[i] ^= data[8 * b + i];
    qk::DesEncryptBlock(chain, kKey16.data());
  }
  Output out(9);
  qk::CipherMac(data.data(), 56, out.bytes.data(), kKey16.data(), qk::kSelectorSingleDes);
  EXPECT_EQ(Hex(out.bytes.data(), 8), Hex(chain, 8));
  EXPECT_EQ(out.bytes[8], 0);
  EXPECT_TRUE(out.CanariesIntact());
}

}  // namespace
