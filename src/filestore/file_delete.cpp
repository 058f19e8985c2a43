// Deleting a file marks its entry deleted and gives its size back to the
// counter. The data file stays on the token for a later create to reuse.
#include "filestore/access_condition.h"
#include "filestore/directory.h"
#include "filestore/file_store.h"
#include "session/device_session.h"

namespace qk {

Result DeleteStoreFile(uint32_t deviceId, uint16_t fileId) {
  DeviceSession device;
  if (const Result open = device.Open(deviceId); !open.ok()) return open;
  CardHandle h = device.handle();
  if (!SelectStorePath(h).ok()) return Failed();
  DirectoryImage image;
  if (!ReadDirectory(h, &image).ok()) return Failed();
  const int index = FindInUseEntry(image, fileId);
  if (index < 0) return NotFound();
  // The card sees the PIN before the directory changes: a flag set for one
  // token proves nothing on another.
  if (const Result access = MeetAccessCondition(h, image.entries[index].deleteCondition); !access.ok())
    return access;
  const DirectoryImage read = image;
  DirectoryEntry &entry = image.entries[index];
  entry.fileId = 0;
  entry.state = kEntryDeleted;
  entry.readCondition = 0;
  entry.writeCondition = 0;
  entry.deleteCondition = 0;
  image.freeSpace += entry.size;
  return ReplaceDirectory(h, read, image, read);
}

}  // namespace qk
