// The contents a new virtual token starts with (README.md, "Default token").
#ifndef VTOKEN_DEFAULT_TOKEN_H
#define VTOKEN_DEFAULT_TOKEN_H

#include <cstdint>

#include "content/token_identity.h"
#include "token/token_image.h"

namespace vt {

// The default token's files, FIDs and sizes are those of vtoken_layout.h.
constexpr uint8_t kDefaultMaxTries = 10;
constexpr const char *kDefaultUserPin = "123456";
constexpr const char *kDefaultSoPin = "12345678";

// A token with the default file tree and PINs. serial4 and deviceName may be
// null: the serial is then 51 4B followed by the low 16 bits of the DeviceId,
// the name "QKVT\Virtual Reader <slot>\QKVT<low 16 bits of the DeviceId>".
// False only when the PIN values cannot be computed.
bool MakeDefaultToken(int slot, uint32_t deviceId, const uint8_t *serial4, const char *deviceName,
                      TokenImage &image);
// The same with the whole identity given.
bool MakeDefaultToken(int slot, const TokenIdentity &identity, TokenImage &image);

// Sets the user PIN and SO key records of a DF from PIN texts, all tries left.
bool SetPins(FileNode &df, const char *userPin, const char *soPin);

// An application DF as the default token has it: its ApplicationInfoFile
// (retry limits 10, both containers free) and the default PINs. False only
// when the PIN values cannot be computed.
bool MakeApplicationDf(uint16_t fid, uint32_t totalSize, FileNode &df);

// A transparent file in the sized form: 2-byte big-endian length, then
// dataLength zero bytes.
FileNode MakeSizedFile(uint16_t fid, uint32_t dataLength);

// The answer to reset for a token of this serial number: 16 bytes in a
// 64-byte buffer, the rest zero.
void FillResetAnswer(const uint8_t serial[4], uint8_t answer[64]);

}  // namespace vt

#endif
