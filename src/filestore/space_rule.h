// How the file store hands out space, as one rule for TK_CreateFile and for
// anyone who asks what a create would accept now (the qkey tool's free and
// create): a deleted entry whose data file holds the request is reused when
// it wastes less than 2048 bytes, or when the store directory has no room for
// a new data file beyond its reserve of 256 bytes; otherwise a new data file
// of the request plus 130 bytes is made in the first empty entry, which the
// card grants only from its free space.
#ifndef QK_FILESTORE_SPACE_RULE_H
#define QK_FILESTORE_SPACE_RULE_H

#include <cstdint>

#include "filestore/directory.h"

namespace qk {

constexpr int32_t kNewFileReserve = 256;  // kept free in the store directory before a new data file wins over reuse
constexpr uint32_t kReuseWasteLimit = 2048;

// What a create of `requested` bytes does: reuse a deleted entry, or make a
// new data file of `dataFileSize` bytes (requested + 130, as 16 bits).
struct SpacePlan {
  bool reuse;
  int entry;              // the deleted entry reused; -1 for a new data file
  uint16_t dataFileSize;  // a new data file's size
};

// The choice of TK_CreateFile for a request, given the directory image and
// the card's free space in the store directory (storeFree).
SpacePlan PlanSpace(const DirectoryImage &image, uint32_t storeFree, uint32_t requested);

enum class CreateFit {
  kFits,
  kTooLarge,       // above kMaxRequestedSize: the data file's 16-bit size cannot hold it
  kDirectoryFull,  // a new data file is needed and no entry is empty
  kNoRoom,         // a new data file is needed and the card has less free space than it takes
};

// Whether a create of `requested` bytes would be accepted now, by the rule
// above and the card's own (a new file takes its size of the DF's free
// space). A data file left behind by a create cut short is counted in
// storeFree already.
CreateFit JudgeCreate(const DirectoryImage &image, uint32_t storeFree, uint32_t requested);

// The largest request JudgeCreate accepts, or -1 when none fits.
int32_t LargestCreate(const DirectoryImage &image, uint32_t storeFree);

// The content a file of `requested` bytes would hold, once created: its data
// file's size less the 2 bytes of its stored length (a new data file holds
// requested + 128; a reused one what it held before).
uint32_t CreatedCapacity(const DirectoryImage &image, uint32_t storeFree, uint32_t requested);

// The size the first TK_CreateFile gives the store directory, from the
// application directory's free space: all of it but the DirectoryFile's
// share, as 16 bits.
uint16_t StoreDfSize(uint32_t applicationFree);

}  // namespace qk

#endif
