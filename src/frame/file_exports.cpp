// The file store's exports: TK_CreateFile, TK_WriteFile, TK_ReadFile,
// TK_DeleteFile, TK_HasFileExist, TK_GetFreeSize, TK_Erase,
// TK_CheckStructure. Each checks its arguments, runs its operation
// (filestore/file_store.h) and turns the result into its ResultCode.
#include "cardcmd/sized_file.h"
#include "filestore/directory_format.h"
#include "filestore/file_store.h"
#include "frame/result_codes.h"
#include "qk_keydev.h"

namespace {

constexpr uint32_t kMaxFileId = 0xFFFF;
bool IsAccessCondition(uint32_t condition) { return condition <= qk::kAccessUserPin; }

}  // namespace

extern "C" int32_t QK_API TK_CreateFile(uint32_t deviceId, uint32_t fileId, uint32_t deleteCondition,
                                        uint32_t readCondition, uint32_t writeCondition, uint32_t size) {
  if (fileId > kMaxFileId) return QK_E_FILE_ID;
  if (!IsAccessCondition(deleteCondition) || !IsAccessCondition(readCondition) || !IsAccessCondition(writeCondition))
    return QK_E_ACCESS_CONDITION;
  // A data file larger than the 16-bit size field would wrap the size and
  // corrupt the counter.
  if (size > qk::kMaxRequestedSize) return QK_E_CREATE_FILE;
  const qk::Result result =
      qk::CreateStoreFile(deviceId, static_cast<uint16_t>(fileId), static_cast<uint8_t>(deleteCondition),
                          static_cast<uint8_t>(readCondition), static_cast<uint8_t>(writeCondition), size);
  return qk::ResultCodeOf(result, QK_E_CREATE_FILE);
}

extern "C" int32_t QK_API TK_WriteFile(uint32_t deviceId, uint32_t fileId, const uint8_t *data, int32_t length) {
  if (fileId > kMaxFileId) return QK_E_FILE_ID;
  // A length the 16-bit length field cannot hold, or data that is not there,
  // would leave a new length over old data: refuse before any card traffic.
  if (length < 0 || length > qk::kMaxSizedFileLength || (data == nullptr && length > 0)) return QK_E_WRITE_FILE;
  return qk::ResultCodeOf(qk::WriteStoreFile(deviceId, static_cast<uint16_t>(fileId), data, length),
                          QK_E_WRITE_FILE);
}

extern "C" int32_t QK_API TK_ReadFile(uint32_t deviceId, uint32_t fileId, uint8_t *buffer, int32_t *length) {
  if (fileId > kMaxFileId) return QK_E_FILE_ID;
  // Without a length pointer the content's length has nowhere to go.
  if (length == nullptr) return QK_E_READ_FILE;
  return qk::ResultCodeOf(qk::ReadStoreFile(deviceId, static_cast<uint16_t>(fileId), buffer, length),
                          QK_E_READ_FILE);
}

extern "C" int32_t QK_API TK_DeleteFile(uint32_t deviceId, uint32_t fileId) {
  if (fileId > kMaxFileId) return QK_E_FILE_ID;
  return qk::ResultCodeOf(qk::DeleteStoreFile(deviceId, static_cast<uint16_t>(fileId)), QK_E_DELETE_FILE);
}

extern "C" int32_t QK_API TK_HasFileExist(uint32_t deviceId, uint32_t fileId, int32_t *exists) {
  if (exists != nullptr) *exists = 0;
  if (fileId > kMaxFileId) return QK_E_FILE_ID;
  if (exists == nullptr) return QK_E_FILE_NOT_FOUND;
  const qk::Result result = qk::FindStoreFile(deviceId, static_cast<uint16_t>(fileId));
  if (result.ok()) *exists = 1;
  return qk::ResultCodeOf(result, QK_E_FILE_NOT_FOUND);
}

extern "C" int32_t QK_API TK_GetFreeSize(uint32_t deviceId, uint32_t *size) {
  if (size == nullptr) return QK_E_FREE_SIZE;
  *size = 0;
  return qk::ResultCodeOf(qk::ReadStoreFreeSize(deviceId, size), QK_E_FREE_SIZE);
}

extern "C" int32_t QK_API TK_Erase(uint32_t deviceId) {
  return qk::ResultCodeOf(qk::EraseStore(deviceId), QK_E_ERASE);
}

extern "C" int32_t QK_API TK_CheckStructure(uint32_t deviceId) {
  return qk::ResultCodeOf(qk::CheckTokenStructure(deviceId), QK_E_STRUCTURE);
}
