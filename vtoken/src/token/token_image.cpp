#include "token/token_image.h"

#include <cstring>

#include "common/bytes.h"

namespace vt {

uint32_t TokenImage::DeviceId() const { return GetLe32(&deviceInfo[layout::kDeviceIdOffset]); }

void TokenImage::SetDeviceId(uint32_t id) { PutLe32(&deviceInfo[layout::kDeviceIdOffset], id); }

bool IsValidDeviceName(const char *name) {
  if (name == nullptr) return false;
  size_t len = std::strlen(name);
  if (len > kDeviceNameMax) return false;
  for (size_t i = 0; i < len; ++i)
    if (name[i] < 0x20 || name[i] > 0x7E) return false;
  return true;
}

}  // namespace vt
