#include "image/image_folder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "content/default_token.h"
#include "image/image_format.h"
#include "vtoken_layout.h"

namespace vt {

namespace {

constexpr uint32_t kDefaultWaitMs = 20000;

uint64_t NewGeneration() {
  const uint64_t generation = platform::UniqueValue();
  return generation == 0 ? 1 : generation;  // 0 stands for "no generation"
}

bool SyncWanted() { return platform::Env("QK_VTOKEN_SYNC") == "1"; }

std::string Hex32(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(v));
  return text;
}

}  // namespace

uint32_t WaitLimitMs() {
  // Read at every wait (no system call), so that a test can change it.
  const std::string v = platform::Env("QK_VTOKEN_WAIT_MS");
  char *end = nullptr;
  const unsigned long ms = std::strtoul(v.c_str(), &end, 10);
  return v.empty() || *end != '\0' || ms > 3600000ul ? kDefaultWaitMs : static_cast<uint32_t>(ms);
}

const std::string &ImageFolder::Dir() {
  if (!resolved_) {
    mustExist_ = false;
    if (!override_.empty()) {
      dir_ = override_;
      mustExist_ = overrideMustExist_;
    } else {
      dir_ = platform::Env("QK_VTOKEN_DIR");
      // A folder named in the environment is never made silently: a
      // mistyped name would give a fresh token that no one meant.
      mustExist_ = !dir_.empty();
      if (dir_.empty()) dir_ = platform::DefaultImageDir();
    }
    // One trailing separator is dropped so that names join cleanly.
    while (dir_.size() > 1 && (dir_.back() == '/' || dir_.back() == '\\') &&
           !(dir_.size() == 3 && dir_[1] == ':'))
      dir_.pop_back();
    resolved_ = true;
  }
  return dir_;
}

void ImageFolder::SetDir(const char *dir, bool mustExist) {
  override_ = dir != nullptr ? dir : "";
  overrideMustExist_ = mustExist && !override_.empty();
  resolved_ = false;
  ready_ = false;
  // The slot locks are the card model's to let go (it knows which one a
  // thread is still waiting for); each opens the new folder's file when it
  // is taken next.
  for (int s = 0; s < kSlotCount; ++s) Discard(s);
  for (auto &j : journals_) j.Close();
  folderLock_.Release();
}

std::string ImageFolder::Join(const char *name) {
  const std::string &d = Dir();
  if (!d.empty() && (d.back() == '/' || d.back() == '\\')) return d + name;
  return d + "/" + name;
}

std::string ImageFolder::SlotPath(int slot, bool aside) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%d.qkvt", aside ? "aside" : "slot", slot);
  return Join(name);
}

std::string ImageFolder::SlotLockPath(int slot) {
  char name[32];
  std::snprintf(name, sizeof name, "slot%d.lock", slot);
  return Join(name);
}

std::string ImageFolder::JournalPath(int slot) {
  char name[32];
  std::snprintf(name, sizeof name, "slot%d.journal", slot);
  return Join(name);
}

std::string FolderFileText(int extraReaders) {
  return "qk-vtoken-folder 1\nextra-readers " + std::to_string(extraReaders) + "\n";
}

int ParseFolderFile(const std::string &text, bool *understood) {
  if (understood != nullptr) *understood = false;
  // Two lines; a person editing the file may leave CR LF line ends or a
  // missing final newline.
  std::string t;
  for (char c : text)
    if (c != '\r') t.push_back(c);
  const char head[] = "qk-vtoken-folder 1\nextra-readers ";
  if (t.compare(0, sizeof head - 1, head) != 0) return 0;
  size_t i = sizeof head - 1;
  int n = 0;
  size_t digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9' && digits < 3) {
    n = n * 10 + (t[i] - '0');
    ++i;
    ++digits;
  }
  if (digits == 0) return 0;
  if (i < t.size() && t[i] == '\n') ++i;
  if (i != t.size() || n > kMaxExtraReaders) return 0;
  if (understood != nullptr) *understood = true;
  return n;
}

