// Everything a token keeps: what the reader reports about it and its file
// tree. One token image file on disk holds exactly this.
#ifndef VTOKEN_TOKEN_IMAGE_H
#define VTOKEN_TOKEN_IMAGE_H

#include <array>
#include <cstdint>
#include <string>

#include "token/file_tree.h"
#include "vtoken_layout.h"

namespace vt {

constexpr size_t kDeviceNameMax = 255;

struct TokenImage {
  // Changes every time the token is plugged in, so that handles opened on an
  // earlier insertion are told apart from the current one.
  uint64_t plugId = 0;
  std::array<uint8_t, layout::kDeviceInfoSize> deviceInfo{};
  std::array<uint8_t, 4> serial{};
  std::string deviceName;  // printable ASCII, parts separated by backslashes
  FileNode mf;

  uint32_t DeviceId() const;
  void SetDeviceId(uint32_t id);
  bool operator==(const TokenImage &o) const {
    return plugId == o.plugId && deviceInfo == o.deviceInfo && serial == o.serial &&
           deviceName == o.deviceName && mf == o.mf;
  }
};

bool IsValidDeviceName(const char *name);

}  // namespace vt

#endif
