// TK_WriteFile and TK_ReadFile: the whole content of an application file,
// under the file's write or read condition.
#include "cardcmd/status_word.h"
#include "filestore/access_proof.h"
#include "filestore/directory.h"
#include "filestore/sized_file.h"
#include "frame/device_session.h"
#include "qk_keydev.h"

namespace {

// Opens the token, reads the directory and finds the in-use entry of fileId.
// Returns 0 with the entry, or the code to return.
int32_t OpenEntry(qk::DeviceSession &device, uint32_t deviceId, uint32_t fileId, int32_t failureCode,
                  qk::DirectoryEntry *entry) {
  if (int32_t rc = device.Open(deviceId, failureCode)) return rc;
  if (qk::SelectStorePath(device.handle()) != qk::kOk) return failureCode;
  qk::DirectoryImage image;
  int32_t storedLength = 0;
  if (qk::ReadDirectory(device.handle(), &image, &storedLength) != qk::kOk) return failureCode;
  const int index = qk::FindInUseEntry(image, static_cast<uint16_t>(fileId));
  if (index < 0) return QK_E_FILE_NOT_FOUND;
  *entry = image.entries[index];
  return QK_OK;
}

// Data bytes a data file of this size holds behind its 2-byte length.
int32_t EntryCapacity(const qk::DirectoryEntry &entry) { return entry.size >= 2 ? entry.size - 2 : 0; }

}  // namespace

extern "C" int32_t QK_API TK_WriteFile(uint32_t deviceId, uint32_t fileId, const uint8_t *data, int32_t length) {
  if (fileId > 0xFFFF) return QK_E_FILE_ID;
  // A length the 16-bit length field cannot hold, or data that is not there,
  // would leave a new length over old data: refuse before any card traffic.
  if (length < 0 || length > qk::kMaxSizedFileLength || (data == nullptr && length > 0)) return QK_E_WRITE_FILE;
  qk::DeviceSession device;
  qk::DirectoryEntry entry;
  if (int32_t rc = OpenEntry(device, deviceId, fileId, QK_E_WRITE_FILE, &entry)) return rc;
  if (!qk::AccessFlagSet(entry.writeCondition)) return QK_E_PIN_REQUIRED;
  // Content that does not fit is refused before a PIN try is spent on it.
  if (length > EntryCapacity(entry)) return QK_E_WRITE_FILE;
  if (int32_t rc = qk::ProveAccessCondition(device.handle(), entry.writeCondition, QK_E_WRITE_FILE)) return rc;
  if (qk::WriteSizedFile(device.handle(), entry.DataFid(), data, length) != qk::kOk) return QK_E_WRITE_FILE;
  return QK_OK;
}

extern "C" int32_t QK_API TK_ReadFile(uint32_t deviceId, uint32_t fileId, uint8_t *buffer, int32_t *length) {
  if (fileId > 0xFFFF) return QK_E_FILE_ID;
  // Without a length pointer the content's length has nowhere to go.
  if (length == nullptr) return QK_E_READ_FILE;
  qk::DeviceSession device;
  qk::DirectoryEntry entry;
  if (int32_t rc = OpenEntry(device, deviceId, fileId, QK_E_READ_FILE, &entry)) return rc;
  if (int32_t rc = qk::ProveAccessCondition(device.handle(), entry.readCondition, QK_E_READ_FILE)) return rc;
  // The application's buffer must hold the whole content; its size is not
  // passed, so only the length field bounds the read.
  int32_t stored = 0;
  if (qk::ReadSizedFile(device.handle(), entry.DataFid(), buffer, qk::kMaxSizedFileLength, &stored) != qk::kOk)
    return QK_E_READ_FILE;
  *length = stored;
  return QK_OK;
}