bool ImageFolder::Ready() {
  if (ready_) return true;
  const std::string &d = Dir();
  std::string why;
  if (!platform::DirExists(d)) {
    if (mustExist_) {
      problems_.Report("the image folder " + d + " does not exist (it is not made when named by QK_VTOKEN_DIR or "
                       "--dir); make it with: vtoken init " + d);
      return false;
    }
    if (!platform::MakeDirs(d, &why)) {
      problems_.Report("the image folder " + d + " cannot be made: " + why);
      return false;
    }
  }
  if (!LockFolder()) return false;
  FirstUse();
  UnlockFolder();
  return ready_;
}

bool ImageFolder::Init() {
  std::string why;
  const std::string &d = Dir();
  if (!platform::DirExists(d) && !platform::MakeDirs(d, &why)) {
    problems_.Report("the image folder " + d + " cannot be made: " + why);
    return false;
  }
  ready_ = false;
  const bool mustExist = mustExist_;
  mustExist_ = false;
  const bool ok = Ready();
  mustExist_ = mustExist;
  return ok;
}

bool ImageFolder::LockFolder() {
  std::string why;
  switch (folderLock_.Acquire(LockPath(), WaitLimitMs(), &why)) {
    case platform::FileLock::Result::kLocked:
      return true;
    case platform::FileLock::Result::kBusy:
      problems_.Report("the image folder " + Dir() + " stayed locked by another process for " +
                       std::to_string(WaitLimitMs()) + " ms (" + LockPath() + ")");
      return false;
    default:
      LockFailed(-1, why);
      return false;
  }
}

void ImageFolder::LockFailed(int slot, const std::string &why) {
  ready_ = false;
  problems_.Report("the image folder " + Dir() + " cannot be used: " + why + " (" +
                   (slot < 0 ? LockPath() : SlotLockPath(slot)) + ")");
}

void ImageFolder::FirstUse() {
  // A folder is new until it has its folder file; a new folder without any
  // token image gets the default token in slot 0.
  if (platform::FileExists(FolderFilePath())) {
    ready_ = true;
    return;
  }
  bool anyImage = false;
  for (int s = 0; s < kSlotCount; ++s) anyImage = anyImage || Present(s) || AsidePresent(s);
  if (!anyImage) {
    TokenImage image;
    TokenIdentity id;
    if (!DefaultTokenIdentity(id) || !MakeDefaultToken(0, id, image) || !Plug(0, std::move(image))) return;
  }
  ready_ = SetExtraReaders(0);
}

void ImageFolder::Refused(const std::string &path, const std::string &what) {
  problems_.Report(path + ": " + what + "; the token is unusable until the file is repaired or removed");
}

LoadStatus ImageFolder::Load(int slot, TokenImage *&image) {
  image = nullptr;
  Cached &c = slots_[slot];
  const std::string path = SlotPath(slot, false);
  char head[kImageHeadLength];
  size_t headLength = 0;
  platform::FileStamp stamp;
  std::string why;
  switch (platform::ReadFileHead(path, head, sizeof head, headLength, stamp, &why)) {
    case platform::ReadStatus::kOk:
      break;
    case platform::ReadStatus::kMissing:
      Discard(slot);
      return LoadStatus::kAbsent;
    default:
      problems_.Report("cannot read " + path + ": " + why);
      return LoadStatus::kError;
  }
  if (stamp.size > kMaxImageFileSize) {
    Discard(slot);
    Refused(path, "larger than 1 MiB");
    return LoadStatus::kRefused;
  }
  // A file this process read or wrote last is known by its generation, its
  // size and its time of writing (the generation tells quick writes apart,
  // the time an edit by hand); only a version 1 file, which has no
  // generation, is compared whole.
  uint64_t generation = 0;
  if (c.valid && PeekGeneration(head, headLength, generation) && generation == c.generation && stamp == c.stamp) {
    c.stamp.readOnly = stamp.readOnly;  // a change of mode alone leaves the time of writing
    image = &c.image;
    return LoadStatus::kOk;
  }
  std::string text;
  switch (platform::ReadWholeFile(path, text, kMaxImageFileSize, &why, &stamp)) {
    case platform::ReadStatus::kOk:
      break;
    case platform::ReadStatus::kMissing:
      Discard(slot);
      return LoadStatus::kAbsent;
    case platform::ReadStatus::kTooLarge:
      Discard(slot);
      Refused(path, "larger than 1 MiB");
      return LoadStatus::kRefused;
    default:
      problems_.Report("cannot read " + path + ": " + why);
      return LoadStatus::kError;
  }
  if (c.valid && c.generation == 0 && c.text == text) {
    c.stamp = stamp;
    image = &c.image;
    return LoadStatus::kOk;
  }
  Discard(slot);
  std::string error;
  if (!ParseImage(text, c.image, &error, &c.generation)) {
    Discard(slot);
    Refused(path, error);
    return LoadStatus::kRefused;
  }
  c.stamp = stamp;
  if (c.generation == 0) c.text = std::move(text);
  c.valid = true;
  image = &c.image;
  return LoadStatus::kOk;
}

