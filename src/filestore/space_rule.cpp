#include "filestore/space_rule.h"

namespace qk {
namespace {

// Best fit among deleted entries: the smallest that holds the request, the
// lower entry on a tie; -1 for none. An entry of size 0xFFFF is never
// chosen.
int BestDeletedFit(const DirectoryImage &image, uint32_t requested, uint32_t *bestSize) {
  int chosen = -1;
  uint32_t best = 0xFFFF;
  for (int i = 0; i < kDirectoryEntries; ++i) {
    const DirectoryEntry &e = image.entries[i];
    if (e.state != kEntryDeleted) continue;
    if (e.size >= requested && e.size < best) {
      chosen = i;
      best = e.size;
    }
  }
  *bestSize = best;
  return chosen;
}

bool AnyEmptyEntry(const DirectoryImage &image) {
  for (const DirectoryEntry &e : image.entries)
    if (e.state == kEntryEmpty) return true;
  return false;
}

}  // namespace

SpacePlan PlanSpace(const DirectoryImage &image, uint32_t storeFree, uint32_t requested) {
  const int32_t room = static_cast<int32_t>(storeFree) - kNewFileReserve;
  uint32_t bestSize = 0;
  const int reuse = BestDeletedFit(image, requested, &bestSize);
  const bool newFile =
      reuse < 0 || (bestSize - requested >= kReuseWasteLimit && room >= static_cast<int32_t>(requested));
  if (newFile) return {false, -1, static_cast<uint16_t>(requested + kDataFileOverhead)};
  return {true, reuse, 0};
}

CreateFit JudgeCreate(const DirectoryImage &image, uint32_t storeFree, uint32_t requested) {
  if (requested > kMaxRequestedSize) return CreateFit::kTooLarge;
  const SpacePlan plan = PlanSpace(image, storeFree, requested);
  if (plan.reuse) return CreateFit::kFits;
  if (!AnyEmptyEntry(image)) return CreateFit::kDirectoryFull;
  if (plan.dataFileSize > storeFree) return CreateFit::kNoRoom;
  return CreateFit::kFits;
}

int32_t LargestCreate(const DirectoryImage &image, uint32_t storeFree) {
  // The rule is not monotone in the request (a large one may reuse a deleted
  // entry where a smaller one needs a new data file), so every request is
  // judged, the largest first.
  for (int32_t requested = static_cast<int32_t>(kMaxRequestedSize); requested >= 0; --requested)
    if (JudgeCreate(image, storeFree, static_cast<uint32_t>(requested)) == CreateFit::kFits) return requested;
  return -1;
}

uint32_t CreatedCapacity(const DirectoryImage &image, uint32_t storeFree, uint32_t requested) {
  const SpacePlan plan = PlanSpace(image, storeFree, requested);
  DirectoryEntry made = plan.reuse ? image.entries[plan.entry] : DirectoryEntry{};
  if (!plan.reuse) made.size = plan.dataFileSize;
  return static_cast<uint32_t>(made.Capacity());
}

uint16_t StoreDfSize(uint32_t applicationFree) {
  return static_cast<uint16_t>(applicationFree - kDirectoryFileSize);
}

}  // namespace qk
