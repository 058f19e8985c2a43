// TK_Erase: removes every file of the store directory, which itself stays;
// the next TK_CreateFile builds a new, empty directory.
#include "cardcmd/card_commands.h"
#include "filestore/directory.h"
#include "frame/device_session.h"
#include "qk_keydev.h"

extern "C" int32_t QK_API TK_Erase(uint32_t deviceId) {
  qk::DeviceSession device;
  if (int32_t rc = device.Open(deviceId, QK_E_ERASE)) return rc;
  CardHandle h = device.handle();
  if (qk::SelectMasterFile(h) != qk::kOk || qk::SelectChildDf(h, 0xAD01) != qk::kOk) return QK_E_ERASE;
  // No store: nothing to erase, and no authorisation is asked for.
  if (qk::SelectChildDf(h, qk::kStoreDf) != qk::kOk) return QK_OK;
  if (qk::Authenticate(h) != qk::kOk || qk::EraseDf(h) != qk::kOk) return QK_E_ERASE;
  return QK_OK;
}