bool ImageFolder::WriteImage(int slot, const std::string &path, const TokenImage &image, uint64_t generation) {
  if (generation == 0) generation = NewGeneration();
  const std::string text = SerializeImage(image, generation);
  std::string why;
  Cached &c = slots_[slot];
  platform::FileStamp stamp;
  if (!platform::WriteFileAtomically(path, path + ".tmp", text, SyncWanted(), &why, &stamp)) {
    problems_.Report("cannot write " + path + ": " + why);
    return false;
  }
  if (&c.image != &image) c.image = image;
  c.generation = generation;
  c.stamp = stamp;
  c.text.clear();
  c.place = JournalPlace{};
  c.valid = true;
  ++changes_[slot];
  return true;
}

ImageFolder::FileNow ImageFolder::StillAsRead(int slot, const std::string &path, std::string &why) {
  // Whoever changes the token holds its lock; a file replaced all the same
  // (by hand, say) is not overwritten with what this process had.
  Cached &c = slots_[slot];
  char head[kImageHeadLength];
  size_t headLength = 0;
  uint64_t generation = 0;
  platform::FileStamp stamp;
  switch (platform::ReadFileHead(path, head, sizeof head, headLength, stamp, &why)) {
    case platform::ReadStatus::kOk:
      break;
    case platform::ReadStatus::kMissing:
      return FileNow::kReplaced;
    default:
      return FileNow::kUnreadable;
  }
  if (c.generation != 0)
    return PeekGeneration(head, headLength, generation) && generation == c.generation && stamp == c.stamp
               ? FileNow::kAsRead
               : FileNow::kReplaced;
  std::string text;
  switch (platform::ReadWholeFile(path, text, kMaxImageFileSize, &why)) {
    case platform::ReadStatus::kOk:
      return text == c.text ? FileNow::kAsRead : FileNow::kReplaced;
    case platform::ReadStatus::kMissing:
      return FileNow::kReplaced;
    default:
      return FileNow::kUnreadable;
  }
}

ImageFolder::StoreResult ImageFolder::Store(int slot, const TokenImage *replacement) {
  Cached &c = slots_[slot];
  if (!c.valid) return StoreResult::kKept;  // nothing held beyond the file and its journal
  const std::string path = SlotPath(slot, false);
  auto kept = [&] { return c.place.id != 0 ? "; its changes are kept in " + JournalPath(slot) + " until it can be" : std::string(); };
  std::string why;
  switch (StillAsRead(slot, path, why)) {
    case FileNow::kAsRead:
      break;
    case FileNow::kUnreadable:
      problems_.Report("cannot read " + path + ": " + why + kept());
      return StoreResult::kKept;
    case FileNow::kReplaced:
      // The journal's records were for the file that is gone.
      Discard(slot);
      journals_[slot].Retire(JournalPath(slot));
      problems_.Report(path + " was replaced or removed while this process held the token; its changes since "
                       "were not written");
      return StoreResult::kDropped;
  }
  if (c.stamp.readOnly) {
    problems_.Report(path + " is read-only: the token's changes are not written into it" + kept());
    return StoreResult::kKept;
  }
  // The journal learns the new image's generation first: a process killed
  // right after the image was written leaves a journal known as folded.
  const uint64_t generation = NewGeneration();
  journals_[slot].AnnounceFold(generation);
  if (!WriteImage(slot, path, replacement != nullptr ? *replacement : c.image, generation)) {
    if (c.place.id != 0) problems_.Report(problems_.Last() + kept());
    return StoreResult::kKept;
  }
  journals_[slot].Retire();
  return StoreResult::kWritten;
}

