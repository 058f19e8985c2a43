// The card's state in this process: the image folder, open handles and
// reader lists, and who holds each slot's token, behind one lock. The
// tokens themselves live in the image files; the test hooks (faults, log)
// keep their own state (hooks/).
#ifndef VTOKEN_CARD_MODEL_H
#define VTOKEN_CARD_MODEL_H

#include <atomic>
#include <string>

#include "card/handle_table.h"
#include "image/image_folder.h"
#include "platform/platform.h"

namespace vt {

constexpr uint32_t kCardHandleTag = 0xC5;
constexpr uint32_t kReaderListTag = 0x7D;

// Who holds the token of a slot in this process, and how far the hold got
// (slot_holds.h).
struct SlotHold {
  uint64_t owner = 0;      // the thread that holds it
  uint32_t process = 0;    // the process that took it (a forked child has none)
  uint32_t count = 0;      // open handles and calls in progress that hold it
  bool acquiring = false;  // waiting for the lock between processes
  bool loaded = false;     // the image was looked at in this hold
  LoadStatus status = LoadStatus::kAbsent;  // what the hold found, or met since
  bool dirty = false;      // the image holds changes its file does not (they are in the journal)
};

struct Model {
  platform::Mutex mutex;
  platform::CondVar released;  // a slot's hold ended in this process
  ImageFolder folder;
  SlotHold holds[kSlotCount];
  // Counts changes of the folder in use; a handle belongs to one.
  uint32_t folderEpoch = 1;
  HandleTable<CardHandleState> cards{kCardHandleTag};
  // Open card handles that hold nothing yet. Read without the lock by a
  // command about to run: while it is 0, no handle needs its token taken.
  std::atomic<uint32_t> unheldHandles{0};
  HandleTable<ReaderListState> lists{kReaderListTag};
  std::string dirText;  // what VtImageDir hands out

  ~Model();
};

Model &TheModel();

inline uint32_t HandleValue(const void *h) {
  uintptr_t v = reinterpret_cast<uintptr_t>(h);
  return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

}  // namespace vt

#endif
