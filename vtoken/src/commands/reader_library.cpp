// The reader library: the device name of an open token and the reader
// count. The count is read from the image folder on every call, so readers
// plugged or pulled by another process or by hand are seen at once.
#include <cstring>

#include "card/command_runner.h"

using namespace vt;

namespace {

constexpr int32_t kNameOk = 0x9000;
constexpr int32_t kNameFailed = kSwNoPreciseDiagnosis;
constexpr int32_t kNameNoRoom = kSwWrongLength;

}  // namespace

int32_t QK_VENDOR_API QK_GetDeviceName(CardHandle h, char *name, int32_t capacity) {
  LogEntry log(VT_OP_QK_GET_DEVICE_NAME, HandleValue(h));
  log.Arg(capacity);
  return RunEntryPoint(log, Counting::kUncounted, Reports::kResultOnly, [&](EntryCall &call) -> Answer {
    CardHandleState *hs = FindHandle(call, h);
    int32_t status = kNameFailed;
    if (name == nullptr || capacity <= 0) {
      status = kNameNoRoom;
    } else if (hs != nullptr && !call.hooks.faults.failDeviceName && SeeFacts(call, *hs).result == 0) {
      // A lookup: the name is the reader's, which no card command changes.
      const std::string &text = hs->facts.deviceName;
      // A name that does not fit is refused rather than cut.
      if (text.size() + 1 > static_cast<size_t>(capacity)) {
        status = kNameNoRoom;
      } else {
        std::memcpy(name, text.c_str(), text.size() + 1);
        call.log.Response(reinterpret_cast<const uint8_t *>(text.data()), text.size());
        status = kNameOk;
      }
    }
    if (status != kNameOk && name != nullptr && capacity > 0) name[0] = '\0';
    return Failed(status);
  }).result;
}

void *QK_VENDOR_API QK_GetReaderList(int32_t *readerCount, int32_t reserved) {
  LogEntry log(VT_OP_QK_GET_READER_LIST, 0);
  log.Arg(reserved);
  uint32_t value = 0;
  RunEntryPoint(log, Counting::kUncounted, Reports::kResultOnly, [&](EntryCall &call) -> Answer {
    const int count = call.card.folder.Ready() ? call.card.folder.ReaderCount() : -1;
    if (count >= 0) {
      if (readerCount != nullptr) *readerCount = count;
      ReaderListState list;
      list.count = count;
      value = call.card.lists.Add(list);
    }
    call.log.Arg(count);
    call.log.Handle(value);
    return Answer{value != 0 ? 1 : 0, 0};
  });
  return reinterpret_cast<void *>(static_cast<uintptr_t>(value));
}

void QK_VENDOR_API QK_DestroyReaderList(void *list) {
  LogEntry log(VT_OP_QK_DESTROY_READER_LIST, HandleValue(list));
  RunEntryPoint(log, Counting::kUncounted, Reports::kResultOnly, [&](EntryCall &call) -> Answer {
    return Failed(call.card.lists.Remove(reinterpret_cast<uintptr_t>(list)) ? 0 : kResultInvalidHandle);
  });
}
