// What a create would meet, read as the create reads it: the store's state,
// its directory image and the card's free space in the store directory.
#include "cardcmd/card_commands.h"
#include "cardcmd/card_paths.h"
#include "filestore/directory.h"
#include "filestore/file_store.h"
#include "filestore/space_rule.h"
#include "session/device_session.h"

namespace qk {
namespace {

// The room left in a DF of `total` bytes once the DirectoryFile is made in
// it; none when the card would refuse the DirectoryFile.
uint32_t AfterDirectoryFile(uint32_t total) {
  return total >= static_cast<uint32_t>(kDirectoryFileSize) ? total - kDirectoryFileSize : 0;
}

}  // namespace

Result ReadCreateRoom(uint32_t deviceId, CreateRoom *room) {
  DeviceSession device;
  if (const Result open = device.Open(deviceId); !open.ok()) return open;
  CardHandle h = device.handle();
  uint8_t info[kCardRecordSize];
  if (!SelectApplicationDf(h).ok()) return Failed();
  const Result store = SelectChildDf(h, kStoreDf);
  if (store.outcome == Outcome::kNotFound) {
    // The create makes the store directory from the application directory's
    // free space, which the card grants only when it holds that much.
    if (!SelectApplicationDf(h).ok() || !GetFileInfo(h, info).ok()) return Failed();
    const uint32_t applicationFree = InfoFreeSpace(info);
    const uint32_t storeSize = StoreDfSize(applicationFree);
    room->state = StoreState::kAbsent;
    room->storeFree = storeSize <= applicationFree ? AfterDirectoryFile(storeSize) : 0;
    room->image = EmptyDirectory(room->storeFree);
    return Success();
  }
  if (!store.ok()) return Failed();
  const Result directory = SelectFileInDf(h, kDirectoryFile);
  if (directory.outcome == Outcome::kNotFound) {
    if (!GetFileInfo(h, info).ok()) return Failed();
    room->state = StoreState::kDirectoryOnly;
    room->storeFree = AfterDirectoryFile(InfoFreeSpace(info));
    room->image = EmptyDirectory(room->storeFree);
    return Success();
  }
  if (!directory.ok()) return Failed();
  bool unfinished = false;
  const Result read = ReadDirectory(h, &room->image, &unfinished);
  if (!read.ok() && !unfinished) return Failed();
  if (!GetFileInfo(h, info).ok()) return Failed();
  room->state = StoreState::kReady;
  room->storeFree = InfoFreeSpace(info);
  // A DirectoryFile whose first image was never written whole is completed
  // by the create with an empty one.
  if (!read.ok()) room->image = EmptyDirectory(room->storeFree);
  return Success();
}

}  // namespace qk
