// The virtual token's benchmark workloads, shared by the native benchmark
// (vtoken_bench) and its Win32 helper under Wine (vtoken_bench_win32): the
// same token contents and the same calls on both sides, reached through a
// table of entry points (linked natively, taken from the DLLs under Wine).
#ifndef QK_BENCH_VTOKEN_WORKLOADS_H
#define QK_BENCH_VTOKEN_WORKLOADS_H

#include <cstdint>
#include <string>
#include <vector>

#include "qk_keydev.h"
#include "qk_vendor.h"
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
  decltype(&::TK_CreateFile) TK_CreateFile = nullptr;
  decltype(&::TK_WriteFile) TK_WriteFile = nullptr;
  decltype(&::TK_ReadFile) TK_ReadFile = nullptr;
  decltype(&::TK_GetSerial) TK_GetSerial = nullptr;
};

constexpr uint32_t kDevice = 0x5EB00001;
// The largest file the store of a default token holds: its data file takes
// all the store has left after the directory (60090 bytes), of which the
// 2-byte length leaves 60088 for content.
constexpr uint32_t kLargestContent = 60088;
constexpr uint32_t kLargestFileSize = 59960;  // TK_CreateFile size of that file

// What one request runs; the Win32 helper is told these by name.
enum class Op { kGetSerial, kReadFile, kWriteFile, kReadCommand, kUpdateCommand, kSession };
bool OpFromName(const std::string &name, Op &op);
const char *OpName(Op op);

class Workbench {
 public:
  // fileSize(path) gives a file's size in bytes, or -1.
  Workbench(const Api &api, long long (*fileSize)(const char *path)) : api_(api), fileSize_(fileSize) {}
  ~Workbench() { CloseHandle(); }

  // A fresh folder (made if needed) with one token in slot 0 whose file store
  // holds the largest file, `content` bytes of it written with varied bytes
  // (0: a store file that was never written). Returns the image file's size
  // in bytes, or -1.
  long long Prepare(const std::string &folder, uint32_t content);

  // One operation; false when it failed. arg is the length for kReadFile and
  // kWriteFile. The command operations run on one handle kept open on the
  // store file's data file from their first call to the next Prepare.
  bool Run(Op op, uint32_t arg);

 private:
  bool OpenOnStoreFile();
  void CloseHandle();
  bool Select(CardHandle h);
  const uint8_t *NextPattern();

  Api api_;
  long long (*fileSize_)(const char *);
  CardHandle handle_ = nullptr;
  std::vector<uint8_t> patterns_[2];
  std::vector<uint8_t> buffer_;
  uint32_t writes_ = 0;
};

}  // namespace vtbench

#endif
