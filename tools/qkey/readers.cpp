/*
 * Asks the reader library for its list only to learn the count, and destroys the list at once. The
 * occupied slots come separately, from TK_EnumDevice, folded into a bit mask.
 */
#include "readers.h"

#include "library_internals.h"
#include "qk_keydev.h"

namespace qkey {

int32_t ReaderCount() {
  qk::ReaderLibraryAttach();  // the tool's own binding; nothing when it is loaded already
  const qk::GetReaderListFn getList = qk::ReaderGetReaderList();
  const qk::DestroyReaderListFn destroyList = qk::ReaderDestroyReaderList();
  if (getList == nullptr || destroyList == nullptr) return kNoReaderLibrary;
  int32_t count = 0;
  void *list = getList(&count, 0);
  if (list == nullptr) return kNoReaderList;
  destroyList(list);
  return count;
}

uint32_t OccupiedSlots() {
  int32_t slots[4] = {0, 0, 0, 0};
  int32_t count = 0;
  TK_EnumDevice(slots, &count);
  uint32_t mask = 0;
  // Slots 0 and 2 give mask 5. Numbers outside 0 to 3 are dropped before they can become a shift
  // count.
  for (int32_t i = 0; i < count && i < 4; ++i)
    if (slots[i] >= 0 && slots[i] < 4) mask |= 1u << slots[i];
  return mask;
}

}  // namespace qkey
