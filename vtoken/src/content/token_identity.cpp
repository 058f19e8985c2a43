#include "content/token_identity.h"

#include <cstdio>
#include <cstring>

#include "crypto/card_crypto.h"
#include "vtoken_layout.h"

namespace vt {

namespace {

// Far more draws than a folder of at most eight tokens ever needs; the
// bound only keeps a broken generator from looping for ever.
constexpr int kMaxDraws = 64;

std::string ReaderName(int slot, const char *lastPartFormat, unsigned value) {
  char last[16];
  std::snprintf(last, sizeof last, lastPartFormat, value);
  return "QKVT\\Virtual Reader " + std::to_string(slot) + "\\" + last;
}

unsigned SerialValue(const std::array<uint8_t, 4> &s) {
  return (static_cast<unsigned>(s[0]) << 24) | (static_cast<unsigned>(s[1]) << 16) |
         (static_cast<unsigned>(s[2]) << 8) | s[3];
}

// Whether a drawn part of the candidate is one that another token has: a
// part the caller gave is kept whatever it is, since drawing again would
// not change it.
struct Drawn {
  bool deviceId, serial, name;
};

bool Clashes(const TokenIdentity &candidate, const Drawn &drawn, const std::vector<TokenIdentity> &taken) {
  const std::string key = DeviceKeyName(candidate.deviceName);
  for (const TokenIdentity &other : taken)
    if ((drawn.deviceId && other.deviceId == candidate.deviceId) || (drawn.serial && other.serial == candidate.serial) ||
        (drawn.name && DeviceKeyName(other.deviceName) == key))
      return true;
  return false;
}

}  // namespace

TokenIdentity DerivedIdentity(int slot, uint32_t deviceId) {
  TokenIdentity id;
  id.deviceId = deviceId;
  id.serial = {0x51, 0x4B, static_cast<uint8_t>(deviceId >> 8), static_cast<uint8_t>(deviceId)};
  id.deviceName = ReaderName(slot, "QKVT%04X", static_cast<unsigned>(deviceId & 0xFFFF));
  return id;
}

bool DrawUniqueIdentity(int slot, uint32_t deviceId, const uint8_t *serial4, const char *deviceName,
                        const std::vector<TokenIdentity> &taken, TokenIdentity &identity) {
  // The name follows the serial, so it changes with each draw of it.
  const Drawn drawn = {deviceId == 0, serial4 == nullptr, deviceName == nullptr && serial4 == nullptr};
  for (int draw = 0; draw < kMaxDraws; ++draw) {
    uint8_t random[8];
    if (!RandomBytes(random, sizeof random)) return false;
    TokenIdentity candidate;
    candidate.deviceId = drawn.deviceId ? static_cast<uint32_t>(random[0]) | (static_cast<uint32_t>(random[1]) << 8) |
                                              (static_cast<uint32_t>(random[2]) << 16) |
                                              (static_cast<uint32_t>(random[3]) << 24)
                                        : deviceId;
    if (drawn.serial) {
      std::memcpy(candidate.serial.data(), random + 4, 4);
    } else {
      std::memcpy(candidate.serial.data(), serial4, 4);
    }
    candidate.deviceName =
        deviceName != nullptr ? deviceName : ReaderName(slot, "QKVT%08X", SerialValue(candidate.serial));
    // Never DeviceId 0, and never a derived serial, which a token of a
    // folder without identities of its own may have.
    if (candidate.deviceId == 0) continue;
    if (drawn.serial && candidate.serial[0] == 0x51 && candidate.serial[1] == 0x4B) continue;
    if (Clashes(candidate, drawn, taken)) continue;
    identity = candidate;
    return true;
  }
  return false;
}

TokenIdentity IdentityOf(const TokenImage &image) {
  TokenIdentity id;
  id.deviceId = image.DeviceId();
  id.serial = image.serial;
  id.deviceName = image.deviceName;
  return id;
}

void SetIdentity(const TokenIdentity &identity, TokenImage &image) {
  image.SetDeviceId(identity.deviceId);
  image.serial = identity.serial;
  std::memcpy(&image.deviceInfo[layout::kInfoSerialOffset], identity.serial.data(), identity.serial.size());
  image.deviceName = identity.deviceName;
}

std::string DeviceKeyName(const std::string &deviceName) {
  const size_t slash = deviceName.find_last_of('\\');
  return slash == std::string::npos ? deviceName : deviceName.substr(slash + 1);
}

}  // namespace vt
