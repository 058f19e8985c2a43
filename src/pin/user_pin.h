// The user PIN on the card: verification, change with the old PIN, and the
// SO's reload of a new one. Each selects the application directory 0xAD01,
// sends one command and judges it with the PIN status mapping.
#ifndef QK_PIN_USER_PIN_H
#define QK_PIN_USER_PIN_H

#include <cstdint>

#include "pin/pin_derivation.h"
#include "qk_vendor.h"

namespace qk {

constexpr uint16_t kApplicationDf = 0xAD01;

// 0 verified; -1 refused or blocked (tries left out); -1000 other failure.
int32_t VerifyUserPinOnDevice(CardHandle h, const char *pin, int32_t *triesLeft);

// 0 changed; -1 old PIN refused or blocked; -1000 other failure.
int32_t ChangeUserPinOnDevice(CardHandle h, const char *oldPin, const char *newPin, int32_t *triesLeft);

// The PIN reload command, MAC'd with the folded SoKey. 0 done; 1 to 15 the
// tries left of a refused MAC; -1 refused without a count or blocked; -1000
// other failure.
int32_t ReloadUserPinOnDevice(CardHandle h, const uint8_t (&derivedPin)[kDerivedPinSize],
                              const uint8_t (&soKey)[kSoKeySize]);

// 0 done; -1 any failure (tries left out where the card gave them).
int32_t ResetUserPinOnDevice(CardHandle h, const char *soPin, const char *newPin, int32_t *triesLeft);

// The 15-byte reload command for a derived PIN and SoKey; exposed so that
// its bytes can be checked against an independent computation.
constexpr int kReloadCommandSize = 15;
void BuildReloadCommand(const uint8_t (&derivedPin)[kDerivedPinSize], const uint8_t (&soKey)[kSoKeySize],
                        uint8_t (&command)[kReloadCommandSize]);

// Selects the master file (its outcome ignored), then 0xAD01: 0 or -1000.
int32_t SelectApplicationDf(CardHandle h);

}  // namespace qk

#endif
