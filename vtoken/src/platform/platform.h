// What the virtual token needs from the operating system, behind one seam:
// platform_posix.cpp and platform_win32.cpp. Nothing above this header knows
// which one it runs on.
//
// Functions that can fail take an optional `why`, which receives the
// system's reason ("Permission denied") on failure.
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
  bool TryLock();

 private:
  friend class CondVar;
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

// Waiting inside a Mutex for another thread's signal.
class CondVar {
 public:
  CondVar();
  ~CondVar();
  CondVar(const CondVar &) = delete;
  CondVar &operator=(const CondVar &) = delete;
  // Releases m while it waits, at most `ms` milliseconds; m is held again
  // when it returns. False when the time ran out (wakes may be spurious).
  bool Wait(Mutex &m, uint32_t ms);
  void NotifyAll();

 private:
  alignas(8) unsigned char storage_[64];
};

// Value of an environment variable; empty when unset.
std::string Env(const char *name);

// Ends this process at once, as a kill would: no destructor, no flush, no
// handler runs (QK_VTOKEN_END_AT_COMMAND, fault_switches.cpp).
[[noreturn]] void EndProcessNow();
// Makes the file, empty, if it is not there: true for the one caller (of
// any process) that made it.
bool MakeFileOnce(const std::string &path);
// The per-user image folder when QK_VTOKEN_DIR is not set.
std::string DefaultImageDir();
bool DirExists(const std::string &dir);
// Creates the folder and its parents, those it makes for the current user
// only; true when it exists afterwards.
bool MakeDirs(const std::string &dir, std::string *why = nullptr);

// What tells two writes of a file apart besides their content: its size and
// the time it was last written (as finely as the system keeps it).
struct FileStamp {
  uint64_t size = 0;
  uint64_t modified = 0;
  // The file may not be written: its owner has no write permission
  // natively, the read-only attribute on Windows. Not part of the identity.
  bool readOnly = false;
  bool operator==(const FileStamp &o) const { return size == o.size && modified == o.modified; }
  bool operator!=(const FileStamp &o) const { return !(*this == o); }
};

enum class ReadStatus { kOk, kMissing, kTooLarge, kError };
ReadStatus ReadWholeFile(const std::string &path, std::string &content, size_t maxBytes, std::string *why = nullptr,
                         FileStamp *stamp = nullptr);
// The first bytes of a file (up to `capacity`) and its stamp.
ReadStatus ReadFileHead(const std::string &path, char *head, size_t capacity, size_t &headLength, FileStamp &stamp,
                        std::string *why = nullptr);
// Writes content to `temp`, for the current user only, then puts it in the
// place of `path` in one step, so a reader sees the old file or the new one,
// never a part. With `sync` the data reach the disk before. `written`
// receives the new file's stamp.
bool WriteFileAtomically(const std::string &path, const std::string &temp, const std::string &content, bool sync,
                         std::string *why = nullptr, FileStamp *written = nullptr);
// Whether files may be made in the folder (natively its permissions for this
// user; on Windows the system tells only when a file is made, so true).
bool MayCreateFiles(const std::string &dir, std::string *why = nullptr);
// Renames, replacing the target.
bool RenameFile(const std::string &from, const std::string &to, std::string *why = nullptr);
// True when the file is gone afterwards.
bool RemoveFile(const std::string &path);
bool FileExists(const std::string &path);

// An exclusive lock between processes on a lock file (made, for the current
// user only, when missing). The system drops it when the process ends,
// however it ends.
class FileLock {
 public:
  enum class Result { kLocked, kBusy, kError };
  FileLock();
  ~FileLock();
  FileLock(const FileLock &) = delete;
  FileLock &operator=(const FileLock &) = delete;
  // Waits at most waitMs milliseconds for the lock (0: tries once). It
  // reopens the file when the path or the process changed.
  Result Acquire(const std::string &lockPath, uint32_t waitMs, std::string *why = nullptr);
  void Release();
  bool Held() const { return held_; }

 private:
  void Close();
  std::string path_;
  intptr_t file_;
  uint32_t owner_ = 0;  // process that opened the file
  bool held_ = false;
};

// A file mapped into memory, shared with the system's cache of it: what is
// copied into the mapping belongs to the file at once, so that a killed
// process leaves it written (a power cut may lose it). The room is reserved
// on the disk before it is mapped, so that writing into it never runs out of
// space; a file system that runs full otherwise is told at Reserve.
class MappedFile {
 public:
  enum class Result { kOk, kMissing, kError };
  MappedFile();
  ~MappedFile();
  MappedFile(const MappedFile &) = delete;
  MappedFile &operator=(const MappedFile &) = delete;
  // Opens the file for reading and writing and maps what it holds; with
  // `create` a missing file is made, empty, for the current user only.
  Result Open(const std::string &path, bool create, std::string *why = nullptr);
  // The file holds at least `bytes` (the new ones zero), reserved on the
  // disk, all of them mapped.
  bool Reserve(size_t bytes, std::string *why = nullptr);
  // The file is still the one at its path (not removed or replaced) and in
  // this process, and the mapping covers what it holds now (another process
  // may have made it larger). False: close it and open it again.
  bool Current();
  // Copies into the mapping, inside what Reserve gave. Only `counted`
  // writes take part in FailWrites (below).
  bool Write(size_t offset, const void *data, size_t length, std::string *why = nullptr, bool counted = true);
  const uint8_t *Data() const { return data_; }
  size_t Size() const { return size_; }
  bool IsOpen() const;
  const std::string &Path() const { return path_; }
  void Close();

 private:
  bool Map(size_t bytes, std::string *why);
  void Unmap();
  std::string path_;
  intptr_t file_;
  intptr_t mapping_ = 0;  // the mapping's own object (Windows; natively there is none, 0)
  uint8_t *data_ = nullptr;
  size_t size_ = 0;
  uint32_t owner_ = 0;  // process that opened it
};

// Test seam: writes of the kinds given succeed `after` more times, then fail
// as on a full disk until this is called again (kinds 0 ends it). Counted
// are every replacement of a file (WriteFileAtomically) and every making,
// growing and counted write of a mapped file.
enum WriteKind : uint32_t { kReplacedFiles = 1, kMappedFiles = 2 };
void FailWrites(uint32_t kinds, uint32_t after);

// A value that differs from call to call and process to process.
uint64_t UniqueValue();
// Cheap: no system call per use (a forked child gets its own).
uint32_t ProcessId();
uint64_t ThreadId();
uint64_t MonotonicMs();
void SleepMicroseconds(uint32_t us);

// Bytes from the system's random generator; false if it has none to give.
bool SystemRandom(uint8_t *out, size_t length);

// One line to the process's standard error, as it is.
void WriteDiagnostic(const std::string &line);

}  // namespace platform
}  // namespace vt

#endif