void ImageFolder::CatchUp(int slot) {
  Cached &c = slots_[slot];
  SlotJournal &journal = journals_[slot];
  const std::string path = JournalPath(slot);
  switch (journal.Look(path, c.State())) {
    case SlotJournal::Found::kNone:
      return;
    case SlotJournal::Found::kFolded:
      journal.Retire();
      return;
    case SlotJournal::Found::kDropped:
      journal.Retire();
      problems_.Report(path + " held changes for an earlier state of " + SlotPath(slot, false) +
                       ", which was written or replaced since; they were dropped");
      return;
    case SlotJournal::Found::kLive:
      break;
  }
  if (c.place.id != journal.Id()) {
    if (c.place.id != 0) {
      // The image holds another journal's records: start from its file.
      TokenImage *image = nullptr;
      Discard(slot);
      if (Load(slot, image) != LoadStatus::kOk || journal.Look(path, c.State()) != SlotJournal::Found::kLive) return;
    }
    c.place = JournalPlace{journal.Id(), 0, kJournalHeaderSize};
  }
  if (!journal.Replay(c.image, c.place))
    problems_.Report(path + ": record " + std::to_string(c.place.count) + " does not fit the token in " +
                     SlotPath(slot, false) + "; it and the records after it were dropped");
}

LoadStatus ImageFolder::LoadHeld(int slot, TokenImage *&image, bool &pending) {
  pending = false;
  const LoadStatus status = Load(slot, image);
  if (status != LoadStatus::kOk) return status;
  CatchUp(slot);
  Cached &c = slots_[slot];
  image = c.valid ? &c.image : nullptr;
  if (image == nullptr) return LoadStatus::kError;
  pending = c.place.id != 0 && c.place.count > 0;
  return LoadStatus::kOk;
}

LoadStatus ImageFolder::Peek(int slot, TokenImage *&image) {
  const LoadStatus status = Load(slot, image);
  if (status != LoadStatus::kOk) return status;
  Cached &c = slots_[slot];
  SlotJournal &journal = journals_[slot];
  if (journal.Look(JournalPath(slot), c.State()) != SlotJournal::Found::kLive) return status;
  JournalPlace place = c.place;
  if (place.id != journal.Id()) {
    if (place.id != 0) return status;
    place = JournalPlace{journal.Id(), 0, kJournalHeaderSize};
  }
  // Another process's hold may be adding records meanwhile: a copy takes
  // what is there, ending at the first one not written whole.
  peek_ = c.image;
  const uint32_t before = place.count;
  journal.Replay(peek_, place);
  if (place.count != before) image = &peek_;
  return status;
}

bool ImageFolder::MayChange(int slot) {
  const Cached &c = slots_[slot];
  std::string why;
  if (c.stamp.readOnly) {
    problems_.Report(SlotPath(slot, false) + " is read-only: the token's changes are refused");
    return false;
  }
  if (!platform::MayCreateFiles(Dir(), &why)) {
    problems_.Report(SlotPath(slot, false) + " cannot be changed: the image folder " + Dir() + " may not be written (" +
                     why + "); the token's changes are refused");
    return false;
  }
  return true;
}

bool ImageFolder::Record(int slot, const TokenChange &change) {
  Cached &c = slots_[slot];
  if (!c.valid) return false;
  // A change is applied first (it fits, or nothing changes) and recorded
  // after; one that cannot be recorded is taken back by reading the token
  // again, as its file and journal hold it.
  if (!ApplyChange(c.image, change)) return false;
  if (Journal(slot, change)) return true;
  Discard(slot);
  TokenImage *image = nullptr;
  bool pending = false;
  LoadHeld(slot, image, pending);
  return false;
}

bool ImageFolder::Journal(int slot, const TokenChange &change) {
  Cached &c = slots_[slot];
  SlotJournal &journal = journals_[slot];
  std::string why;
  if (c.place.id == 0 || c.place.id != journal.Id()) {
    if (!MayChange(slot)) return false;
    if (!journal.Begin(JournalPath(slot), c.State(), &why)) {
      CannotRecord(slot, why);
      return false;
    }
    c.place = JournalPlace{journal.Id(), 0, kJournalHeaderSize};
  }
  switch (journal.Append(change, c.place, &why)) {
    case SlotJournal::Appended::kOk:
      return true;
    case SlotJournal::Appended::kFull:
      // At its largest: the image takes in the journal's records and this
      // change, and the next change begins a new journal.
      return Store(slot) == StoreResult::kWritten;
    case SlotJournal::Appended::kFailed:
      break;
  }
  CannotRecord(slot, why);
  return false;
}

