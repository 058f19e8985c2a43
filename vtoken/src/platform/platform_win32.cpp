// Win32 binding of the platform seam (ANSI paths; '/' and '\' both work).
#include <windows.h>
#include <bcrypt.h>

#include <cstring>
#include <new>
#include <vector>

#include "platform/platform.h"
#include "platform/write_faults.h"

namespace vt {
namespace platform {

namespace {

// Gives the virtual token its locks, files, mapped memory, clock and random bytes on Windows, by
// way of Win32 calls. The header's opaque storage and intptr_t members hold critical sections,
// condition variables and HANDLEs here, with INVALID_HANDLE_VALUE marking a closed file. Error
// codes run through SetWhy into the caller's `why`, and private files and folders take their
// rights from PrivateSecurity. A MappedFile is opened, then grown with Reserve before Write may
// copy into it; Reserve, Current and Open can replace the view, so a pointer from Data() must be
// fetched again after them.
CRITICAL_SECTION *Cs(unsigned char *storage) { return reinterpret_cast<CRITICAL_SECTION *>(storage); }

// The system ends its messages with a full stop and a line break, which are cut here: "Access is
// denied.\r\n" becomes "Access is denied". IGNORE_INSERTS is needed because some messages contain
// placeholders such as %1 and no arguments are passed for them. A code without a message text
// gives "error " and its number.
void SetWhy(std::string *why, DWORD error) {
  if (why == nullptr) return;
  char text[256];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                           sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.' || text[n - 1] == ' ')) --n;
  *why = n > 0 ? std::string(text, n) : "error " + std::to_string(error);
}

// Security for what the virtual token creates: one ACE, the current user's,
// and nothing inherited from the parent, so that no one else may read the
// tokens. Folders grant everything, files reading, writing and deleting.
// (Wine maps this onto the owner's and the group's permission bits.)
class PrivateSecurity {
 public:
  // Builds a chain of pointers: attributes_ points to sd_, and sd_ to the list inside acl_. The
  // object must therefore stay where it was built and outlive each use of Attributes(). Any step
  // that fails leaves ready_ false.
  explicit PrivateSecurity(DWORD access) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD n = 0;
    // Called without a buffer, this fails but puts the needed size into n. The second call then
    // fills user_, which holds both the TOKEN_USER and the SID it points to.
    GetTokenInformation(token, TokenUser, nullptr, 0, &n);
    user_.resize(n);
    bool ok = n > 0 && GetTokenInformation(token, TokenUser, user_.data(), n, &n);
    CloseHandle(token);
    if (!ok) return;
    PSID sid = reinterpret_cast<TOKEN_USER *>(user_.data())->User.Sid;
    // The ACE structure already counts the first four bytes of the SID, so this is slightly more
    // than needed. A SID of 28 bytes gives 8 + 12 + 28 = 48, of which 44 are used.
    const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
    acl_.assign(aclSize, 0);
    PACL acl = reinterpret_cast<PACL>(acl_.data());
    PSECURITY_DESCRIPTOR sd = &sd_;
    ok = InitializeAcl(acl, aclSize, ACL_REVISION) &&
         AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, access, sid) &&
         InitializeSecurityDescriptor(sd, SECURITY_DESCRIPTOR_REVISION) &&
         SetSecurityDescriptorDacl(sd, TRUE, acl, FALSE) &&
         SetSecurityDescriptorControl(sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    if (!ok) return;
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = sd;
    attributes_.bInheritHandle = FALSE;
    ready_ = true;
  }
  // Null (the system's default) when the user could not be found.
  SECURITY_ATTRIBUTES *Attributes() { return ready_ ? &attributes_ : nullptr; }

