/*
 * Writes one string value under a device's registry key, creating the key when needed. Both public
 * functions go through WriteRecord, which builds the path first, so an unusable device name fails
 * before the registry is touched.
 */
#include "certs/registry_records.h"

#include "certs/identity_texts.h"
#include "platform/registry.h"

namespace qk {
namespace {

Result WriteRecord(const char *deviceKeyName, const char *name, const char *text) {
  char path[kKeyPathSize];
  if (!DeviceKeyPath(deviceKeyName, path)) return Failed();
  RegKey key = nullptr;
  if (Registry().CreateKey(path, &key) != 0) return Failed();
  // The outcome is kept until the key is closed, so a failed write leaks no handle.
  const bool set = Registry().SetStringValue(key, name, text) == 0;
  Registry().CloseKey(key);
  return set ? Success() : Failed();
}

}  // namespace

Result WriteDeviceSerialRecord(const char *deviceKeyName, const char *serialText) {
  return WriteRecord(deviceKeyName, kDeviceSerialValue, serialText);
}

Result WriteContainerRecord(const char *deviceKeyName, const char *qualifiedName) {
  return WriteRecord(deviceKeyName, qualifiedName, qualifiedName);
}

}  // namespace qk
