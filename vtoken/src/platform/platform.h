// What the virtual token needs from the operating system, behind one seam:
// platform_posix.cpp and platform_win32.cpp. Nothing above this header knows
// which one it runs on.
#ifndef VTOKEN_PLATFORM_H
#define VTOKEN_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace vt {
namespace platform {

// A process-local lock for the model's state (not recursive).
class Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex &) = delete;
  Mutex &operator=(const Mutex &) = delete;
  void Lock();
  void Unlock();

 private:
  alignas(8) unsigned char storage_[64];
};

class MutexGuard {
 public:
  explicit MutexGuard(Mutex &m) : m_(m) { m_.Lock(); }
  ~MutexGuard() { m_.Unlock(); }
  MutexGuard(const MutexGuard &) = delete;
  MutexGuard &operator=(const MutexGuard &) = delete;

 private:
  Mutex &m_;
};

// Value of an environment variable; empty when unset.
std::string Env(const char *name);
// The per-user image folder when QK_VTOKEN_DIR is not set.
std::string DefaultImageDir();
// Creates the folder and its parents; true when it exists afterwards.
bool MakeDirs(const std::string &dir);

enum class ReadStatus { kOk, kMissing, kTooLarge, kError };
ReadStatus ReadWholeFile(const std::string &path, std::string &content, size_t maxBytes);
// Writes content to `temp`, then renames it over `path` in one step, so a
// reader sees the old file or the new one, never a part. With `sync` the data
// reach the disk before the rename.
bool WriteFileAtomically(const std::string &path, const std::string &temp, const std::string &content, bool sync);
// Renames, replacing the target.
bool RenameFile(const std::string &from, const std::string &to);
// True when the file is gone afterwards.
bool RemoveFile(const std::string &path);
bool FileExists(const std::string &path);

// An exclusive lock between processes, on a lock file of the image folder.
// Acquire blocks; it reopens the file when the path or the process changed.
class FolderLock {
 public:
  FolderLock();
  ~FolderLock();
  FolderLock(const FolderLock &) = delete;
  FolderLock &operator=(const FolderLock &) = delete;
  bool Acquire(const std::string &lockPath);
  void Release();

 private:
  void Close();
  std::string path_;
  intptr_t file_;
  uint32_t owner_ = 0;  // process that opened the file
  bool held_ = false;
};

// A value that differs from call to call and process to process.
uint64_t UniqueValue();
uint32_t ProcessId();

}  // namespace platform
}  // namespace vt

#endif