 private:
  std::vector<unsigned char> user_, acl_;
  SECURITY_DESCRIPTOR sd_ = {};
  SECURITY_ATTRIBUTES attributes_ = {};
  bool ready_ = false;
};

// Kept to the end of the process: the card model still writes while the
// process ends.
FileStamp StampOf(uint64_t size, const FILETIME &modified) {
  FileStamp s;
  s.size = size;
  // FILETIME counts steps of 100 ns in two 32-bit halves. The unit differs from the POSIX
  // binding's nanoseconds, which does not matter to FileStamp, as it compares for equality only.
  // readOnly keeps its default here; StampOfHandle fills it in.
  s.modified = (static_cast<uint64_t>(modified.dwHighDateTime) << 32) | modified.dwLowDateTime;
  return s;
}

// Made on first use, and shared by later calls. The object is never deleted, so no destructor at
// exit can take the descriptor away from a thread that is still creating folders.
SECURITY_ATTRIBUTES *PrivateFolder() {
  static PrivateSecurity *security = new PrivateSecurity(FILE_ALL_ACCESS);
  return security->Attributes();
}

// DELETE is among the rights because a file made with them is later renamed over its target or
// removed, as WriteFileAtomically does with its temp file.
SECURITY_ATTRIBUTES *PrivateFile() {
  static PrivateSecurity *security = new PrivateSecurity(FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE);
  return security->Attributes();
}

}  // namespace

// The header reserves 64 bytes without knowing the Windows types. Were one larger, its
// initialisation would write past the member, so the build stops instead.
static_assert(sizeof(CRITICAL_SECTION) <= 64, "Mutex storage");
static_assert(sizeof(CONDITION_VARIABLE) <= 64, "CondVar storage");

// A critical section lets its owning thread enter again, so a second Lock by that thread passes
// here, while the header promises no such thing. Shared code must not rely on it.
Mutex::Mutex() { InitializeCriticalSection(Cs(storage_)); }
Mutex::~Mutex() { DeleteCriticalSection(Cs(storage_)); }
void Mutex::Lock() { EnterCriticalSection(Cs(storage_)); }
void Mutex::Unlock() { LeaveCriticalSection(Cs(storage_)); }
bool Mutex::TryLock() { return TryEnterCriticalSection(Cs(storage_)) != 0; }

CondVar::CondVar() { InitializeConditionVariable(reinterpret_cast<CONDITION_VARIABLE *>(storage_)); }
CondVar::~CondVar() {}

// The caller must hold m, entered once, since the sleep gives up a single entry and takes it back
// before returning. A caller has to test its own condition again after true as well as after
// false.
bool CondVar::Wait(Mutex &m, uint32_t ms) {
  return SleepConditionVariableCS(reinterpret_cast<CONDITION_VARIABLE *>(storage_), Cs(m.storage_), ms) != 0;
}

void CondVar::NotifyAll() { WakeAllConditionVariable(reinterpret_cast<CONDITION_VARIABLE *>(storage_)); }

std::string Env(const char *name) {
  char buf[1024];
  DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
  // For a value that does not fit, n is the size needed rather than the length copied, and buf
  // holds nothing usable. Values of up to 1023 characters are returned; a longer one reads as
  // unset.
  if (n == 0 || n >= sizeof buf) return std::string();
  return std::string(buf, n);
}

void EndProcessNow() {
  TerminateProcess(GetCurrentProcess(), 0xEE);
  for (;;) Sleep(INFINITE);  // TerminateProcess of the own process does not return
}

// CREATE_NEW makes the test and the creation one step in the file system, so of several processes
// racing for the path one gets the handle. Any other failure, such as a missing folder, gives
// false too.
bool MakeFileOnce(const std::string &path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

std::string DefaultImageDir() {
  // The first variable that is set wins. With none of them the result is "C:\qk-vtoken".
  std::string base = Env("LOCALAPPDATA");
  if (base.empty()) base = Env("APPDATA");
  if (base.empty()) base = Env("TEMP");
  if (base.empty()) base = "C:";
  return base + "\\qk-vtoken";
}

static bool IsSep(char c) { return c == '/' || c == '\\'; }

bool DirExists(const std::string &dir) {
  DWORD a = GetFileAttributesA(dir.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool MakeDirs(const std::string &dir, std::string *why) {
  if (dir.empty()) {
    SetWhy(why, ERROR_PATH_NOT_FOUND);
    return false;
  }
  // Each separator ends a prefix, and the prefixes are made from the outside in: "C:\a\b" gives
  // "C:", "C:\a" and "C:\a\b". Starting at 1 keeps a leading separator from giving an empty
  // prefix.
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && !IsSep(dir[i])) continue;
    std::string part = dir.substr(0, i);
    // "Z:" and "\\server" are no folders to create.
    if (part.size() == 2 && part[1] == ':') continue;
    if (part.size() <= 2 && IsSep(part[0])) continue;
    if (!CreateDirectoryA(part.c_str(), PrivateFolder())) {
      DWORD e = GetLastError();
      // An existing parent can answer with another error, such as access denied where the user may
      // not create anything. It is enough that the folder is there.
      if (e != ERROR_ALREADY_EXISTS && !DirExists(part)) {
        SetWhy(why, e);
        return false;
      }
    }
  }
  // A plain file bearing the folder's name also reports ERROR_ALREADY_EXISTS above, so the end
  // result is checked once more.
  if (!DirExists(dir)) {
    SetWhy(why, ERROR_DIRECTORY);
    return false;
  }
  return true;
}

// Size and time of the last write of an open file. (GetFileInformationByHandle
// would tell both too, but under Wine it asks about the whole volume first and
// costs a hundred times more.)
static bool StampOfHandle(HANDLE h, FileStamp &stamp) {
  LARGE_INTEGER size;
  FILETIME modified;
  FILE_BASIC_INFO basic;
  // The stamp is assigned only after all three queries succeed; on failure the caller's value
  // stays as it was.
  if (!GetFileSizeEx(h, &size) || !GetFileTime(h, nullptr, nullptr, &modified) ||
      !GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
    return false;
  stamp = StampOf(static_cast<uint64_t>(size.QuadPart), modified);
  stamp.readOnly = (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  return true;
}

static ReadStatus OpenForReading(const std::string &path, HANDLE &h, std::string *why) {
  // Sharing all three kinds of access lets other processes write, replace or remove the file while
  // it is being read here.
  h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) return ReadStatus::kOk;
  // Fetched before SetWhy, whose own system call may change the last error.
  DWORD e = GetLastError();
  SetWhy(why, e);
  return (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) ? ReadStatus::kMissing : ReadStatus::kError;
}

ReadStatus ReadWholeFile(const std::string &path, std::string &content, size_t maxBytes, std::string *why,
                         FileStamp *stamp) {
  HANDLE h;
  ReadStatus status = OpenForReading(path, h, why);
  if (status != ReadStatus::kOk) return status;
  content.clear();
  FileStamp s;
  // Taken before the content is read. A failure here does not fail the read; `stamp` is then left
  // untouched. The size only serves to reserve memory, and the loop below enforces maxBytes on
  // what really arrives.
  if (StampOfHandle(h, s)) {
    if (stamp != nullptr) *stamp = s;
    if (s.size > 0 && s.size <= maxBytes) content.reserve(static_cast<size_t>(s.size));
  }
  char buf[65536];
  while (true) {
    DWORD n = 0;
    if (!::ReadFile(h, buf, sizeof buf, &n, nullptr)) {
      SetWhy(why, GetLastError());
      status = ReadStatus::kError;
      break;
    }
    if (n == 0) break;
    // With maxBytes 100000 and a file of 150000 bytes, the first block of 65536 is kept and the
    // second would make 131072, so the read stops. The content then holds only the first block and
    // must not be used as the file.
    if (content.size() + n > maxBytes) {
      status = ReadStatus::kTooLarge;
      break;
    }
    content.append(buf, n);
  }
  CloseHandle(h);
  return status;
}

ReadStatus ReadFileHead(const std::string &path, char *head, size_t capacity, size_t &headLength, FileStamp &stamp,
                        std::string *why) {
  headLength = 0;
  HANDLE h;
  ReadStatus status = OpenForReading(path, h, why);
  if (status != ReadStatus::kOk) return status;
  DWORD n = 0;
  // The handle is fresh, so the read starts at offset 0. A file shorter than `capacity` gives a
  // smaller headLength, and an empty one gives 0 with kOk.
  if (!StampOfHandle(h, stamp) || !::ReadFile(h, head, static_cast<DWORD>(capacity), &n, nullptr)) {
    SetWhy(why, GetLastError());
    status = ReadStatus::kError;
  } else {
    headLength = n;
  }
  CloseHandle(h);
  return status;
}

bool WriteFileAtomically(const std::string &path, const std::string &temp, const std::string &content, bool sync,
                         std::string *why, FileStamp *written) {
  // Asked before anything is opened, so a simulated full disk leaves both the target and the temp
  // file untouched.
  if (WriteFails(kReplacedFiles)) {
    SetWhy(why, ERROR_DISK_FULL);
    return false;
  }
  // Share mode 0 keeps others from opening the temp file while it is incomplete, and CREATE_ALWAYS
  // empties one left by an earlier run.
  HANDLE h = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, PrivateFile(), CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    SetWhy(why, GetLastError());
    return false;
  }
  DWORD error = 0;
  size_t done = 0;
  while (error == 0 && done < content.size()) {
    DWORD n = 0;
    // Pieces of at most 1 MiB keep the length within a DWORD: 2.5 MiB go out as 1, 1 and 0.5 MiB.
    DWORD chunk = static_cast<DWORD>(content.size() - done > (1u << 20) ? (1u << 20) : content.size() - done);
    if (!WriteFile(h, content.data() + done, chunk, &n, nullptr)) error = GetLastError();
    // A write that succeeds without taking a byte would otherwise repeat this loop forever.
    if (n == 0 && error == 0) error = ERROR_WRITE_FAULT;
    done += n;
  }
  if (error == 0 && sync && !FlushFileBuffers(h)) error = GetLastError();
  // The handle must be closed before the move, which the share mode of 0 would otherwise block.
  if (!CloseHandle(h) && error == 0) error = GetLastError();
  if (error == 0 && !MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    error = GetLastError();
  if (error != 0) {
    SetWhy(why, error);
    DeleteFileA(temp.c_str());
    return false;
  }
  // Read back once it is in place: the system may set the time of the last
  // write as late as when the file is closed.
  WIN32_FILE_ATTRIBUTE_DATA a;
  // The new content is already in place at this point, so false from here means that its stamp
  // could not be read, not that the old file remains.
  if (written != nullptr) {
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &a)) {
      SetWhy(why, GetLastError());
      return false;
    }
    *written = StampOf((static_cast<uint64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow, a.ftLastWriteTime);
  }
  return true;
}

bool MayCreateFiles(const std::string &, std::string *) { return true; }

bool RenameFile(const std::string &from, const std::string &to, std::string *why) {
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  SetWhy(why, GetLastError());
  return false;
}

bool RemoveFile(const std::string &path) {
  if (DeleteFileA(path.c_str())) return true;
  DWORD e = GetLastError();
  return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
}

// True for a folder as well, since any attributes count.
bool FileExists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

FileLock::FileLock() : file_(reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE)) {}
FileLock::~FileLock() { Close(); }

void FileLock::Close() {
  // Unlocked explicitly, because Windows promises no particular moment for dropping the locks of a
  // handle that is merely closed.
  Release();
  HANDLE h = reinterpret_cast<HANDLE>(file_);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  file_ = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
}

FileLock::Result FileLock::Acquire(const std::string &lockPath, uint32_t waitMs, std::string *why) {
  if (reinterpret_cast<HANDLE>(file_) != INVALID_HANDLE_VALUE && lockPath != path_) Close();
  if (reinterpret_cast<HANDLE>(file_) == INVALID_HANDLE_VALUE) {
    // Opening is shared with everyone; the exclusion comes from LockFileEx below. The private
    // rights take effect only if this call makes the file.
    HANDLE h = CreateFileA(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, PrivateFile(), OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      SetWhy(why, GetLastError());
      return Result::kError;
    }
    file_ = reinterpret_cast<intptr_t>(h);
    path_ = lockPath;
    owner_ = ProcessId();
  }
  // A busy lock is tried again every millisecond or two until the time is up.
  const uint64_t deadline = MonotonicMs() + waitMs;
  while (true) {
    OVERLAPPED ov = {};
    // Locks the single byte at offset 0. Windows allows locking a range beyond the end of a file,
    // so the lock file may stay empty. Release must name the same range.
    if (LockFileEx(reinterpret_cast<HANDLE>(file_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &ov))
      break;
    DWORD e = GetLastError();
    if (e != ERROR_LOCK_VIOLATION && e != ERROR_IO_PENDING) {
      SetWhy(why, e);
      return Result::kError;
    }
    // Checked after the attempt, so a waitMs of 0 still tries once.
    if (MonotonicMs() >= deadline) return Result::kBusy;
    // The random extra millisecond keeps two waiting processes from retrying in step.
    Sleep(1 + static_cast<DWORD>(UniqueValue() % 2));
  }
  held_ = true;
  return Result::kLocked;
}

void FileLock::Release() {
  if (!held_) return;
  OVERLAPPED ov = {};
  // Only the lock goes; the handle stays open for the next Acquire on the same path.
  UnlockFileEx(reinterpret_cast<HANDLE>(file_), 0, 1, 0, &ov);
  held_ = false;
}

MappedFile::MappedFile() : file_(reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE)) {}
MappedFile::~MappedFile() { Close(); }

bool MappedFile::IsOpen() const { return reinterpret_cast<HANDLE>(file_) != INVALID_HANDLE_VALUE; }

MappedFile::Result MappedFile::Open(const std::string &path, bool create, std::string *why) {
  // This clears path_, so `path` must not be the reference that Path() of the same object
  // returned.
  Close();
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD e = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  // Only a missing file is made. A missing folder reports ERROR_PATH_NOT_FOUND and ends as
  // kMissing even with `create`.
  if (h == INVALID_HANDLE_VALUE && e == ERROR_FILE_NOT_FOUND && create) {
    if (WriteFails(kMappedFiles)) {
      SetWhy(why, ERROR_DISK_FULL);
      return Result::kError;
    }
    // OPEN_ALWAYS rather than CREATE_NEW: if another process made the file since the first
    // attempt, that file is opened.
    h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, PrivateFile(), OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    e = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  }
  if (h == INVALID_HANDLE_VALUE) {
    SetWhy(why, e);
    return (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) ? Result::kMissing : Result::kError;
  }
  file_ = reinterpret_cast<intptr_t>(h);
  path_ = path;
  owner_ = ProcessId();
  LARGE_INTEGER size;
  if (!GetFileSizeEx(h, &size)) {
    SetWhy(why, GetLastError());
    Close();
    return Result::kError;
  }
  // Windows cannot map an empty file. It stays open with Data() null and Size() 0 until Reserve
  // gives it room.
  if (size.QuadPart > 0 && !Map(static_cast<size_t>(size.QuadPart), why)) {
    Close();
    return Result::kError;
  }
  return Result::kOk;
}

bool MappedFile::Map(size_t bytes, std::string *why) {
  // The old view goes first, so a failure below leaves nothing mapped and Size() 0, and Write then
  // refuses any data.
  Unmap();
  // A mapping as large as the file: one larger would make the file grow
  // without its room reserved.
  HANDLE m = CreateFileMappingA(reinterpret_cast<HANDLE>(file_), nullptr, PAGE_READWRITE, 0,
                                static_cast<DWORD>(bytes), nullptr);
  if (m == nullptr) {
    SetWhy(why, GetLastError());
    return false;
  }
  void *p = MapViewOfFile(m, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, bytes);
  if (p == nullptr) {
    SetWhy(why, GetLastError());
    CloseHandle(m);
    return false;
  }
  mapping_ = reinterpret_cast<intptr_t>(m);
  data_ = static_cast<uint8_t *>(p);
  size_ = bytes;
  return true;
}

void MappedFile::Unmap() {
  if (data_ != nullptr) UnmapViewOfFile(data_);
  if (mapping_ != 0) CloseHandle(reinterpret_cast<HANDLE>(mapping_));
  data_ = nullptr;
  mapping_ = 0;
  size_ = 0;
}

bool MappedFile::Reserve(size_t bytes, std::string *why) {
  if (!IsOpen()) {
    SetWhy(why, ERROR_INVALID_HANDLE);
    return false;
  }
  // Room that is already mapped costs nothing and does not count towards FailWrites.
  if (bytes <= size_) return true;
  if (WriteFails(kMappedFiles)) {
    SetWhy(why, ERROR_DISK_FULL);
    return false;
  }
  // Zeros written take the room on the disk (a file made longer by its
  // mapping or its end of file alone may hold none, and a write into it
  // could then fail where nothing can report it).
  Unmap();
  HANDLE h = reinterpret_cast<HANDLE>(file_);
  LARGE_INTEGER size;
  if (!GetFileSizeEx(h, &size)) {
    SetWhy(why, GetLastError());
    return false;
  }
  static const char kZeros[65536] = {};
  // Starts at the file's real end, not at size_, because another process may have grown the file
  // and its data must not be overwritten with zeros.
  uint64_t at = static_cast<uint64_t>(size.QuadPart);
  while (at < bytes) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(at);
    // Growing from 100000 to 200000 bytes writes 65536 zeros, then the remaining 34464.
    DWORD n = static_cast<DWORD>(bytes - at < sizeof kZeros ? bytes - at : sizeof kZeros);
    DWORD done = 0;
    if (!SetFilePointerEx(h, to, nullptr, FILE_BEGIN) || !WriteFile(h, kZeros, n, &done, nullptr) || done == 0) {
      SetWhy(why, done == 0 && GetLastError() == 0 ? ERROR_DISK_FULL : GetLastError());
      return false;
    }
    at += done;
  }
  // If the file was already longer than asked, all of it is mapped: with 200000 bytes on disk and
  // 131072 wanted, the loop does not run and 200000 are mapped.
  return Map(static_cast<size_t>(at > bytes ? at : bytes), why);
}

