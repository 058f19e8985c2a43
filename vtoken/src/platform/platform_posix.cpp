// POSIX binding of the platform seam.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <new>

#include "platform/platform.h"

namespace vt {
namespace platform {

static_assert(sizeof(std::mutex) <= 64, "Mutex storage");

Mutex::Mutex() { new (storage_) std::mutex(); }
Mutex::~Mutex() { reinterpret_cast<std::mutex *>(storage_)->~mutex(); }
void Mutex::Lock() { reinterpret_cast<std::mutex *>(storage_)->lock(); }
void Mutex::Unlock() { reinterpret_cast<std::mutex *>(storage_)->unlock(); }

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

bool MakeDirs(const std::string &dir) {
  if (dir.empty()) return false;
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && dir[i] != '/') continue;
    std::string part = dir.substr(0, i);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

ReadStatus ReadWholeFile(const std::string &path, std::string &content, size_t maxBytes) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? ReadStatus::kMissing : ReadStatus::kError;
  content.clear();
  char buf[16384];
  ReadStatus status = ReadStatus::kOk;
  while (true) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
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

bool WriteFileAtomically(const std::string &path, const std::string &temp, const std::string &content, bool sync) {
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (done < content.size()) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (ok && sync && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) unlink(temp.c_str());
  return ok;
}

bool RenameFile(const std::string &from, const std::string &to) { return rename(from.c_str(), to.c_str()) == 0; }

bool RemoveFile(const std::string &path) { return unlink(path.c_str()) == 0 || errno == ENOENT; }

bool FileExists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

FolderLock::FolderLock() : file_(-1) {}
FolderLock::~FolderLock() { Close(); }

void FolderLock::Close() {
  if (file_ >= 0) close(static_cast<int>(file_));
  file_ = -1;
  held_ = false;
}

bool FolderLock::Acquire(const std::string &lockPath) {
  // After fork the child shares the parent's open file, and with it the
  // flock; a fresh open gives the child a lock of its own.
  if (file_ >= 0 && (lockPath != path_ || owner_ != ProcessId())) {
    if (owner_ != ProcessId()) {
      close(static_cast<int>(file_));
      file_ = -1;
    } else {
      Close();
    }
  }
  if (file_ < 0) {
    int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    file_ = fd;
    path_ = lockPath;
    owner_ = ProcessId();
  }
  while (flock(static_cast<int>(file_), LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  held_ = true;
  return true;
}

void FolderLock::Release() {
  if (held_ && file_ >= 0) flock(static_cast<int>(file_), LOCK_UN);
  held_ = false;
}

uint64_t UniqueValue() {
  static std::atomic<uint64_t> counter{0};
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  uint64_t v = static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
  v ^= static_cast<uint64_t>(getpid()) << 40;
  v += ++counter * 0x9E3779B97F4A7C15ull;
  // Mix so that nearby calls give unrelated-looking values.
  v ^= v >> 33;
  v *= 0xFF51AFD7ED558CCDull;
  v ^= v >> 33;
  return v;
}

uint32_t ProcessId() { return static_cast<uint32_t>(getpid()); }

}  // namespace platform
}  // namespace vt
