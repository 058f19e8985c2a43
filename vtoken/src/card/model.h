// The card's state in this process: the image folder, open handles and
// reader lists, behind one lock. The tokens themselves live in the image
// files; the test hooks (faults, log) keep their own state (hooks/).
#ifndef VTOKEN_CARD_MODEL_H
#define VTOKEN_CARD_MODEL_H

#include <string>

#include "card/handle_table.h"
#include "image/image_folder.h"
#include "platform/platform.h"

namespace vt {

constexpr uint32_t kCardHandleTag = 0xC5;
constexpr uint32_t kReaderListTag = 0x7D;

struct Model {
  platform::Mutex mutex;
  ImageFolder folder;
  HandleTable<CardHandleState> cards{kCardHandleTag};
  HandleTable<ReaderListState> lists{kReaderListTag};
  std::string dirText;  // what VtImageDir hands out
};

Model &TheModel();

inline uint32_t HandleValue(const void *h) {
  uintptr_t v = reinterpret_cast<uintptr_t>(h);
  return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

}  // namespace vt

#endif
