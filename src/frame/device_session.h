// Every exported call that names a token by its DeviceId reaches it the same
// way: look it up, open it, reset it, work, close it. DeviceSession owns the
// open CardHandle and closes it exactly once, on every path.
#ifndef QK_FRAME_DEVICE_SESSION_H
#define QK_FRAME_DEVICE_SESSION_H

#include <cstdint>

#include "qk_vendor.h"

namespace qk {

constexpr int32_t kSlotCount = 4;
constexpr int32_t kNoSlot = 4;  // FindDeviceSlot: no token reports the DeviceId

// The DeviceId of a device-information record: bytes 9 to 12, little-endian.
uint32_t DeviceIdFromInfo(const uint8_t (&info)[64]);

// Slot 0 to 3 of the first token that reports deviceId, or kNoSlot. Sends no
// reset; every handle it opens it closes again.
int32_t FindDeviceSlot(uint32_t deviceId);

class DeviceSession {
 public:
  DeviceSession() = default;
  ~DeviceSession() { Close(); }
  DeviceSession(const DeviceSession &) = delete;
  DeviceSession &operator=(const DeviceSession &) = delete;

  // FindDeviceSlot, CosOpen, CosReset. Returns 0 with the handle open,
  // 103 when no token reports deviceId, or failureCode (handle closed).
  int32_t Open(uint32_t deviceId, int32_t failureCode);

  // CosOpen and CosReset of a slot: true with the handle open.
  bool OpenSlot(int32_t slot);

  CardHandle handle() const { return handle_; }

  // CosClose, once; later calls do nothing.
  void Close();

 private:
  CardHandle handle_ = nullptr;
};

}  // namespace qk

#endif
