// DES and two-key triple DES over hex text: encryption in ECB and CBC mode
// and two MACs, as a thin layer over the byte level (des.h, des_mac.h).
//
// In CBC mode and in both MACs the first 8 data bytes are the initial
// chaining value; they are never output. There is no padding: data must be
// whole 8-byte blocks. Each operation returns a code of the table below,
// checked in this order, the first failing check deciding:
//   1. data text, then key text, not hex text (IsHexText)      kHexNotHex
//   2. mode neither 0 nor 1 (the encryptions only)             kHexBadMode
//   3. key text not 16 (single DES) or 32 (triple DES) chars    kHexBadKeyLength
//   4. data not a whole number of 8-byte blocks                kHexNotWholeBlocks
//   5. CBC or MAC, and fewer than 16 data bytes                kHexNoInitialValue
// On success the output text is set to the empty text and then receives the
// result in upper-case hex; on any error it is left untouched.
//
// Output capacity the caller provides, in characters with the NUL:
//   DesEncryptHex, TripleDesEncryptHex: the data text's length + 1 (ECB),
//     the data text's length - 15 (CBC);
//   DesMacHex, RetailMacHex: 17.
// The output must not overlap the data or key text.
#ifndef QK_CRYPTO_DES_HEX_H
#define QK_CRYPTO_DES_HEX_H

#include <cstdint>

#include "crypto/des_codes.h"

namespace qk {

constexpr int16_t kHexOk = kDesOk;
constexpr int16_t kHexNotHex = -30;
constexpr int16_t kHexBadMode = -34;
constexpr int16_t kHexBadKeyLength = -35;
constexpr int16_t kHexNotWholeBlocks = kDesNotWholeBlocks;
constexpr int16_t kHexNoInitialValue = kDesNoInitialValue;

// The mode of the two encryptions. It travels as a 16-bit number, so that
// a value that is neither can be passed and refused (kHexBadMode).
enum HexMode : int16_t { kModeEcb = 0, kModeCbc = 1 };

// The MAC's length in characters, without the NUL.
constexpr int32_t kMacHexChars = 16;

// Single DES under a 16-character key text, in ECB or CBC mode.
int16_t DesEncryptHex(const char *data, const char *key, int16_t mode, char *out);
// Two-key triple DES (E K1, D K2, E K1) under a 32-character key text (K1
// then K2), in ECB or CBC mode.
int16_t TripleDesEncryptHex(const char *data, const char *key, int16_t mode, char *out);
// CBC-MAC (ISO/IEC 9797-1 MAC algorithm 1) under a 16-character key text;
// the data is the initial value and at least one block. Writes 16 characters.
int16_t DesMacHex(const char *data, const char *key, char *out);
// Retail MAC (ISO/IEC 9797-1 MAC algorithm 3, ANSI X9.19) under a
// 32-character key text: CBC-MAC under K1, then D K2 and E K1 of the last
// chaining value. Writes 16 characters.
int16_t RetailMacHex(const char *data, const char *key, char *out);

}  // namespace qk

#endif
