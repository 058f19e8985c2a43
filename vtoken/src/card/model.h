// The in-process state of the virtual token: the image folder, open handles
// and reader lists, armed faults and the command log, all behind one lock.
// The tokens themselves live in the image files.
#ifndef VTOKEN_MODEL_H
#define VTOKEN_MODEL_H

#include <string>

#include "hooks/command_log.h"
#include "hooks/fault_switches.h"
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
  FaultSwitches faults;
  CommandLog log;
  std::string dirText;  // what VtImageDir hands out
};

Model &TheModel();

inline uint32_t HandleValue(const void *h) {
  uintptr_t v = reinterpret_cast<uintptr_t>(h);
  return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

}  // namespace vt

#endif
