#include "image/slot_journal.h"

namespace vt {

bool SlotJournal::OpenFile(const std::string &path, bool create, std::string *why) {
  if (file_.IsOpen() && file_.Path() == path && file_.Current()) return true;
  file_.Close();
  live_ = false;
  return file_.Open(path, create, why) == platform::MappedFile::Result::kOk;
}

SlotJournal::Found SlotJournal::Look(const std::string &path, const ImageState &state) {
  live_ = false;
  if (!OpenFile(path, false, nullptr) || !DecodeJournalHeader(file_.Data(), file_.Size(), header_))
    return Found::kNone;
  if (header_.image == state) {
    live_ = true;
    tail_ = JournalPlace{header_.id, 0, kJournalHeaderSize};
    return Found::kLive;
  }
  return header_.foldingTo != 0 && header_.foldingTo == state.generation ? Found::kFolded : Found::kDropped;
}

bool SlotJournal::Replay(TokenImage &token, JournalPlace &place) {
  if (!live_ || place.id != header_.id) return true;
  TokenChange change;
  size_t used = 0;
  while (place.offset < file_.Size() &&
         DecodeJournalRecord(file_.Data() + place.offset, file_.Size() - place.offset, header_.id, place.count, change,
                             used)) {
    if (!ApplyChange(token, change)) {
      tail_ = place;
      return false;
    }
    ++place.count;
    place.offset += used;
  }
  tail_ = place;
  return true;
}

bool SlotJournal::Begin(const std::string &path, const ImageState &state, std::string *why) {
  if (!OpenFile(path, true, why) || !file_.Reserve(kJournalStartBytes, why)) return false;
  header_ = JournalHeader{};
  header_.id = platform::UniqueValue() | 1;  // never 0, which stands for none
  header_.image = state;
  uint8_t bytes[kJournalHeaderSize];
  EncodeJournalHeader(header_, bytes);
  if (!file_.Write(0, bytes, sizeof bytes, why, false)) return false;
  live_ = true;
  tail_ = JournalPlace{header_.id, 0, kJournalHeaderSize};
  return true;
}

SlotJournal::Appended SlotJournal::Append(const TokenChange &change, JournalPlace &place, std::string *why) {
  if (!live_ || place.id != header_.id || place.count != tail_.count) {
    if (why != nullptr) *why = "the journal is not the token's";
    return Appended::kFailed;
  }
  uint8_t record[kMaxJournalRecord];
  const size_t n = EncodeJournalRecord(change, header_.id, tail_.count, record);
  if (tail_.offset + n > file_.Size()) {
    if (file_.Size() >= kJournalMaxBytes) return Appended::kFull;
    size_t want = file_.Size() * 2;
    if (want < kJournalStartBytes) want = kJournalStartBytes;
    if (want > kJournalMaxBytes) want = kJournalMaxBytes;
    if (!file_.Reserve(want, why)) return Appended::kFailed;
  }
  if (!file_.Write(tail_.offset, record, n, why)) return Appended::kFailed;
  ++tail_.count;
  tail_.offset += n;
  place = tail_;
  return Appended::kOk;
}

void SlotJournal::AnnounceFold(uint64_t generation) {
  if (!live_) return;
  uint8_t words[16];
  EncodeFoldWords(header_.id, generation, words);
  file_.Write(kFoldWordsOffset, words, sizeof words, nullptr, false);
}

void SlotJournal::Retire() {
  JournalHeader any;
  if (file_.IsOpen() && file_.Current() && DecodeJournalHeader(file_.Data(), file_.Size(), any)) {
    const uint8_t none[8] = {};
    file_.Write(0, none, sizeof none, nullptr, false);
  }
  live_ = false;
}

void SlotJournal::Retire(const std::string &path) {
  if (OpenFile(path, false, nullptr)) Retire();
}

void SlotJournal::Close() {
  file_.Close();
  live_ = false;
}

}  // namespace vt
