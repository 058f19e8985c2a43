// TK_GetSerial and TK_GetTotalSize: fixed facts about a token.
#include <cstring>

#include "device/device_info.h"
#include "frame/result_codes.h"
#include "qk_keydev.h"

extern "C" int32_t QK_API TK_GetSerial(uint32_t deviceId, char *serialText) {
  if (serialText == nullptr) return QK_E_SERIAL_OUTPUT;
  char text[qk::kSerialTextSize];
  const qk::Result read = qk::ReadSerialText(deviceId, text);
  if (read.ok()) std::memcpy(serialText, text, sizeof text);
  return qk::ResultCodeOf(read, QK_E_GET_SERIAL);
}

extern "C" int32_t QK_API TK_GetTotalSize(uint32_t deviceId, uint32_t *size) {
  // Nowhere to put the size: refuse before the token is looked up.
  if (size == nullptr) return QK_E_TOTAL_SIZE;
  *size = 0;
  return qk::ResultCodeOf(qk::ReadTotalSize(deviceId, size), QK_E_TOTAL_SIZE);
}
