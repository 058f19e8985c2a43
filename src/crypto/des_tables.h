// The DES tables of FIPS 46-3 and the lookup tables derived from them at
// compile time. Included by the DES sources of src/crypto only.
//
// Bit numbers in the FIPS tables count from 1 at the most significant bit.
// A 32-bit half lives in a uint32_t with FIPS bit 1 at bit 31.
#ifndef QK_CRYPTO_DES_TABLES_H
#define QK_CRYPTO_DES_TABLES_H

#include <cstdint>

namespace qk {
namespace des_tables {

// S-boxes S1 to S8: row (outer bits b1 b6) times 16 plus column (b2 to b5)
// -> 4-bit output.
constexpr uint8_t kSBoxes[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3, 4,  9,  7, 2,  13, 12, 0, 5,  10, 3,  13, 4,  7,  15, 2,
     8,  14, 12, 0,  1,  10, 6, 9,  11, 5, 0,  14, 7,  11, 10, 4, 13, 1,  5,  8,  12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4,  2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5, 1,  13, 12, 7,  11, 4,  2,  8,  13, 7,  0,  9,  3,  4,
     6,  10, 2,  8,  5,  14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3,  0,  11, 1,  2,  12,
     5,  10, 14, 7,  1,  10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8,  5,  11, 12, 4,  15, 13, 8,  11, 5, 6,  15,
     0,  3,  4,  7, 2,  12, 1,  10, 14, 9, 10, 6,  9,  0,  12, 11, 7,  13, 15, 1, 3,  14,
     5,  2,  8,  4, 3,  15, 0,  6,  10, 1, 13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6, 8,  5,  3,  15, 13, 0, 14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5,  0,  15, 10, 3,  9, 8,  6,  4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0,  14, 11, 8,  12, 7, 1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2,  7,  12,
     9,  5,  6,  1,  13, 14, 0,  11, 3,  8,  9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10,
     1,  13, 11, 6,  4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9,  7,  5,  10, 6,  1,  13, 0,  11, 7,  4,  9,
     1,  10, 14, 3,  5,  12, 2,  15, 8,  6,  1,  4,  11, 13, 12, 3,  7,  14, 10, 15, 6,  8,
     0,  5,  9,  2,  6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,  1,  15, 13, 8,  10, 3,
     7,  4,  12, 5,  6,  11, 0,  14, 9,  2,  7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13,
     15, 3,  5,  8,  2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11},
};

// Permutation P: output bit i + 1 -> input bit of the S-box outputs.
constexpr uint8_t kPermutationP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                       2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// Permuted choice 1: bit i + 1 of C (1 to 28) and D (29 to 56) -> key bit.
constexpr uint8_t kPermutedChoice1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                          10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                          63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                          14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

// Permuted choice 2: subkey bit i + 1 -> bit of C and D (1 to 56).
constexpr uint8_t kPermutedChoice2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
                                          23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
                                          41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
                                          44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// Round number -> left shifts of C and D before that round's subkey.
constexpr uint8_t kKeyShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The combined S-box and P tables: S-box (0 to 7) and a byte whose low six
// bits are the S-box input -> the f-function bits that S-box contributes
// after P, rotated left by one as the rounds keep their halves. The top two
// bits of the byte are ignored, so the rounds need not mask them off.
struct SpTables {
  uint32_t box[8][256];
};

constexpr SpTables MakeSpTables() {
  SpTables sp{};
  for (int b = 0; b < 8; ++b) {
    for (int byte = 0; byte < 256; ++byte) {
      const int x = byte & 63;
      const int row = ((x >> 4) & 2) | (x & 1);
      const int column = (x >> 1) & 15;
      const uint32_t sOut = static_cast<uint32_t>(kSBoxes[b][row * 16 + column]) << (28 - 4 * b);
      uint32_t pOut = 0;
      for (int i = 0; i < 32; ++i) {
        if ((sOut >> (32 - kPermutationP[i])) & 1u) pOut |= 1u << (31 - i);
      }
      sp.box[b][byte] = RotateLeft(pOut, 1);
    }
  }
  return sp;
}

constexpr SpTables kSp = MakeSpTables();

// The contribution of subkey bit i + 1 (of 48) to the two subkey words of a
// round: word 0 carries groups 1, 3, 5, 7 and word 1 groups 2, 4, 6, 8, in
// bytes 3 down to 0.
struct SubkeyBit {
  int word;
  uint32_t mask;
};

constexpr SubkeyBit SubkeyBitPlace(int i) {
  const int group = i / 6;
  const uint32_t bit = 1u << (5 - i % 6);
  const uint32_t mask = bit << (24 - 8 * (group >> 1));
  // Word 0 is stored rotated left by four, as the rounds read it.
  return SubkeyBit{group & 1, (group & 1) ? mask : RotateLeft(mask, 4)};
}

// PC-2 by chunks: chunk (C bits 1-7, 8-14, 15-21, 22-28, then the same of
// D) and its 7-bit value -> the two subkey words those bits make, as the
// schedule stores them.
struct Pc2Tables {
  uint32_t chunk[8][128][2];
};

constexpr Pc2Tables MakePc2Tables() {
  Pc2Tables t{};
  for (int i = 0; i < 48; ++i) {
    const int source = kPermutedChoice2[i] - 1;  // 0 to 55 over C then D
    const int chunk = source / 7;
    const int valueBit = 6 - source % 7;
    const SubkeyBit place = SubkeyBitPlace(i);
    for (int v = 0; v < 128; ++v) {
      if ((v >> valueBit) & 1) t.chunk[chunk][v][place.word] |= place.mask;
    }
  }
  return t;
}

constexpr Pc2Tables kPc2 = MakePc2Tables();

// PC-1 by key bytes: key byte (0 to 7) and its value without the parity bit
// (byte >> 1) -> the bits it gives C and D (C bit 1 at bit 27).
struct Pc1Tables {
  uint32_t c[8][128];
  uint32_t d[8][128];
};

constexpr Pc1Tables MakePc1Tables() {
  Pc1Tables t{};
  for (int i = 0; i < 56; ++i) {
    const int keyBit = kPermutedChoice1[i] - 1;  // 0 to 63, byte 0's top bit first
    const int byte = keyBit >> 3;
    const int valueBit = 6 - (keyBit & 7);  // in byte >> 1; parity bits are never chosen
    for (int v = 0; v < 128; ++v) {
      if (((v >> valueBit) & 1) == 0) continue;
      if (i < 28) {
        t.c[byte][v] |= 1u << (27 - i);
      } else {
        t.d[byte][v] |= 1u << (55 - i);
      }
    }
  }
  return t;
}

constexpr Pc1Tables kPc1 = MakePc1Tables();

// Round number -> total left rotation of C and D when that round's subkey
// is taken: the running sum of kKeyShifts.
struct KeyRotations {
  int total[16];
};

constexpr KeyRotations MakeKeyRotations() {
  KeyRotations t{};
  int sum = 0;
  for (int round = 0; round < 16; ++round) {
    sum += kKeyShifts[round];
    t.total[round] = sum;
  }
  return t;
}

constexpr KeyRotations kKeyRotations = MakeKeyRotations();

}  // namespace des_tables
}  // namespace qk

#endif
