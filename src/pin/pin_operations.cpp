/*
 * Runs each PIN operation as a fixed sequence: open the token, do the work on the card, and touch
 * the session values only after the card has accepted. A failed open or a card refusal is returned
 * unchanged, so the caller still sees its details, while the info read turns later failures into
 * Failed(). The DeviceSession is a local, so it lasts until the function returns on every path.
 */
#include "pin/pin_operations.h"

#include "cardcmd/card_paths.h"
#include "cardcmd/sized_file.h"
#include "cardcmd/token_layout.h"
#include "pin/so_pin.h"
#include "pin/user_pin.h"
#include "session/device_session.h"
#include "session/session_values.h"

namespace qk {
namespace {

// Assembles the value byte by byte, so host byte order and alignment do not matter: 78 56 34 12
// gives 0x12345678. Widening to uint32_t first keeps a top byte of 0x80 or more from being shifted
// as a signed int.
int32_t LittleEndian32(const uint8_t *p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

Result VerifyUserPin(uint32_t deviceId, const char *pin) {
  DeviceSession device;
  if (const Result open = device.Open(deviceId); !open.ok()) return open;
  if (const Result proof = VerifyUserPinOnDevice(device.handle(), pin); !proof.ok()) return proof;
  RecordProvenPin(PinKind::kUser, pin);
  return Success();
}

Result ChangeUserPin(uint32_t deviceId, const char *oldPin, const char *newPin) {
  DeviceSession device;
  if (const Result open = device.Open(deviceId); !open.ok()) return open;
  return ChangeUserPinOnDevice(device.handle(), oldPin, newPin);
}

Result ResetUserPin(uint32_t deviceId, const char *soPin, const char *newUserPin) {
  DeviceSession device;
  if (const Result open = device.Open(deviceId); !open.ok()) return open;
  if (const Result reset = ResetUserPinOnDevice(device.handle(), soPin, newUserPin); !reset.ok()) return reset;
  // CachePin, not RecordProvenPin: the exchange proved the SO PIN, not the user's.
  CachePin(PinKind::kUser, newUserPin);
  return Success();
}

Result VerifySoPin(uint32_t deviceId, const char *soPin) {
  DeviceSession device;
  if (const Result open = device.Open(deviceId); !open.ok()) return open;
  if (const Result proof = VerifySoPinOnDevice(device.handle(), soPin); !proof.ok()) return proof;
  RecordProvenPin(PinKind::kSo, soPin);
  return Success();
}

Result ChangeSoPin(uint32_t deviceId, const char *oldSoPin, const char *newSoPin) {
  DeviceSession device;
  if (const Result open = device.Open(deviceId); !open.ok()) return open;
  return ChangeSoPinOnDevice(device.handle(), oldSoPin, newSoPin);
}

Result ReadPinInfo(uint32_t deviceId, int32_t kind, int32_t *value) {
  DeviceSession device;
  if (const Result open = device.Open(deviceId); !open.ok()) return open;
  if (!SelectApplicationDfIgnoringMasterFile(device.handle()).ok()) return Failed();
  // The zero fill is why length needs no check before the value is picked out.
  uint8_t data[kApplicationInfoCapacity] = {};
  int32_t length = 0;
  if (!ReadSizedFile(device.handle(), kApplicationInfoFile, data, sizeof data, &length).ok()) return Failed();
  *value = LittleEndian32(kind == 0 ? data + kUserPinInfoOffset : data + kSoPinInfoOffset);
  return Success();
}

}  // namespace qk
