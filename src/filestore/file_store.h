// The file store's operations behind the exports, each on the token that
// reports deviceId, and what a create would meet (for the qkey tool). The
// exports check their arguments before they call these. Every operation gives kNoDevice when no token reports the DeviceId
// and kFailed when a command fails or the directory cannot be read; the
// others are noted.
#ifndef QK_FILESTORE_FILE_STORE_H
#define QK_FILESTORE_FILE_STORE_H

#include <cstdint>

#include "filestore/directory.h"
#include "shared/result.h"

namespace qk {

// A new file of size bytes (at most kMaxRequestedSize) under its three
// access conditions (0 to 2); on first use the store itself (when the card
// answers the selection of the store, or of its DirectoryFile, with "file
// not found"). A FileId that is in use already changes nothing and gives
// kSuccess.
Result CreateStoreFile(uint32_t deviceId, uint16_t fileId, uint8_t deleteCondition, uint8_t readCondition,
                       uint8_t writeCondition, uint32_t size);

// The whole content, under the write condition. kNotFound for a FileId not
// in use; kPinRequired for a PIN not verified; a content longer than the
// file holds is refused (kFailed) before a PIN try is spent on it.
Result WriteStoreFile(uint32_t deviceId, uint16_t fileId, const uint8_t *data, int32_t length);

// The whole content into buffer, which must hold it, and its length; with a
// null buffer only the length. A stored length above what the entry's data
// file holds (its size less 2) is refused (kFailed) before any content is
// read, with buffer and length untouched. Under the read condition, as
// WriteStoreFile.
Result ReadStoreFile(uint32_t deviceId, uint16_t fileId, uint8_t *buffer, int32_t *length);

// Marks the entry deleted and gives its size back to the counter, under the
// delete condition, as WriteStoreFile.
Result DeleteStoreFile(uint32_t deviceId, uint16_t fileId);

// kSuccess when the FileId is in use, kNotFound when it is not.
Result FindStoreFile(uint32_t deviceId, uint16_t fileId);

// The free space: the application directory's room before the store
// exists, the card's figure for a store directory without its
// DirectoryFile, the directory's counter once it exists (kNotFound when
// that directory cannot be read). The store or its DirectoryFile is absent
// only when the card answers its selection with "file not found".
Result ReadStoreFreeSize(uint32_t deviceId, uint32_t *size);

// Removes every file of the store directory, which itself stays. Without a
// store (its selection answered "file not found") there is nothing to erase
// and no authorisation is asked for.
Result EraseStore(uint32_t deviceId);

// kSuccess when the token carries the ApplicationListFile under its master
// file (the file is not read).
Result CheckTokenStructure(uint32_t deviceId);

// What a TK_CreateFile would meet on the token now, read and changed in
// nothing: the directory image and the card's free space in the store
// directory (filestore/space_rule.h judges a request from both). Where the
// create would first make the store or its DirectoryFile, both are as it
// would leave them: an empty image, the free space less what the store and
// its DirectoryFile take (none when the card could not make them).
enum class StoreState { kAbsent, kDirectoryOnly, kReady };
struct CreateRoom {
  StoreState state;
  DirectoryImage image;
  uint32_t storeFree;
};
Result ReadCreateRoom(uint32_t deviceId, CreateRoom *room);

}  // namespace qk

#endif
