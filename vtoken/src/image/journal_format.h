// The journal file's format (slotN.journal), binary and little-endian:
//
//   header (64 bytes)
//     0  "qkvtjrn1"         magic; zero once the journal is retired
//     8  journal id         a value of its own for every journal begun
//    16  image generation   the image file the records apply to: its
//    24  image size           generation, size and time of writing
//    32  image time
//    40  folding to         the generation of the image being written from
//    48  its tag              it, valid when the tag matches (see below)
//    56  check              over bytes 0 to 55
//   records, one after another from byte 64, then zeros:
//     0  length             the record's bytes, 2 bytes
//     2  kind               ChangeKind
//     3  depth              FIDs of the path, 0 to 8, 2 bytes each, big-endian
//        kUpdate            offset (2, big-endian), count (1), the bytes
//        kCreate            DF (1), FID (2), size (2), create data 4 to 12 (9)
//        kErase             -
//        kSecrets           which (1: bit 0 user PIN, bit 1 SO key), then
//                           each given: value (6 or 16), tries left, max
//    -8  check              over the journal id, the record's number and
//                           the bytes before it
//
// The checks tell a torn or left-over record from a written one: a record
// counts only with the journal's id and its own number in its check, so
// replay ends at the first that does not. Each 8-byte word of the header
// that changes after the journal began (the retirement, the fold's
// announcement) is written by one aligned store and judged on its own.
#ifndef VTOKEN_IMAGE_JOURNAL_FORMAT_H
#define VTOKEN_IMAGE_JOURNAL_FORMAT_H

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "token/token_change.h"

namespace vt {

constexpr size_t kJournalHeaderSize = 64;
// The longest record: a 128-byte update at depth 8, with its check.
constexpr size_t kMaxJournalRecord = 4 + 2 * kMaxDepth + 3 + kMaxChangeBytes + 8;

// The state of the image file a journal applies to.
struct ImageState {
  uint64_t generation = 0;
  platform::FileStamp stamp;
  bool operator==(const ImageState &o) const { return generation == o.generation && stamp == o.stamp; }
};

struct JournalHeader {
  uint64_t id = 0;
  ImageState image;
  uint64_t foldingTo = 0;  // 0: no fold announced
};

void EncodeJournalHeader(const JournalHeader &header, uint8_t out[kJournalHeaderSize]);
// False when the bytes hold no journal: retired, torn, or not a journal.
bool DecodeJournalHeader(const uint8_t *bytes, size_t length, JournalHeader &header);
// The two words that announce a fold (offset 40), and the word that
// retires the journal (offset 0).
constexpr size_t kFoldWordsOffset = 40;
void EncodeFoldWords(uint64_t journalId, uint64_t foldingTo, uint8_t out[16]);

// The record of a change: its bytes in out (room for kMaxJournalRecord),
// their number returned.
size_t EncodeJournalRecord(const TokenChange &change, uint64_t journalId, uint32_t number, uint8_t *out);
// Record `number` of the journal at the start of bytes: false when there is
// none (torn, left over, or the end). `used` receives its length.
bool DecodeJournalRecord(const uint8_t *bytes, size_t length, uint64_t journalId, uint32_t number,
                         TokenChange &change, size_t &used);

}  // namespace vt

#endif