bool MappedFile::Current() {
  if (!IsOpen() || owner_ != ProcessId()) return false;
  FILE_STANDARD_INFO info;
  // The file was opened with delete sharing, so it can be removed while this handle is open. The
  // handle would go on working on a file that no path leads to.
  if (!GetFileInformationByHandleEx(reinterpret_cast<HANDLE>(file_), FileStandardInfo, &info, sizeof info) ||
      info.DeletePending || info.NumberOfLinks == 0)
    return false;
  const size_t held = static_cast<size_t>(info.EndOfFile.QuadPart);
  // A changed size is mapped anew on the spot, which moves Data(); false follows only if that
  // fails.
  return held == size_ || Map(held, nullptr);
}

bool MappedFile::Write(size_t offset, const void *data, size_t length, std::string *why, bool counted) {
  // Subtracting avoids the overflow that offset + length could have. With size_ 4096 and offset
  // 4000, 96 bytes are left, so a length of 200 is refused. WriteFails comes last, so a write out
  // of range does not use up one of the counted successes.
  if (offset > size_ || length > size_ - offset || (counted && WriteFails(kMappedFiles))) {
    SetWhy(why, ERROR_DISK_FULL);
    return false;
  }
  std::memcpy(data_ + offset, data, length);
  return true;
}

