// The SO PIN on the card. The card holds SoKey, not the PIN: the library
// proves and changes it with one MAC-protected key-write command, whose
// answer goes through the PIN status mapping (kSuccess, kRefused with the
// tries left, kBlocked, kFailed). A failed selection or GET CHALLENGE gives
// kFailed.
#ifndef QK_PIN_SO_PIN_H
#define QK_PIN_SO_PIN_H

#include <cstdint>

#include "shared/result.h"
#include "pin/pin_derivation.h"
#include "qk_vendor.h"

namespace qk {

// Proving the SO PIN writes its key over itself.
Result VerifySoPinOnDevice(CardHandle h, const char *soPin);

Result ChangeSoPinOnDevice(CardHandle h, const char *oldSoPin, const char *newSoPin);

// The 28-byte key-write command for a challenge, MAC key and key value;
// exposed so that its bytes can be checked against an independent
// computation.
constexpr int kKeyWriteCommandSize = 28;
void BuildKeyWriteCommand(const uint8_t (&challenge)[8], const uint8_t (&macKey)[kSoKeySize],
                          const uint8_t (&keyValue)[kSoKeySize], uint8_t (&command)[kKeyWriteCommandSize]);

}  // namespace qk

#endif
