// The values a token stores for its PINs, computed the way the personalising
// software computes them: the derived user PIN (single DES of the PIN text
// under the PIN-derivation key, folded to 12 decimal digits) and the SO key
// (MD5 of the SO PIN text padded to 16 bytes with the filler byte).
// The card side has its own cipher code, on libgcrypt.
#ifndef VTOKEN_PIN_SECRETS_H
#define VTOKEN_PIN_SECRETS_H

#include <array>
#include <cstdint>
#include <cstddef>

#include "crypto/card_crypto.h"

namespace vt {

// Both return false only when libgcrypt fails.
bool DeriveUserPinValue(const uint8_t *pin, size_t length, std::array<uint8_t, 6> &derived);
bool SoKeyFromPin(const uint8_t *pin, size_t length, std::array<uint8_t, 16> &key);

}  // namespace vt

#endif
