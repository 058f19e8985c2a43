// Questions about the store that change nothing on the token: whether a file
// exists, the free size, and the structure check.
#include "cardcmd/card_commands.h"
#include "cardcmd/card_paths.h"
#include "filestore/directory.h"
#include "filestore/file_store.h"
#include "session/device_session.h"

namespace qk {

Result FindStoreFile(uint32_t deviceId, uint16_t fileId) {
  DeviceSession device;
  if (const Result open = device.Open(deviceId); !open.ok()) return open;
  if (!SelectStorePath(device.handle()).ok()) return Failed();
  DirectoryImage image;
  if (!ReadDirectory(device.handle(), &image).ok()) return Failed();
  return FindInUseEntry(image, fileId) >= 0 ? Success() : NotFound();
}

// Three measures for the three states of the store: the application
// directory's room before the store exists, the card's figure for an empty
// store directory, and the directory's counter once it exists.
Result ReadStoreFreeSize(uint32_t deviceId, uint32_t *size) {
  DeviceSession device;
  if (const Result open = device.Open(deviceId); !open.ok()) return open;
  CardHandle h = device.handle();
  if (!SelectApplicationDf(h).ok()) return Failed();
  // A state is taken for absent only on the card's "file not found"; any
  // other failed selection is a failure, not a measure of another state.
  uint8_t info[kCardRecordSize];
  const Result store = SelectChildDf(h, kStoreDf);
  if (store.outcome == Outcome::kNotFound) {
    if (!SelectApplicationDf(h).ok() || !GetFileInfo(h, info).ok())
      return Failed();
    *size = InfoFreeSpace(info);
    return Success();
  }
  if (!store.ok()) return Failed();
  const Result directory = SelectFileInDf(h, kDirectoryFile);
  if (directory.outcome == Outcome::kNotFound) {
    if (!GetFileInfo(h, info).ok()) return Failed();
    *size = InfoFreeSpace(info);
    return Success();
  }
  if (!directory.ok()) return Failed();
  DirectoryImage image;
  if (!ReadDirectory(h, &image).ok()) return NotFound();
  *size = image.freeSpace;
  return Success();
}

Result CheckTokenStructure(uint32_t deviceId) {
  DeviceSession device;
  if (const Result open = device.Open(deviceId); !open.ok()) return open;
  // The ApplicationListFile's presence is the whole test; it is not read.
  if (!SelectMasterFile(device.handle()).ok() || !SelectFileInDf(device.handle(), kApplicationListFile).ok())
    return Failed();
  return Success();
}

}  // namespace qk
