// TK_GetPinInfo: a 32-bit value of the ApplicationInfoFile, passed on as
// stored; the library gives it no meaning of its own.
#include <cstring>

#include "cardcmd/card_commands.h"
#include "filestore/sized_file.h"
#include "frame/device_session.h"
#include "pin/user_pin.h"
#include "qk_keydev.h"

namespace {
constexpr int32_t kApplicationInfoCapacity = 324;
constexpr uint16_t kApplicationInfoFile = 0xEF01;

int32_t LittleEndian32(const uint8_t *p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}
}  // namespace

extern "C" int32_t QK_API TK_GetPinInfo(uint32_t deviceId, int32_t kind, int32_t *value) {
  // Nowhere to put the value: refuse before the token is looked up.
  if (value == nullptr) return QK_E_PIN_INFO;
  qk::DeviceSession device;
  if (int32_t rc = device.Open(deviceId, QK_E_PIN_INFO)) return rc;
  if (qk::SelectApplicationDf(device.handle()) != qk::kOk) return QK_E_PIN_INFO;
  // Missing bytes of a short file read as zero; a file longer than the
  // buffer is refused by the read.
  uint8_t data[kApplicationInfoCapacity] = {};
  int32_t length = 0;
  if (qk::ReadSizedFile(device.handle(), kApplicationInfoFile, data, sizeof data, &length) != qk::kOk)
    return QK_E_PIN_INFO;
  *value = LittleEndian32(kind == 0 ? data + 8 : data + 16);
  return QK_OK;
}
