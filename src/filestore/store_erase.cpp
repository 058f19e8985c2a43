// Erasing the store removes every file of the store directory, which itself
// stays; the next create builds a new, empty directory.
#include "cardcmd/card_commands.h"
#include "filestore/file_store.h"
#include "session/device_session.h"

namespace qk {

Result EraseStore(uint32_t deviceId) {
  DeviceSession device;
  if (const Result open = device.Open(deviceId); !open.ok()) return open;
  CardHandle h = device.handle();
  if (!SelectMasterFile(h).ok() || !SelectChildDf(h, kApplicationDf).ok()) return Failed();
  // No store: nothing to erase, and no authorisation is asked for.
  if (!SelectChildDf(h, kStoreDf).ok()) return Success();
  if (!Authenticate(h).ok() || !EraseDf(h).ok()) return Failed();
  return Success();
}

}  // namespace qk
