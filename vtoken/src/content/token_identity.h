// What names a token outside its card: its DeviceId (device information
// bytes 9-12), its serial number (CosGetSerial, and device information bytes
// 13-16) and its device name (QK_GetDeviceName). The library names a
// reader's registry records by the last part of the device name and the
// key containers of the certificates it publishes by the serial number, so
// that two tokens sharing an identity, in folders that different processes
// use at once, publish into the same records and containers. A folder that
// asks for identities of its own (image/image_folder.h) gives every token it
// makes a drawn one instead of the derived one.
#ifndef VTOKEN_CONTENT_TOKEN_IDENTITY_H
#define VTOKEN_CONTENT_TOKEN_IDENTITY_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "token/token_image.h"

namespace vt {

struct TokenIdentity {
  uint32_t deviceId = 0;
  std::array<uint8_t, 4> serial{};
  std::string deviceName;
};

// The identity a token plugged with this DeviceId gets unless asked
// otherwise: the serial 51 4B and the DeviceId's low 16 bits, the name
// "QKVT\Virtual Reader <slot>\QKVT<the DeviceId's low 16 bits, 4 hex digits>".
TokenIdentity DerivedIdentity(int slot, uint32_t deviceId);

// An identity of its own: what the caller gives (a DeviceId other than 0, a
// serial, a device name) is kept; the rest is drawn from the system's random
// generator so that it differs from every identity in `taken` in each part
// and never has the derived form: a DeviceId other than 0, a serial that
// does not begin with 51 4B, and the name "QKVT\Virtual Reader
// <slot>\QKVT<the serial, 8 hex digits>". False when the generator gives
// nothing (or, past all chance, no free draw came).
bool DrawUniqueIdentity(int slot, uint32_t deviceId, const uint8_t *serial4, const char *deviceName,
                        const std::vector<TokenIdentity> &taken, TokenIdentity &identity);

TokenIdentity IdentityOf(const TokenImage &image);
// Gives a token another identity: its DeviceId and serial in the device
// information too.
void SetIdentity(const TokenIdentity &identity, TokenImage &image);

// The part of a device name after its last backslash, which names the
// reader's registry records (the whole name when it has none).
std::string DeviceKeyName(const std::string &deviceName);

}  // namespace vt

#endif
