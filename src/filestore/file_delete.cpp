// TK_DeleteFile: marks the entry deleted and gives its size back to the
// counter. The data file stays on the token for TK_CreateFile to reuse.
#include "cardcmd/status_word.h"
#include "filestore/access_proof.h"
#include "filestore/directory.h"
#include "frame/device_session.h"
#include "qk_keydev.h"

extern "C" int32_t QK_API TK_DeleteFile(uint32_t deviceId, uint32_t fileId) {
  if (fileId > 0xFFFF) return QK_E_FILE_ID;
  qk::DeviceSession device;
  if (int32_t rc = device.Open(deviceId, QK_E_DELETE_FILE)) return rc;
  CardHandle h = device.handle();
  if (qk::SelectStorePath(h) != qk::kOk) return QK_E_DELETE_FILE;
  qk::DirectoryImage image;
  int32_t storedLength = 0;
  if (qk::ReadDirectory(h, &image, &storedLength) != qk::kOk) return QK_E_DELETE_FILE;
  const int index = qk::FindInUseEntry(image, static_cast<uint16_t>(fileId));
  if (index < 0) return QK_E_FILE_NOT_FOUND;
  qk::DirectoryEntry &entry = image.entries[index];
  // The card sees the PIN before the directory changes: a flag set for one
  // token proves nothing on another.
  if (int32_t rc = qk::ProveAccessCondition(h, entry.deleteCondition, QK_E_DELETE_FILE)) return rc;
  entry.fileId = 0;
  entry.state = qk::kEntryDeleted;
  entry.readCondition = 0;
  entry.writeCondition = 0;
  entry.deleteCondition = 0;
  image.freeSpace += entry.size;
  if (qk::WriteDirectory(h, image) != qk::kOk) return QK_E_DELETE_FILE;
  return QK_OK;
}
