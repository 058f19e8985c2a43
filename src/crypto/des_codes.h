// Result codes of the DES operations over bytes (des_mac.h) and over hex
// text (des_hex.h), which share the numbers: 16-bit, 0 for success.
#ifndef QK_CRYPTO_DES_CODES_H
#define QK_CRYPTO_DES_CODES_H

#include <cstdint>

namespace qk {

constexpr int16_t kDesOk = 0;
// The data is not a whole number of 8-byte blocks.
constexpr int16_t kDesNotWholeBlocks = -36;
// An initial value is needed (CBC, the MACs) but the data holds fewer than
// 16 bytes: no block follows it.
constexpr int16_t kDesNoInitialValue = -37;

}  // namespace qk

#endif
