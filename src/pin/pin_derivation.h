// The values that reach the card instead of PIN texts: the user PIN's
// DerivedUserPin and the SO PIN's SoKey.
#ifndef QK_PIN_PIN_DERIVATION_H
#define QK_PIN_PIN_DERIVATION_H

#include <cstdint>

#include "cardcmd/card_commands.h"

namespace qk {

constexpr int kSoKeySize = 16;

// Single DES of the first 8 bytes of the text (zero padded) under the
// PIN-derivation key; bytes 1 to 6 of the result, each nibble above 9 lowered
// by 6, give 12 decimal digits (kDerivedPinSize bytes). out receives them
// and a 0 byte.
void DeriveUserPin(const char *text, uint8_t out[kDerivedPinSize + 1]);

// MD5 of the SO PIN text padded to 16 bytes with the SO PIN filler byte.
void ComputeSoKey(const char *text, uint8_t out[kSoKeySize]);

}  // namespace qk

#endif
