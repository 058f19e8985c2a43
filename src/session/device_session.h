// Every exported call that names a token by its DeviceId reaches it the same
// way: look it up, open it, reset it, work, close it. DeviceSession owns the
// open CardHandle and closes it exactly once, on every path.
#ifndef QK_SESSION_DEVICE_SESSION_H
#define QK_SESSION_DEVICE_SESSION_H

#include <cstdint>

#include "cardcmd/card_commands.h"
#include "shared/result.h"
#include "qk_vendor.h"

namespace qk {

constexpr int32_t kSlotCount = 4;
constexpr int32_t kNoSlot = 4;  // FindDeviceSlot: no token reports the DeviceId

// The DeviceId of a device-information record, little-endian.
uint32_t DeviceIdFromInfo(const uint8_t (&info)[kCardRecordSize]);

// Slot 0 to 3 of the first token that reports deviceId, or kNoSlot. Sends no
// reset; every handle it opens it closes again.
int32_t FindDeviceSlot(uint32_t deviceId);

// The slots in which a token opens, lowest first, into slots (which holds
// kSlotCount, or is null for the count only); the count. Sends nothing but
// CosOpen and CosClose.
int32_t ListOccupiedSlots(int32_t *slots);

// Opens and resets the token in slot and reads the DeviceId from its device
// information: kSuccess with a DeviceId that is not 0, else kFailed.
Result ReadSlotDeviceId(int32_t slot, uint32_t *deviceId);

class DeviceSession {
 public:
  DeviceSession() = default;
  ~DeviceSession() { Close(); }
  DeviceSession(const DeviceSession &) = delete;
  DeviceSession &operator=(const DeviceSession &) = delete;

  // FindDeviceSlot, CosOpen, CosReset: kSuccess with the handle open,
  // kNoDevice when no token reports deviceId, or kFailed (handle closed).
  Result Open(uint32_t deviceId);

  // CosOpen and CosReset of a slot: kSuccess with the handle open, or
  // kFailed.
  Result OpenSlot(int32_t slot);

  CardHandle handle() const { return handle_; }

  // CosClose, once; later calls do nothing.
  void Close();

 private:
  CardHandle handle_ = nullptr;
};

}  // namespace qk

#endif
