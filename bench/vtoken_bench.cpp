// The virtual token's cost per call and per card command natively, against
// the size of the token image (the cases: vtoken_workloads.h); its Win32
// side, vtoken_bench_win32, measures the same under Wine.
//
// The libraries are loaded at run time, each in a link-map namespace of its
// own (dlmopen), so that every copy has its own virtual token: "native" is
// this build's libQK_KeyDev.so (with the libvtoken.so beside it), or the one
// named by $QK_BENCH_LIBRARY; with $QK_BENCH_BEFORE_LIBRARY naming the
// libQK_KeyDev.so of an earlier build, that one runs beside it as "before",
// in the same rounds, and every case is set against it.
//
//   vtoken_bench [--rounds=N] [--min-time=SECONDS] [--filter=TEXT]
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "vtoken_workloads.h"

namespace {

// The 128-byte read command against the earlier build: the command log
// must cost it at most this share of what it did.
constexpr double kReadLimit = 0.6;

long long FileSize(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

template <typename Fn>
bool Bind(void *library, Fn &fn, const char *name) {
  fn = reinterpret_cast<Fn>(dlsym(library, name));
  return fn != nullptr;
}

// The entry points of one copy of the library and its virtual token, or
// false (with a message).
bool Load(const char *path, vtbench::Api &api) {
  void *library = dlmopen(LM_ID_NEWLM, path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "vtoken_bench: cannot load %s: %s\n", path, dlerror());
    return false;
  }
  Bind(library, api.CosOpen, "CosOpen");
  Bind(library, api.CosClose, "CosClose");
  Bind(library, api.CosReset, "CosReset");
  Bind(library, api.CosSelectFile, "CosSelectFile");
  Bind(library, api.CosReadBinary, "CosReadBinary");
  Bind(library, api.CosUpdateBinary, "CosUpdateBinary");
  Bind(library, api.VtSetImageDir, "VtSetImageDir");
  Bind(library, api.VtResetFolder, "VtResetFolder");
  Bind(library, api.VtPlugToken, "VtPlugToken");
  Bind(library, api.VtImagePath, "VtImagePath");
  Bind(library, api.VtClearFaults, "VtClearFaults");
  Bind(library, api.VtCommandCount, "VtCommandCount");
  Bind(library, api.TK_CreateFile, "TK_CreateFile");
  Bind(library, api.TK_WriteFile, "TK_WriteFile");
  Bind(library, api.TK_ReadFile, "TK_ReadFile");
  Bind(library, api.TK_GetSerial, "TK_GetSerial");
  if (api.Complete()) return true;
  std::fprintf(stderr, "vtoken_bench: %s lacks some of the entry points\n", path);
  return false;
}

struct Loaded {
  vtbench::Api api;
  std::string folder;
  std::unique_ptr<vtbench::Workbench> bench;
  vtbench::Side side;
};

bool Start(const char *name, const char *path, Loaded &loaded) {
  char folder[] = "/tmp/vtoken-bench-XXXXXX";
  if (!Load(path, loaded.api) || mkdtemp(folder) == nullptr) return false;
  loaded.folder = folder;
  loaded.bench = std::make_unique<vtbench::Workbench>(loaded.api, FileSize, loaded.folder);
  loaded.side = vtbench::Side{name, loaded.bench.get(), {}};
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  vtbench::Options options;
  if (!vtbench::ParseOptions(argc, argv, options)) return 2;
  const char *library = std::getenv("QK_BENCH_LIBRARY");
  if (library == nullptr || *library == '\0') library = QK_BENCH_LIBRARY;
  const char *before = std::getenv("QK_BENCH_BEFORE_LIBRARY");

  std::vector<std::unique_ptr<Loaded>> sides;
  sides.push_back(std::make_unique<Loaded>());
  if (!Start("native", library, *sides.back())) return 1;
  if (before != nullptr && *before != '\0') {
    sides.push_back(std::make_unique<Loaded>());
    if (!Start("before", before, *sides.back())) return 1;
  }
  rounds::Rounds run;
  for (auto &side : sides) vtbench::AddCases(run, side->side, options.filter);
  std::printf("native: %s%s%s; %d rounds, batches of at least %.3f s\n", library, before ? ", before: " : "",
              before ? before : "", options.rounds, options.minTime);
  run.Run(options.rounds, options.minTime, [](int round) { std::fprintf(stderr, "\rround %d", round); });
  std::fprintf(stderr, "\n");
  for (const rounds::Case &c : run.cases())
    if (!c.error.empty()) std::printf("%s: %s\n", c.name.c_str(), c.error.c_str());

  vtbench::PrintSummary(run, sides[0]->side, true);
  if (sides.size() > 1) {
    vtbench::PrintSummary(run, sides[1]->side, false);
    vtbench::PrintComparison(run, sides[0]->side, sides[1]->side, kReadLimit);
  }
  int status = 0;
  for (auto &side : sides) {
    side->bench.reset();
    const std::string cleanup = "rm -rf '" + side->folder + "'";
    if (std::system(cleanup.c_str()) != 0) status = 1;
  }
  return status;
}
