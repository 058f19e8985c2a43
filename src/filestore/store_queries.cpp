// TK_HasFileExist, TK_GetFreeSize and TK_CheckStructure: questions about the
// store that change nothing on the token.
#include "cardcmd/card_commands.h"
#include "filestore/directory.h"
#include "frame/device_session.h"
#include "qk_keydev.h"

extern "C" int32_t QK_API TK_HasFileExist(uint32_t deviceId, uint32_t fileId, int32_t *exists) {
  if (exists != nullptr) *exists = 0;
  if (fileId > 0xFFFF) return QK_E_FILE_ID;
  if (exists == nullptr) return QK_E_FILE_NOT_FOUND;
  qk::DeviceSession device;
  if (int32_t rc = device.Open(deviceId, QK_E_FILE_NOT_FOUND)) return rc;
  if (qk::SelectStorePath(device.handle()) != qk::kOk) return QK_E_FILE_NOT_FOUND;
  qk::DirectoryImage image;
  int32_t storedLength = 0;
  if (qk::ReadDirectory(device.handle(), &image, &storedLength) != qk::kOk) return QK_E_FILE_NOT_FOUND;
  if (qk::FindInUseEntry(image, static_cast<uint16_t>(fileId)) < 0) return QK_E_FILE_NOT_FOUND;
  *exists = 1;
  return QK_OK;
}

// Three measures for the three states of the store: the application
// directory's room before the store exists, the card's figure for an empty
// store directory, and the directory's counter once it exists.
extern "C" int32_t QK_API TK_GetFreeSize(uint32_t deviceId, uint32_t *size) {
  if (size == nullptr) return QK_E_FREE_SIZE;
  *size = 0;
  qk::DeviceSession device;
  if (int32_t rc = device.Open(deviceId, QK_E_FREE_SIZE)) return rc;
  CardHandle h = device.handle();
  if (qk::SelectMasterFile(h) != qk::kOk || qk::SelectChildDf(h, 0xAD01) != qk::kOk) return QK_E_FREE_SIZE;
  uint8_t info[qk::kCardRecordSize];
  if (qk::SelectChildDf(h, qk::kStoreDf) != qk::kOk) {
    if (qk::SelectMasterFile(h) != qk::kOk || qk::SelectChildDf(h, 0xAD01) != qk::kOk ||
        qk::GetFileInfo(h, info) != qk::kOk)
      return QK_E_FREE_SIZE;
    *size = qk::InfoFreeSpace(info);
    return QK_OK;
  }
  if (qk::SelectFileInDf(h, qk::kDirectoryFile) != qk::kOk) {
    if (qk::GetFileInfo(h, info) != qk::kOk) return QK_E_FREE_SIZE;
    *size = qk::InfoFreeSpace(info);
    return QK_OK;
  }
  qk::DirectoryImage image;
  int32_t storedLength = 0;
  if (qk::ReadDirectory(h, &image, &storedLength) != qk::kOk) return QK_E_FILE_NOT_FOUND;
  *size = image.freeSpace;
  return QK_OK;
}

extern "C" int32_t QK_API TK_CheckStructure(uint32_t deviceId) {
  qk::DeviceSession device;
  if (int32_t rc = device.Open(deviceId, QK_E_STRUCTURE)) return rc;
  // The ApplicationListFile's presence is the whole test; it is not read.
  if (qk::SelectMasterFile(device.handle()) != qk::kOk || qk::SelectFileInDf(device.handle(), 0xEF01) != qk::kOk)
    return QK_E_STRUCTURE;
  return QK_OK;
}
