// Removal: the registry records of the token's reader say which containers'
// certificates to withdraw from "MY".
#include "certs/cert_removal.h"
#include "certs/identity_texts.h"
#include "certs/store_certs.h"
#include "platform/registry.h"
#include "session/device_session.h"

namespace qk {
namespace {

constexpr uint32_t kValueNameCapacity = 512;

}  // namespace

Result UnregisterDeviceCerts(uint32_t deviceId, const char *subjectName) {
  char deviceKeyName[kDeviceNameSize];
  {
    DeviceSession device;
    if (const Result open = device.Open(deviceId); !open.ok()) return open;
    if (!ReadDeviceKeyName(device.handle(), deviceKeyName).ok()) return Failed();
  }  // the token is not needed again
  char keyPath[kKeyPathSize];
  if (!DeviceKeyPath(deviceKeyName, keyPath)) return Failed();  // never registered
  RegKey key = nullptr;
  if (Registry().OpenKey(keyPath, &key) != 0) return Failed();
  {
    // Closed, and what it withdrew saved, before the records go: a removal
    // cut short leaves the records of what is still published.
    MyStoreSession my;
    // Only the store changes during the walk, so the index visits every value.
    for (uint32_t index = 0;; ++index) {
      char valueName[kValueNameCapacity] = {};
      uint32_t capacity = kValueNameCapacity;
      uint32_t type = 0;
      if (Registry().EnumValue(key, index, valueName, &capacity, &type) != 0) break;
      valueName[kValueNameCapacity - 1] = '\0';
      if (type == kRegSz) RemoveStoreCert(my, valueName, subjectName);
    }
  }
  // Records of other subjects' certificates must outlive a filtered removal,
  // or nothing could withdraw those certificates later.
  if (subjectName == nullptr) Registry().DeleteKey(keyPath);
  Registry().CloseKey(key);
  return Success();
}

}  // namespace qk
