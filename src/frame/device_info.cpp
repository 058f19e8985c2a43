// TK_GetSerial and TK_GetTotalSize: fixed facts about a token.
#include <cstring>

#include "cardcmd/card_commands.h"
#include "crypto/hex_text.h"
#include "frame/device_session.h"
#include "qk_keydev.h"

extern "C" int32_t QK_API TK_GetSerial(uint32_t deviceId, char *serialText) {
  if (serialText == nullptr) return QK_E_SERIAL_OUTPUT;
  qk::DeviceSession device;
  if (int32_t rc = device.Open(deviceId, QK_E_GET_SERIAL)) return rc;
  if (qk::SelectMasterFile(device.handle()) != qk::kOk) return QK_E_GET_SERIAL;
  uint8_t serial[qk::kCardRecordSize];
  if (qk::GetSerial(device.handle(), serial) != qk::kOk) return QK_E_GET_SERIAL;
  char text[64] = {};
  qk::FormatHex(serial, text, 4);
  std::memcpy(serialText, text, 9);  // 8 digits and the NUL
  return QK_OK;
}

extern "C" int32_t QK_API TK_GetTotalSize(uint32_t deviceId, uint32_t *size) {
  // Nowhere to put the size: refuse before the token is looked up.
  if (size == nullptr) return QK_E_TOTAL_SIZE;
  *size = 0;
  qk::DeviceSession device;
  if (int32_t rc = device.Open(deviceId, QK_E_TOTAL_SIZE)) return rc;
  if (qk::SelectMasterFile(device.handle()) != qk::kOk ||
      qk::SelectChildDf(device.handle(), 0xAD01) != qk::kOk)
    return QK_E_TOTAL_SIZE;
  uint8_t info[qk::kCardRecordSize];
  if (qk::GetFileInfo(device.handle(), info) != qk::kOk) return QK_E_TOTAL_SIZE;
  *size = qk::InfoTotalSize(info);
  return QK_OK;
}
