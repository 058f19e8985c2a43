// Opening and closing the card, reset, device information and serial number.
#include <cstring>

#include "card/card_session.h"
#include "content/default_token.h"

using namespace vt;

CardHandle QK_VENDOR_API CosOpen(int32_t slot) {
  Model &m = TheModel();
  platform::MutexGuard guard(m.mutex);
  LogEntry log(VT_OP_COS_OPEN, 0);
  log.Arg(slot);
  bool pull = false;
  Fault failure;
  log.Counted(m.faults.CountCommand(pull, failure));
  bool inRange = slot >= 0 && slot < kSlotCount;
  if (pull && inRange) PullCard(m, slot, 0);

  uint32_t value = 0;
  if (failure.kind == FaultKind::kNone && inRange) {
    FolderSession folder(m.folder);
    TokenImage *image = nullptr;
    if (folder.Ok() && folder.Load(slot, image) == LoadStatus::kOk) {
      CardHandleState hs;
      hs.slot = slot;
      hs.plugId = image->plugId;
      value = m.cards.Add(hs);  // 0 when every handle is in use
    }
  }
  log.Record().handle = value;
  log.Finish(value != 0 ? 1 : 0);
  m.log.Add(log.Record());
  return reinterpret_cast<CardHandle>(static_cast<uintptr_t>(value));
}

int32_t QK_VENDOR_API CosClose(CardHandle h) {
  // Not a counted command: closing must work whatever faults are armed.
  Model &m = TheModel();
  platform::MutexGuard guard(m.mutex);
  LogEntry log(VT_OP_COS_CLOSE, HandleValue(h));
  int32_t result = m.cards.Remove(reinterpret_cast<uintptr_t>(h)) ? 0 : kResultInvalidHandle;
  log.Finish(result);
  m.log.Add(log.Record());
  return result;
}

int32_t QK_VENDOR_API CosReset(CardHandle h, uint8_t *answer) {
  LogEntry log(VT_OP_COS_RESET, HandleValue(h));
  return RunCardCommand(log, h, Reports::kResultOnly, nullptr, [&](CommandContext &c) -> Answer {
    if (answer == nullptr) return Failed(kResultBadArgument);
    // A reset forgets everything proven on this handle and starts at the MF.
    c.handle.security = SecurityState{};
    c.handle.currentDf.clear();
    c.handle.hasCurrentEf = false;
    FillResetAnswer(c.token, answer);
    c.log.Response(answer, 64);
    return Answer{0, 0};
  });
}

int32_t QK_VENDOR_API CosGetDeviceInfo(CardHandle h, uint8_t *info) {
  LogEntry log(VT_OP_COS_GET_DEVICE_INFO, HandleValue(h));
  return RunCardCommand(log, h, Reports::kResultOnly, nullptr, [&](CommandContext &c) -> Answer {
    if (info == nullptr) return Failed(kResultBadArgument);
    std::memcpy(info, c.token.deviceInfo.data(), kDeviceInfoSize);
    c.log.Response(info, kDeviceInfoSize);
    return Answer{0, 0};
  });
}

int32_t QK_VENDOR_API CosGetSerial(CardHandle h, uint8_t *serial) {
  LogEntry log(VT_OP_COS_GET_SERIAL, HandleValue(h));
  return RunCardCommand(log, h, Reports::kResultOnly, nullptr, [&](CommandContext &c) -> Answer {
    if (serial == nullptr) return Failed(kResultBadArgument);
    std::memset(serial, 0, 64);
    std::memcpy(serial, c.token.serial.data(), 4);
    c.log.Response(serial, 4);
    return Answer{0, 0};
  });
}
