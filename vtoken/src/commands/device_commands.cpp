// Opening and closing the card, reset, device information and serial number.
#include <cstring>

#include "card/command_runner.h"
#include "content/default_token.h"
#include "vtoken_layout.h"

using namespace vt;

CardHandle QK_VENDOR_API CosOpen(int32_t slot) {
  LogEntry log(VT_OP_COS_OPEN, 0);
  log.Arg(slot);
  uint32_t value = 0;
  // The handle holds nothing yet: its lookups never wait for another
  // holder; its first command on the token takes the token (command_runner.h).
  RunEntryPoint(log, Counting::kCounted, Reports::kResultOnly, [&](EntryCall &call) -> Answer {
    Model &m = call.card;
    const bool inRange = slot >= 0 && slot < kSlotCount;
    if (inRange && m.folder.Ready()) {
      if (call.fired.pull) PullToken(m, slot, 0);
      // Any failure armed for it leaves CosOpen without a handle.
      LoadStatus status;
      const TokenImage *image = nullptr;
      if (call.fired.failure.kind == FaultKind::kNone && (image = LookAtImage(m, slot, false, status))) {
        CardHandleState hs;
        hs.slot = slot;
        hs.plugId = image->plugId;
        hs.folderEpoch = m.folderEpoch;
        TakeFacts(*image, hs.facts);
        hs.factsSeen = m.folder.Changes(slot);
        value = m.cards.Add(hs);  // 0 when every handle is in use
        if (value != 0) m.unheldHandles.fetch_add(1, std::memory_order_release);
      }
    }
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
    const bool holds = hs->held && hs->folderEpoch == call.card.folderEpoch;
    if (!hs->held) call.card.unheldHandles.fetch_sub(1, std::memory_order_release);
    call.card.cards.Remove(reinterpret_cast<uintptr_t>(h));
    // The last handle of the hold writes what the token was told; what the
    // image file cannot take stays in the journal. Only changes dropped
    // with an image replaced behind the hold fail the close.
    return Failed(!holds || ReleaseSlot(call.card, slot) ? 0 : kResultFolderError);
  }).result;
}

int32_t QK_VENDOR_API CosReset(CardHandle h, uint8_t *answer) {
  LogEntry log(VT_OP_COS_RESET, HandleValue(h));
  return RunLookup(log, h, Reports::kResultOnly, nullptr, [&](LookupContext &c) -> Answer {
    if (answer == nullptr) return Failed(kResultBadArgument);
    // A reset forgets everything proven on this handle and starts at the MF;
    // it touches nothing but the handle.
    c.handle.security = SecurityState{};
    c.handle.currentDf.clear();
    c.handle.hasCurrentEf = false;
    FillResetAnswer(c.facts.serial.data(), answer);
    c.log.Response(answer, 64);
    return Answer{0, 0};
  });
}

int32_t QK_VENDOR_API CosGetDeviceInfo(CardHandle h, uint8_t *info) {
  LogEntry log(VT_OP_COS_GET_DEVICE_INFO, HandleValue(h));
  return RunLookup(log, h, Reports::kResultOnly, nullptr, [&](LookupContext &c) -> Answer {
    if (info == nullptr) return Failed(kResultBadArgument);
    std::memcpy(info, c.facts.deviceInfo.data(), layout::kDeviceInfoSize);
    c.log.Response(info, layout::kDeviceInfoSize);
    return Answer{0, 0};
  });
}

int32_t QK_VENDOR_API CosGetSerial(CardHandle h, uint8_t *serial) {
  LogEntry log(VT_OP_COS_GET_SERIAL, HandleValue(h));
  return RunLookup(log, h, Reports::kResultOnly, nullptr, [&](LookupContext &c) -> Answer {
    if (serial == nullptr) return Failed(kResultBadArgument);
    std::memset(serial, 0, 64);
    std::memcpy(serial, c.facts.serial.data(), 4);
    c.log.Response(serial, 4);
    return Answer{0, 0};
  });
}
