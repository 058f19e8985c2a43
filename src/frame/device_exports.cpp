// TK_EnumDevice, TK_ConnectDev, TK_DisconnectDev.
#include "frame/result_codes.h"
#include "qk_keydev.h"
#include "session/device_session.h"
#include "session/session_values.h"

extern "C" int32_t QK_API TK_EnumDevice(int32_t *slots, int32_t *count) {
  // A null count pointer has nowhere to put the result: write nothing.
  if (count == nullptr) return QK_OK;
  *count = qk::ListOccupiedSlots(slots);
  return QK_OK;
}

extern "C" int32_t QK_API TK_ConnectDev(int32_t slot, uint32_t *deviceId) {
  if (deviceId == nullptr) return QK_E_CONNECT;
  *deviceId = 0;
  return qk::ResultCodeOf(qk::ReadSlotDeviceId(slot, deviceId), QK_E_CONNECT);
}

extern "C" int32_t QK_API TK_DisconnectDev(uint32_t deviceId) {
  if (deviceId == 0) return QK_E_NO_DEVICE;
  qk::ClearSessionValues();
  return QK_OK;
}
