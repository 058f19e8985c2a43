// Win32 binding of the platform seam (ANSI paths; '/' and '\' both work).
#include <windows.h>

#include <new>

#include "platform/platform.h"

namespace vt {
namespace platform {

static_assert(sizeof(CRITICAL_SECTION) <= 64, "Mutex storage");

Mutex::Mutex() { InitializeCriticalSection(reinterpret_cast<CRITICAL_SECTION *>(storage_)); }
Mutex::~Mutex() { DeleteCriticalSection(reinterpret_cast<CRITICAL_SECTION *>(storage_)); }
void Mutex::Lock() { EnterCriticalSection(reinterpret_cast<CRITICAL_SECTION *>(storage_)); }
void Mutex::Unlock() { LeaveCriticalSection(reinterpret_cast<CRITICAL_SECTION *>(storage_)); }

std::string Env(const char *name) {
  char buf[1024];
  DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
  if (n == 0 || n >= sizeof buf) return std::string();
  return std::string(buf, n);
}

std::string DefaultImageDir() {
  std::string base = Env("LOCALAPPDATA");
  if (base.empty()) base = Env("APPDATA");
  if (base.empty()) base = Env("TEMP");
  if (base.empty()) base = "C:";
  return base + "\\qk-vtoken";
}

static bool IsSep(char c) { return c == '/' || c == '\\'; }

bool MakeDirs(const std::string &dir) {
  if (dir.empty()) return false;
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && !IsSep(dir[i])) continue;
    std::string part = dir.substr(0, i);
    // "Z:" and "\\server" are no folders to create.
    if (part.size() == 2 && part[1] == ':') continue;
    if (part.size() <= 2 && IsSep(part[0])) continue;
    if (!CreateDirectoryA(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      DWORD a = GetFileAttributesA(part.c_str());
      if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) return false;
    }
  }
  DWORD a = GetFileAttributesA(dir.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

ReadStatus ReadWholeFile(const std::string &path, std::string &content, size_t maxBytes) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    return (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) ? ReadStatus::kMissing : ReadStatus::kError;
  }
  content.clear();
  char buf[16384];
  ReadStatus status = ReadStatus::kOk;
  while (true) {
    DWORD n = 0;
    if (!::ReadFile(h, buf, sizeof buf, &n, nullptr)) {
      status = ReadStatus::kError;
      break;
    }
    if (n == 0) break;
    if (content.size() + n > maxBytes) {
      status = ReadStatus::kTooLarge;
      break;
    }
    content.append(buf, n);
  }
  CloseHandle(h);
  return status;
}

bool WriteFileAtomically(const std::string &path, const std::string &temp, const std::string &content, bool sync) {
  HANDLE h = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  size_t done = 0;
  while (ok && done < content.size()) {
    DWORD n = 0;
    DWORD chunk = static_cast<DWORD>(content.size() - done > 65536 ? 65536 : content.size() - done);
    if (!WriteFile(h, content.data() + done, chunk, &n, nullptr) || n == 0) ok = false;
    done += n;
  }
  if (ok && sync && !FlushFileBuffers(h)) ok = false;
  if (!CloseHandle(h)) ok = false;
  if (ok && !MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) ok = false;
  if (!ok) DeleteFileA(temp.c_str());
  return ok;
}

bool RenameFile(const std::string &from, const std::string &to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool RemoveFile(const std::string &path) {
  if (DeleteFileA(path.c_str())) return true;
  DWORD e = GetLastError();
  return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
}

bool FileExists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

FolderLock::FolderLock() : file_(reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE)) {}
FolderLock::~FolderLock() { Close(); }

void FolderLock::Close() {
  Release();
  HANDLE h = reinterpret_cast<HANDLE>(file_);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  file_ = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
}

bool FolderLock::Acquire(const std::string &lockPath) {
  if (reinterpret_cast<HANDLE>(file_) != INVALID_HANDLE_VALUE && lockPath != path_) Close();
  if (reinterpret_cast<HANDLE>(file_) == INVALID_HANDLE_VALUE) {
    HANDLE h = CreateFileA(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    file_ = reinterpret_cast<intptr_t>(h);
    path_ = lockPath;
    owner_ = ProcessId();
  }
  OVERLAPPED ov = {};
  if (!LockFileEx(reinterpret_cast<HANDLE>(file_), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &ov)) return false;
  held_ = true;
  return true;
}

void FolderLock::Release() {
  if (!held_) return;
  OVERLAPPED ov = {};
  UnlockFileEx(reinterpret_cast<HANDLE>(file_), 0, 1, 0, &ov);
  held_ = false;
}

uint64_t UniqueValue() {
  static volatile LONG counter = 0;
  LARGE_INTEGER pc;
  QueryPerformanceCounter(&pc);
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  uint64_t v = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  v ^= static_cast<uint64_t>(pc.QuadPart) << 7;
  v ^= static_cast<uint64_t>(GetCurrentProcessId()) << 40;
  v += static_cast<uint64_t>(InterlockedIncrement(&counter)) * 0x9E3779B97F4A7C15ull;
  v ^= v >> 33;
  v *= 0xFF51AFD7ED558CCDull;
  v ^= v >> 33;
  return v;
}

uint32_t ProcessId() { return static_cast<uint32_t>(GetCurrentProcessId()); }

}  // namespace platform
}  // namespace vt
