// TK_CreateFile: a new application file with its FileId, access conditions
// and size; on first use the store itself. Space is handed out in whole data
// files: a deleted entry that fits is reused when it wastes less than 2048
// bytes, or when there is no room for a new data file.
#include <cstring>

#include "cardcmd/card_commands.h"
#include "filestore/directory.h"
#include "filestore/sized_file.h"
#include "frame/device_session.h"
#include "qk_keydev.h"

namespace {

constexpr uint32_t kDataFileOverhead = 130;  // a data file is the requested size plus 130 bytes
constexpr uint32_t kMaxRequestedSize = 0xFFFF - kDataFileOverhead;  // 65405: the size field holds 16 bits
constexpr int32_t kNewFileReserve = 256;     // kept free in the store directory
constexpr int32_t kReuseWasteLimit = 2048;

// The store directory: FID, size, then fixed bytes for the card.
void StoreDfCreateData(uint16_t size, uint8_t (&data)[qk::kCreateDataSize]) {
  const uint8_t fixed[qk::kCreateDataSize] = {0xDD, 0xFA, 0, 0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x0F};
  std::memcpy(data, fixed, sizeof data);
  data[2] = static_cast<uint8_t>(size >> 8);
  data[3] = static_cast<uint8_t>(size);
}

void TransparentCreateData(uint16_t fid, uint16_t size, uint8_t (&data)[qk::kCreateDataSize]) {
  std::memset(data, 0, sizeof data);
  data[0] = static_cast<uint8_t>(fid >> 8);
  data[1] = static_cast<uint8_t>(fid);
  data[2] = static_cast<uint8_t>(size >> 8);
  data[3] = static_cast<uint8_t>(size);
}

// The first image of a DirectoryFile: the counter starts as the store
// directory's free space. The current DF is the store directory.
int32_t WriteFirstImage(CardHandle h) {
  uint8_t info[qk::kCardRecordSize];
  if (qk::GetFileInfo(h, info) != qk::kOk) return qk::kCommandFailed;
  return qk::WriteDirectory(h, qk::EmptyDirectory(qk::InfoFreeSpace(info)));
}

int32_t CreateDirectoryFile(CardHandle h) {
  uint8_t data[qk::kCreateDataSize];
  TransparentCreateData(qk::kDirectoryFile, qk::kDirectoryFileSize, data);
  if (qk::CreateFile(h, qk::CreateKind::kTransparentFile, data) != qk::kOk) return qk::kCommandFailed;
  return WriteFirstImage(h);
}

// Brings the store to the ready state and leaves the store directory current.
int32_t PrepareStore(CardHandle h) {
  if (qk::SelectMasterFile(h) != qk::kOk || qk::SelectChildDf(h, 0xAD01) != qk::kOk) return qk::kCommandFailed;
  if (qk::SelectChildDf(h, qk::kStoreDf) != qk::kOk) {
    // No store yet: the authorisation obtained in 0xAD01 also covers the
    // DirectoryFile inside the new store directory.
    if (qk::SelectMasterFile(h) != qk::kOk || qk::SelectChildDf(h, 0xAD01) != qk::kOk) return qk::kCommandFailed;
    if (qk::Authenticate(h) != qk::kOk) return qk::kCommandFailed;
    uint8_t info[qk::kCardRecordSize];
    if (qk::GetFileInfo(h, info) != qk::kOk) return qk::kCommandFailed;
    uint8_t data[qk::kCreateDataSize];
    StoreDfCreateData(static_cast<uint16_t>(qk::InfoFreeSpace(info) - qk::kDirectoryFileSize), data);
    if (qk::CreateFile(h, qk::CreateKind::kDedicatedFile, data) != qk::kOk) return qk::kCommandFailed;
    return CreateDirectoryFile(h);
  }
  if (qk::Authenticate(h) != qk::kOk) return qk::kCommandFailed;
  if (qk::SelectFileInDf(h, qk::kDirectoryFile) != qk::kOk) return CreateDirectoryFile(h);
  return qk::kOk;
}

// Best fit among deleted entries: the smallest that holds the request, the
// lower entry on a tie; -1 for none.
int BestDeletedFit(const qk::DirectoryImage &image, uint32_t requested, uint32_t *bestSize) {
  int chosen = -1;
  uint32_t best = 0xFFFF;
  for (int i = 0; i < qk::kDirectoryEntries; ++i) {
    const qk::DirectoryEntry &e = image.entries[i];
    if (e.state != qk::kEntryDeleted) continue;
    if (e.size >= requested && e.size < best) {
      chosen = i;
      best = e.size;
    }
  }
  *bestSize = best;
  return chosen;
}

int FirstEmptyEntry(const qk::DirectoryImage &image) {
  for (int i = 0; i < qk::kDirectoryEntries; ++i)
    if (image.entries[i].state == qk::kEntryEmpty) return i;
  return -1;
}

void TakeEntry(qk::DirectoryEntry &e, uint16_t fileId, uint32_t deleteCondition, uint32_t readCondition,
               uint32_t writeCondition) {
  e.fileId = fileId;
  e.state = qk::kEntryInUse;
  e.readCondition = static_cast<uint8_t>(readCondition);
  e.writeCondition = static_cast<uint8_t>(writeCondition);
  e.deleteCondition = static_cast<uint8_t>(deleteCondition);
}

}  // namespace

