// The Win32 side of the virtual token's benchmark: QK_KeyDev.dll and the
// virtual token's DLLs as an application under Wine loads them, driven by
// the native vtoken_bench over standard input and output, one request a line:
//   prepare FOLDER CONTENT  ->  ok IMAGEBYTES
//   run OP ARG COUNT        ->  ok SECONDS... (one time per operation)
//   quit
// anything that fails answers "error". Each operation is timed here, with
// the performance counter, so that the pipe costs nothing in the figures.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vtoken_workloads.h"

namespace {

template <typename Fn>
bool Bind(HMODULE module, Fn &fn, const char *name) {
  fn = reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(module, name)));
  return fn != nullptr;
}

template <typename Fn>
bool Bind(HMODULE module, Fn &fn, int ordinal) {
  return Bind(module, fn, MAKEINTRESOURCEA(ordinal));
}

bool Load(vtbench::Api &api) {
  // By export number, as QK_KeyDev.dll and an application take them.
  HMODULE keydev = LoadLibraryA("QK_KeyDev.dll");
  HMODULE card = LoadLibraryA("QK_CardCmd.dll");
  if (keydev == nullptr || card == nullptr) return false;
  return Bind(card, api.CosOpen, 3) && Bind(card, api.CosClose, 4) && Bind(card, api.CosReset, 2) &&
         Bind(card, api.CosSelectFile, 35) && Bind(card, api.CosReadBinary, 32) &&
         Bind(card, api.CosUpdateBinary, 38) && Bind(card, api.VtSetImageDir, "VtSetImageDir") &&
         Bind(card, api.VtResetFolder, "VtResetFolder") && Bind(card, api.VtPlugToken, "VtPlugToken") &&
         Bind(card, api.VtImagePath, "VtImagePath") && Bind(keydev, api.TK_CreateFile, 3) &&
         Bind(keydev, api.TK_WriteFile, 4) && Bind(keydev, api.TK_ReadFile, 5) && Bind(keydev, api.TK_GetSerial, 13);
}

long long FileSize(const char *path) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &a)) return -1;
  return (static_cast<long long>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
}

}  // namespace

int main() {
  vtbench::Api api;
  if (!Load(api)) {
    std::printf("error cannot load the DLLs\n");
    return 1;
  }
  vtbench::Workbench bench(api, FileSize);
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  char line[2048];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    char word[32] = {}, text[1024] = {};
    unsigned long arg = 0, count = 0;
    std::string reply = "error";
    if (std::sscanf(line, "prepare %1023s %lu", text, &arg) == 2) {
      long long bytes = bench.Prepare(text, static_cast<uint32_t>(arg));
      if (bytes >= 0) reply = "ok " + std::to_string(bytes);
    } else if (std::sscanf(line, "run %31s %lu %lu", word, &arg, &count) == 3) {
      vtbench::Op op;
      std::vector<double> seconds;
      bool ok = vtbench::OpFromName(word, op);
      for (unsigned long i = 0; ok && i < count; ++i) {
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        ok = bench.Run(op, static_cast<uint32_t>(arg));
        QueryPerformanceCounter(&end);
        seconds.push_back(static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart));
      }
      if (ok) {
        reply = "ok";
        char t[32];
        for (double s : seconds) {
          std::snprintf(t, sizeof t, " %.9g", s);
          reply += t;
        }
      }
    } else if (std::strncmp(line, "quit", 4) == 0) {
      break;
    }
    std::printf("%s\n", reply.c_str());
    std::fflush(stdout);
  }
  return 0;
}
