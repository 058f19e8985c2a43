// The file store on the token: the store path and the DirectoryFile with
// its directory image of a free-space counter and 30 DirectoryEntry records.
#ifndef QK_FILESTORE_DIRECTORY_H
#define QK_FILESTORE_DIRECTORY_H

#include <cstdint>

#include "qk_vendor.h"

namespace qk {

constexpr uint16_t kStoreDf = 0xDDFA;       // the file store directory, in 0xAD01
constexpr uint16_t kDirectoryFile = 0x0001;  // in 0xDDFA, 512 bytes
constexpr int kDirectoryFileSize = 512;
constexpr int kDirectoryImageSize = 304;     // the sized file's data: always 304 bytes
constexpr int kDirectoryEntries = 30;
constexpr uint16_t kFirstDataFile = 0xEF01;  // the data file of entry i is 0xEF01 + i

enum EntryState : uint8_t { kEntryEmpty = 0, kEntryInUse = 1, kEntryDeleted = 2 };

enum AccessCondition : uint8_t { kAccessFree = 0, kAccessSoPin = 1, kAccessUserPin = 2 };

struct DirectoryEntry {
  uint16_t fileId;  // stored little-endian
  uint8_t fidHigh;  // 0xEF
  uint8_t fidLow;   // entry number + 1
  uint16_t size;    // size of the data file as created, stored big-endian
  uint8_t state;
  uint8_t readCondition;
  uint8_t writeCondition;
  uint8_t deleteCondition;

  uint16_t DataFid() const { return static_cast<uint16_t>(fidHigh << 8 | fidLow); }
};

struct DirectoryImage {
  uint32_t freeSpace;  // stored little-endian
  DirectoryEntry entries[kDirectoryEntries];
};

// The image of a new DirectoryFile: counter freeSpace, every entry empty
// with its FID bytes set.
DirectoryImage EmptyDirectory(uint32_t freeSpace);

void DecodeDirectory(const uint8_t (&bytes)[kDirectoryImageSize], DirectoryImage *image);
void EncodeDirectory(const DirectoryImage &image, uint8_t (&bytes)[kDirectoryImageSize]);

// The first in-use entry with this FileId, or -1. Deleted and empty entries
// never match.
int FindInUseEntry(const DirectoryImage &image, uint16_t fileId);

// Selects the master file, 0xAD01 and 0xDDFA: 0 or -1000.
int32_t SelectStorePath(CardHandle h);

// Reads the DirectoryFile of the current DF (the store directory). Returns 0
// with the image only for a stored length of 304; any other length is
// refused with -1000 and reported through storedLength (-1 when the read
// itself failed).
int32_t ReadDirectory(CardHandle h, DirectoryImage *image, int32_t *storedLength);
int32_t WriteDirectory(CardHandle h, const DirectoryImage &image);

}  // namespace qk

#endif