extern "C" int32_t QK_API TK_CreateFile(uint32_t deviceId, uint32_t fileId, uint32_t deleteCondition,
                                        uint32_t readCondition, uint32_t writeCondition, uint32_t size) {
  if (fileId > 0xFFFF) return QK_E_FILE_ID;
  if (deleteCondition > 2 || readCondition > 2 || writeCondition > 2) return QK_E_ACCESS_CONDITION;
  // A data file larger than the 16-bit size field would wrap the size and
  // corrupt the counter.
  if (size > kMaxRequestedSize) return QK_E_CREATE_FILE;

  qk::DeviceSession device;
  if (int32_t rc = device.Open(deviceId, QK_E_CREATE_FILE)) return rc;
  CardHandle h = device.handle();
  if (PrepareStore(h) != qk::kOk) return QK_E_CREATE_FILE;

  qk::DirectoryImage image;
  int32_t storedLength = 0;
  if (qk::ReadDirectory(h, &image, &storedLength) != qk::kOk) {
    // A DirectoryFile created but never given its first image is completed;
    // any other length is not a directory image.
    if (storedLength != 0 || WriteFirstImage(h) != qk::kOk || qk::ReadDirectory(h, &image, &storedLength) != qk::kOk)
      return QK_E_CREATE_FILE;
  }
  const uint16_t id = static_cast<uint16_t>(fileId);
  if (qk::FindInUseEntry(image, id) >= 0) return QK_OK;

  uint8_t info[qk::kCardRecordSize];
  if (qk::GetFileInfo(h, info) != qk::kOk) return QK_E_CREATE_FILE;
  const int32_t room = static_cast<int32_t>(qk::InfoFreeSpace(info)) - kNewFileReserve;

  uint32_t bestSize = 0;
  const int reuse = BestDeletedFit(image, size, &bestSize);
  const bool newFile =
      reuse < 0 || (bestSize - size >= static_cast<uint32_t>(kReuseWasteLimit) && room >= static_cast<int32_t>(size));
  if (newFile) {
    const int k = FirstEmptyEntry(image);
    if (k < 0) return QK_E_CREATE_FILE;
    const uint16_t fileSize = static_cast<uint16_t>(size + kDataFileOverhead);
    qk::DirectoryEntry &e = image.entries[k];
    uint8_t data[qk::kCreateDataSize];
    TransparentCreateData(static_cast<uint16_t>(qk::kFirstDataFile + k), fileSize, data);
    if (qk::CreateFile(h, qk::CreateKind::kTransparentFile, data) != qk::kOk) return QK_E_CREATE_FILE;
    TakeEntry(e, id, deleteCondition, readCondition, writeCondition);
    e.size = fileSize;
    image.freeSpace -= size + kDataFileOverhead;
  } else {
    qk::DirectoryEntry &e = image.entries[reuse];
    TakeEntry(e, id, deleteCondition, readCondition, writeCondition);
    image.freeSpace -= e.size;
  }
  if (qk::WriteDirectory(h, image) != qk::kOk) return QK_E_CREATE_FILE;
  return QK_OK;
}