void ImageFolder::CannotRecord(int slot, const std::string &why) {
  problems_.Report(SlotPath(slot, false) + " cannot take the token's changes: cannot write " + JournalPath(slot) +
                   ": " + why);
}

LoadStatus ImageFolder::LoadAside(int slot, TokenImage &image) {
  const std::string path = SlotPath(slot, true);
  std::string text, why, error;
  switch (platform::ReadWholeFile(path, text, kMaxImageFileSize, &why)) {
    case platform::ReadStatus::kOk:
      break;
    case platform::ReadStatus::kMissing:
      return LoadStatus::kAbsent;
    case platform::ReadStatus::kTooLarge:
      Refused(path, "larger than 1 MiB");
      return LoadStatus::kRefused;
    default:
      problems_.Report("cannot read " + path + ": " + why);
      return LoadStatus::kError;
  }
  if (ParseImage(text, image, &error)) return LoadStatus::kOk;
  Refused(path, error);
  return LoadStatus::kRefused;
}

bool ImageFolder::Remove(int slot) {
  Discard(slot);
  journals_[slot].Retire(JournalPath(slot));
  return platform::RemoveFile(SlotPath(slot, false));
}

bool ImageFolder::Pull(int slot) {
  Discard(slot);
  journals_[slot].Retire(JournalPath(slot));
  std::string why;
  if (platform::RenameFile(SlotPath(slot, false), SlotPath(slot, true), &why)) return true;
  problems_.Report("cannot move " + SlotPath(slot, false) + " aside: " + why);
  return false;
}

bool ImageFolder::PlugBack(int fromSlot, int toSlot) {
  TokenImage image;
  if (Present(toSlot) || LoadAside(fromSlot, image) != LoadStatus::kOk) return false;
  if (!Plug(toSlot, std::move(image))) return false;
  return RemoveAside(fromSlot);
}

bool ImageFolder::Plug(int slot, TokenImage image) {
  if (Present(slot)) return false;
  journals_[slot].Retire(JournalPath(slot));
  image.plugId = platform::UniqueValue();
  return WriteImage(slot, SlotPath(slot, false), image);
}

std::vector<std::pair<std::string, TokenIdentity>> ImageFolder::Identities(int exceptSlot) {
  std::vector<std::pair<std::string, TokenIdentity>> ids;
  for (int s = 0; s < kSlotCount; ++s) {
    TokenImage *image = nullptr;
    if (s != exceptSlot && Load(s, image) == LoadStatus::kOk) ids.emplace_back("slot " + std::to_string(s), IdentityOf(*image));
    TokenImage aside;
    if (AsidePresent(s) && LoadAside(s, aside) == LoadStatus::kOk)
      ids.emplace_back("aside " + std::to_string(s), IdentityOf(aside));
  }
  return ids;
}

bool ImageFolder::StoreAside(int slot, const TokenImage &image) {
  uint64_t generation = platform::UniqueValue();
  if (generation == 0) generation = 1;  // 0 stands for "no generation"
  const std::string path = SlotPath(slot, true);
  std::string why;
  if (platform::WriteFileAtomically(path, path + ".tmp", SerializeImage(image, generation), SyncWanted(), &why))
    return true;
  problems_.Report("cannot write " + path + ": " + why);
  return false;
}

bool ImageFolder::SetUniqueIdentities(bool unique) {
  const std::string path = IdentitiesFilePath();
  std::string why;
  if (unique ? platform::WriteFileAtomically(path, path + ".tmp", "qk-vtoken-identities unique\n", SyncWanted(), &why)
             : platform::RemoveFile(path))
    return true;
  problems_.Report("cannot " + std::string(unique ? "write " : "remove ") + path + (why.empty() ? "" : ": " + why));
  return false;
}

bool ImageFolder::NewTokenIdentity(int slot, uint32_t deviceId, const uint8_t *serial4, const char *deviceName,
                                   TokenIdentity &identity) {
  if (!UniqueIdentities()) {
    identity = DerivedIdentity(slot, deviceId);
    if (serial4 != nullptr) std::memcpy(identity.serial.data(), serial4, 4);
    if (deviceName != nullptr) identity.deviceName = deviceName;
    return true;
  }
  std::vector<TokenIdentity> taken;
  for (const auto &other : Identities(slot)) taken.push_back(other.second);
  if (DrawUniqueIdentity(slot, deviceId, serial4, deviceName, taken, identity)) return true;
  problems_.Report("the system's random generator gave no identity for a token in slot " + std::to_string(slot));
  return false;
}

