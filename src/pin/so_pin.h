// The SO PIN on the card. The card holds SoKey, not the PIN: the library
// proves and changes it with one MAC-protected key-write command.
#ifndef QK_PIN_SO_PIN_H
#define QK_PIN_SO_PIN_H

#include <cstdint>

#include "pin/pin_derivation.h"
#include "qk_vendor.h"

namespace qk {

// 0 proven; -1 any failure. refusedByCard, when given, tells a refusal of
// the key (a wrong or blocked SO PIN) from a failed command.
int32_t VerifySoPinOnDevice(CardHandle h, const char *soPin, bool *refusedByCard = nullptr);

// 0 changed; -1 refused or blocked (tries left out), or no challenge; -1000
// other failure.
int32_t ChangeSoPinOnDevice(CardHandle h, const char *oldSoPin, const char *newSoPin, int32_t *triesLeft);

// The 28-byte key-write command for a challenge, MAC key and key value;
// exposed so that its bytes can be checked against an independent
// computation.
constexpr int kKeyWriteCommandSize = 28;
void BuildKeyWriteCommand(const uint8_t (&challenge)[8], const uint8_t (&macKey)[kSoKeySize],
                          const uint8_t (&keyValue)[kSoKeySize], uint8_t (&command)[kKeyWriteCommandSize]);

}  // namespace qk

#endif
