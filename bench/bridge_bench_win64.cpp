// The bridge's cost (scripts/bench.sh bridge): the x64 QK_KeyDev.dll on its
// two routes in one 64-bit process under Wine, timed side by side in rounds
// (rounds.h) on one token of one image folder:
//   in process  inproc/QK_KeyDev_inproc.dll with the x64 virtual token
//               (inproc/QK_CardCmd.dll ...), found through SetDllDirectory
//   bridged     bridge/QK_KeyDev.dll, whose route was chosen before any
//               x64 vendor library could be found: qkbridge32.exe beside it
//               with the 32-bit virtual token
// Cases: TK_ReadFile of 4,096 bytes and TK_GetSerial on each route. The
// added cost per vendor call is, per round, (bridged - in process) / the
// number of vendor calls the call makes (counted in the in-process virtual
// token's log), its median and quartiles over the rounds.
//
//   bridge_bench_win64 [--rounds=N] [--min-time=SECONDS]
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rounds.h"

namespace {

using ConnectFn = int32_t(__stdcall *)(int32_t, uint32_t *);
using CreateFn = int32_t(__stdcall *)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
using WriteFn = int32_t(__stdcall *)(uint32_t, uint32_t, const uint8_t *, int32_t);
using ReadFn = int32_t(__stdcall *)(uint32_t, uint32_t, uint8_t *, int32_t *);
using SerialFn = int32_t(__stdcall *)(uint32_t, char *);
using LogCountFn = uint32_t(__cdecl *)();
using ResetFolderFn = int(__cdecl *)(int);

constexpr uint32_t kFileId = 0x4096;

struct Route {
  const char *name;
  ConnectFn connect = nullptr;
  CreateFn create = nullptr;
  WriteFn write = nullptr;
  ReadFn read = nullptr;
  SerialFn serial = nullptr;
};

template <typename Fn>
Fn Bind(HMODULE module, int ordinal) {
  return reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal))));
}

bool Load(const std::string &path, Route *route) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) return false;
  route->connect = Bind<ConnectFn>(module, 1);
  route->create = Bind<CreateFn>(module, 3);
  route->write = Bind<WriteFn>(module, 4);
  route->read = Bind<ReadFn>(module, 5);
  route->serial = Bind<SerialFn>(module, 13);
  return route->connect && route->create && route->write && route->read && route->serial;
}

std::string Folder() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  return folder.substr(0, folder.find_last_of('\\'));
}

rounds::Batch ReadBatch(const Route &route, uint32_t device) {
  return [&route, device](int64_t iterations, std::string &error) {
    static uint8_t buffer[4096];
    const double start = rounds::WallSeconds();
    for (int64_t i = 0; i < iterations; ++i) {
      int32_t length = 0;
      if (route.read(device, kFileId, buffer, &length) != 0 || length != 4096) {
        error = std::string(route.name) + ": TK_ReadFile failed";
        return -1.0;
      }
    }
    return rounds::WallSeconds() - start;
  };
}

rounds::Batch SerialBatch(const Route &route, uint32_t device) {
  return [&route, device](int64_t iterations, std::string &error) {
    char serial[9];
    const double start = rounds::WallSeconds();
    for (int64_t i = 0; i < iterations; ++i) {
      if (route.serial(device, serial) != 0) {
        error = std::string(route.name) + ": TK_GetSerial failed";
        return -1.0;
      }
    }
    return rounds::WallSeconds() - start;
  };
}

// Per round, (bridged - in process) / calls.
rounds::Spread AddedPerCall(const rounds::Rounds &run, const std::string &bridged, const std::string &inProcess,
                            double calls) {
  const rounds::Case *b = run.Find(bridged);
  const rounds::Case *p = run.Find(inProcess);
  if (b == nullptr || p == nullptr || b->seconds.size() != p->seconds.size() || b->seconds.empty())
    return rounds::Spread{};
  std::vector<double> added;
  for (size_t r = 0; r < b->seconds.size(); ++r) added.push_back((b->seconds[r] - p->seconds[r]) / calls);
  return rounds::Quartiles(added);
}

}  // namespace