int ImageFolder::ExtraReaders() {
  std::string text;
  if (platform::ReadWholeFile(FolderFilePath(), text, 256) != platform::ReadStatus::kOk) return 0;
  return ParseFolderFile(text);
}

bool ImageFolder::SetExtraReaders(int count) {
  const std::string path = FolderFilePath();
  std::string why;
  if (platform::WriteFileAtomically(path, path + ".tmp", FolderFileText(count), SyncWanted(), &why)) return true;
  problems_.Report("cannot write " + path + ": " + why);
  return false;
}

int ImageFolder::SlotMask() {
  int mask = 0;
  for (int s = 0; s < kSlotCount; ++s)
    if (Present(s)) mask |= 1 << s;
  return mask;
}

int ImageFolder::ReaderCount() {
  int n = 0;
  for (int mask = SlotMask(); mask != 0; mask &= mask - 1) ++n;
  return n + ExtraReaders();
}

bool ImageFolder::Reset() {
  bool ok = true;
  for (int s = 0; s < kSlotCount; ++s) {
    ok = Remove(s) && ok;
    ok = RemoveAside(s) && ok;
    ok = platform::RemoveFile(SlotPath(s, false) + ".tmp") && ok;
  }
  ok = platform::RemoveFile(FolderFilePath() + ".tmp") && ok;
  if (!ok) problems_.Report("cannot empty the image folder " + Dir());
  return SetExtraReaders(0) && ok;
}

std::string ImageFolder::JournalLine(int slot, const ImageState &state) {
  const std::string path = JournalPath(slot);
  std::string bytes;
  if (platform::ReadWholeFile(path, bytes, 2 * kJournalMaxBytes) != platform::ReadStatus::kOk) return "";
  const auto *data = reinterpret_cast<const uint8_t *>(bytes.data());
  JournalHeader header;
  if (!DecodeJournalHeader(data, bytes.size(), header)) return "";
  if (!(header.image == state)) {
    if (header.foldingTo == state.generation) return "";
    return path + ": changes for an earlier state of " + SlotPath(slot, false) +
           ", which was written or replaced since (the token's next use drops them)\n";
  }
  uint32_t count = 0;
  size_t offset = kJournalHeaderSize, used = 0;
  TokenChange change;
  while (offset < bytes.size() &&
         DecodeJournalRecord(data + offset, bytes.size() - offset, header.id, count, change, used)) {
    ++count;
    offset += used;
  }
  if (count == 0) return "";
  return path + ": " + std::to_string(count) + " changes not yet written into " + SlotPath(slot, false) +
         " (the token's next use writes them)\n";
}

int ImageFolder::Check(std::string &report) {
  int problems = 0;
  for (int s = 0; s < kSlotCount; ++s) {
    for (bool aside : {false, true}) {
      const std::string path = SlotPath(s, aside);
      std::string text, why, error;
      TokenImage image;
      ImageState state;
      switch (platform::ReadWholeFile(path, text, kMaxImageFileSize, &why, &state.stamp)) {
        case platform::ReadStatus::kMissing:
          continue;
        case platform::ReadStatus::kOk:
          if (ParseImage(text, image, &error, &state.generation)) {
            report += path + ": ok, DeviceId " + Hex32(image.DeviceId()) + "\n";
            if (!aside) report += JournalLine(s, state);
            continue;
          }
          break;
        case platform::ReadStatus::kTooLarge:
          error = "larger than 1 MiB";
          break;
        default:
          error = "cannot be read: " + why;
          break;
      }
      report += path + ": " + error + "\n";
      ++problems;
    }
  }
  std::string text;
  bool understood = false;
  if (platform::ReadWholeFile(FolderFilePath(), text, 256) != platform::ReadStatus::kMissing) {
    ParseFolderFile(text, &understood);
    if (!understood) {
      report += FolderFilePath() + ": not understood (counts as 0 extra readers)\n";
      ++problems;
    }
  }
  return problems;
}

}  // namespace vt
