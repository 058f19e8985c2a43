// POSIX binding of the platform seam.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/platform.h"
#include "platform/write_faults.h"

namespace vt {
namespace platform {

namespace {

std::mutex &Std(unsigned char *storage) { return *reinterpret_cast<std::mutex *>(storage); }

void SetWhy(std::string *why, int error) {
  if (why != nullptr) *why = std::strerror(error);
}

FileStamp StampOf(const struct stat &st) {
  FileStamp s;
  s.size = static_cast<uint64_t>(st.st_size);
  s.modified = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000ull + static_cast<uint64_t>(st.st_mtim.tv_nsec);
  s.readOnly = (st.st_mode & S_IWUSR) == 0;
  return s;
}

// The process id, read once and again in a forked child.
std::atomic<uint32_t> gPid{0};
void ForgetPid() { gPid.store(static_cast<uint32_t>(getpid())); }

}  // namespace

static_assert(sizeof(std::mutex) <= 64, "Mutex storage");
static_assert(sizeof(std::condition_variable_any) <= 64, "CondVar storage");

Mutex::Mutex() { new (storage_) std::mutex(); }
Mutex::~Mutex() { Std(storage_).~mutex(); }
void Mutex::Lock() { Std(storage_).lock(); }
void Mutex::Unlock() { Std(storage_).unlock(); }
bool Mutex::TryLock() { return Std(storage_).try_lock(); }

CondVar::CondVar() { new (storage_) std::condition_variable_any(); }
CondVar::~CondVar() { reinterpret_cast<std::condition_variable_any *>(storage_)->~condition_variable_any(); }

bool CondVar::Wait(Mutex &m, uint32_t ms) {
  auto &cv = *reinterpret_cast<std::condition_variable_any *>(storage_);
  // The caller holds m; the wait hands it over and takes it back.
  std::unique_lock<std::mutex> lock(Std(m.storage_), std::adopt_lock);
  const bool woken = cv.wait_for(lock, std::chrono::milliseconds(ms)) == std::cv_status::no_timeout;
  lock.release();
  return woken;
}

void CondVar::NotifyAll() { reinterpret_cast<std::condition_variable_any *>(storage_)->notify_all(); }

void EndProcessNow() {
  // SIGKILL: what a kill does, whatever handlers the program installed.
  kill(getpid(), SIGKILL);
  _exit(0xEE);
}

bool MakeFileOnce(const std::string &path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

std::string Env(const char *name) {
  const char *v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

std::string DefaultImageDir() {
  std::string xdg = Env("XDG_DATA_HOME");
  if (!xdg.empty() && xdg[0] == '/') return xdg + "/qk-vtoken";
  std::string home = Env("HOME");
  if (home.empty()) home = "/tmp";
  return home + "/.local/share/qk-vtoken";
}

bool DirExists(const std::string &dir) {
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeDirs(const std::string &dir, std::string *why) {
  if (dir.empty()) {
    SetWhy(why, ENOENT);
    return false;
  }
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && dir[i] != '/') continue;
    std::string part = dir.substr(0, i);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      SetWhy(why, errno);
      return false;
    }
  }
  if (!DirExists(dir)) {
    SetWhy(why, ENOTDIR);
    return false;
  }
  return true;
}

ReadStatus ReadWholeFile(const std::string &path, std::string &content, size_t maxBytes, std::string *why,
                         FileStamp *stamp) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetWhy(why, errno);
    return errno == ENOENT ? ReadStatus::kMissing : ReadStatus::kError;
  }
  content.clear();
  struct stat st;
  if (fstat(fd, &st) == 0) {
    if (stamp != nullptr) *stamp = StampOf(st);
    if (st.st_size > 0 && static_cast<uint64_t>(st.st_size) <= maxBytes) content.reserve(static_cast<size_t>(st.st_size));
  }
  char buf[65536];
  ReadStatus status = ReadStatus::kOk;
  while (true) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetWhy(why, errno);
      status = ReadStatus::kError;
      break;
    }
    if (n == 0) break;
    if (content.size() + static_cast<size_t>(n) > maxBytes) {
      status = ReadStatus::kTooLarge;
      break;
    }
    content.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return status;
}

