// The file store on the token: the store path and the DirectoryFile with
// its directory image of a free-space counter and 30 DirectoryEntry records
// (their layout is in cardcmd/token_layout.h).
#ifndef QK_FILESTORE_DIRECTORY_H
#define QK_FILESTORE_DIRECTORY_H

#include <cstdint>

#include "shared/result.h"
#include "filestore/directory_format.h"
#include "qk_vendor.h"

namespace qk {

struct DirectoryEntry {
  uint16_t fileId;
  uint8_t fidHigh;  // 0xEF
  uint8_t fidLow;   // entry number + 1
  uint16_t size;    // size of the data file as created
  uint8_t state;
  uint8_t readCondition;
  uint8_t writeCondition;
  uint8_t deleteCondition;

  uint16_t DataFid() const { return static_cast<uint16_t>(fidHigh << 8 | fidLow); }
  // Content bytes the data file holds behind its 2-byte stored length.
  int32_t Capacity() const { return size >= 2 ? size - 2 : 0; }
};

struct DirectoryImage {
  uint32_t freeSpace;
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

// Selects the master file, the application directory and the store
// directory: kSuccess or kFailed.
Result SelectStorePath(CardHandle h);

// Reads the DirectoryFile of the current DF (the store directory). Gives the
// image only for a stored length of kDirectoryImageSize and an image that
// was written whole; anything else is refused with kFailed. unfinished
// (unless null) tells whether the refused file is a first image that was
// never written whole: a DirectoryFile whose store creation stopped before
// its first image (stored length 0) or in the middle of it (entries still
// all zero, FID bytes included, and none in use or deleted). Nothing but
// that first write leaves an entry without its FID bytes.
Result ReadDirectory(CardHandle h, DirectoryImage *image, bool *unfinished = nullptr);
// Writes a DirectoryFile's image whole; for the first image of a new one.
Result WriteDirectory(CardHandle h, const DirectoryImage &image);

// Writes image over read, the image this call read from the DirectoryFile.
// The image goes to the card in a length and three data commands (the
// counter and entries 0 to 11 in the first), so a write that fails part-way
// can leave a mix of the two, with a counter that no longer matches the
// entries. Then kept, the image the store is to keep instead (read itself,
// or read with a data file this call made recorded in it), is written whole
// once more and the result is kFailed, the store as before the call. Only
// when that fails too (a token pulled) can a mix stay: the result is then
// kSuccess when the data the card confirmed holds every change, so that the
// card holds image whole, and kFailed otherwise.
Result ReplaceDirectory(CardHandle h, const DirectoryImage &read, const DirectoryImage &image,
                        const DirectoryImage &kept);

}  // namespace qk

#endif
