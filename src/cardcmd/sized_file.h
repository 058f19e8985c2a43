// Whole-file transfer of sized files: a 2-byte big-endian data length, then
// the data, moved in commands of at most 128 bytes. The caller has selected
// the DF; both operations select the file themselves. Results: kSuccess or
// kFailed.
#ifndef QK_CARDCMD_SIZED_FILE_H
#define QK_CARDCMD_SIZED_FILE_H

#include <cstdint>

#include "shared/result.h"
#include "qk_vendor.h"

namespace qk {

constexpr int32_t kMaxSizedFileLength = 65535;  // the length field holds 16 bits

// How far a write got: whether the file was selected (so that the commands
// after it went to the file), whether the card confirmed the length, and how
// many data bytes it confirmed, from the first. A command that fails may
// still have changed what it addressed; the bytes confirmed are certain.
struct SizedWriteProgress {
  bool selected = false;
  bool lengthWritten = false;
  int32_t dataWritten = 0;
};

// Writes length data bytes (0 to 65535) into the file fid (low 16 bits) of the
// current DF. A failure can leave the new length with only part of the new
// data; progress (unless null) tells what the card confirmed.
Result WriteSizedFile(CardHandle h, uint32_t fid, const uint8_t *data, int32_t length,
                      SizedWriteProgress *progress = nullptr);

// Reads the stored length into *length and, unless out is null, the data into
// out, which holds capacity bytes: a stored length above capacity is refused
// before any data is read (the length is still reported).
Result ReadSizedFile(CardHandle h, uint32_t fid, uint8_t *out, int32_t capacity, int32_t *length);

}  // namespace qk

#endif
