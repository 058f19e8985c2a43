#include "filestore/directory.h"

#include <cstring>

#include "cardcmd/card_commands.h"
#include "cardcmd/card_paths.h"
#include "cardcmd/sized_file.h"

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
    const uint8_t *e = bytes + kDirectoryEntriesOffset + kDirectoryEntrySize * i;
    DirectoryEntry &entry = image->entries[i];
    entry.fileId = static_cast<uint16_t>(e[kEntryFileIdOffset] | e[kEntryFileIdOffset + 1] << 8);
    entry.fidHigh = e[kEntryFidOffset];
    entry.fidLow = e[kEntryFidOffset + 1];
    entry.size = static_cast<uint16_t>(e[kEntrySizeOffset] << 8 | e[kEntrySizeOffset + 1]);
    entry.state = e[kEntryStateOffset];
    entry.readCondition = e[kEntryReadOffset];
    entry.writeCondition = e[kEntryWriteOffset];
    entry.deleteCondition = e[kEntryDeleteOffset];
  }
}

void EncodeDirectory(const DirectoryImage &image, uint8_t (&bytes)[kDirectoryImageSize]) {
  for (int k = 0; k < 4; ++k) bytes[k] = static_cast<uint8_t>(image.freeSpace >> (8 * k));
  for (int i = 0; i < kDirectoryEntries; ++i) {
    uint8_t *e = bytes + kDirectoryEntriesOffset + kDirectoryEntrySize * i;
    const DirectoryEntry &entry = image.entries[i];
    e[kEntryFileIdOffset] = static_cast<uint8_t>(entry.fileId);
    e[kEntryFileIdOffset + 1] = static_cast<uint8_t>(entry.fileId >> 8);
    e[kEntryFidOffset] = entry.fidHigh;
    e[kEntryFidOffset + 1] = entry.fidLow;
    e[kEntrySizeOffset] = static_cast<uint8_t>(entry.size >> 8);
    e[kEntrySizeOffset + 1] = static_cast<uint8_t>(entry.size);
    e[kEntryStateOffset] = entry.state;
    e[kEntryReadOffset] = entry.readCondition;
    e[kEntryWriteOffset] = entry.writeCondition;
    e[kEntryDeleteOffset] = entry.deleteCondition;
  }
}

int FindInUseEntry(const DirectoryImage &image, uint16_t fileId) {
  for (int i = 0; i < kDirectoryEntries; ++i) {
    if (image.entries[i].state == kEntryInUse && image.entries[i].fileId == fileId) return i;
  }
  return -1;
}

Result SelectStorePath(CardHandle h) { return SelectPath(h, {kApplicationDf, kStoreDf}, MasterFileAnswer::kJudged); }

namespace {

// What the first write of a DirectoryFile leaves when it stops after its
// length: every entry it did not reach is still all zero, and none is in use
// or deleted (data files come only after the first image).
bool UnfinishedFirstImage(const DirectoryImage &image) {
  bool unreached = false;
  for (int i = 0; i < kDirectoryEntries; ++i) {
    const DirectoryEntry &e = image.entries[i];
    if (e.fileId != 0 || e.size != 0 || e.state != kEntryEmpty || e.readCondition != 0 || e.writeCondition != 0 ||
        e.deleteCondition != 0)
      return false;
    if (e.fidHigh == 0 && e.fidLow == 0)
      unreached = true;
    else if (e.DataFid() != kFirstDataFile + i)
      return false;
  }
  return unreached;
}

}  // namespace

Result ReadDirectory(CardHandle h, DirectoryImage *image, bool *unfinished) {
  if (unfinished != nullptr) *unfinished = false;
  uint8_t bytes[kDirectoryImageSize] = {};
  int32_t length = -1;
  if (!ReadSizedFile(h, kDirectoryFile, bytes, sizeof bytes, &length).ok()) return Failed();
  if (length == 0) {
    if (unfinished != nullptr) *unfinished = true;
    return Failed();
  }
  if (length != kDirectoryImageSize) return Failed();
  DirectoryImage read;
  DecodeDirectory(bytes, &read);
  if (UnfinishedFirstImage(read)) {
    if (unfinished != nullptr) *unfinished = true;
    return Failed();
  }
  *image = read;
  return Success();
}

Result WriteDirectory(CardHandle h, const DirectoryImage &image) {
  uint8_t bytes[kDirectoryImageSize];
  EncodeDirectory(image, bytes);
  return WriteSizedFile(h, kDirectoryFile, bytes, sizeof bytes);
}

Result ReplaceDirectory(CardHandle h, const DirectoryImage &read, const DirectoryImage &image,
                        const DirectoryImage &kept) {
  uint8_t was[kDirectoryImageSize], becomes[kDirectoryImageSize], stays[kDirectoryImageSize];
  EncodeDirectory(read, was);
  EncodeDirectory(image, becomes);
  EncodeDirectory(kept, stays);
  SizedWriteProgress written;
  if (WriteSizedFile(h, kDirectoryFile, becomes, sizeof becomes, &written).ok()) return Success();
  // A write that never reached the file changed nothing; anything after its
  // selection may have, even a command that failed.
  if (!written.selected && std::memcmp(was, stays, sizeof was) == 0) return Failed();
  SizedWriteProgress restored;
  if (WriteSizedFile(h, kDirectoryFile, stays, sizeof stays, &restored).ok()) return Failed();
  // The card keeps what the first write left, unless the second one got as
  // far as its data. Past the bytes the card confirmed, the first write left
  // the old image: where that is the new one too, the change was made whole.
  const int32_t confirmed = written.dataWritten;
  const bool madeWhole = !restored.lengthWritten &&
                         std::memcmp(was + confirmed, becomes + confirmed, sizeof was - confirmed) == 0;
  return madeWhole ? Success() : Failed();
}

}  // namespace qk