void MappedFile::Close() {
  Unmap();
  // The check makes a repeated Close harmless, as when the destructor follows an explicit one.
  if (IsOpen()) CloseHandle(reinterpret_cast<HANDLE>(file_));
  file_ = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
  path_.clear();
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
  // The interlocked counter separates calls that fall into the same clock tick, also from
  // different threads. The mixing steps below can be undone mathematically, so they never make two
  // different inputs equal. The result is unique rather than secret; SystemRandom is there for
  // unpredictable bytes.
  v += static_cast<uint64_t>(InterlockedIncrement(&counter)) * 0x9E3779B97F4A7C15ull;
  v ^= v >> 33;
  v *= 0xFF51AFD7ED558CCDull;
  v ^= v >> 33;
  return v;
}

uint32_t ProcessId() { return static_cast<uint32_t>(GetCurrentProcessId()); }
uint64_t ThreadId() { return static_cast<uint64_t>(GetCurrentThreadId()); }
// Advances in steps of the system timer, commonly 10 to 16 ms, so short deadlines built on it are
// coarse.
uint64_t MonotonicMs() { return GetTickCount64(); }
// Sleep takes whole milliseconds, so the time is rounded up: 20 becomes 1 ms and 1001 becomes 2
// ms.
void SleepMicroseconds(uint32_t us) { Sleep((us + 999) / 1000); }

bool SystemRandom(uint8_t *out, size_t length) {
  // The null algorithm handle is allowed only together with this flag. A status of 0 means
  // success.
  return BCryptGenRandom(nullptr, out, static_cast<ULONG>(length), BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

void WriteDiagnostic(const std::string &line) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  // A program without a console may have no standard error; the line is then dropped.
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  std::string text = line + "\r\n";
  DWORD n = 0;
  // Line and line end go out in a single call, and a failure is ignored, as there is nowhere left
  // to report it.
  WriteFile(err, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
}

}  // namespace platform
}  // namespace vt
