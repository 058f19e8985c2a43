// A new application file with its FileId, access conditions and size; on
// first use the store itself. Space is handed out in whole data files by the
// store's space rule (filestore/space_rule.h); a reused data file starts
// empty.
#include <cstring>

#include "cardcmd/card_commands.h"
#include "cardcmd/card_paths.h"
#include "cardcmd/sized_file.h"
#include "filestore/directory_format.h"
#include "filestore/directory.h"
#include "filestore/file_store.h"
#include "filestore/space_rule.h"
#include "session/device_session.h"

namespace qk {
namespace {

void StoreDfCreateData(uint16_t size, uint8_t (&data)[kCreateDataSize]) {
  static_assert(sizeof kStoreDfCreateData == kCreateDataSize, "one creation record");
  std::memcpy(data, kStoreDfCreateData, sizeof data);
  data[kStoreDfSizeOffset] = static_cast<uint8_t>(size >> 8);
  data[kStoreDfSizeOffset + 1] = static_cast<uint8_t>(size);
}

// A transparent file: FID and size, both high byte first, then zeros.
void TransparentCreateData(uint16_t fid, uint16_t size, uint8_t (&data)[kCreateDataSize]) {
  std::memset(data, 0, sizeof data);
  data[0] = static_cast<uint8_t>(fid >> 8);
  data[1] = static_cast<uint8_t>(fid);
  data[2] = static_cast<uint8_t>(size >> 8);
  data[3] = static_cast<uint8_t>(size);
}

// The first image of a DirectoryFile: the counter starts as the store
// directory's free space. The current DF is the store directory.
Result WriteFirstImage(CardHandle h) {
  uint8_t info[kCardRecordSize];
  if (!GetFileInfo(h, info).ok()) return Failed();
  return WriteDirectory(h, EmptyDirectory(InfoFreeSpace(info)));
}

Result CreateDirectoryFile(CardHandle h) {
  uint8_t data[kCreateDataSize];
  TransparentCreateData(kDirectoryFile, kDirectoryFileSize, data);
  if (!CreateFile(h, CreateKind::kTransparentFile, data).ok()) return Failed();
  return WriteFirstImage(h);
}

// Brings the store to the ready state and leaves the store directory current.
// Only the card's "file not found" means that the store or its DirectoryFile
// is absent; any other failed selection creates nothing.
Result PrepareStore(CardHandle h) {
  if (!SelectApplicationDf(h).ok()) return Failed();
  const Result store = SelectChildDf(h, kStoreDf);
  if (store.outcome == Outcome::kNotFound) {
    // No store yet: the authorisation obtained in the application directory
    // also covers the DirectoryFile inside the new store directory.
    if (!SelectApplicationDf(h).ok()) return Failed();
    if (!Authenticate(h).ok()) return Failed();
    uint8_t info[kCardRecordSize];
    if (!GetFileInfo(h, info).ok()) return Failed();
    uint8_t data[kCreateDataSize];
    StoreDfCreateData(StoreDfSize(InfoFreeSpace(info)), data);
    if (!CreateFile(h, CreateKind::kDedicatedFile, data).ok()) return Failed();
    return CreateDirectoryFile(h);
  }
  if (!store.ok()) return Failed();
  if (!Authenticate(h).ok()) return Failed();
  const Result directory = SelectFileInDf(h, kDirectoryFile);
  if (directory.outcome == Outcome::kNotFound) return CreateDirectoryFile(h);
  return directory.ok() ? Success() : Failed();
}

// The first empty entry from entry first on, or -1.
int NextEmptyEntry(const DirectoryImage &image, int first) {
  for (int i = first; i < kDirectoryEntries; ++i)
    if (image.entries[i].state == kEntryEmpty) return i;
  return -1;
}

// Makes the data file of the first empty entry that takes one; -1 when none
// does. A create interrupted between its data file and the directory write
// leaves that file behind under an empty entry, and the card refuses its FID
// ever after: such an entry is passed over, so that the orphan never blocks
// the store. Any other refusal ends the search.
int CreateDataFile(CardHandle h, const DirectoryImage &image, uint16_t fileSize) {
  for (int k = NextEmptyEntry(image, 0); k >= 0; k = NextEmptyEntry(image, k + 1)) {
    uint8_t data[kCreateDataSize];
    TransparentCreateData(static_cast<uint16_t>(kFirstDataFile + k), fileSize, data);
    const Result created = CreateFile(h, CreateKind::kTransparentFile, data);
    if (created.ok()) return k;
    if (created.outcome != Outcome::kExists) return -1;
  }
  return -1;
}

void TakeEntry(DirectoryEntry &e, uint16_t fileId, uint8_t deleteCondition, uint8_t readCondition,
               uint8_t writeCondition) {
  e.fileId = fileId;
  e.state = kEntryInUse;
  e.readCondition = readCondition;
  e.writeCondition = writeCondition;
  e.deleteCondition = deleteCondition;
}

}  // namespace

Result CreateStoreFile(uint32_t deviceId, uint16_t fileId, uint8_t deleteCondition, uint8_t readCondition,
                       uint8_t writeCondition, uint32_t size) {
  DeviceSession device;
  if (const Result open = device.Open(deviceId); !open.ok()) return open;
  CardHandle h = device.handle();
  if (!PrepareStore(h).ok()) return Failed();

  DirectoryImage image;
  bool unfinished = false;
  if (!ReadDirectory(h, &image, &unfinished).ok()) {
    // A DirectoryFile whose first image was never written whole is
    // completed (it names no file yet); anything else is not a directory
    // image.
    if (!unfinished || !WriteFirstImage(h).ok() || !ReadDirectory(h, &image).ok()) return Failed();
  }
  if (FindInUseEntry(image, fileId) >= 0) return Success();

  uint8_t info[kCardRecordSize];
  if (!GetFileInfo(h, info).ok()) return Failed();
  const DirectoryImage read = image;
  // What the store keeps should the directory write fail: the image read,
  // with a data file made below recorded in it.
  DirectoryImage kept = read;
  const SpacePlan plan = PlanSpace(image, InfoFreeSpace(info), size);
  if (!plan.reuse) {
    const int k = CreateDataFile(h, image, plan.dataFileSize);
    if (k < 0) return Failed();
    // Kept as a deleted entry of its size, the new data file serves a later
    // create; left under an empty entry it would be an orphan that the card
    // refuses to make again and the counter does not know of.
    kept.entries[k].size = plan.dataFileSize;
    kept.entries[k].state = kEntryDeleted;
    DirectoryEntry &e = image.entries[k];
    TakeEntry(e, fileId, deleteCondition, readCondition, writeCondition);
    e.size = plan.dataFileSize;
    image.freeSpace -= size + kDataFileOverhead;
  } else {
    DirectoryEntry &e = image.entries[plan.entry];
    // The data file still holds the deleted file's content, which its new
    // owner must never read: it is emptied before the entry changes hands.
    if (!WriteSizedFile(h, e.DataFid(), nullptr, 0).ok()) return Failed();
    TakeEntry(e, fileId, deleteCondition, readCondition, writeCondition);
    image.freeSpace -= e.size;
  }
  return ReplaceDirectory(h, read, image, kept);
}

}  // namespace qk
