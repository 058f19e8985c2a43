// Erasing the store removes every file of the store directory, which itself
// stays; the next create builds a new, empty directory.
#include "cardcmd/card_commands.h"
#include "cardcmd/card_paths.h"
#include "filestore/file_store.h"
#include "session/device_session.h"

namespace qk {

Result EraseStore(uint32_t deviceId) {
  DeviceSession device;
  if (const Result open = device.Open(deviceId); !open.ok()) return open;
  CardHandle h = device.handle();
  if (!SelectApplicationDf(h).ok()) return Failed();
  // No store: nothing to erase, and no authorisation is asked for. Only the
  // card's "file not found" says so; a selection that failed otherwise
  // erased nothing, which is no success.
  const Result store = SelectChildDf(h, kStoreDf);
  if (store.outcome == Outcome::kNotFound) return Success();
  if (!store.ok() || !Authenticate(h).ok() || !EraseDf(h).ok()) return Failed();
  return Success();
}

}  // namespace qk