ReadStatus ReadFileHead(const std::string &path, char *head, size_t capacity, size_t &headLength, FileStamp &stamp,
                        std::string *why) {
  headLength = 0;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetWhy(why, errno);
    return errno == ENOENT ? ReadStatus::kMissing : ReadStatus::kError;
  }
  struct stat st;
  ReadStatus status = ReadStatus::kOk;
  if (fstat(fd, &st) != 0) {
    SetWhy(why, errno);
    status = ReadStatus::kError;
  } else {
    stamp = StampOf(st);
    ssize_t n;
    do {
      n = pread(fd, head, capacity, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      SetWhy(why, errno);
      status = ReadStatus::kError;
    } else {
      headLength = static_cast<size_t>(n);
    }
  }
  close(fd);
  return status;
}

bool WriteFileAtomically(const std::string &path, const std::string &temp, const std::string &content, bool sync,
                         std::string *why, FileStamp *written) {
  if (WriteFails(kReplacedFiles)) {
    SetWhy(why, ENOSPC);
    return false;
  }
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    SetWhy(why, errno);
    return false;
  }
  size_t done = 0;
  int error = 0;
  while (done < content.size()) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (error == 0 && sync && fsync(fd) != 0) error = errno;
  // The time of the last write is set by now; neither the close nor the
  // swap below changes it.
  struct stat st;
  if (error == 0 && written != nullptr) {
    if (fstat(fd, &st) == 0) *written = StampOf(st);
    else error = errno;
  }
  if (close(fd) != 0 && error == 0) error = errno;
  // Renaming over a file makes ext4 push the new file's blocks to the disk
  // first (auto_da_alloc), which costs more than the whole write; swapping
  // the two names and removing the old file does not. A reader sees the old
  // file or the new one either way. Where the swap is not to be had (no
  // file yet, another file system) and after a sync, the rename does it.
  if (error == 0 && !sync && renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
    unlink(temp.c_str());
    return true;
  }
  if (error == 0 && rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    SetWhy(why, error);
    unlink(temp.c_str());
    return false;
  }
  return true;
}

bool MayCreateFiles(const std::string &dir, std::string *why) {
  // The effective user's permissions, which making a file meets.
  if (faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return true;
  SetWhy(why, errno);
  return false;
}

bool RenameFile(const std::string &from, const std::string &to, std::string *why) {
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  SetWhy(why, errno);
  return false;
}

bool RemoveFile(const std::string &path) { return unlink(path.c_str()) == 0 || errno == ENOENT; }

bool FileExists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

FileLock::FileLock() : file_(-1) {}
FileLock::~FileLock() { Close(); }

void FileLock::Close() {
  if (file_ >= 0) close(static_cast<int>(file_));
  file_ = -1;
  held_ = false;
}

FileLock::Result FileLock::Acquire(const std::string &lockPath, uint32_t waitMs, std::string *why) {
  // After fork the child shares the parent's open file, and with it the
  // flock: it must not unlock it, only close its copy; a fresh open gives
  // the child a lock of its own.
  if (file_ >= 0 && (lockPath != path_ || owner_ != ProcessId())) Close();
  if (file_ < 0) {
    int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      SetWhy(why, errno);
      return Result::kError;
    }
    file_ = fd;
    path_ = lockPath;
    owner_ = ProcessId();
  }
  // flock cannot wait for a bounded time, so a busy lock is tried again
  // after pauses that grow to 1 ms.
  const uint64_t deadline = MonotonicMs() + waitMs;
  uint32_t pause = 20;
  while (flock(static_cast<int>(file_), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      SetWhy(why, errno);
      return Result::kError;
    }
    if (MonotonicMs() >= deadline) return Result::kBusy;
    SleepMicroseconds(pause + static_cast<uint32_t>(UniqueValue() % pause));
    if (pause < 1000) pause *= 2;
  }
  held_ = true;
  return Result::kLocked;
}

void FileLock::Release() {
  if (held_ && file_ >= 0 && owner_ == ProcessId()) flock(static_cast<int>(file_), LOCK_UN);
  held_ = false;
}

MappedFile::MappedFile() : file_(-1) {}
MappedFile::~MappedFile() { Close(); }

bool MappedFile::IsOpen() const { return file_ >= 0; }

MappedFile::Result MappedFile::Open(const std::string &path, bool create, std::string *why) {
  Close();
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && create) {
    if (WriteFails(kMappedFiles)) {
      SetWhy(why, ENOSPC);
      return Result::kError;
    }
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  }
  if (fd < 0) {
    SetWhy(why, errno);
    return errno == ENOENT ? Result::kMissing : Result::kError;
  }
  file_ = fd;
  path_ = path;
  owner_ = ProcessId();
  struct stat st;
  if (fstat(fd, &st) != 0) {
    SetWhy(why, errno);
    Close();
    return Result::kError;
  }
  if (st.st_size > 0 && !Map(static_cast<size_t>(st.st_size), why)) {
    Close();
    return Result::kError;
  }
  return Result::kOk;
}

