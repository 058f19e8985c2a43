/*
 * Reads a token's serial number and total size, each call through a DeviceSession of its own. A
 * reader opens the device, selects a directory, then fetches a record from it. An open error is
 * passed on unchanged, later ones become Failed(), and the caller's output is written only after
 * the last check.
 */
#include "device/device_info.h"

#include <cstring>

#include "cardcmd/card_paths.h"
#include "crypto/hex_text.h"
#include "session/device_session.h"

namespace qk {

void FormSerialText(const uint8_t (&serial)[kCardRecordSize], char (&serialText)[kSerialTextSize]) {
  char text[2 * kCardRecordSize + 1] = {};
  FormatHex(serial, text, kSerialNumberBytes);
  // Copies the digits without FormatHex's NUL, which the next line sets.
  std::memcpy(serialText, text, kSerialTextSize - 1);
  serialText[kSerialTextSize - 1] = '\0';
}

Result ReadSerialText(uint32_t deviceId, char (&serialText)[kSerialTextSize]) {
  DeviceSession device;
  if (const Result open = device.Open(deviceId); !open.ok()) return open;
  if (!SelectPath(device.handle(), {}, MasterFileAnswer::kJudged).ok()) return Failed();
  uint8_t serial[kCardRecordSize];
  if (!GetSerial(device.handle(), serial).ok()) return Failed();
  FormSerialText(serial, serialText);
  return Success();
}

Result ReadTotalSize(uint32_t deviceId, uint32_t *size) {
  DeviceSession device;
  if (const Result open = device.Open(deviceId); !open.ok()) return open;
  if (!SelectApplicationDf(device.handle()).ok()) return Failed();
  uint8_t info[kCardRecordSize];
  if (!GetFileInfo(device.handle(), info).ok()) return Failed();
  *size = InfoTotalSize(info);
  return Success();
}

}  // namespace qk
