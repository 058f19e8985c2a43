// The formats of the file store's own files on the token: the DirectoryFile
// with its directory image of a free-space counter and 30 DirectoryEntry
// records, the sizes of the data files, and the creation record of the
// store directory. Where the store lies on the token (its FIDs) is in
// cardcmd/token_layout.h with the rest of the card's layout.
#ifndef QK_FILESTORE_DIRECTORY_FORMAT_H
#define QK_FILESTORE_DIRECTORY_FORMAT_H

#include <cstdint>

#include "cardcmd/token_layout.h"

namespace qk {

constexpr int kDirectoryFileSize = 512;
constexpr int kDirectoryImageSize = 304;  // the DirectoryFile's data: always 304 bytes
// The directory image: a 32-bit free-space counter (little-endian), then
// kDirectoryEntries records of 10 bytes.
constexpr int kDirectoryEntries = 30;
constexpr int kDirectoryEntriesOffset = 4;
constexpr int kDirectoryEntrySize = 10;
// A DirectoryEntry's fields.
constexpr int kEntryFileIdOffset = 0;  // FileId, little-endian
constexpr int kEntryFidOffset = 2;     // FID of the data file, high byte first
constexpr int kEntrySizeOffset = 4;    // size of the data file as created, big-endian
constexpr int kEntryStateOffset = 6;
constexpr int kEntryReadOffset = 7;    // the three AccessConditions
constexpr int kEntryWriteOffset = 8;
constexpr int kEntryDeleteOffset = 9;
// A data file is the requested size plus this much; its 16-bit size field
// caps a request at 65405.
constexpr uint32_t kDataFileOverhead = 130;
constexpr uint32_t kMaxRequestedSize = 0xFFFF - kDataFileOverhead;

enum EntryState : uint8_t { kEntryEmpty = 0, kEntryInUse = 1, kEntryDeleted = 2 };
enum AccessCondition : uint8_t { kAccessFree = 0, kAccessSoPin = 1, kAccessUserPin = 2 };

// The creation record of the store directory: its FID, its size
// (big-endian), then bytes the card expects as they are.
constexpr int kStoreDfSizeOffset = 2;
constexpr uint8_t kStoreDfCreateData[13] = {kStoreDf >> 8, kStoreDf & 0xFF, 0, 0, 0x00, 0x00, 0x00,
                                            0x00,          0x00,            0x01, 0x00, 0x00, 0x0F};

}  // namespace qk

#endif
