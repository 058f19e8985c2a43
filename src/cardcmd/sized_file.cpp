/*
 * Moves length-prefixed files block by block through the card commands. The prefix goes first in
 * both directions, and the loops then step through the data behind it.
 */
#include "cardcmd/sized_file.h"

#include "cardcmd/card_commands.h"

namespace qk {

Result WriteSizedFile(CardHandle h, uint32_t fid, const uint8_t *data, int32_t length,
                      SizedWriteProgress *progress) {
  SizedWriteProgress made;
  SizedWriteProgress &p = progress != nullptr ? *progress : made;
  // Reset before the argument checks, so an early failure reports no progress instead of old
  // values.
  p = SizedWriteProgress{};
  // Length 0 is valid even with null data: only the prefix is written.
  if (length < 0 || length > kMaxSizedFileLength || (length > 0 && data == nullptr)) return Failed();
  if (!SelectFileInDf(h, static_cast<uint16_t>(fid)).ok()) return Failed();
  p.selected = true;
  const uint8_t prefix[2] = {static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  if (!UpdateBinary(h, 0, 2, prefix).ok()) return Failed();
  p.lengthWritten = true;
  // Data byte k lands at file offset k + 2.
  while (p.dataWritten < length) {
    const int32_t done = p.dataWritten;
    // 300 bytes go as 128, 128 and 44, at file offsets 2, 130 and 258. The longest file starts its
    // last block at 65410, which still fits the 16-bit offset.
    const int32_t count = length - done > kMaxDataCommand ? kMaxDataCommand : length - done;
    if (!UpdateBinary(h, static_cast<uint16_t>(done + 2), count, data + done).ok()) return Failed();
    p.dataWritten = done + count;
  }
  return Success();
}

Result ReadSizedFile(CardHandle h, uint32_t fid, uint8_t *out, int32_t capacity, int32_t *length) {
  if (!SelectFileInDf(h, static_cast<uint16_t>(fid)).ok()) return Failed();
  uint8_t prefix[2] = {0, 0};
  if (!ReadBinary(h, 0, 2, prefix).ok()) return Failed();
  const int32_t n = prefix[0] << 8 | prefix[1];
  *length = n;
  if (out == nullptr) return Success();
  // A token that claims more than the buffer holds is refused, never obeyed.
  if (n > capacity) return Failed();
  int32_t done = 0;
  while (done < n) {
    const int32_t count = n - done > kMaxDataCommand ? kMaxDataCommand : n - done;
    if (!ReadBinary(h, static_cast<uint16_t>(done + 2), count, out + done).ok()) return Failed();
    done += count;
  }
  return Success();
}

}  // namespace qk
