// ECB and CBC over whole blocks of bytes: they agree with the block
// function and with the hex layer, a message may be taken in pieces or in
// place, and two-key triple DES with K1 = K2 is single DES.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/des.h"
#include "crypto/des_hex.h"
#include "support/hex.h"

namespace {

using qk_test::Bytes;
using qk_test::Hex;

std::vector<uint8_t> Pattern(std::size_t n, unsigned seed) {
  std::vector<uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((i + 3) * 151 + seed * 57 + (i >> 4));
  return out;
}

// Both schedules of one 16-byte key: single DES under its first half, and
// two-key triple DES.
struct Schedules {
  explicit Schedules(const std::vector<uint8_t> &key) {
    qk::DesScheduleKeys(&single, key.data(), qk::DesDirection::kEncrypt);
    qk::TripleDesScheduleKeys(&triple, key.data());
  }
  ~Schedules() {
    qk::DesWipeSchedule(&single);
    qk::DesWipeSchedule(&triple);
  }
  qk::DesKeySchedule single;
  qk::DesKeySchedule triple;
};

// ECB is the block function on each block; CBC chains block by block from
// the initial value and leaves the last ciphertext block in the chain.
TEST(DesModes, EcbAndCbcFollowTheBlockFunction) {
  const std::vector<uint8_t> key = Pattern(16, 1);
  const Schedules s(key);
  const std::vector<uint8_t> data = Pattern(8 * 5, 2);
  const std::vector<uint8_t> iv = Bytes("0123456789ABCDEF");
  for (const qk::DesKeySchedule *schedule : {&s.single, &s.triple}) {
    std::vector<uint8_t> ecb(data.size());
    std::vector<uint8_t> cbc(data.size());
    std::vector<uint8_t> expectedEcb = data;
    std::vector<uint8_t> expectedCbc = data;
    uint8_t v[8];
    std::memcpy(v, iv.data(), 8);
    for (std::size_t b = 0; b < data.size(); b += 8) {
      qk::DesRunBlock(*schedule, &expectedEcb[b]);
      for (int i = 0; i < 8; ++i) expectedCbc[b + i] ^= v[i];
      qk::DesRunBlock(*schedule, &expectedCbc[b]);
      std::memcpy(v, &expectedCbc[b], 8);
    }
    qk::DesRunEcb(*schedule, data.data(), ecb.data(), data.size() / 8);
    EXPECT_EQ(Hex(ecb), Hex(expectedEcb));
    uint8_t chain[8];
    std::memcpy(chain, iv.data(), 8);
    qk::DesRunCbc(*schedule, chain, data.data(), cbc.data(), data.size() / 8);
    EXPECT_EQ(Hex(cbc), Hex(expectedCbc));
    EXPECT_EQ(Hex(chain, 8), Hex(v, 8));
  }
}

// In place equals out of place; CBC in pieces, the chain carried between
// them, equals CBC in one go.
TEST(DesModes, InPlaceAndInPieces) {
  const std::vector<uint8_t> key = Pattern(16, 3);
  const Schedules s(key);
  const std::vector<uint8_t> data = Pattern(8 * 11, 4);
  for (const qk::DesKeySchedule *schedule : {&s.single, &s.triple}) {
    std::vector<uint8_t> apart(data.size());
    std::vector<uint8_t> inPlace = data;
    qk::DesRunEcb(*schedule, data.data(), apart.data(), data.size() / 8);
    qk::DesRunEcb(*schedule, inPlace.data(), inPlace.data(), data.size() / 8);
    EXPECT_EQ(Hex(inPlace), Hex(apart));

    uint8_t chain[8] = {};
    qk::DesRunCbc(*schedule, chain, data.data(), apart.data(), data.size() / 8);
    uint8_t pieceChain[8] = {};
    inPlace = data;
    std::size_t done = 0;
    for (std::size_t piece : {1u, 3u, 0u, 7u}) {
      qk::DesRunCbc(*schedule, pieceChain, &inPlace[8 * done], &inPlace[8 * done], piece);
      done += piece;
    }
    ASSERT_EQ(done, data.size() / 8);
    EXPECT_EQ(Hex(inPlace), Hex(apart));
    EXPECT_EQ(Hex(pieceChain, 8), Hex(chain, 8));
  }
}

// E K (D K (E K (P))) = E K (P): with K1 = K2 the triple-DES schedule
// gives single DES, in ECB and in CBC.
TEST(DesModes, TripleDesWithEqualKeysIsSingleDes) {
  for (unsigned seed = 0; seed < 6; ++seed) {
    const std::vector<uint8_t> k = Pattern(8, seed + 10);
    std::vector<uint8_t> key = k;
    key.insert(key.end(), k.begin(), k.end());
    const Schedules s(key);
    const std::vector<uint8_t> data = Pattern(8 * (seed + 1), seed);
    std::vector<uint8_t> single(data.size());
    std::vector<uint8_t> triple(data.size());
    qk::DesRunEcb(s.single, data.data(), single.data(), data.size() / 8);
    qk::DesRunEcb(s.triple, data.data(), triple.data(), data.size() / 8);
    EXPECT_EQ(Hex(triple), Hex(single)) << seed;
    uint8_t chainSingle[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t chainTriple[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    qk::DesRunCbc(s.single, chainSingle, data.data(), single.data(), data.size() / 8);
    qk::DesRunCbc(s.triple, chainTriple, data.data(), triple.data(), data.size() / 8);
    EXPECT_EQ(Hex(triple), Hex(single)) << seed;
  }
}

// The hex encryptions are a layer over these: the same bytes as text give
// the same ciphertext, in both modes, across the layer's piece size.
TEST(DesModes, HexLayerEqualsByteLevel) {
  for (std::size_t blocks : {2u, 8u, 9u, 16u, 17u, 50u}) {
    const std::vector<uint8_t> key = Pattern(16, static_cast<unsigned>(blocks));
    const Schedules s(key);
    const std::vector<uint8_t> data = Pattern(8 * blocks, static_cast<unsigned>(blocks) + 1);
    const std::string dataText = Hex(data);
    std::vector<char> text(dataText.size() + 1);
    std::vector<uint8_t> bytes(data.size());
    SCOPED_TRACE("blocks " + std::to_string(blocks));

    qk::DesRunEcb(s.single, data.data(), bytes.data(), blocks);
    ASSERT_EQ(qk::DesEncryptHex(dataText.c_str(), Hex(key.data(), 8).c_str(), qk::kModeEcb, text.data()), 0);
    EXPECT_EQ(std::string(text.data()), Hex(bytes));
    qk::DesRunEcb(s.triple, data.data(), bytes.data(), blocks);
    ASSERT_EQ(qk::TripleDesEncryptHex(dataText.c_str(), Hex(key).c_str(), qk::kModeEcb, text.data()), 0);
    EXPECT_EQ(std::string(text.data()), Hex(bytes));

    uint8_t chain[8];
    std::memcpy(chain, data.data(), 8);
    qk::DesRunCbc(s.single, chain, data.data() + 8, bytes.data(), blocks - 1);
    ASSERT_EQ(qk::DesEncryptHex(dataText.c_str(), Hex(key.data(), 8).c_str(), qk::kModeCbc, text.data()), 0);
    EXPECT_EQ(std::string(text.data()), Hex(bytes.data(), 8 * (blocks - 1)));
    std::memcpy(chain, data.data(), 8);
    qk::DesRunCbc(s.triple, chain, data.data() + 8, bytes.data(), blocks - 1);
    ASSERT_EQ(qk::TripleDesEncryptHex(dataText.c_str(), Hex(key).c_str(), qk::kModeCbc, text.data()), 0);
    EXPECT_EQ(std::string(text.data()), Hex(bytes.data(), 8 * (blocks - 1)));
  }
}

}  // namespace
