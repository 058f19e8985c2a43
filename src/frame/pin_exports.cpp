// The PIN exports: TK_VerifyUserPin, TK_ChangeUserPin, TK_ReWriteUserPin,
// TK_VerifySOPin, TK_ChangeSOPin, TK_GetPinInfo. Each checks its arguments,
// runs its operation (pin/pin_operations.h) and turns the result into its
// ResultCode.
#include "frame/result_codes.h"
#include "pin/pin_operations.h"
#include "pin/pin_text.h"
#include "qk_keydev.h"
#include "session/session_values.h"

using qk::PinKind;

extern "C" int32_t QK_API TK_VerifyUserPin(uint32_t deviceId, const char *pin) {
  // Every call, even one refused for its arguments, leaves the PIN unverified.
  qk::ForgetPin(PinKind::kUser);
  if (!qk::IsUserPinLength(pin)) return QK_E_USER_PIN_LENGTH;
  return qk::ResultCodeOf(qk::VerifyUserPin(deviceId, pin), QK_E_VERIFY_USER_PIN);
}

extern "C" int32_t QK_API TK_ChangeUserPin(uint32_t deviceId, const char *oldPin, const char *newPin) {
  // The user verifies again, with the new PIN, after any change attempt.
  qk::SetPinVerified(PinKind::kUser, false);
  if (!qk::IsUserPinLength(oldPin) || !qk::IsUserPinLength(newPin)) return QK_E_USER_PIN_LENGTH;
  return qk::ResultCodeOf(qk::ChangeUserPin(deviceId, oldPin, newPin), QK_E_CHANGE_USER_PIN);
}

extern "C" int32_t QK_API TK_ReWriteUserPin(uint32_t deviceId, const char *soPin, const char *newUserPin) {
  if (!qk::IsSoPinLength(soPin)) return QK_E_SO_PIN_LENGTH;
  if (!qk::IsUserPinLength(newUserPin)) return QK_E_USER_PIN_LENGTH;
  return qk::ResultCodeOf(qk::ResetUserPin(deviceId, soPin, newUserPin), QK_E_REWRITE_USER_PIN);
}

extern "C" int32_t QK_API TK_VerifySOPin(uint32_t deviceId, const char *soPin) {
  qk::ForgetPin(PinKind::kSo);
  if (!qk::IsSoPinLength(soPin)) return QK_E_SO_PIN_LENGTH;
  return qk::ResultCodeOf(qk::VerifySoPin(deviceId, soPin), QK_E_VERIFY_SO_PIN);
}

extern "C" int32_t QK_API TK_ChangeSOPin(uint32_t deviceId, const char *oldSoPin, const char *newSoPin) {
  qk::SetPinVerified(PinKind::kSo, false);
  if (!qk::IsSoPinLength(oldSoPin) || !qk::IsSoPinLength(newSoPin)) return QK_E_SO_PIN_LENGTH;
  return qk::ResultCodeOf(qk::ChangeSoPin(deviceId, oldSoPin, newSoPin), QK_E_CHANGE_SO_PIN);
}

extern "C" int32_t QK_API TK_GetPinInfo(uint32_t deviceId, int32_t kind, int32_t *value) {
  // Nowhere to put the value: refuse before the token is looked up.
  if (value == nullptr) return QK_E_PIN_INFO;
  return qk::ResultCodeOf(qk::ReadPinInfo(deviceId, kind, value), QK_E_PIN_INFO);
}
