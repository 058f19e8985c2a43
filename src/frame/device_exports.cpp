// TK_EnumDevice, TK_ConnectDev, TK_DisconnectDev.
#include "cardcmd/card_commands.h"
#include "cardcmd/card_library.h"
#include "frame/device_session.h"
#include "frame/session_values.h"
#include "qk_keydev.h"

extern "C" int32_t QK_API TK_EnumDevice(int32_t *slots, int32_t *count) {
  // A null count pointer has nowhere to put the result: write nothing.
  if (count == nullptr) return QK_OK;
  *count = 0;
  int32_t n = 0;
  for (int32_t slot = 0; slot < qk::kSlotCount; ++slot) {
    CardHandle h = qk::Card().Open(slot);
    if (h == nullptr) continue;
    qk::Card().Close(h);
    if (slots != nullptr) slots[n] = slot;
    ++n;
  }
  *count = n;
  return QK_OK;
}

extern "C" int32_t QK_API TK_ConnectDev(int32_t slot, uint32_t *deviceId) {
  if (deviceId == nullptr) return QK_E_CONNECT;
  *deviceId = 0;
  uint8_t info[qk::kCardRecordSize];
  {
    qk::DeviceSession device;
    if (!device.OpenSlot(slot)) return QK_E_CONNECT;
    if (qk::GetDeviceInfo(device.handle(), info) != qk::kOk) return QK_E_CONNECT;
  }
  const uint32_t id = qk::DeviceIdFromInfo(info);
  if (id == 0) return QK_E_CONNECT;
  *deviceId = id;
  return QK_OK;
}

extern "C" int32_t QK_API TK_DisconnectDev(uint32_t deviceId) {
  if (deviceId == 0) return QK_E_NO_DEVICE;
  qk::ClearSessionValues();
  return QK_OK;
}