int main(int argc, char **argv) {
  int roundCount = 9;
  double minTime = 0.2;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rounds=", 9) == 0) roundCount = std::atoi(argv[i] + 9);
    if (std::strncmp(argv[i], "--min-time=", 11) == 0) minTime = std::atof(argv[i] + 11);
  }
  const std::string folder = Folder();
  Route bridged{"bridged"};
  Route inProcess{"in process"};
  // The bridge copy first, while no x64 vendor library can be found: its
  // route is chosen at its first call and kept.
  uint32_t device = 0;
  if (!Load(folder + "\\bridge\\QK_KeyDev.dll", &bridged) || bridged.connect(0, &device) != 0) {
    std::printf("bridge_bench_win64: the bridged library finds no token (bridge/ beside the program?)\n");
    return 1;
  }
  SetDllDirectoryA((folder + "\\inproc").c_str());
  if (!Load(folder + "\\inproc\\QK_KeyDev_inproc.dll", &inProcess)) {
    std::printf("bridge_bench_win64: inproc/QK_KeyDev_inproc.dll does not load\n");
    return 1;
  }
  uint32_t sameDevice = 0;
  const int32_t connected = inProcess.connect(0, &sameDevice);
  HMODULE card = GetModuleHandleA("QK_CardCmd.dll");
  if (connected != 0 || sameDevice != device || card == nullptr) {
    std::printf("bridge_bench_win64: the in-process library does not reach the same token (%d, %08x, %s)\n",
                static_cast<int>(connected), static_cast<unsigned>(sameDevice),
                card == nullptr ? "no x64 QK_CardCmd.dll" : "x64 QK_CardCmd.dll loaded");
    return 1;
  }
  auto logCount = reinterpret_cast<LogCountFn>(reinterpret_cast<void *>(GetProcAddress(card, "VtLogCount")));
  std::vector<uint8_t> data(4096);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  inProcess.create(device, kFileId, 0, 0, 0, 4096);
  if (inProcess.write(device, kFileId, data.data(), 4096) != 0) {
    std::printf("bridge_bench_win64: the file of the benchmark cannot be written\n");
    return 1;
  }
  // The vendor calls of one call, as the in-process token logs them (the
  // bridge carries the same ones).
  double readCalls = 0;
  double serialCalls = 0;
  if (logCount != nullptr) {
    uint8_t buffer[4096];
    int32_t length = 0;
    const uint32_t before = logCount();
    inProcess.read(device, kFileId, buffer, &length);
    const uint32_t middle = logCount();
    char serial[9];
    inProcess.serial(device, serial);
    readCalls = middle - before;
    serialCalls = logCount() - middle;
  }

  rounds::Rounds run;
  run.Add("TK_ReadFile 4096 in process", ReadBatch(inProcess, device));
  run.Add("TK_ReadFile 4096 bridged", ReadBatch(bridged, device));
  run.Add("TK_GetSerial in process", SerialBatch(inProcess, device));
  run.Add("TK_GetSerial bridged", SerialBatch(bridged, device));
  std::printf("x64 QK_KeyDev.dll, in process and through qkbridge32.exe, %d rounds, batches of at least %.3f s\n",
              roundCount, minTime);
  run.Run(roundCount, minTime, [](int round) { std::fprintf(stderr, "\rround %d", round); });
  std::fprintf(stderr, "\n");
  for (const rounds::Case &c : run.cases()) {
    if (!c.error.empty()) std::printf("%s: %s\n", c.name.c_str(), c.error.c_str());
    std::printf("  %-30s %s us per call\n", c.name.c_str(), rounds::Format(run.Time(c.name), 1e6, 1).c_str());
  }
  std::printf("  TK_ReadFile 4096, bridged / in process: %s\n",
              rounds::Format(run.Ratio("TK_ReadFile 4096 bridged", "TK_ReadFile 4096 in process"), 1, 2).c_str());
  if (readCalls > 0 && serialCalls > 0) {
    const rounds::Spread read =
        AddedPerCall(run, "TK_ReadFile 4096 bridged", "TK_ReadFile 4096 in process", readCalls);
    const rounds::Spread serial = AddedPerCall(run, "TK_GetSerial bridged", "TK_GetSerial in process", serialCalls);
    std::printf("  added per vendor call, TK_ReadFile (%.0f calls): %s us, at most 250: %s\n", readCalls,
                rounds::Format(read, 1e6, 1).c_str(), rounds::Verdict(read, 250e-6, true));
    std::printf("  added per vendor call, TK_GetSerial (%.0f calls): %s us, at most 250: %s\n", serialCalls,
                rounds::Format(serial, 1e6, 1).c_str(), rounds::Verdict(serial, 250e-6, true));
  }
  return 0;
}
