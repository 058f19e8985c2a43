/*
 * Finds a token by the DeviceId in its information record and keeps it open for the caller. Open
 * looks up the slot, whose probing handle is closed again, and OpenSlot then opens it afresh and
 * resets the card.
 */
#include "frame/device_session.h"

#include "cardcmd/card_commands.h"
#include "cardcmd/card_library.h"
#include "qk_keydev.h"

namespace qk {

uint32_t DeviceIdFromInfo(const uint8_t (&info)[64]) {
  // Bytes 78 56 34 12 at offsets 9 to 12 give 0x12345678; the casts keep the shift by 24 out of
  // signed int.
  return static_cast<uint32_t>(info[9]) | static_cast<uint32_t>(info[10]) << 8 |
         static_cast<uint32_t>(info[11]) << 16 | static_cast<uint32_t>(info[12]) << 24;
}

int32_t FindDeviceSlot(uint32_t deviceId) {
  if (deviceId == 0) return kNoSlot;
  for (int32_t slot = 0; slot < kSlotCount; ++slot) {
    CardHandle h = Card().Open(slot);
    if (h == nullptr) continue;
    uint8_t info[kCardRecordSize];
    const bool read = GetDeviceInfo(h, info) == kOk;
    Card().Close(h);
    if (read && DeviceIdFromInfo(info) == deviceId) return slot;
  }
  return kNoSlot;
}

int32_t DeviceSession::Open(uint32_t deviceId, int32_t failureCode) {
  Close();
  const int32_t slot = FindDeviceSlot(deviceId);
  if (slot == kNoSlot) return QK_E_NO_DEVICE;
  return OpenSlot(slot) ? QK_OK : failureCode;
}

bool DeviceSession::OpenSlot(int32_t slot) {
  Close();
  handle_ = Card().Open(slot);
  if (handle_ == nullptr) return false;
  uint8_t answer[kCardRecordSize] = {};
  if (Card().Reset(handle_, answer) != 0) {
    // Close also nulls handle_, so the destructor does not close it a second time.
    Close();
    return false;
  }
  return true;
}

void DeviceSession::Close() {
  if (handle_ == nullptr) return;
  Card().Close(handle_);
  handle_ = nullptr;
}

}  // namespace qk
