// MAC known-answer tests: the DES examples of ISO/IEC 9797-1, Annex B, for
// MAC algorithm 1 (CBC-MAC) and MAC algorithm 3 (retail MAC), with padding
// methods 1, 2 and 3. The Annex gives the leftmost 32 bits; the MACs here
// are 64 bits with no truncation, so their first 4 bytes are compared.
// Padding is the caller's job, so the tests pad; the hex operations take
// the initial value as the first block, zero in the Annex.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/cipher.h"
#include "crypto/des_hex.h"
#include "support/hex.h"

namespace {

using qk_test::Hex;

constexpr char kKey[] = "0123456789ABCDEF";       // K
constexpr char kKeyPrime[] = "FEDCBA9876543210";  // K', second key of algorithm 3

// Columns: message, padding method, MAC algorithm 1 (32 bits), MAC
// algorithm 3 (32 bits).
struct MacVector {
  const char *message;
  int padding;
  const char *mac1;
  const char *mac3;
};

const MacVector kIso9797Annex[] = {
    {"Now is the time for all ", 1, "70A30640", "A1C72E74"},
    {"Now is the time for all ", 2, "10E1F0F1", "E9086230"},
    {"Now is the time for all ", 3, "2C58FB8F", "AB059463"},
    {"Now is the time for it", 1, "E45B3AD2", "2E2B1428"},
    {"Now is the time for it", 2, "A924C721", "5A692CE6"},
    {"Now is the time for it", 3, "B1ECD6FC", "C59F7EED"},
};

// Padding methods of ISO/IEC 9797-1: 1 zero bytes to a whole block; 2 one
// 0x80 byte, then zero bytes; 3 a block with the length in bits first, then
// method 1.
std::vector<uint8_t> Pad(const std::string &message, int method) {
  std::vector<uint8_t> out;
  if (method == 3) {
    const uint64_t bits = static_cast<uint64_t>(message.size()) * 8;
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  }
  out.insert(out.end(), message.begin(), message.end());
  if (method == 2) out.push_back(0x80);
  while (out.size() % 8 != 0) out.push_back(0);
  return out;
}

// The initial value (zero) and the padded message.
std::vector<uint8_t> MacInput(const MacVector &v) {
  std::vector<uint8_t> data(8, 0);
  const std::vector<uint8_t> padded = Pad(v.message, v.padding);
  data.insert(data.end(), padded.begin(), padded.end());
  return data;
}

TEST(MacKnownAnswer, Algorithm1ThroughDesMacHex) {
  for (const MacVector &v : kIso9797Annex) {
    SCOPED_TRACE(std::string(v.message) + " padding " + std::to_string(v.padding));
    char out[17] = {};
    ASSERT_EQ(qk::DesMacHex(Hex(MacInput(v)).c_str(), kKey, out), qk::kHexOk);
    ASSERT_EQ(std::strlen(out), 16u);
    EXPECT_EQ(std::string(out).substr(0, 8), v.mac1);
  }
}

TEST(MacKnownAnswer, Algorithm3ThroughRetailMacHex) {
  const std::string key = std::string(kKey) + kKeyPrime;
  for (const MacVector &v : kIso9797Annex) {
    SCOPED_TRACE(std::string(v.message) + " padding " + std::to_string(v.padding));
    char out[17] = {};
    ASSERT_EQ(qk::RetailMacHex(Hex(MacInput(v)).c_str(), key.c_str(), out), qk::kHexOk);
    ASSERT_EQ(std::strlen(out), 16u);
    EXPECT_EQ(std::string(out).substr(0, 8), v.mac3);
  }
}

// The byte entry point: kSelectorSingleDes is algorithm 1 under an 8-byte
// key, kSelectorTripleDes algorithm 3 under a 16-byte key. 8 MAC bytes and
// a zero byte.
TEST(MacKnownAnswer, BothAlgorithmsThroughCipherMac) {
  const std::vector<uint8_t> key = qk_test::Bytes(std::string(kKey) + kKeyPrime);
  for (const MacVector &v : kIso9797Annex) {
    SCOPED_TRACE(std::string(v.message) + " padding " + std::to_string(v.padding));
    const std::vector<uint8_t> data = MacInput(v);
    ASSERT_LE(data.size(), 56u);
    for (const qk::CipherSelector selector : {qk::kSelectorSingleDes, qk::kSelectorTripleDes}) {
      uint8_t out[10];
      std::memset(out, 0xA5, sizeof out);
      EXPECT_EQ(qk::CipherMac(data.data(), static_cast<int32_t>(data.size()), out, key.data(), selector), 0);
      EXPECT_EQ(Hex(out, 4), selector == qk::kSelectorSingleDes ? v.mac1 : v.mac3);
      EXPECT_EQ(out[8], 0);
      EXPECT_EQ(out[9], 0xA5) << "wrote past the 9 bytes";
    }
  }
}

// A non-zero initial value is the first block of the chain: MAC(V, P) is
// MAC(0, P xor V).
TEST(MacKnownAnswer, InitialValueIsChainedIn) {
  const std::vector<uint8_t> iv = qk_test::Bytes("1234567890ABCDEF");
  for (const MacVector &v : kIso9797Annex) {
    std::vector<uint8_t> shifted = MacInput(v);
    for (int i = 0; i < 8; ++i) {
      shifted[i] = iv[i];
      shifted[8 + i] ^= iv[i];
    }
    char out[17] = {};
    ASSERT_EQ(qk::DesMacHex(Hex(shifted).c_str(), kKey, out), qk::kHexOk);
    EXPECT_EQ(std::string(out).substr(0, 8), v.mac1);
  }
}

}  // namespace
