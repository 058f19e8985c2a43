// The virtual token's benchmark workloads, shared by the native benchmark
// (vtoken_bench) and its Win32 side under Wine (vtoken_bench_win32): the
// same token contents, the same calls and the same summary on both sides,
// reached through a table of entry points (taken from the shared libraries
// natively, from the DLLs under Wine).
//
// Cases, each on a token whose store holds the largest file the store takes
// (TK_CreateFile of 59960 bytes: a data file of 60090 bytes), written with
// `content` varied bytes (0: never written), which sets the image size:
//   TK_GetSerial, TK_ReadFile and TK_WriteFile of 100 and 60088 bytes;
//   CosReadBinary / CosUpdateBinary of 128 bytes on one open handle, the
//   store file selected: the cost of one counted command;
//   a whole hold of the token: CosOpen, CosReset, four selections, one
//   CosUpdateBinary, CosClose.
#ifndef QK_BENCH_VTOKEN_WORKLOADS_H
#define QK_BENCH_VTOKEN_WORKLOADS_H

#include <cstdint>
#include <string>
#include <vector>

#include "qk_keydev.h"
#include "qk_vendor.h"
#include "rounds.h"
#include "vtoken_control.h"

namespace vtbench {

struct Api {
  decltype(&::CosOpen) CosOpen = nullptr;
  decltype(&::CosClose) CosClose = nullptr;
  decltype(&::CosReset) CosReset = nullptr;
  decltype(&::CosSelectFile) CosSelectFile = nullptr;
  decltype(&::CosReadBinary) CosReadBinary = nullptr;
  decltype(&::CosUpdateBinary) CosUpdateBinary = nullptr;
  decltype(&::VtSetImageDir) VtSetImageDir = nullptr;
  decltype(&::VtResetFolder) VtResetFolder = nullptr;
  decltype(&::VtPlugToken) VtPlugToken = nullptr;
  decltype(&::VtImagePath) VtImagePath = nullptr;
  decltype(&::VtClearFaults) VtClearFaults = nullptr;
  decltype(&::VtCommandCount) VtCommandCount = nullptr;
  decltype(&::TK_CreateFile) TK_CreateFile = nullptr;
  decltype(&::TK_WriteFile) TK_WriteFile = nullptr;
  decltype(&::TK_ReadFile) TK_ReadFile = nullptr;
  decltype(&::TK_GetSerial) TK_GetSerial = nullptr;

  // Whether every entry point was found.
  bool Complete() const;
};

constexpr uint32_t kDevice = 0x5EB00001;
// The largest file the store of a default token holds: its data file takes
// all the store has left after the directory (60090 bytes), of which the
// 2-byte length leaves 60088 for content.
constexpr uint32_t kLargestContent = 60088;
constexpr uint32_t kLargestFileSize = 59960;  // TK_CreateFile size of that file

enum class Op { kGetSerial, kReadFile, kWriteFile, kReadCommand, kUpdateCommand, kHold };

class Workbench {
 public:
  // fileSize(path) gives a file's size in bytes, or -1. The token lives in
  // folder (made if needed), which no other workbench uses.
  Workbench(const Api &api, long long (*fileSize)(const char *path), const std::string &folder)
      : api_(api), fileSize_(fileSize), folder_(folder) {}
  ~Workbench() { CloseHandle(); }

  // Makes the folder's token hold the store file with `content` bytes of
  // it written with varied bytes (0: a store file that was never written),
  // unless it holds that already (and no shorter write came since).
  // Returns the image file's size in bytes, or -1.
  long long Prepare(uint32_t content);

  // One operation; false when it failed. arg is the length for kReadFile and
  // kWriteFile. The command operations run on one handle kept open on the
  // store file's data file from their first call to the next Prepare.
  bool Run(Op op, uint32_t arg);

  // The card commands one operation sends, as the virtual token counts
  // them (every call but CosClose); 0 when it failed.
  uint32_t CommandsOf(Op op, uint32_t arg);

 private:
  bool OpenOnStoreFile();
  void CloseHandle();
  bool Select(CardHandle h);
  const uint8_t *NextPattern();

  Api api_;
  long long (*fileSize_)(const char *);
  std::string folder_;
  CardHandle handle_ = nullptr;
  std::vector<uint8_t> patterns_[2];
  std::vector<uint8_t> buffer_;
  uint32_t writes_ = 0;
  long long prepared_ = -1;  // the content the token was given, or -1
  uint32_t storedLength_ = 0;  // the store file's length, as the last write left it
  long long imageBytes_ = -1;
};

// One side of a run: a name ("native", "wine", "before"...) and the
// workbench that serves it.
struct Side {
  std::string name;
  Workbench *bench;
  std::vector<long long> imageBytes;  // per content of kContents, as the last batch found it
};

constexpr uint32_t kContents[] = {0, 16384, 32768, kLargestContent};

// Adds the cases of the side whose names hold filter to the run, named
// "<side>/<case>/content:<n>", each batch timed with the wall clock after
// its token was prepared.
void AddCases(rounds::Rounds &run, Side &side, const std::string &filter);

// The side's figures: per-command and per-hold cost against image size,
// the library calls with their card commands and cost per command against a
// real token's 5 ms round trip, and the largest TK_WriteFile against a
// 100-byte one on the same token. Targets (read <= 5 µs, update <= 10 µs,
// the write ratio <= 8) are judged where `targets` is set.
void PrintSummary(const rounds::Rounds &run, Side &side, bool targets);

// Each case of `after` against the same case of `before` (time ratio:
// below 1 is faster); the 128-byte read command must take at most
// readLimit of before's.
void PrintComparison(const rounds::Rounds &run, const Side &after, const Side &before, double readLimit);

// --rounds=N, --min-time=SECONDS, --filter=TEXT (cases whose name holds
// it); false (with a message) for anything else.
struct Options {
  int rounds = 9;
  double minTime = 0.05;
  std::string filter;
};
bool ParseOptions(int argc, char **argv, Options &options);

}  // namespace vtbench

#endif
