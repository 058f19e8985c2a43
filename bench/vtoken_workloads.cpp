#include "vtoken_workloads.h"

namespace vtbench {

namespace {

const char *const kOpNames[] = {"serial", "read", "write", "readcmd", "updatecmd", "session"};
constexpr int32_t kCommandBytes = 128;

}  // namespace

bool OpFromName(const std::string &name, Op &op) {
  for (int i = 0; i < 6; ++i) {
    if (name != kOpNames[i]) continue;
    op = static_cast<Op>(i);
    return true;
  }
  return false;
}

const char *OpName(Op op) { return kOpNames[static_cast<int>(op)]; }

long long Workbench::Prepare(const std::string &folder, uint32_t content) {
  CloseHandle();
  if (api_.VtSetImageDir(folder.c_str()) != VT_OK || api_.VtResetFolder(0) != VT_OK ||
      api_.VtPlugToken(0, kDevice) != VT_OK)
    return -1;
  if (api_.TK_CreateFile(kDevice, 1, 0, 0, 0, kLargestFileSize) != 0) return -1;
  // Two patterns of bytes that neither repeat nor run to zeros, so that the
  // image holds the content in full and every write changes every byte.
  uint32_t x = 0x12345678;
  for (auto &pattern : patterns_) {
    pattern.resize(kLargestContent);
    for (auto &b : pattern) {
      x = x * 1664525u + 1013904223u;
      b = static_cast<uint8_t>((x >> 24) | 1);
    }
  }
  buffer_.assign(kLargestContent, 0);
  writes_ = 0;
  if (content != 0 && api_.TK_WriteFile(kDevice, 1, patterns_[0].data(), static_cast<int32_t>(content)) != 0)
    return -1;
  char path[1024];
  if (api_.VtImagePath(0, 0, path, sizeof path) != VT_OK) return -1;
  return fileSize_(path);
}

// Each write takes the other pattern, so that it changes every byte it
// writes, as an application's new content would.
const uint8_t *Workbench::NextPattern() { return patterns_[++writes_ % 2].data(); }

bool Workbench::Select(CardHandle h) {
  StatusWord sw = 0;
  const uint8_t ad01[2] = {0xAD, 0x01}, store[2] = {0xDD, 0xFA}, dataFile[2] = {0xEF, 0x01};
  uint8_t answer[64];
  return api_.CosReset(h, answer) == 0 && api_.CosSelectFile(h, 0, 0, 0, nullptr, &sw) == 0 && sw == 0x9000 &&
         api_.CosSelectFile(h, 1, 0, 2, ad01, &sw) == 0 && sw == 0x9000 &&
         api_.CosSelectFile(h, 1, 0, 2, store, &sw) == 0 && sw == 0x9000 &&
         api_.CosSelectFile(h, 2, 0, 2, dataFile, &sw) == 0 && sw == 0x9000;
}

bool Workbench::OpenOnStoreFile() {
  if (handle_ != nullptr) return true;
  handle_ = api_.CosOpen(0);
  if (handle_ == nullptr) return false;
  if (Select(handle_)) return true;
  CloseHandle();
  return false;
}

void Workbench::CloseHandle() {
  if (handle_ != nullptr) api_.CosClose(handle_);
  handle_ = nullptr;
}

bool Workbench::Run(Op op, uint32_t arg) {
  StatusWord sw = 0;
  switch (op) {
    case Op::kGetSerial: {
      char serial[16];
      return api_.TK_GetSerial(kDevice, serial) == 0;
    }
    case Op::kReadFile: {
      int32_t length = static_cast<int32_t>(buffer_.size());
      return api_.TK_ReadFile(kDevice, 1, buffer_.data(), &length) == 0 && length == static_cast<int32_t>(arg);
    }
    case Op::kWriteFile:
      return api_.TK_WriteFile(kDevice, 1, NextPattern(), static_cast<int32_t>(arg)) == 0;
    case Op::kReadCommand:
      return OpenOnStoreFile() && api_.CosReadBinary(handle_, 0, 0, 2, 0, kCommandBytes, buffer_.data(), &sw) == 0 &&
             sw == 0x9000;
    case Op::kUpdateCommand: {
      return OpenOnStoreFile() && api_.CosUpdateBinary(handle_, 0, 0, 2, kCommandBytes, NextPattern(), &sw) == 0 &&
             sw == 0x9000;
    }
    case Op::kSession: {
      CloseHandle();
      CardHandle h = api_.CosOpen(0);
      if (h == nullptr) return false;
      bool ok = Select(h) && api_.CosUpdateBinary(h, 0, 0, 2, kCommandBytes, NextPattern(), &sw) == 0 && sw == 0x9000;
      api_.CosClose(h);
      return ok;
    }
  }
  return false;
}

}  // namespace vtbench
