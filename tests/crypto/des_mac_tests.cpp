// The MACs over bytes: published ISO/IEC 9797-1 vectors, the refusals and
// their order, the MAC taken in pieces, and the identities that tie the two
// algorithms and the hex layer to each other.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "crypto/des.h"
#include "crypto/des_hex.h"
#include "crypto/des_mac.h"
#include "support/hex.h"

namespace {

using qk_test::Bytes;
using qk_test::Hex;

// Columns: MAC algorithm (1 or 3), key (K, or K then K' for algorithm 3),
// padded message, leftmost MAC bits as published. The messages are the
// DES examples of ISO/IEC 9797-1 Annex B, "Now is the time for all " and
// "Now is the time for it", with padding methods 1, 2 and 3 applied, and
// the ANSI X9.9 / FIPS 113 example "7654321 Now is the time for " with
// zero padding. The initial value is zero in all of them; the tests put it
// in front.
struct MacVector {
  int algorithm;
  const char *key;
  const char *message;
  const char *mac;
};

const MacVector kPublished[] = {
    {1, "0123456789ABCDEF", "4E6F77206973207468652074696D6520666F7220616C6C20", "70A30640"},
    {1, "0123456789ABCDEF", "4E6F77206973207468652074696D6520666F7220616C6C208000000000000000", "10E1F0F1"},
    {1, "0123456789ABCDEF", "00000000000000C04E6F77206973207468652074696D6520666F7220616C6C20", "2C58FB8F"},
    {1, "0123456789ABCDEF", "4E6F77206973207468652074696D6520666F722069740000", "E45B3AD2"},
    {1, "0123456789ABCDEF", "4E6F77206973207468652074696D6520666F722069748000", "A924C721"},
    {1, "0123456789ABCDEF", "00000000000000B04E6F77206973207468652074696D6520666F722069740000", "B1ECD6FC"},
    {1, "0123456789ABCDEF", "37363534333231204E6F77206973207468652074696D6520666F722000000000", "F1D30F68"},
    {3, "0123456789ABCDEF FEDCBA9876543210", "4E6F77206973207468652074696D6520666F7220616C6C20", "A1C72E74"},
    {3, "0123456789ABCDEF FEDCBA9876543210", "4E6F77206973207468652074696D6520666F7220616C6C208000000000000000",
     "E9086230"},
    {3, "0123456789ABCDEF FEDCBA9876543210", "00000000000000C04E6F77206973207468652074696D6520666F7220616C6C20",
     "AB059463"},
    {3, "0123456789ABCDEF FEDCBA9876543210", "4E6F77206973207468652074696D6520666F722069740000", "2E2B1428"},
    {3, "0123456789ABCDEF FEDCBA9876543210", "4E6F77206973207468652074696D6520666F722069748000", "5A692CE6"},
    {3, "0123456789ABCDEF FEDCBA9876543210", "00000000000000B04E6F77206973207468652074696D6520666F722069740000",
     "C59F7EED"},
};

// The zero initial value, then the message.
std::vector<uint8_t> MacInput(const char *message) {
  std::vector<uint8_t> data(8, 0);
  const std::vector<uint8_t> m = Bytes(message);
  data.insert(data.end(), m.begin(), m.end());
  return data;
}

int16_t OneShot(int algorithm, const std::vector<uint8_t> &data, std::size_t length, const std::vector<uint8_t> &key,
                uint8_t *mac) {
  return algorithm == 1 ? qk::DesMac(data.data(), length, key.data(), mac)
                        : qk::RetailMac(data.data(), length, key.data(), mac);
}

qk::DesKeySchedule MacSchedule(int algorithm, const std::vector<uint8_t> &key) {
  qk::DesKeySchedule schedule;
  if (algorithm == 1) {
    qk::DesScheduleKeys(&schedule, key.data(), qk::DesDirection::kEncrypt);
  } else {
    qk::TripleDesScheduleKeys(&schedule, key.data());
  }
  return schedule;
}

TEST(DesMacKnownAnswer, PublishedVectorsOneShot) {
  for (const MacVector &v : kPublished) {
    SCOPED_TRACE(std::string("algorithm ") + std::to_string(v.algorithm) + " " + v.message);
    const std::vector<uint8_t> data = MacInput(v.message);
    uint8_t mac[10];
    std::memset(mac, 0xA5, sizeof mac);
    ASSERT_EQ(OneShot(v.algorithm, data, data.size(), Bytes(v.key), mac), qk::kDesOk);
    EXPECT_EQ(Hex(mac, 4), v.mac);
    EXPECT_EQ(mac[8], 0xA5) << "wrote past the 8 MAC bytes";
  }
}

// Block by block through DesRunMac gives the one-shot MAC, and so does the
// whole message in one DesRunMac.
TEST(DesMacKnownAnswer, PublishedVectorsInPieces) {
  for (const MacVector &v : kPublished) {
    SCOPED_TRACE(std::string("algorithm ") + std::to_string(v.algorithm) + " " + v.message);
    const std::vector<uint8_t> data = MacInput(v.message);
    const std::vector<uint8_t> key = Bytes(v.key);
    uint8_t whole[8];
    ASSERT_EQ(OneShot(v.algorithm, data, data.size(), key, whole), qk::kDesOk);
    EXPECT_EQ(Hex(whole, 4), v.mac);

    qk::DesKeySchedule schedule = MacSchedule(v.algorithm, key);
    uint8_t chain[8];
    std::memcpy(chain, data.data(), 8);
    for (std::size_t offset = 8; offset < data.size(); offset += 8) qk::DesRunMac(schedule, chain, &data[offset], 1);
    qk::DesFinishMac(schedule, chain);
    EXPECT_EQ(Hex(chain, 8), Hex(whole, 8));

    std::memcpy(chain, data.data(), 8);
    qk::DesRunMac(schedule, chain, &data[8], data.size() / 8 - 1);
    qk::DesFinishMac(schedule, chain);
    EXPECT_EQ(Hex(chain, 8), Hex(whole, 8));
    qk::DesWipeSchedule(&schedule);
  }
}

// Whole blocks are checked before the initial value, and a refusal leaves
// the MAC buffer alone. Columns: length, code.
TEST(DesMacRefusal, CodesInOrderAndMacUntouched) {
  const struct {
    std::size_t length;
    int16_t code;
  } cases[] = {
      {0, qk::kDesNoInitialValue},  {8, qk::kDesNoInitialValue},  {4, qk::kDesNotWholeBlocks},
      {12, qk::kDesNotWholeBlocks}, {17, qk::kDesNotWholeBlocks}, {55, qk::kDesNotWholeBlocks},
      {16, qk::kDesOk},             {64, qk::kDesOk},
  };
  const std::vector<uint8_t> data(64, 0x5C);
  const std::vector<uint8_t> key = Bytes("0123456789ABCDEF FEDCBA9876543210");
  for (const auto &c : cases) {
    for (int algorithm : {1, 3}) {
      SCOPED_TRACE("length " + std::to_string(c.length) + " algorithm " + std::to_string(algorithm));
      uint8_t mac[8];
      std::memset(mac, 0xA5, sizeof mac);
      EXPECT_EQ(OneShot(algorithm, data, c.length, key, mac), c.code);
      if (c.code != qk::kDesOk) {
        EXPECT_EQ(Hex(mac, 8), "A5A5A5A5A5A5A5A5");
      }
    }
  }
}

// The MAC may be written over the data it is computed from.
TEST(DesMacAliasing, MacOverItsOwnData) {
  const std::vector<uint8_t> key = Bytes("0123456789ABCDEF FEDCBA9876543210");
  for (int algorithm : {1, 3}) {
    std::vector<uint8_t> data = MacInput(kPublished[1].message);
    uint8_t separate[8];
    ASSERT_EQ(OneShot(algorithm, data, data.size(), key, separate), qk::kDesOk);
    ASSERT_EQ(OneShot(algorithm, data, data.size(), key, data.data() + 8), qk::kDesOk);
    EXPECT_EQ(Hex(data.data() + 8, 8), Hex(separate, 8)) << algorithm;
  }
}

std::vector<uint8_t> Pattern(std::size_t n, unsigned seed) {
  std::vector<uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((i + 1) * 97 + seed * 31 + (i >> 3));
  return out;
}

// With K2 = K1 the output transform E K1 (D K1 (V)) is the identity: the
// retail MAC is the CBC-MAC under K1.
TEST(DesMacIdentity, RetailMacWithEqualKeysIsTheCbcMac) {
  for (unsigned seed = 0; seed < 8; ++seed) {
    const std::vector<uint8_t> k1 = Pattern(8, seed);
    std::vector<uint8_t> key = k1;
    key.insert(key.end(), k1.begin(), k1.end());
    const std::vector<uint8_t> data = Pattern(16 + 8 * seed * 3, seed + 100);
    uint8_t retail[8];
    uint8_t cbc[8];
    ASSERT_EQ(qk::RetailMac(data.data(), data.size(), key.data(), retail), qk::kDesOk);
    ASSERT_EQ(qk::DesMac(data.data(), data.size(), k1.data(), cbc), qk::kDesOk);
    EXPECT_EQ(Hex(retail, 8), Hex(cbc, 8)) << seed;
  }
}

// The hex operations are a layer over the byte level: the same bytes as
// text give the same MAC, for short and long messages.
TEST(DesMacIdentity, HexLayerEqualsByteLevel) {
  for (std::size_t blocks : {1u, 2u, 4u, 6u, 7u, 8u, 9u, 17u, 64u, 127u}) {
    const std::vector<uint8_t> data = Pattern(8 + 8 * blocks, static_cast<unsigned>(blocks));
    const std::vector<uint8_t> key = Pattern(16, static_cast<unsigned>(blocks) + 7);
    SCOPED_TRACE("blocks " + std::to_string(blocks));
    char text[17];
    uint8_t mac[8];
    ASSERT_EQ(qk::DesMacHex(Hex(data).c_str(), Hex(key.data(), 8).c_str(), text), qk::kHexOk);
    ASSERT_EQ(qk::DesMac(data.data(), data.size(), key.data(), mac), qk::kDesOk);
    EXPECT_EQ(text, Hex(mac, 8));
    ASSERT_EQ(qk::RetailMacHex(Hex(data).c_str(), Hex(key).c_str(), text), qk::kHexOk);
    ASSERT_EQ(qk::RetailMac(data.data(), data.size(), key.data(), mac), qk::kDesOk);
    EXPECT_EQ(text, Hex(mac, 8));
  }
}

}  // namespace
