// TK_VerifyUserPin, TK_ChangeUserPin, TK_ReWriteUserPin, TK_VerifySOPin,
// TK_ChangeSOPin: argument checks, then one on-card operation, and the
// session values that record which PIN was proven.
#include "cardcmd/status_word.h"
#include "frame/device_session.h"
#include "frame/session_values.h"
#include "pin/pin_text.h"
#include "pin/so_pin.h"
#include "pin/user_pin.h"
#include "qk_keydev.h"

using qk::PinKind;

extern "C" int32_t QK_API TK_VerifyUserPin(uint32_t deviceId, const char *pin) {
  // Every call, even one refused for its arguments, leaves the PIN unverified.
  qk::ForgetPin(PinKind::kUser);
  if (!qk::IsUserPinLength(pin)) return QK_E_USER_PIN_LENGTH;
  qk::DeviceSession device;
  if (int32_t rc = device.Open(deviceId, QK_E_VERIFY_USER_PIN)) return rc;
  int32_t tries = 0;
  if (qk::VerifyUserPinOnDevice(device.handle(), pin, &tries) != qk::kOk) return QK_E_VERIFY_USER_PIN;
  qk::CachePin(PinKind::kUser, pin);
  qk::SetPinVerified(PinKind::kUser, true);
  return QK_OK;
}

extern "C" int32_t QK_API TK_ChangeUserPin(uint32_t deviceId, const char *oldPin, const char *newPin) {
  // The user verifies again, with the new PIN, after any change attempt.
  qk::SetPinVerified(PinKind::kUser, false);
  if (!qk::IsUserPinLength(oldPin) || !qk::IsUserPinLength(newPin)) return QK_E_USER_PIN_LENGTH;
  qk::DeviceSession device;
  if (int32_t rc = device.Open(deviceId, QK_E_CHANGE_USER_PIN)) return rc;
  int32_t tries = 0;
  if (qk::ChangeUserPinOnDevice(device.handle(), oldPin, newPin, &tries) != qk::kOk) return QK_E_CHANGE_USER_PIN;
  return QK_OK;
}

extern "C" int32_t QK_API TK_ReWriteUserPin(uint32_t deviceId, const char *soPin, const char *newUserPin) {
  if (!qk::IsSoPinLength(soPin)) return QK_E_SO_PIN_LENGTH;
  if (!qk::IsUserPinLength(newUserPin)) return QK_E_USER_PIN_LENGTH;
  qk::DeviceSession device;
  if (int32_t rc = device.Open(deviceId, QK_E_REWRITE_USER_PIN)) return rc;
  int32_t tries = 0;
  if (qk::ResetUserPinOnDevice(device.handle(), soPin, newUserPin, &tries) != qk::kOk)
    return QK_E_REWRITE_USER_PIN;
  // An earlier verification stays in force; file operations present the new PIN.
  qk::CachePin(PinKind::kUser, newUserPin);
  return QK_OK;
}

extern "C" int32_t QK_API TK_VerifySOPin(uint32_t deviceId, const char *soPin) {
  qk::ForgetPin(PinKind::kSo);
  if (!qk::IsSoPinLength(soPin)) return QK_E_SO_PIN_LENGTH;
  qk::DeviceSession device;
  if (int32_t rc = device.Open(deviceId, QK_E_VERIFY_SO_PIN)) return rc;
  if (qk::VerifySoPinOnDevice(device.handle(), soPin) != qk::kOk) return QK_E_VERIFY_SO_PIN;
  qk::SetPinVerified(PinKind::kSo, true);
  qk::CachePin(PinKind::kSo, soPin);
  return QK_OK;
}

extern "C" int32_t QK_API TK_ChangeSOPin(uint32_t deviceId, const char *oldSoPin, const char *newSoPin) {
  qk::SetPinVerified(PinKind::kSo, false);
  if (!qk::IsSoPinLength(oldSoPin) || !qk::IsSoPinLength(newSoPin)) return QK_E_SO_PIN_LENGTH;
  qk::DeviceSession device;
  if (int32_t rc = device.Open(deviceId, QK_E_CHANGE_SO_PIN)) return rc;
  int32_t tries = 0;
  if (qk::ChangeSoPinOnDevice(device.handle(), oldSoPin, newSoPin, &tries) != qk::kOk) return QK_E_CHANGE_SO_PIN;
  return QK_OK;
}
