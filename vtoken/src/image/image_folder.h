// The image folder: one image file per plugged token (slot0.qkvt to
// slot3.qkvt), one per token kept aside (aside0.qkvt ...), the folder file
// with the extra readers (folder.txt), the mark of a folder whose tokens
// get identities of their own (identities.txt), a lock file per slot
// (slot0.lock ...), a journal per slot (slot0.journal ..., slot_journal.h)
// and the folder's lock file (.lock).
//
// Whoever changes a slot's token holds that slot's lock (the card model
// holds it from a handle's first command on the token to CosClose); operations on several files of the
// folder also hold the folder's lock, always taken after the slot locks.
// Images are read through a cache kept per process: a file is read and
// parsed again only when its generation, size or time of writing differ from
// what the process last read or wrote. A cached image may hold more than its
// file: the records of the slot's journal this process applied (after an
// image that could not be written), which the file takes in at the next
// fold.
#ifndef VTOKEN_IMAGE_FOLDER_H
#define VTOKEN_IMAGE_FOLDER_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "content/token_identity.h"
#include "image/diagnostics.h"
#include "image/slot_journal.h"
#include "platform/platform.h"
#include "token/token_image.h"

namespace vt {

constexpr int kSlotCount = 4;
constexpr int kMaxExtraReaders = 64;

enum class LoadStatus { kOk, kAbsent, kRefused, kError };

class ImageFolder {
 public:
  // The folder in use: set by SetDir, else $QK_VTOKEN_DIR, else per user.
  const std::string &Dir();
  // null or "" = back to the default. A folder a program names is made when
  // first used, as the per-user default is; with mustExist it is refused
  // when missing, as $QK_VTOKEN_DIR is. Forgets the cache.
  void SetDir(const char *dir, bool mustExist = false);
  std::string SlotPath(int slot, bool aside);
  std::string FolderFilePath() { return Join("folder.txt"); }
  std::string LockPath() { return Join(".lock"); }
  std::string SlotLockPath(int slot);
  std::string JournalPath(int slot);
  Diagnostics &Problems() { return problems_; }

  // The folder exists (made when it may be) and its first use is done
  // (README.md tells when the default token appears). False, with the
  // problem reported, when it cannot be used.
  bool Ready();
  // Makes the folder whatever named it, then Ready().
  bool Init();

  // The lock between processes on one slot. The card model takes it with
  // its own lock released, so it reaches the lock object directly; a
  // failure to open the lock file is reported with LockFailed.
  platform::FileLock &SlotLock(int slot) { return slotLocks_[slot]; }
  void LockFailed(int slot, const std::string &why);
  // The folder's lock, for operations on several of its files.
  bool LockFolder();
  void UnlockFolder() { folderLock_.Release(); }

  // The token in a slot as its file has it (and as far as this process
  // applied its journal). The pointer stays valid until the slot is stored,
  // removed or discarded.
  LoadStatus Load(int slot, TokenImage *&image);
  // For the holder of the slot: Load, and the records of the slot's journal
  // that the image does not hold yet replayed into it. `pending`: the image
  // holds changes its file does not.
  LoadStatus LoadHeld(int slot, TokenImage *&image, bool &pending);
  // For a reader that does not hold the slot: the token with every change
  // recorded so far, its journal applied to a copy when it has records.
  LoadStatus Peek(int slot, TokenImage *&image);
  // For the holder: records a change in the journal and applies it to the
  // held image. False, with the problem reported and the image as it was,
  // when the change cannot be kept: the image file is read-only, the folder
  // may not be written, the journal cannot be made or grown (a full disk).
  bool Record(int slot, const TokenChange &change);
  enum class StoreResult {
    kWritten,  // the image file holds the cached image (or the replacement)
    kKept,     // the file could not be written: it is as it was, and the
               // journal keeps what the cached image holds beyond it
    kDropped,  // the file was replaced or removed since it was read: nothing
               // written, the cache and the journal's changes dropped
  };
  // The fold: writes the cached image of a slot (or `replacement`, which
  // then becomes it) with a new generation, and retires the journal. Every
  // outcome but kWritten is reported as a problem.
  StoreResult Store(int slot, const TokenImage *replacement = nullptr);
  // Forgets the cached image (after a change that could not be stored).
  void Discard(int slot) {
    slots_[slot] = Cached{};
    ++changes_[slot];
  }
  // Counts what this process did or saw to the slot's file: every image
  // read, written, pulled or removed. Lookups answer from what they saw while
  // it stays the same.
  uint32_t Changes(int slot) const { return changes_[slot]; }
  // The image Load gave last, while nothing dropped it; else null.
  TokenImage *CachedImage(int slot) { return slots_[slot].valid ? &slots_[slot].image : nullptr; }

