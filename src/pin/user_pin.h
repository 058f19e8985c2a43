// The user PIN on the card: verification, change with the old PIN, and the
// SO's reload of a new one. Each selects the application directory, sends
// one command and judges it with the PIN status mapping: kSuccess, kRefused
// with the tries left, kBlocked, or kFailed.
#ifndef QK_PIN_USER_PIN_H
#define QK_PIN_USER_PIN_H

#include <cstdint>

#include "shared/result.h"
#include "pin/pin_derivation.h"
#include "qk_vendor.h"

namespace qk {

Result VerifyUserPinOnDevice(CardHandle h, const char *pin);

Result ChangeUserPinOnDevice(CardHandle h, const char *oldPin, const char *newPin);

// The PIN reload command, MAC'd with the folded SoKey (a refused MAC counts
// against the SO's tries). The application directory must be current.
Result ReloadUserPinOnDevice(CardHandle h, const uint8_t (&derivedPin)[kDerivedPinSize],
                             const uint8_t (&soKey)[kSoKeySize]);

// Selects the application directory and reloads newPin under soPin's key.
Result ResetUserPinOnDevice(CardHandle h, const char *soPin, const char *newPin);

// The 15-byte reload command for a derived PIN and SoKey; exposed so that
// its bytes can be checked against an independent computation.
constexpr int kReloadCommandSize = 15;
void BuildReloadCommand(const uint8_t (&derivedPin)[kDerivedPinSize], const uint8_t (&soKey)[kSoKeySize],
                        uint8_t (&command)[kReloadCommandSize]);

}  // namespace qk

#endif
