// The texts that name a token and its containers in the registry and the
// certificate store, beside the token's SerialText (device/device_info.h):
// the DeviceKeyName of the reader it sits in, the registry key path of that
// reader and the QualifiedContainerName of each container.
#ifndef QK_CERTS_IDENTITY_TEXTS_H
#define QK_CERTS_IDENTITY_TEXTS_H

#include <cstdint>

#include "cardcmd/card_commands.h"
#include "cardcmd/token_layout.h"
#include "device/device_info.h"
#include "qk_vendor.h"
#include "shared/result.h"

namespace qk {

constexpr int32_t kDeviceNameSize = 256;     // device name and DeviceKeyName, zero byte included
constexpr int32_t kKeyPathSize = 256;        // at most 255 characters and the zero byte
constexpr int32_t kContainerNameMax = kContainerNameSize - 1;    // characters of a container name
constexpr int32_t kQualifiedNameSize = kContainerNameMax + 1 + kSerialTextSize;  // name, 0xFF, SerialText, zero
constexpr char kDeviceRecordRoot[] = "SOFTWARE\\ZEDEDEVI\\";
constexpr char kQualifiedNameSeparator = '\xFF';

// The text after the last backslash of deviceName, or all of it; at most
// 255 characters of deviceName are looked at.
void DeviceKeyNameFromPath(const char *deviceName, char (&out)[kDeviceNameSize]);

// "SOFTWARE\ZEDEDEVI\" and deviceKeyName. False, with path empty, when the
// name is empty or the path would pass 255 characters: such a device has no
// registry key, so nothing is published or withdrawn for it.
bool DeviceKeyPath(const char *deviceKeyName, char (&path)[kKeyPathSize]);

// Reads the reader's device name from the reader library for an open, reset
// token and takes its DeviceKeyName: kFailed when the name is not available
// (no reader library, or a status other than 0x9000).
Result ReadDeviceKeyName(CardHandle h, char (&deviceKeyName)[kDeviceNameSize]);

// The container name, 0xFF and the SerialText. The name is cut to 127
// characters, as the container record holds no more.
void QualifiedContainerName(const char *containerName, const char *serialText, char (&out)[kQualifiedNameSize]);

}  // namespace qk

#endif
