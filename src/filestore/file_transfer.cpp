// The whole content of an application file, written or read under the
// file's write or read condition.
#include "cardcmd/sized_file.h"
#include "filestore/access_condition.h"
#include "filestore/directory.h"
#include "filestore/file_store.h"
#include "session/device_session.h"

namespace qk {
namespace {

// Opens the token, reads the directory and finds the in-use entry of fileId.
Result OpenEntry(DeviceSession &device, uint32_t deviceId, uint16_t fileId, DirectoryEntry *entry) {
  if (const Result open = device.Open(deviceId); !open.ok()) return open;
  if (!SelectStorePath(device.handle()).ok()) return Failed();
  DirectoryImage image;
  if (!ReadDirectory(device.handle(), &image).ok()) return Failed();
  const int index = FindInUseEntry(image, fileId);
  if (index < 0) return NotFound();
  *entry = image.entries[index];
  return Success();
}

}  // namespace

Result WriteStoreFile(uint32_t deviceId, uint16_t fileId, const uint8_t *data, int32_t length) {
  DeviceSession device;
  DirectoryEntry entry;
  if (const Result found = OpenEntry(device, deviceId, fileId, &entry); !found.ok()) return found;
  if (!AccessFlagSet(entry.writeCondition)) return PinRequired();
  // Content that does not fit is refused before a PIN try is spent on it.
  if (length > entry.Capacity()) return Failed();
  if (const Result access = MeetAccessCondition(device.handle(), entry.writeCondition); !access.ok()) return access;
  return WriteSizedFile(device.handle(), entry.DataFid(), data, length);
}

Result ReadStoreFile(uint32_t deviceId, uint16_t fileId, uint8_t *buffer, int32_t *length) {
  DeviceSession device;
  DirectoryEntry entry;
  if (const Result found = OpenEntry(device, deviceId, fileId, &entry); !found.ok()) return found;
  if (const Result access = MeetAccessCondition(device.handle(), entry.readCondition); !access.ok()) return access;
  // A stored length the data file cannot hold is no content: refused before
  // any of it is read, so a buffer sized to the file's capacity is never
  // overrun, and no such length is reported.
  const int32_t capacity = entry.Capacity();
  int32_t stored = 0;
  if (!ReadSizedFile(device.handle(), entry.DataFid(), buffer, capacity, &stored).ok() || stored > capacity)
    return Failed();
  *length = stored;
  return Success();
}

}  // namespace qk
