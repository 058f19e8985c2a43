/*
 * Turns a DeviceId into an open, freshly reset card handle. The lookup opens the slots in turn,
 * reads each token's device information and closes the handle again; a session then reopens the
 * slot found and resets it. A failed reset leaves the session closed.
 */
#include "session/device_session.h"

#include "platform/card_library.h"

namespace qk {

uint32_t DeviceIdFromInfo(const uint8_t (&info)[kCardRecordSize]) {
  const uint8_t *id = info + kDeviceIdOffset;
  // Bytes 01 00 25 20 give 0x20250001; the casts keep the shift by 24 out of signed int.
  return static_cast<uint32_t>(id[0]) | static_cast<uint32_t>(id[1]) << 8 | static_cast<uint32_t>(id[2]) << 16 |
         static_cast<uint32_t>(id[3]) << 24;
}

int32_t FindDeviceSlot(uint32_t deviceId) {
  if (deviceId == 0) return kNoSlot;
  for (int32_t slot = 0; slot < kSlotCount; ++slot) {
    CardHandle h = Card().Open(slot);
    if (h == nullptr) continue;
    uint8_t info[kCardRecordSize];
    const bool read = GetDeviceInfo(h, info).ok();
    // Closed before the result is looked at, so neither a failed read nor a match leaves the
    // handle open.
    Card().Close(h);
    if (read && DeviceIdFromInfo(info) == deviceId) return slot;
  }
  return kNoSlot;
}

int32_t ListOccupiedSlots(int32_t *slots) {
  int32_t n = 0;
  for (int32_t slot = 0; slot < kSlotCount; ++slot) {
    CardHandle h = Card().Open(slot);
    if (h == nullptr) continue;
    Card().Close(h);
    // Slots are packed: tokens in 1 and 3 give {1, 3} and the count 2.
    if (slots != nullptr) slots[n] = slot;
    ++n;
  }
  return n;
}

Result ReadSlotDeviceId(int32_t slot, uint32_t *deviceId) {
  uint8_t info[kCardRecordSize];
  {
    DeviceSession device;
    if (!device.OpenSlot(slot).ok() || !GetDeviceInfo(device.handle(), info).ok()) return Failed();
  }
  *deviceId = DeviceIdFromInfo(info);
  return *deviceId != 0 ? Success() : Failed();
}

Result DeviceSession::Open(uint32_t deviceId) {
  Close();
  const int32_t slot = FindDeviceSlot(deviceId);
  if (slot == kNoSlot) return NoDevice();
  return OpenSlot(slot);
}

Result DeviceSession::OpenSlot(int32_t slot) {
  Close();
  handle_ = Card().Open(slot);
  if (handle_ == nullptr) return Failed();
  uint8_t answer[kCardRecordSize] = {};
  if (Card().Reset(handle_, answer) != 0) {
    Close();
    return Failed();
  }
  return Success();
}

void DeviceSession::Close() {
  if (handle_ == nullptr) return;
  Card().Close(handle_);
  handle_ = nullptr;
}

}  // namespace qk
