// The Win32 side of the virtual token's benchmark (vtoken_workloads.h):
// QK_KeyDev.dll and the virtual token's DLLs as an application under Wine
// loads them, the functions taken by export number, timed in rounds in this
// process (scripts/bench.sh runs it in a Wine prefix of its own).
//
//   vtoken_bench_win32 [--rounds=N] [--min-time=SECONDS] [--filter=TEXT]
#include <windows.h>

#include <cstdio>
#include <string>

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
  Bind(card, api.CosOpen, 3);
  Bind(card, api.CosClose, 4);
  Bind(card, api.CosReset, 2);
  Bind(card, api.CosSelectFile, 35);
  Bind(card, api.CosReadBinary, 32);
  Bind(card, api.CosUpdateBinary, 38);
  Bind(card, api.VtSetImageDir, "VtSetImageDir");
  Bind(card, api.VtResetFolder, "VtResetFolder");
  Bind(card, api.VtPlugToken, "VtPlugToken");
  Bind(card, api.VtImagePath, "VtImagePath");
  Bind(card, api.VtClearFaults, "VtClearFaults");
  Bind(card, api.VtCommandCount, "VtCommandCount");
  Bind(keydev, api.TK_CreateFile, 3);
  Bind(keydev, api.TK_WriteFile, 4);
  Bind(keydev, api.TK_ReadFile, 5);
  Bind(keydev, api.TK_GetSerial, 13);
  return api.Complete();
}

long long FileSize(const char *path) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &a)) return -1;
  return (static_cast<long long>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
}

// A fresh folder under the temporary folder, or "".
std::string MakeFolder() {
  char base[MAX_PATH];
  if (GetTempPathA(MAX_PATH, base) == 0) return "";
  const std::string folder = std::string(base) + "vtoken-bench-" + std::to_string(GetCurrentProcessId());
  return CreateDirectoryA(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS ? folder : "";
}

}  // namespace

int main(int argc, char **argv) {
  vtbench::Options options;
  if (!vtbench::ParseOptions(argc, argv, options)) return 2;
  vtbench::Api api;
  if (!Load(api)) {
    std::printf("vtoken_bench_win32: cannot load QK_KeyDev.dll and the virtual token's DLLs\n");
    return 1;
  }
  const std::string folder = MakeFolder();
  if (folder.empty()) return 1;
  vtbench::Workbench bench(api, FileSize, folder);
  vtbench::Side side{"wine", &bench, {}};
  rounds::Rounds run;
  vtbench::AddCases(run, side, options.filter);
  std::printf("wine: QK_KeyDev.dll; %d rounds, batches of at least %.3f s\n", options.rounds, options.minTime);
  run.Run(options.rounds, options.minTime, [](int round) { std::fprintf(stderr, "\rround %d", round); });
  std::fprintf(stderr, "\n");
  for (const rounds::Case &c : run.cases())
    if (!c.error.empty()) std::printf("%s: %s\n", c.name.c_str(), c.error.c_str());
  vtbench::PrintSummary(run, side, false);
  return 0;
}
