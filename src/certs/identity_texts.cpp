/*
 * Turns the reader library's device name into a registry key name and path, and joins container
 * names with serial texts. ReadDeviceKeyName fetches the device name for an open token and passes
 * it through DeviceKeyNameFromPath; its result is the input DeviceKeyPath expects. Each function
 * zeroes its whole output before copying, so the terminating zero is already in place.
 */
#include "certs/identity_texts.h"

#include <cstring>

#include "cardcmd/status_word.h"
#include "platform/reader_library.h"

namespace qk {
namespace {

// Never reads past limit, so a buffer without a zero byte yields limit itself.
int32_t BoundedLength(const char *text, int32_t limit) {
  int32_t n = 0;
  while (n < limit && text[n] != '\0') ++n;
  return n;
}

}  // namespace

void DeviceKeyNameFromPath(const char *deviceName, char (&out)[kDeviceNameSize]) {
  const int32_t length = BoundedLength(deviceName, kDeviceNameSize - 1);
  // Walks back from the end to just after the last backslash: "a\b" gives "b", and a trailing
  // backslash gives an empty name, which DeviceKeyPath refuses.
  int32_t start = length;
  while (start > 0 && deviceName[start - 1] != '\\') --start;
  std::memset(out, 0, sizeof out);
  std::memcpy(out, deviceName + start, static_cast<size_t>(length - start));
}

bool DeviceKeyPath(const char *deviceKeyName, char (&path)[kKeyPathSize]) {
  std::memset(path, 0, sizeof path);
  const int32_t rootLength = static_cast<int32_t>(sizeof kDeviceRecordRoot) - 1;
  const int32_t nameLength = BoundedLength(deviceKeyName, kKeyPathSize);
  // The root takes 18 characters, so a name may have up to 237: 18 + 237 = 255 leaves one byte for
  // the zero.
  if (nameLength == 0 || rootLength + nameLength > kKeyPathSize - 1) return false;
  std::memcpy(path, kDeviceRecordRoot, static_cast<size_t>(rootLength));
  std::memcpy(path + rootLength, deviceKeyName, static_cast<size_t>(nameLength));
  return true;
}

Result ReadDeviceKeyName(CardHandle h, char (&deviceKeyName)[kDeviceNameSize]) {
  std::memset(deviceKeyName, 0, sizeof deviceKeyName);
  const GetDeviceNameFn getDeviceName = ReaderGetDeviceName();
  if (getDeviceName == nullptr) return Failed();
  char name[kDeviceNameSize] = {};
  const int32_t status = getDeviceName(h, name, kDeviceNameSize);
  // The reader library answers with a status word in the low 16 bits.
  if (!CommandSucceeded(0, static_cast<StatusWord>(status & 0xFFFF))) return Failed();
  name[kDeviceNameSize - 1] = '\0';  // whatever the reader library wrote
  DeviceKeyNameFromPath(name, deviceKeyName);
  return Success();
}

void QualifiedContainerName(const char *containerName, const char *serialText, char (&out)[kQualifiedNameSize]) {
  std::memset(out, 0, sizeof out);
  const int32_t nameLength = BoundedLength(containerName, kContainerNameMax);
  std::memcpy(out, containerName, static_cast<size_t>(nameLength));
  out[nameLength] = kQualifiedNameSeparator;
  std::memcpy(out + nameLength + 1, serialText, static_cast<size_t>(BoundedLength(serialText, kSerialTextSize - 1)));
}

}  // namespace qk
