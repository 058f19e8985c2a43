// The per-device records in the current user's registry: under
// HKEY_CURRENT_USER\SOFTWARE\ZEDEDEVI\<DeviceKeyName>, "DevSN" holds the
// SerialText of the token last registered from that reader, and every
// container met holds a value named by its QualifiedContainerName with that
// same text as data. Removal walks these values to find what it published.
#ifndef QK_CERTS_REGISTRY_RECORDS_H
#define QK_CERTS_REGISTRY_RECORDS_H

#include <cstdint>

#include "shared/result.h"

namespace qk {

constexpr char kDeviceSerialValue[] = "DevSN";

// Both create or open the device's key and set one string value: kFailed
// when the key cannot be had or the value cannot be set.
Result WriteDeviceSerialRecord(const char *deviceKeyName, const char *serialText);
Result WriteContainerRecord(const char *deviceKeyName, const char *qualifiedName);

}  // namespace qk

#endif
