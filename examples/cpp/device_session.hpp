// qk::DeviceSession: a token connected by its DeviceId for as long as the
// object lives. The destructor calls TK_DisconnectDev, which withdraws the
// PIN proofs that the library keeps for the process; every failing call
// throws qk::Error with its ResultCode.
#ifndef QK_EXAMPLE_DEVICE_SESSION_HPP
#define QK_EXAMPLE_DEVICE_SESSION_HPP

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "qk_keydev.h"
#include "result_name.h"

namespace qk {

class Error : public std::runtime_error {
 public:
  Error(const char *function, int32_t code)
      : std::runtime_error(std::string(function) + ": " + QkResultName(code) + " (" + std::to_string(code) + ")"),
        code_(code) {}
  int32_t code() const { return code_; }

 private:
  int32_t code_;
};

inline void Check(const char *function, int32_t code) {
  if (code != QK_OK) throw Error(function, code);
}

// The slots that hold a token, in ascending order.
inline std::vector<int32_t> TokenSlots() {
  int32_t slots[4] = {};
  int32_t count = 0;
  Check("TK_EnumDevice", TK_EnumDevice(slots, &count));
  return std::vector<int32_t>(slots, slots + count);
}

class DeviceSession {
 public:
  explicit DeviceSession(int32_t slot) { Check("TK_ConnectDev", TK_ConnectDev(slot, &deviceId_)); }
  ~DeviceSession() {
    if (deviceId_ != 0) TK_DisconnectDev(deviceId_);
  }
  DeviceSession(const DeviceSession &) = delete;
  DeviceSession &operator=(const DeviceSession &) = delete;
  DeviceSession(DeviceSession &&other) noexcept : deviceId_(std::exchange(other.deviceId_, 0)) {}
  DeviceSession &operator=(DeviceSession &&other) noexcept {
    std::swap(deviceId_, other.deviceId_);
    return *this;
  }

  uint32_t deviceId() const { return deviceId_; }

  std::string Serial() const {
    char text[9] = {};  // 8 hex digits and the NUL
    Check("TK_GetSerial", TK_GetSerial(deviceId_, text));
    return text;
  }

  void VerifyUserPin(const char *pin) const { Check("TK_VerifyUserPin", TK_VerifyUserPin(deviceId_, pin)); }

  // An existing FileId is kept as it is (the call still succeeds).
  void CreateStoreFile(uint16_t fileId, uint32_t readCondition, uint32_t writeCondition, uint32_t deleteCondition,
                  uint32_t size) const {
    Check("TK_CreateFile", TK_CreateFile(deviceId_, fileId, deleteCondition, readCondition, writeCondition, size));
  }

  void WriteStoreFile(uint16_t fileId, const std::vector<uint8_t> &content) const {
    Check("TK_WriteFile",
          TK_WriteFile(deviceId_, fileId, content.data(), static_cast<int32_t>(content.size())));
  }

  // Read into a buffer of the largest content any file can hold, since the
  // function is not told the buffer's size: a file that another program
  // changes meanwhile still fits. (The C example asks for the length first.)
  std::vector<uint8_t> ReadStoreFile(uint16_t fileId) const {
    int32_t length = 0;
    std::vector<uint8_t> content(kLargestContent);
    Check("TK_ReadFile", TK_ReadFile(deviceId_, fileId, content.data(), &length));
    content.resize(static_cast<size_t>(length));
    return content;
  }

 private:
  static constexpr size_t kLargestContent = 65535;  // a stored length holds 16 bits
  uint32_t deviceId_ = 0;
};

}  // namespace qk

#endif