  bool Present(int slot) { return platform::FileExists(SlotPath(slot, false)); }
  bool AsidePresent(int slot) { return platform::FileExists(SlotPath(slot, true)); }
  LoadStatus LoadAside(int slot, TokenImage &image);
  bool Remove(int slot);
  bool RemoveAside(int slot) { return platform::RemoveFile(SlotPath(slot, true)); }
  // Moves the token of a slot aside (replacing one kept there).
  bool Pull(int slot);
  // Plugs an aside token back into an empty slot with a new plug id.
  bool PlugBack(int fromSlot, int toSlot);
  // Writes a new token into an empty slot with a new plug id.
  bool Plug(int slot, TokenImage image);

  // The identities of the tokens of the folder, plugged and aside, but the
  // one in `exceptSlot`: where each is ("slot 2", "aside 1") and its identity.
  std::vector<std::pair<std::string, TokenIdentity>> Identities(int exceptSlot);
  // Writes a token kept aside (the cache of the slot's plugged token stays).
  bool StoreAside(int slot, const TokenImage &image);

  // Whether the tokens this folder makes get identities of their own
  // (content/token_identity.h): the folder holds its identities.txt, which
  // stays when the folder is emptied.
  std::string IdentitiesFilePath() { return Join("identities.txt"); }
  bool UniqueIdentities() { return platform::FileExists(IdentitiesFilePath()); }
  bool SetUniqueIdentities(bool unique);
  // The identity of a new default token in `slot` of this folder. What the
  // caller gives (a DeviceId other than 0, a serial, a name; null for none)
  // is kept; the rest follows the DeviceId, or, when the folder asks for
  // identities of their own, is drawn unlike every other token's of the
  // folder. False (the problem reported) when nothing could be drawn.
  bool NewTokenIdentity(int slot, uint32_t deviceId, const uint8_t *serial4, const char *deviceName,
                        TokenIdentity &identity);
  // The same for the default token of a new or emptied folder: DeviceId
  // 0x20250001 and what follows from it, or all three drawn.
  bool DefaultTokenIdentity(TokenIdentity &identity) {
    return NewTokenIdentity(0, UniqueIdentities() ? 0 : layout::kDefaultDeviceId, nullptr, nullptr, identity);
  }

  int ExtraReaders();
  bool SetExtraReaders(int count);
  int SlotMask();
  // What the reader library reports: readers with a token plus the others.
  int ReaderCount();
  // Removes every image, temporary file and the folder's reader setting.
  bool Reset();
  // Reads every image of the folder and the folder file: one line each in
  // report ("<file>: ok ..." or what is wrong), and a line for a journal
  // that holds changes not yet in its image; returns how many are wrong.
  int Check(std::string &report);

 private:
  std::string Join(const char *name);
  void FirstUse();
  bool WriteImage(int slot, const std::string &path, const TokenImage &image, uint64_t generation = 0);
  void Refused(const std::string &path, const std::string &what);
  enum class FileNow { kAsRead, kReplaced, kUnreadable };
  FileNow StillAsRead(int slot, const std::string &path, std::string &why);
  bool MayChange(int slot);
  bool Journal(int slot, const TokenChange &change);
  void CannotRecord(int slot, const std::string &why);
  void CatchUp(int slot);
  std::string JournalLine(int slot, const ImageState &state);

  struct Cached {
    bool valid = false;
    uint64_t generation = 0;  // 0: a version 1 file, told apart by its text
    platform::FileStamp stamp;  // the file's size and time of writing
    std::string text;         // a version 1 file as read
    TokenImage image;
    JournalPlace place;       // the journal's records the image holds beyond its file
    ImageState State() const { return ImageState{generation, stamp}; }
  };
  std::string dir_;
  bool resolved_ = false;
  bool mustExist_ = false;
  bool ready_ = false;
  std::string override_;
  bool overrideMustExist_ = false;
  Cached slots_[kSlotCount];
  uint32_t changes_[kSlotCount] = {};
  SlotJournal journals_[kSlotCount];
  TokenImage peek_;  // what Peek hands out when a journal has records
  platform::FileLock slotLocks_[kSlotCount];
  platform::FileLock folderLock_;
  Diagnostics problems_;
};

// How long a caller waits for a slot or the folder that another handle,
// thread or process holds: QK_VTOKEN_WAIT_MS, else 20 seconds.
uint32_t WaitLimitMs();

// The folder file's text for a count of extra readers, and its parser
// (lenient about line ends, strict about the rest; a bad file counts 0,
// and `understood` tells whether it was).
std::string FolderFileText(int extraReaders);
int ParseFolderFile(const std::string &text, bool *understood = nullptr);

}  // namespace vt

#endif
