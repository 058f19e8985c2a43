// TK_GetSerial and TK_GetTotalSize: fixed facts about a token.
#include <cstring>

#include "cardcmd/card_commands.h"
#include "cardcmd/token_layout.h"
#include "crypto/hex_text.h"
#include "frame/result_codes.h"
#include "qk_keydev.h"
#include "session/device_session.h"

namespace qk {
namespace {

// The serial number as 8 upper-case hex digits and the NUL.
Result ReadSerialText(uint32_t deviceId, char *serialText) {
  DeviceSession device;
  if (const Result open = device.Open(deviceId); !open.ok()) return open;
  if (!SelectMasterFile(device.handle()).ok()) return Failed();
  uint8_t serial[kCardRecordSize];
  if (!GetSerial(device.handle(), serial).ok()) return Failed();
  char text[64] = {};
  FormatHex(serial, text, kSerialNumberBytes);
  std::memcpy(serialText, text, 2 * kSerialNumberBytes + 1);
  return Success();
}

// The application directory's total size, from its DF information.
Result ReadTotalSize(uint32_t deviceId, uint32_t *size) {
  DeviceSession device;
  if (const Result open = device.Open(deviceId); !open.ok()) return open;
  if (!SelectMasterFile(device.handle()).ok() || !SelectChildDf(device.handle(), kApplicationDf).ok())
    return Failed();
  uint8_t info[kCardRecordSize];
  if (!GetFileInfo(device.handle(), info).ok()) return Failed();
  *size = InfoTotalSize(info);
  return Success();
}

}  // namespace
}  // namespace qk

extern "C" int32_t QK_API TK_GetSerial(uint32_t deviceId, char *serialText) {
  if (serialText == nullptr) return QK_E_SERIAL_OUTPUT;
  return qk::ResultCodeOf(qk::ReadSerialText(deviceId, serialText), QK_E_GET_SERIAL);
}

extern "C" int32_t QK_API TK_GetTotalSize(uint32_t deviceId, uint32_t *size) {
  // Nowhere to put the size: refuse before the token is looked up.
  if (size == nullptr) return QK_E_TOTAL_SIZE;
  *size = 0;
  return qk::ResultCodeOf(qk::ReadTotalSize(deviceId, size), QK_E_TOTAL_SIZE);
}
