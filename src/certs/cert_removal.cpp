// TK_UnRegAllCertFromIE and TK_UnRegCertFromIE: the token is opened only to
// learn its reader's device name; the registry records of that reader say
// which containers' certificates to withdraw from "MY".
#include <cstring>

#include "certs/identity_texts.h"
#include "certs/registry.h"
#include "certs/store_certs.h"
#include "frame/device_session.h"
#include "qk_keydev.h"

namespace qk {
namespace {

constexpr uint32_t kValueNameCapacity = 512;

int32_t UnregisterDeviceCerts(uint32_t deviceId, const char *subjectName) {
  char deviceKeyName[kDeviceNameSize];
  {
    DeviceSession device;
    if (int32_t rc = device.Open(deviceId, QK_E_UNREGISTER_CERTS)) return rc;
    if (ReadDeviceKeyName(device.handle(), deviceKeyName) != kOk) return QK_E_UNREGISTER_CERTS;
  }  // the token is not needed again
  char keyPath[kKeyPathSize];
  if (!DeviceKeyPath(deviceKeyName, keyPath)) return QK_E_UNREGISTER_CERTS;  // never registered
  RegKey key = nullptr;
  if (Registry().OpenKey(keyPath, &key) != 0) return QK_E_UNREGISTER_CERTS;
  // Only the store changes during the walk, so the index visits every value.
  for (uint32_t index = 0;; ++index) {
    char valueName[kValueNameCapacity] = {};
    uint32_t capacity = kValueNameCapacity;
    uint32_t type = 0;
    if (Registry().EnumValue(key, index, valueName, &capacity, &type) != 0) break;
    valueName[kValueNameCapacity - 1] = '\0';
    if (type == kRegSz) RemoveStoreCert(valueName, subjectName);
  }
  // Records of other subjects' certificates must outlive a filtered removal,
  // or nothing could withdraw those certificates later.
  if (subjectName == nullptr) Registry().DeleteKey(keyPath);
  Registry().CloseKey(key);
  return QK_OK;
}

}  // namespace
}  // namespace qk

extern "C" int32_t QK_API TK_UnRegAllCertFromIE(uint32_t deviceId) {
  return qk::UnregisterDeviceCerts(deviceId, nullptr);
}

extern "C" int32_t QK_API TK_UnRegCertFromIE(uint32_t deviceId, const char *subjectName) {
  if (subjectName == nullptr) return QK_E_UNREGISTER_CERTS;
  return qk::UnregisterDeviceCerts(deviceId, subjectName);
}
