// The operations behind the PIN exports, each on the token that reports
// deviceId: one on-card operation, and the session values that record which
// PIN was proven. The exports check the PIN texts' lengths and clear the
// flags before they call these.
#ifndef QK_PIN_PIN_OPERATIONS_H
#define QK_PIN_PIN_OPERATIONS_H

#include <cstdint>

#include "shared/result.h"

namespace qk {

// Verifies the user PIN; on success caches it and sets UserPinVerified.
Result VerifyUserPin(uint32_t deviceId, const char *pin);

// Changes the user PIN with the old one.
Result ChangeUserPin(uint32_t deviceId, const char *oldPin, const char *newPin);

// The SO reloads a new user PIN. An earlier verification stays in force; the
// cache takes the new PIN, which file operations then present.
Result ResetUserPin(uint32_t deviceId, const char *soPin, const char *newUserPin);

// Verifies the SO PIN; on success caches it and sets SoPinVerified.
Result VerifySoPin(uint32_t deviceId, const char *soPin);

// Changes the SO PIN with the old one.
Result ChangeSoPin(uint32_t deviceId, const char *oldSoPin, const char *newSoPin);

// A 32-bit value of the ApplicationInfoFile, passed on as stored: the user
// PIN's for kind 0, the SO PIN's for any other. The library gives it no
// meaning of its own. Missing bytes of a short file read as zero; a file
// longer than the buffer is refused (kFailed) and *value left alone.
Result ReadPinInfo(uint32_t deviceId, int32_t kind, int32_t *value);

}  // namespace qk

#endif
