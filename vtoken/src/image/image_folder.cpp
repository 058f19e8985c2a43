#include "image/image_folder.h"

#include <cstdio>
#include <cstring>

#include "content/default_token.h"
#include "image/image_format.h"
#include "vtoken_layout.h"

namespace vt {

namespace {

bool SyncWanted() { return platform::Env("QK_VTOKEN_SYNC") == "1"; }

}  // namespace

const std::string &ImageFolder::Dir() {
  if (!resolved_) {
    if (!override_.empty()) {
      dir_ = override_;
    } else {
      dir_ = platform::Env("QK_VTOKEN_DIR");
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

void ImageFolder::SetDir(const char *dir) {
  override_ = dir != nullptr ? dir : "";
  resolved_ = false;
  for (auto &c : slots_) c = Cached{};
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

std::string FolderFileText(int extraReaders) {
  return "qk-vtoken-folder 1\nextra-readers " + std::to_string(extraReaders) + "\n";
}

int ParseFolderFile(const std::string &text) {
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
  return n;
}

FolderSession::FolderSession(ImageFolder &folder) : folder_(folder) {
  // The folder is made only when its lock file cannot be opened: most
  // commands find both in place.
  if (!folder_.lock_.Acquire(folder_.LockPath())) {
    if (!platform::MakeDirs(folder_.Dir()) || !folder_.lock_.Acquire(folder_.LockPath())) return;
  }
  ok_ = true;
  FirstUse();
}

FolderSession::~FolderSession() {
  if (ok_) folder_.lock_.Release();
}

void FolderSession::FirstUse() {
  // A folder is new until it has its folder file; a new folder without any
  // token image gets the default token in slot 0.
  if (platform::FileExists(folder_.FolderFilePath())) return;
  bool anyImage = false;
  for (int s = 0; s < kSlotCount; ++s) anyImage = anyImage || Present(s) || AsidePresent(s);
  if (!anyImage) {
    TokenImage image;
    if (MakeDefaultToken(0, layout::kDefaultDeviceId, nullptr, nullptr, image)) Plug(0, std::move(image));
  }
  SetExtraReaders(0);
}

LoadStatus FolderSession::Load(int slot, TokenImage *&image) {
  image = nullptr;
  ImageFolder::Cached &c = folder_.slots_[slot];
  std::string text;
  switch (platform::ReadWholeFile(folder_.SlotPath(slot, false), text, kMaxImageFileSize)) {
    case platform::ReadStatus::kOk:
      break;
    case platform::ReadStatus::kMissing:
      c = ImageFolder::Cached{};
      return LoadStatus::kAbsent;
    case platform::ReadStatus::kTooLarge:
      c = ImageFolder::Cached{};
      return LoadStatus::kRefused;
    default:
      return LoadStatus::kError;
  }
  // Parse again only when the file differs from what this process last
  // saw; comparing the text is cheap and, unlike time stamps, never misses
  // a change made by another process.
  if (!c.valid || c.text != text) {
    c = ImageFolder::Cached{};
    if (!ParseImage(text, c.image)) return LoadStatus::kRefused;
    c.text = std::move(text);
    c.valid = true;
  }
  image = &c.image;
  return LoadStatus::kOk;
}

bool FolderSession::Store(int slot, const TokenImage &image) {
  std::string text = SerializeImage(image);
  std::string path = folder_.SlotPath(slot, false);
  ImageFolder::Cached &c = folder_.slots_[slot];
  if (!platform::WriteFileAtomically(path, path + ".tmp", text, SyncWanted())) {
    c = ImageFolder::Cached{};
    return false;
  }
  if (&c.image != &image) c.image = image;
  c.text = std::move(text);
  c.valid = true;
  return true;
}

void FolderSession::Discard(int slot) { folder_.slots_[slot] = ImageFolder::Cached{}; }

bool FolderSession::Present(int slot) { return platform::FileExists(folder_.SlotPath(slot, false)); }

bool FolderSession::Remove(int slot) {
  folder_.slots_[slot] = ImageFolder::Cached{};
  return platform::RemoveFile(folder_.SlotPath(slot, false));
}

bool FolderSession::AsidePresent(int slot) { return platform::FileExists(folder_.SlotPath(slot, true)); }

bool FolderSession::RemoveAside(int slot) { return platform::RemoveFile(folder_.SlotPath(slot, true)); }

LoadStatus FolderSession::LoadAside(int slot, TokenImage &image) {
  std::string text;
  switch (platform::ReadWholeFile(folder_.SlotPath(slot, true), text, kMaxImageFileSize)) {
    case platform::ReadStatus::kOk:
      return ParseImage(text, image) ? LoadStatus::kOk : LoadStatus::kRefused;
    case platform::ReadStatus::kMissing:
      return LoadStatus::kAbsent;
    case platform::ReadStatus::kTooLarge:
      return LoadStatus::kRefused;
    default:
      return LoadStatus::kError;
  }
}

bool FolderSession::Pull(int slot) {
  folder_.slots_[slot] = ImageFolder::Cached{};
  return platform::RenameFile(folder_.SlotPath(slot, false), folder_.SlotPath(slot, true));
}

bool FolderSession::PlugBack(int fromSlot, int toSlot) {
  TokenImage image;
  if (Present(toSlot) || LoadAside(fromSlot, image) != LoadStatus::kOk) return false;
  if (!Plug(toSlot, std::move(image))) return false;
  return RemoveAside(fromSlot);
}

bool FolderSession::Plug(int slot, TokenImage image) {
  if (Present(slot)) return false;
  image.plugId = platform::UniqueValue();
  return Store(slot, image);
}

int FolderSession::ExtraReaders() {
  std::string text;
  if (platform::ReadWholeFile(folder_.FolderFilePath(), text, 256) != platform::ReadStatus::kOk) return 0;
  return ParseFolderFile(text);
}

bool FolderSession::SetExtraReaders(int count) {
  std::string path = folder_.FolderFilePath();
  return platform::WriteFileAtomically(path, path + ".tmp", FolderFileText(count), SyncWanted());
}

int FolderSession::SlotMask() {
  int mask = 0;
  for (int s = 0; s < kSlotCount; ++s)
    if (Present(s)) mask |= 1 << s;
  return mask;
}

int FolderSession::ReaderCount() {
  int n = 0;
  for (int mask = SlotMask(); mask != 0; mask &= mask - 1) ++n;
  return n + ExtraReaders();
}

bool FolderSession::Reset() {
  bool ok = true;
  for (int s = 0; s < kSlotCount; ++s) {
    ok = Remove(s) && ok;
    ok = RemoveAside(s) && ok;
    ok = platform::RemoveFile(folder_.SlotPath(s, false) + ".tmp") && ok;
  }
  ok = platform::RemoveFile(folder_.FolderFilePath() + ".tmp") && ok;
  return SetExtraReaders(0) && ok;
}

}  // namespace vt