bool MappedFile::Map(size_t bytes, std::string *why) {
  Unmap();
  void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, static_cast<int>(file_), 0);
  if (p == MAP_FAILED) {
    SetWhy(why, errno);
    return false;
  }
  data_ = static_cast<uint8_t *>(p);
  size_ = bytes;
  return true;
}

void MappedFile::Unmap() {
  if (data_ != nullptr) munmap(data_, size_);
  data_ = nullptr;
  mapping_ = 0;
  size_ = 0;
}

bool MappedFile::Reserve(size_t bytes, std::string *why) {
  if (file_ < 0) {
    SetWhy(why, EBADF);
    return false;
  }
  if (bytes <= size_) return true;
  if (WriteFails(kMappedFiles)) {
    SetWhy(why, ENOSPC);
    return false;
  }
  const int fd = static_cast<int>(file_);
  // The blocks are taken now, so that no write into the mapping can meet a
  // full disk later (which would end the process). Where the file system
  // cannot reserve, zeros written do it.
  int error = 0;
  do {
    error = fallocate(fd, 0, 0, static_cast<off_t>(bytes)) == 0 ? 0 : errno;
  } while (error == EINTR);
  if (error == EOPNOTSUPP) {
    static const char kZeros[4096] = {};
    struct stat st;
    error = fstat(fd, &st) == 0 ? 0 : errno;
    for (off_t at = st.st_size; error == 0 && at < static_cast<off_t>(bytes);) {
      const size_t n = static_cast<size_t>(static_cast<off_t>(bytes) - at) < sizeof kZeros
                           ? static_cast<size_t>(static_cast<off_t>(bytes) - at)
                           : sizeof kZeros;
      const ssize_t w = pwrite(fd, kZeros, n, at);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) error = w < 0 ? errno : EIO;
      else at += w;
    }
  }
  if (error != 0) {
    SetWhy(why, error);
    return false;
  }
  return Map(bytes, why);
}

bool MappedFile::Current() {
  if (file_ < 0 || owner_ != ProcessId()) return false;
  struct stat st;
  if (fstat(static_cast<int>(file_), &st) != 0 || st.st_nlink == 0) return false;
  const size_t held = static_cast<size_t>(st.st_size);
  return held == size_ || Map(held, nullptr);
}

bool MappedFile::Write(size_t offset, const void *data, size_t length, std::string *why, bool counted) {
  if (offset > size_ || length > size_ - offset) {
    SetWhy(why, ENOSPC);
    return false;
  }
  if (counted && WriteFails(kMappedFiles)) {
    SetWhy(why, ENOSPC);
    return false;
  }
  std::memcpy(data_ + offset, data, length);
  return true;
}

void MappedFile::Close() {
  // In a forked child the mapping and the descriptor are copies of the
  // parent's: letting go of them leaves the parent's alone.
  Unmap();
  if (file_ >= 0) close(static_cast<int>(file_));
  file_ = -1;
  path_.clear();
}

uint64_t UniqueValue() {
  static std::atomic<uint64_t> counter{0};
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  uint64_t v = static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
  v ^= static_cast<uint64_t>(ProcessId()) << 40;
  v += ++counter * 0x9E3779B97F4A7C15ull;
  // Mix so that nearby calls give unrelated-looking values.
  v ^= v >> 33;
  v *= 0xFF51AFD7ED558CCDull;
  v ^= v >> 33;
  return v;
}

uint32_t ProcessId() {
  uint32_t pid = gPid.load(std::memory_order_relaxed);
  if (pid == 0) {
    static const bool registered = pthread_atfork(nullptr, nullptr, ForgetPid) == 0;
    (void)registered;
    ForgetPid();
    pid = gPid.load();
  }
  return pid;
}

uint64_t ThreadId() { return static_cast<uint64_t>(pthread_self()); }

uint64_t MonotonicMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

void SleepMicroseconds(uint32_t us) {
  struct timespec ts = {static_cast<time_t>(us / 1000000u), static_cast<long>(us % 1000000u) * 1000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

bool SystemRandom(uint8_t *out, size_t length) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = getrandom(out + done, length - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

void WriteDiagnostic(const std::string &line) {
  std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(2, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace platform
}  // namespace vt
