#include "filestore/directory.h"

#include "cardcmd/card_commands.h"
#include "filestore/sized_file.h"

namespace qk {

DirectoryImage EmptyDirectory(uint32_t freeSpace) {
  DirectoryImage image = {};
  image.freeSpace = freeSpace;
  for (int i = 0; i < kDirectoryEntries; ++i) {
    image.entries[i].fidHigh = static_cast<uint8_t>(kFirstDataFile >> 8);
    image.entries[i].fidLow = static_cast<uint8_t>((kFirstDataFile & 0xFF) + i);
  }
  return image;
}

void DecodeDirectory(const uint8_t (&bytes)[kDirectoryImageSize], DirectoryImage *image) {
  image->freeSpace = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                     static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  for (int i = 0; i < kDirectoryEntries; ++i) {
    const uint8_t *e = bytes + 4 + 10 * i;
    DirectoryEntry &entry = image->entries[i];
    entry.fileId = static_cast<uint16_t>(e[0] | e[1] << 8);
    entry.fidHigh = e[2];
    entry.fidLow = e[3];
    entry.size = static_cast<uint16_t>(e[4] << 8 | e[5]);
    entry.state = e[6];
    entry.readCondition = e[7];
    entry.writeCondition = e[8];
    entry.deleteCondition = e[9];
  }
}

void EncodeDirectory(const DirectoryImage &image, uint8_t (&bytes)[kDirectoryImageSize]) {
  for (int k = 0; k < 4; ++k) bytes[k] = static_cast<uint8_t>(image.freeSpace >> (8 * k));
  for (int i = 0; i < kDirectoryEntries; ++i) {
    uint8_t *e = bytes + 4 + 10 * i;
    const DirectoryEntry &entry = image.entries[i];
    e[0] = static_cast<uint8_t>(entry.fileId);
    e[1] = static_cast<uint8_t>(entry.fileId >> 8);
    e[2] = entry.fidHigh;
    e[3] = entry.fidLow;
    e[4] = static_cast<uint8_t>(entry.size >> 8);
    e[5] = static_cast<uint8_t>(entry.size);
    e[6] = entry.state;
    e[7] = entry.readCondition;
    e[8] = entry.writeCondition;
    e[9] = entry.deleteCondition;
  }
}

int FindInUseEntry(const DirectoryImage &image, uint16_t fileId) {
  for (int i = 0; i < kDirectoryEntries; ++i) {
    if (image.entries[i].state == kEntryInUse && image.entries[i].fileId == fileId) return i;
  }
  return -1;
}

int32_t SelectStorePath(CardHandle h) {
  if (SelectMasterFile(h) != kOk || SelectChildDf(h, 0xAD01) != kOk || SelectChildDf(h, kStoreDf) != kOk)
    return kCommandFailed;
  return kOk;
}

int32_t ReadDirectory(CardHandle h, DirectoryImage *image, int32_t *storedLength) {
  uint8_t bytes[kDirectoryImageSize] = {};
  int32_t length = -1;
  const int32_t rc = ReadSizedFile(h, kDirectoryFile, bytes, sizeof bytes, &length);
  *storedLength = length;
  if (rc != kOk || length != kDirectoryImageSize) return kCommandFailed;
  DecodeDirectory(bytes, image);
  return kOk;
}

int32_t WriteDirectory(CardHandle h, const DirectoryImage &image) {
  uint8_t bytes[kDirectoryImageSize];
  EncodeDirectory(image, bytes);
  return WriteSizedFile(h, kDirectoryFile, bytes, sizeof bytes);
}

}  // namespace qk
