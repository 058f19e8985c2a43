// The image folder: one image file per plugged token (slot0.qkvt to
// slot3.qkvt), one per token kept aside (aside0.qkvt ...), the folder file
// with the extra readers (folder.txt) and the lock file (.lock).
//
// Every access happens inside a FolderSession, which holds the folder's lock
// between processes, so a command reads the current image and its change
// lands before anyone else looks.
#ifndef VTOKEN_IMAGE_FOLDER_H
#define VTOKEN_IMAGE_FOLDER_H

#include <string>

#include "platform/platform.h"
#include "token/token_image.h"

namespace vt {

constexpr int kSlotCount = 4;
constexpr int kMaxExtraReaders = 64;

class ImageFolder {
 public:
  // The folder in use: set by SetDir, else $QK_VTOKEN_DIR, else per user.
  const std::string &Dir();
  void SetDir(const char *dir);  // null or "" = back to the default

  std::string SlotPath(int slot, bool aside);
  std::string FolderFilePath() { return Join("folder.txt"); }
  std::string LockPath() { return Join(".lock"); }

 private:
  friend class FolderSession;
  std::string Join(const char *name);

  struct Cached {
    bool valid = false;
    std::string text;  // the file as last read or written
    TokenImage image;  // parsed from text
  };
  std::string dir_;
  bool resolved_ = false;
  std::string override_;
  Cached slots_[kSlotCount];
  platform::FolderLock lock_;
};

enum class LoadStatus { kOk, kAbsent, kRefused, kError };

class FolderSession {
 public:
  // Creates the folder when missing, takes its lock, and on the folder's
  // first use plugs the default token into slot 0 (README.md tells when).
  explicit FolderSession(ImageFolder &folder);
  ~FolderSession();
  FolderSession(const FolderSession &) = delete;
  FolderSession &operator=(const FolderSession &) = delete;
  bool Ok() const { return ok_; }

  // The image of the token in a slot. The pointer stays valid until the
  // session ends or the slot is stored or removed; changes made through it
  // count only once Store succeeds.
  LoadStatus Load(int slot, TokenImage *&image);
  bool Store(int slot, const TokenImage &image);
  // Forgets the cached image after a change that could not be stored.
  void Discard(int slot);
  bool Present(int slot);
  bool Remove(int slot);
  bool AsidePresent(int slot);
  bool RemoveAside(int slot);
  LoadStatus LoadAside(int slot, TokenImage &image);
  // Moves the token of a slot aside (replacing one kept there).
  bool Pull(int slot);
  // Plugs an aside token back into an empty slot with a new plug id.
  bool PlugBack(int fromSlot, int toSlot);
  // Writes a new token into an empty slot with a new plug id.
  bool Plug(int slot, TokenImage image);

  int ExtraReaders();
  bool SetExtraReaders(int count);
  int SlotMask();
  // What the reader library reports: readers with a token plus the others.
  int ReaderCount();
  // Removes every image, temporary file and the folder's reader setting.
  bool Reset();

 private:
  void FirstUse();
  ImageFolder &folder_;
  bool ok_ = false;
};

// The folder file's text for a count of extra readers, and its parser
// (lenient about line ends, strict about the rest; a bad file counts 0).
std::string FolderFileText(int extraReaders);
int ParseFolderFile(const std::string &text);

}  // namespace vt

#endif
