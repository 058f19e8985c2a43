// libFuzzer: the virtual token's image folder and card. The input gives the
// folder's files (token images, the folder file, left-over temporary files),
// then card commands, reader-library calls, control calls and writes by
// another process, each checked:
//   - every result is one the virtual token documents (its status words,
//     its negative results, the control results), and a call never writes
//     beyond what it is given room for, nor anything on a failure;
//   - the open handles and reader lists are the ones opened and not closed;
//   - every file the token writes parses (an image, the folder file, a
//     journal's header) and no temporary file is left behind; a file it
//     refused stays as it was.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "image/image_folder.h"
#include "image/image_format.h"
#include "image/journal_format.h"
#include "qk_vendor.h"
#include "support/filled_buffer.h"
#include "vtoken_control.h"
#include "vtoken_folder_input.h"

namespace {

using folder_fuzz::Command;
using folder_fuzz::Op;


std::filesystem::path g_dir;

[[noreturn]] void Violation(const std::string &what) {
  std::fprintf(stderr, "virtual token: %s\n", what.c_str());
  std::abort();
}

// A file of the folder as last looked at: its content, and what tells
// whether it changed since without reading it again.
struct SeenFile {
  std::shared_ptr<const std::string> content;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modified = 0;  // nanoseconds
};
using FolderView = std::map<std::string, SeenFile>;

// The folder's files; those whose inode, size and time are as in previous
// are not read again.
FolderView FolderFiles(const FolderView &previous) {
  FolderView files;
  for (const auto &entry : std::filesystem::directory_iterator(g_dir)) {
    struct stat st;
    if (!entry.is_regular_file() || ::stat(entry.path().c_str(), &st) != 0) continue;
    const std::string name = entry.path().filename().string();
    SeenFile seen;
    seen.inode = st.st_ino;
    seen.size = st.st_size;
    seen.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    const auto old = previous.find(name);
    if (old != previous.end() && old->second.inode == seen.inode && old->second.size == seen.size &&
        old->second.modified == seen.modified) {
      seen.content = old->second.content;
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      seen.content = std::make_shared<const std::string>((std::istreambuf_iterator<char>(in)),
                                                         std::istreambuf_iterator<char>());
    }
    files[name] = std::move(seen);
  }
  return files;
}

bool EndsWith(const std::string &s, const char *suffix) {
  const size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// Another process's write. A journal is replaced, as an editor saves a
// file: the token maps its journal, and a file cut short under a mapping
// ends the process that maps it, whatever the program.
void WriteFolderFile(const std::string &name, const std::vector<uint8_t> &content) {
  const bool replace = EndsWith(name, ".journal");
  const std::filesystem::path path = g_dir / name;
  const std::filesystem::path written = replace ? g_dir / (name + ".new") : path;
  {
    std::ofstream out(written, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(content.data()), static_cast<std::streamsize>(content.size()));
  }
  if (replace) std::filesystem::rename(written, path);
}

// A journal as the token leaves it: begun (a header that checks out) or
// retired (its first word zero).
bool IsJournal(const std::string &content) {
  const auto *bytes = reinterpret_cast<const uint8_t *>(content.data());
  vt::JournalHeader header;
  if (vt::DecodeJournalHeader(bytes, content.size(), header)) return true;
  return content.size() >= 8 && std::all_of(bytes, bytes + 8, [](uint8_t b) { return b == 0; });
}

// What the token wrote between two looks at the folder: every file that
// changed must be one it could have written (a parsing image, a folder file
// it reads back as written) or one moved from another name; and no
// temporary file may appear.
void CheckFolderWrites(const FolderView &before, const FolderView &after, const char *command) {
  std::set<std::string> earlier;
  for (const auto &f : before) earlier.insert(*f.second.content);
  for (const auto &entry : after) {
    const std::string &name = entry.first;
    const std::string &content = *entry.second.content;
    const auto old = before.find(name);
    if (old != before.end() && (old->second.content == entry.second.content || *old->second.content == content))
      continue;
    if (EndsWith(name, ".lock")) continue;  // the folder's and the slots' locks, always empty
    if (EndsWith(name, ".tmp")) Violation(std::string(command) + " left the temporary file " + name);
    if (earlier.count(content) != 0) continue;  // moved, as a pull or a plug back does
    if (EndsWith(name, ".qkvt")) {
      vt::TokenImage image;
      std::string error;
      uint64_t generation = 0;
      if (!vt::ParseImage(content, image, &error, &generation))
        Violation(std::string(command) + " wrote an image that does not parse: " + error);
      if (vt::SerializeImage(image, generation) != content)
        Violation(std::string(command) + " wrote an image not in its own form");
    } else if (EndsWith(name, ".journal")) {
      if (!IsJournal(content)) Violation(std::string(command) + " wrote a journal whose header does not check out");
    } else if (name == "identities.txt") {
      if (content != "qk-vtoken-identities unique\n") Violation(std::string(command) + " wrote another mark of identities");
    } else if (name == "folder.txt") {
      const int readers = vt::ParseFolderFile(content);
      if (vt::FolderFileText(readers) != content) Violation(std::string(command) + " wrote a folder file it does not read back");
    } else {
      Violation(std::string(command) + " wrote the file " + name);
    }
  }
}

using Buffer = qk_test::FilledBuffer;

// data, padded with zero bytes to the length a command claims for it (up to
// 64): a caller hands the card library as many bytes as it says.
std::vector<uint8_t> AtLeast(const std::vector<uint8_t> &data, int32_t claimed) {
  std::vector<uint8_t> held = data;
  if (claimed > 0 && claimed <= 64 && held.size() < static_cast<size_t>(claimed)) held.resize(static_cast<size_t>(claimed));
  return held;
}

bool IsDocumentedNegative(int32_t r) { return r >= -6 && r <= -1; }
bool IsDocumentedStatusWord(StatusWord sw) {
  static const StatusWord kWords[] = {0x9000, 0x6700, 0x6982, 0x6986, 0x6A80, 0x6A82, 0x6A84, 0x6A86,
                                      0x6A89, 0x6B00, 0x6983, 0x6985, 0x6A88, 0x6D00, 0x6E00, 0x6581};
  return (sw & 0xFFF0) == 0x63C0 || std::find(std::begin(kWords), std::end(kWords), sw) != std::end(kWords);
}
bool IsControlResult(int r) { return r >= -12 && r <= 0; }

// The program calling the virtual token for one input: the handles and
// reader lists it was given, and which of them it still has open.
class Caller {
 public:
  void Run(const Command &c);
  void CloseAll() {
    for (CardHandle h : handles_)
      if (open_.count(h)) CosClose(h);
    for (void *l : lists_)
      if (live_.count(l)) QK_DestroyReaderList(l);
  }

 private:
  CardHandle HandleOf(const Command &c) const {
    if (c.handle == 255) return reinterpret_cast<CardHandle>(static_cast<uintptr_t>(c.rawHandle));
    return handles_.empty() ? nullptr : handles_[c.handle % handles_.size()];
  }
  void *ListOf(const Command &c) const {
    if (c.handle == 255) return reinterpret_cast<void *>(static_cast<uintptr_t>(c.rawHandle));
    return lists_.empty() ? nullptr : lists_[c.handle % lists_.size()];
  }
  void CheckCompleted(const char *name, int32_t result, const StatusWord &sw, bool swWritten) {
    if (result < 0 && !IsDocumentedNegative(result)) Violation(std::string(name) + " gave an undocumented result");
    if (result > 0) Violation(std::string(name) + " gave a positive result");
    if (result == 0 && (!swWritten || !IsDocumentedStatusWord(sw)))
      Violation(std::string(name) + " completed without a documented status word");
  }
  std::vector<CardHandle> handles_;
  std::set<CardHandle> open_;
  std::vector<void *> lists_;
  std::set<void *> live_;
};

void Caller::Run(const Command &c) {
  const int32_t *a = c.args;
  const uint8_t *data = c.data.empty() ? nullptr : c.data.data();
  const auto length = static_cast<int32_t>(c.data.size());
  StatusWord sw = 0xA5A5;
  auto completed = [&](const char *name, int32_t result) { CheckCompleted(name, result, sw, sw != 0xA5A5); };
  // A record of 64 bytes, written whole on success and not at all else.
  auto record = [&](const char *name, int32_t result, const Buffer &b) {
    if (!b.UntouchedFrom(64)) Violation(std::string(name) + " wrote beyond its 64 bytes");
    if (result != 0 && !b.UntouchedFrom(0)) Violation(std::string(name) + " wrote its record on a failure");
  };
  switch (c.op) {
    case Op::kOpen: {
      CardHandle h = CosOpen(a[0]);
      if (h != nullptr) {
        if (open_.count(h)) Violation("CosOpen gave a handle that is open");
        if (handles_.size() < 254) handles_.push_back(h);
        open_.insert(h);
      }
      if (h != nullptr && (a[0] < 0 || a[0] > 3)) Violation("CosOpen gave a handle for a slot outside 0..3");
      break;
    }
    case Op::kClose: {
      CardHandle h = HandleOf(c);
      // -5: the handle is closed, but its token's changes were not stored
      // because its file was replaced meanwhile (by another process's write).
      const int32_t r = CosClose(h);
      if ((r == 0 || r == -5) != (open_.count(h) != 0)) Violation("CosClose did not close exactly the open handles");
      open_.erase(h);
      break;
    }
    case Op::kReset:
    case Op::kDeviceInfo:
    case Op::kSerial: {
      Buffer b(64);
      const char *name = c.op == Op::kReset ? "CosReset" : c.op == Op::kDeviceInfo ? "CosGetDeviceInfo" : "CosGetSerial";
      const int32_t r = c.op == Op::kReset        ? CosReset(HandleOf(c), b.get())
                        : c.op == Op::kDeviceInfo ? CosGetDeviceInfo(HandleOf(c), b.get())
                                                  : CosGetSerial(HandleOf(c), b.get());
      if (r != 0 && !IsDocumentedNegative(r)) Violation(std::string(name) + " gave an undocumented result");
      record(name, r, b);
      break;
    }
    case Op::kSelect: {
      // The data holds at least the Lc bytes it claims, as the caller must.
      const std::vector<uint8_t> held = AtLeast(c.data, a[2]);
      completed("CosSelectFile", CosSelectFile(HandleOf(c), a[0], a[1], a[2], held.empty() ? nullptr : held.data(), &sw));
      break;
    }
    case Op::kFileInfo: {
      Buffer b(64);
      const int32_t r = CosGetFileInfo(HandleOf(c), b.get(), &sw);
      completed("CosGetFileInfo", r);
      record("CosGetFileInfo", r == 0 && sw == 0x9000 ? 0 : -1, b);
      break;
    }
    case Op::kCreate: {
      const std::vector<uint8_t> held = AtLeast(c.data, a[1]);
      completed("CosCreateFile", CosCreateFile(HandleOf(c), a[0], a[1], held.empty() ? nullptr : held.data(), &sw));
      break;
    }
    case Op::kErase: completed("CosEraseDf", CosEraseDf(HandleOf(c), &sw)); break;
    case Op::kRead: {
      const int32_t count = a[4];
      const size_t room = count > 0 && count <= 4096 ? static_cast<size_t>(count) : 16;
      Buffer b(room);
      const int32_t r = CosReadBinary(HandleOf(c), a[0], a[1], a[2], a[3], count, b.get(), &sw);
      completed("CosReadBinary", r);
      if (!b.UntouchedFrom(r == 0 && sw == 0x9000 ? room : 0))
        Violation("CosReadBinary wrote other than the count bytes of a successful read");
      break;
    }
    case Op::kUpdate: {
      // Exactly the bytes given, whatever count claims: a longer count is
      // refused unread.
      const int32_t r = CosUpdateBinary(HandleOf(c), a[0], a[1], a[2], std::min(a[3], length), data, &sw);
      completed("CosUpdateBinary", r);
      break;
    }
    case Op::kVerifyPin:
      completed("CosVerifyPin", CosVerifyPin(HandleOf(c), a[0], std::min(a[1], length), data, &sw));
      break;
    case Op::kChangePin:
      completed("CosChangePin", CosChangePin(HandleOf(c), a[0], std::min(a[1], length), data, &sw));
      break;
    case Op::kChallenge: {
      Buffer b(128);
      const int32_t r = CosGetChallenge(HandleOf(c), a[0], b.get(), &sw);
      completed("CosGetChallenge", r);
      if (!b.UntouchedFrom(r == 0 && sw == 0x9000 ? 4 : 0)) Violation("CosGetChallenge wrote other than 4 bytes");
      break;
    }
    case Op::kTransmit: {
      Buffer b(112);
      const int32_t r = CosTransmit(HandleOf(c), std::min(a[0], length), data, b.get(), &sw);
      completed("CosTransmit", r);
      if (!b.UntouchedFrom(0)) Violation("CosTransmit wrote into the response buffer");
      break;
    }
    case Op::kAuthenticate: {
      const int32_t r = PemoAuthenticate(HandleOf(c));
      if (r != 0 && r != 1 && !IsDocumentedNegative(r)) Violation("PemoAuthenticate gave an undocumented result");
      break;
    }
    case Op::kDeviceName: {
      const int32_t capacity = a[0] > 300 ? 300 : a[0];
      Buffer b(capacity > 0 ? static_cast<size_t>(capacity) : 0);
      const int32_t status = QK_GetDeviceName(HandleOf(c), reinterpret_cast<char *>(b.get()), capacity);
      const size_t room = capacity > 0 ? static_cast<size_t>(capacity) : 0;
      if (!b.UntouchedFrom(room)) Violation("QK_GetDeviceName wrote beyond its capacity");
      if (status == 0x9000) {
        bool terminated = false;
        for (size_t i = 0; i < room && !terminated; ++i) terminated = b.at(i) == 0;
        if (!terminated) Violation("QK_GetDeviceName gave a name without its zero byte");
      } else if (status != 0x6700 && status != 0x6F00) {
        Violation("QK_GetDeviceName gave an undocumented status");
      } else if (room > 0 && b.at(0) != 0) {
        Violation("QK_GetDeviceName left a name behind on a failure");
      }
      break;
    }
    case Op::kReaderList: {
      int32_t count = -7;
      void *list = QK_GetReaderList(a[0] == 0 ? &count : nullptr, 0);
      if (list != nullptr) {
        if (live_.count(list)) Violation("QK_GetReaderList gave a live list");
        if (lists_.size() < 254) lists_.push_back(list);
        live_.insert(list);
        if (a[0] == 0 && (count < 0 || count > 4 + vt::kMaxExtraReaders))
          Violation("QK_GetReaderList counted more readers than there can be");
      } else if (count != -7) {
        Violation("QK_GetReaderList stored a count without a list");
      }
      break;
    }
    case Op::kDestroyList: {
      void *list = ListOf(c);
      QK_DestroyReaderList(list);
      live_.erase(list);
      break;
    }
    case Op::kWriteFile:
      WriteFolderFile(folder_fuzz::kFileNames[static_cast<uint32_t>(a[0]) % folder_fuzz::kFileCount], c.data);
      break;
    case Op::kRemoveFile:
      std::filesystem::remove(g_dir / folder_fuzz::kFileNames[static_cast<uint32_t>(a[0]) % folder_fuzz::kFileCount]);
      break;
    case Op::kPull:
      if (!IsControlResult(VtPullToken(a[0]))) Violation("VtPullToken gave an undocumented result");
      break;
    case Op::kPlugBack:
      if (!IsControlResult(VtPlugBackToken(a[0], a[1]))) Violation("VtPlugBackToken gave an undocumented result");
      break;
    case Op::kPlug:
      if (!IsControlResult(VtPlugToken(a[0], static_cast<uint32_t>(a[1])))) Violation("VtPlugToken gave an undocumented result");
      break;
    case Op::kSetExtraReaders:
      if (!IsControlResult(VtSetExtraReaders(a[0]))) Violation("VtSetExtraReaders gave an undocumented result");
      break;
    case Op::kUniqueIdentities:
      if (!IsControlResult(VtSetUniqueIdentities(a[0] & 1))) Violation("VtSetUniqueIdentities gave an undocumented result");
      break;
    case Op::kReaderCount: {
      const int n = VtReaderCount();
      if (n < -12 || n > 4 + vt::kMaxExtraReaders) Violation("VtReaderCount outside what can be");
      break;
    }
    case Op::kSlotMask: {
      const int mask = VtSlotMask();
      if (mask < -12 || mask > 15) Violation("VtSlotMask outside four slots");
      break;
    }
  }
  if (VtOpenHandleCount() != static_cast<int>(open_.size()))
    Violation("the open handles are not those opened and not closed");
  if (VtOpenReaderListCount() != static_cast<int>(live_.size()))
    Violation("the live reader lists are not those listed and not destroyed");
}

const char *OpName(Op op) {
  static const char *const kNames[] = {"",           "CosOpen",        "CosClose",        "CosReset",
                                       "CosGetDeviceInfo", "CosGetSerial", "CosSelectFile", "CosGetFileInfo",
                                       "CosCreateFile", "CosEraseDf",  "CosReadBinary",   "CosUpdateBinary",
                                       "CosVerifyPin", "CosChangePin", "CosGetChallenge", "CosTransmit",
                                       "PemoAuthenticate", "QK_GetDeviceName", "QK_GetReaderList",
                                       "QK_DestroyReaderList", "another process's write", "another process's removal",
                                       "VtPullToken", "VtPlugBackToken", "VtPlugToken", "VtSetExtraReaders",
                                       "VtReaderCount", "VtSlotMask", "VtSetUniqueIdentities"};
  return kNames[static_cast<uint8_t>(op)];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // A folder of its own, in memory where there is such a file system.
  const std::filesystem::path base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
  g_dir = base / ("qk-vtoken-fuzz-" + std::to_string(::getpid()));
  std::filesystem::create_directories(g_dir);
  std::atexit([] { std::filesystem::remove_all(g_dir); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The folder holds the input's files and nothing else (the lock files
  // stay: the token keeps them open).
  for (const auto &entry : std::filesystem::directory_iterator(g_dir))
    if (!EndsWith(entry.path().filename().string(), ".lock")) std::filesystem::remove_all(entry.path());
  fuzz_tape::Tape tape(data, size);
  std::vector<folder_fuzz::FolderFile> files(tape.Number() % 12);
  for (folder_fuzz::FolderFile &file : files) {
    folder_fuzz::TransferFile(tape, file);
    WriteFolderFile(folder_fuzz::kFileNames[file.name], file.content);
  }
  VtSetImageDir(g_dir.c_str());
  VtClearFaults();
  VtLogClear();
  Caller caller;
  FolderView before = FolderFiles({});
  for (size_t i = 0; i < folder_fuzz::kMaxCommands && !tape.exhausted(); ++i) {
    Command c;
    folder_fuzz::TransferCommand(tape, c);
    caller.Run(c);
    FolderView after = FolderFiles(before);
    if (c.op != Op::kWriteFile && c.op != Op::kRemoveFile) CheckFolderWrites(before, after, OpName(c.op));
    before = std::move(after);
  }
  caller.CloseAll();
  if (VtOpenHandleCount() != 0 || VtOpenReaderListCount() != 0) Violation("handles or lists stayed open after closing all");
  return 0;
}
