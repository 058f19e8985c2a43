// Opening and closing the card, reset, device information and serial number.
#include <cstring>

#include "card/command_runner.h"
#include "content/default_token.h"
#include "vtoken_layout.h"

using namespace vt;

CardHandle QK_VENDOR_API CosOpen(int32_t slot) {
  LogEntry log(VT_OP_COS_OPEN, 0);
  log.Arg(slot);
  const bool inRange = slot >= 0 && slot < kSlotCount;
  // The token is taken before the call counts: waiting for another holder
  // must leave the card and the hooks free for it.
  HoldResult hold = HoldResult::kFolderError;
  uint32_t epoch = 0;
  if (inRange) {
    Model &m = TheModel();
    platform::MutexGuard guard(m.mutex);
    hold = AcquireSlot(m, slot);
    epoch = m.folderEpoch;
  }
  uint32_t value = 0;
  RunEntryPoint(log, Counting::kCounted, Reports::kResultOnly, [&](EntryCall &call) -> Answer {
    const bool held = hold == HoldResult::kHeld && epoch == call.card.folderEpoch;
    if (call.fired.pull && held) PullToken(call.card, slot, 0);
    // Any failure armed for it leaves CosOpen without a handle.
    LoadStatus status;
    TokenImage *image = nullptr;
    if (call.fired.failure.kind == FaultKind::kNone && held && (image = HeldImage(call.card, slot, status))) {
      CardHandleState hs;
      hs.slot = slot;
      hs.plugId = image->plugId;
      hs.folderEpoch = epoch;
      value = call.card.cards.Add(hs);  // 0 when every handle is in use
    }
    if (value == 0 && held) ReleaseSlot(call.card, slot);
    call.log.Handle(value);
    return Answer{value != 0 ? 1 : 0, 0};
  });
  return reinterpret_cast<CardHandle>(static_cast<uintptr_t>(value));
}

int32_t QK_VENDOR_API CosClose(CardHandle h) {
  LogEntry log(VT_OP_COS_CLOSE, HandleValue(h));
  return RunEntryPoint(log, Counting::kUncounted, Reports::kResultOnly, [&](EntryCall &call) -> Answer {
    CardHandleState *hs = call.card.cards.Find(reinterpret_cast<uintptr_t>(h));
    if (hs == nullptr) return Failed(kResultInvalidHandle);
    const int slot = hs->slot;
    const bool current = hs->folderEpoch == call.card.folderEpoch;
    call.card.cards.Remove(reinterpret_cast<uintptr_t>(h));
    // The last handle of the hold writes what the token was told.
    return Failed(!current || ReleaseSlot(call.card, slot) ? 0 : kResultFolderError);
  }).result;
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
    std::memcpy(info, c.token.deviceInfo.data(), layout::kDeviceInfoSize);
    c.log.Response(info, layout::kDeviceInfoSize);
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
