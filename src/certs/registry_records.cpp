#include "certs/registry_records.h"

#include "cardcmd/status_word.h"
#include "certs/identity_texts.h"
#include "certs/registry.h"

namespace qk {
namespace {

int32_t WriteRecord(const char *deviceKeyName, const char *name, const char *text) {
  char path[kKeyPathSize];
  if (!DeviceKeyPath(deviceKeyName, path)) return kRefused;
  RegKey key = nullptr;
  if (Registry().CreateKey(path, &key) != 0) return kRefused;
  const bool set = Registry().SetStringValue(key, name, text) == 0;
  Registry().CloseKey(key);
  return set ? kOk : kRefused;
}

}  // namespace

int32_t WriteDeviceSerialRecord(const char *deviceKeyName, const char *serialText) {
  return WriteRecord(deviceKeyName, kDeviceSerialValue, serialText);
}

int32_t WriteContainerRecord(const char *deviceKeyName, const char *qualifiedName) {
  return WriteRecord(deviceKeyName, qualifiedName, qualifiedName);
}

}  // namespace qk
