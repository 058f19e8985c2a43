// The journal of a slot's token (slotN.journal, format in journal_format.h):
// the changes a hold makes to the token, one record each, written before
// the card answers. The image file takes them in when the hold ends (the
// fold), and the journal is then retired; after a killed process, or an
// image that could not be written, the next hold finds them and replays
// them. A change is copied into the file's mapping (platform.h, MappedFile):
// no system call per command, and nothing a killed process loses.
//
// The file stays in the folder with its room reserved, and is begun anew
// by the next hold that changes the token: from kJournalStartBytes it grows
// by doubling up to kJournalMaxBytes; a hold that fills it folds and begins
// again. Its header binds it to one state of the image file, so that a
// journal of an image written or replaced since is never replayed.
//
// One object per slot and process; the model's lock guards it, and only the
// holder of the slot writes the file.
#ifndef VTOKEN_IMAGE_SLOT_JOURNAL_H
#define VTOKEN_IMAGE_SLOT_JOURNAL_H

#include <cstdint>
#include <string>

#include "image/journal_format.h"
#include "platform/platform.h"

namespace vt {

constexpr size_t kJournalStartBytes = 16 * 1024;
constexpr size_t kJournalMaxBytes = 1024 * 1024;

// Where a token stands in a journal: the records of which journal it holds,
// how many, and where the next one begins.
struct JournalPlace {
  uint64_t id = 0;  // 0: none
  uint32_t count = 0;
  size_t offset = kJournalHeaderSize;
};

class SlotJournal {
 public:
  enum class Found {
    kNone,     // no journal, or one retired
    kLive,     // records for this image: Replay applies them
    kFolded,   // written into this image already by a fold that ended before its retirement
    kDropped,  // of an image replaced since: its changes never reached an image
  };

  // Looks at the journal file for the image in `state`.
  Found Look(const std::string &path, const ImageState &state);
  // The live journal's id (0 when Look found none).
  uint64_t Id() const { return live_ ? header_.id : 0; }

  // Applies the records after `place` to the token, in order, and moves
  // `place` past them; ends at the first record that is torn or not there.
  // False when a record checks out but does not fit the token (a journal
  // edited by hand): the ones before it are applied, and appending goes on
  // from there.
  bool Replay(TokenImage &token, JournalPlace &place);

  // Begins a new journal for the image in `state` (making or growing the
  // file as needed).
  bool Begin(const std::string &path, const ImageState &state, std::string *why);
  enum class Appended { kOk, kFull, kFailed };
  // Appends a change after the last record (Begin, or the last Replay, set
  // where); kFull when the journal has no room left at its largest.
  Appended Append(const TokenChange &change, JournalPlace &place, std::string *why);

  // Says in the header which image the journal's records go into, before it
  // is written, so that a journal left behind by a fold that completed is
  // known as such.
  void AnnounceFold(uint64_t generation);
  // The records are in the image now (or dropped): the journal is no more.
  void Retire();
  // The same for the journal at a path, whatever it holds (the token left
  // its slot, or another took its place).
  void Retire(const std::string &path);
  // Lets go of the file (a folder left, a forked child).
  void Close();

 private:
  bool OpenFile(const std::string &path, bool create, std::string *why);

  platform::MappedFile file_;
  JournalHeader header_;
  bool live_ = false;
  JournalPlace tail_;  // after the last record known
};

}  // namespace vt

#endif
