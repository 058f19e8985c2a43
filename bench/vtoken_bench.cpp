// The virtual token's cost per call and per card command, natively and under
// Wine, against the size of the token image.
//
// native/...: the native library (qk_keydev) over the native virtual token,
// called directly and timed as wall-clock time. wine/...: QK_KeyDev.dll and
// the virtual token's DLLs in a Win32 helper under Wine (vtoken_bench_win32,
// named by $QK_BENCH_WIN32; scripts/bench.sh boots its Wine prefix), which
// times each operation itself; the pipe between the two is not counted.
//
// Cases, each on a fresh folder whose token holds the largest file the store
// takes (TK_CreateFile of 59960 bytes: a data file of 60090 bytes), written
// with `content` varied bytes (0: never written), which sets the image size:
//   TK_GetSerial, TK_ReadFile and TK_WriteFile of 100 and 60088 bytes;
//   CosReadBinary / CosUpdateBinary of 128 bytes on one open handle, the
//   store file selected: the cost of one counted command;
//   a whole handle session: CosOpen, CosReset, four selections, one
//   CosUpdateBinary, CosClose.
// The summary at the end sets per-command costs against image size and the
// largest TK_WriteFile against a 100-byte one on the same token.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vtoken_workloads.h"

namespace {

using vtbench::Op;

long long NativeFileSize(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

vtbench::Api NativeApi() {
  vtbench::Api a;
  a.CosOpen = &CosOpen;
  a.CosClose = &CosClose;
  a.CosReset = &CosReset;
  a.CosSelectFile = &CosSelectFile;
  a.CosReadBinary = &CosReadBinary;
  a.CosUpdateBinary = &CosUpdateBinary;
  a.VtSetImageDir = &VtSetImageDir;
  a.VtResetFolder = &VtResetFolder;
  a.VtPlugToken = &VtPlugToken;
  a.VtImagePath = &VtImagePath;
  a.TK_CreateFile = &TK_CreateFile;
  a.TK_WriteFile = &TK_WriteFile;
  a.TK_ReadFile = &TK_ReadFile;
  a.TK_GetSerial = &TK_GetSerial;
  return a;
}

// The Win32 helper under Wine, spoken to one line at a time.
class WineHelper {
 public:
  bool Start(const std::string &exe) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return false;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      close(toChild[1]);
      close(fromChild[0]);
      std::string dir = exe.substr(0, exe.find_last_of('/'));
      if (chdir(dir.c_str()) != 0) _exit(127);
      setenv("WINEDEBUG", "-all", 1);
      execlp("wine", "wine", exe.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    in_ = fdopen(fromChild[0], "r");
    out_ = fdopen(toChild[1], "w");
    return in_ != nullptr && out_ != nullptr;
  }
  ~WineHelper() {
    if (out_ != nullptr) {
      std::fputs("quit\n", out_);
      std::fclose(out_);
    }
    if (in_ != nullptr) std::fclose(in_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  // Sends a request; the words after "ok", or false.
  bool Ask(const std::string &request, std::vector<std::string> &words) {
    if (out_ == nullptr) return false;
    std::fprintf(out_, "%s\n", request.c_str());
    std::fflush(out_);
    std::string line;
    int c;
    while ((c = std::fgetc(in_)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    words.clear();
    size_t at = 0;
    while (at < line.size()) {
      size_t end = line.find(' ', at);
      if (end == std::string::npos) end = line.size();
      if (end > at) words.push_back(line.substr(at, end - at));
      at = end + 1;
    }
    if (words.empty() || words[0] != "ok") return false;
    words.erase(words.begin());
    return true;
  }

 private:
  pid_t pid_ = -1;
  FILE *in_ = nullptr;
  FILE *out_ = nullptr;
};

struct Case {
  std::string name;
  Op op;
  uint32_t arg;
  uint32_t content;
};

std::vector<Case> Cases() {
  std::vector<Case> cases = {
      {"TK_GetSerial", Op::kGetSerial, 0, vtbench::kLargestContent},
      {"TK_ReadFile/100", Op::kReadFile, 100, 100},
      {"TK_WriteFile/100", Op::kWriteFile, 100, 100},
      {"TK_ReadFile/60088", Op::kReadFile, vtbench::kLargestContent, vtbench::kLargestContent},
      {"TK_WriteFile/100", Op::kWriteFile, 100, vtbench::kLargestContent},
      {"TK_WriteFile/60088", Op::kWriteFile, vtbench::kLargestContent, vtbench::kLargestContent},
  };
  for (Op op : {Op::kReadCommand, Op::kUpdateCommand, Op::kSession}) {
    const char *name = op == Op::kReadCommand ? "CosReadBinary" : op == Op::kUpdateCommand ? "CosUpdateBinary" : "Session";
    for (uint32_t content : {0u, 16384u, 32768u, vtbench::kLargestContent}) cases.push_back({name, op, 0, content});
  }
  return cases;
}

std::string CaseName(const std::string &side, const Case &c) {
  return side + "/" + c.name + "/content:" + std::to_string(c.content);
}

// What both sides share: a folder, the case last prepared and its image size.
struct Side {
  std::string folder;       // as the side names it
  std::string prepared;     // the case whose state the token holds
  long long imageBytes = -1;
};

Side gNative, gWine;
std::unique_ptr<vtbench::Workbench> gNativeBench;
std::unique_ptr<WineHelper> gWineHelper;

void RunNative(benchmark::State &state, const Case &c) {
  const std::string name = CaseName("native", c);
  if (gNative.prepared != name) {
    gNative.imageBytes = gNativeBench->Prepare(gNative.folder, c.content);
    gNative.prepared = name;
  }
  if (gNative.imageBytes < 0) {
    state.SkipWithError("preparing the token failed");
    return;
  }
  for (auto _ : state) {
    if (!gNativeBench->Run(c.op, c.arg)) {
      state.SkipWithError("the operation failed");
      gNative.prepared.clear();
      break;
    }
  }
  state.counters["image_bytes"] = static_cast<double>(gNative.imageBytes);
}

void RunWine(benchmark::State &state, const Case &c) {
  const std::string name = CaseName("wine", c);
  std::vector<std::string> words;
  if (gWine.prepared != name) {
    gWine.imageBytes = -1;
    if (gWineHelper->Ask("prepare " + gWine.folder + " " + std::to_string(c.content), words) && words.size() == 1)
      gWine.imageBytes = std::atoll(words[0].c_str());
    gWine.prepared = name;
  }
  if (gWine.imageBytes < 0) {
    state.SkipWithError("preparing the token under Wine failed");
    return;
  }
  // Operations are asked for in batches that grow while they are quick, so
  // that slow ones are not run far more often than the benchmark wants.
  std::vector<double> times;
  unsigned batch = 1;
  for (auto _ : state) {
    if (times.empty()) {
      if (!gWineHelper->Ask("run " + std::string(vtbench::OpName(c.op)) + " " + std::to_string(c.arg) + " " +
                                std::to_string(batch),
                            words)) {
        state.SkipWithError("the operation failed under Wine");
        gWine.prepared.clear();
        break;
      }
      double total = 0;
      for (auto it = words.rbegin(); it != words.rend(); ++it) {
        times.push_back(std::atof(it->c_str()));
        total += times.back();
      }
      if (total < 0.05 && batch < 512) batch *= 2;
    }
    state.SetIterationTime(times.back());
    times.pop_back();
  }
  state.counters["image_bytes"] = static_cast<double>(gWine.imageBytes);
}

// Keeps each benchmark's real time per iteration in microseconds (the mean
// aggregate wins over single runs) and its image size.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  SummaryReporter() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs) {
      if (r.error_occurred) continue;
      const std::string name = r.run_name.function_name;
      const double us = r.GetAdjustedRealTime() * UnitToUs(r.time_unit);
      if (r.run_type == Run::RT_Aggregate) {
        if (r.aggregate_name != "mean") continue;
        mean_[name] = true;
      } else if (mean_.count(name) != 0) {
        continue;
      }
      us_[name] = us;
      auto it = r.counters.find("image_bytes");
      if (it != r.counters.end()) bytes_[name] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Us(const std::string &name) const {
    auto it = us_.find(name);
    return it == us_.end() ? 0 : it->second;
  }
  double Bytes(const std::string &name) const {
    auto it = bytes_.find(name);
    return it == bytes_.end() ? 0 : it->second;
  }

 private:
  static double UnitToUs(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kNanosecond: return 1e-3;
      case benchmark::kMicrosecond: return 1.0;
      case benchmark::kMillisecond: return 1e3;
      case benchmark::kSecond: return 1e6;
    }
    return 1.0;
  }
  std::map<std::string, double> us_, bytes_;
  std::map<std::string, bool> mean_;
};

const char *Verdict(double value, double limit) { return value <= limit ? "met" : "NOT met"; }

void PrintSummary(const SummaryReporter &rep, const std::string &side, bool targets) {
  if (rep.Us(side + "/TK_GetSerial/content:60088") <= 0) return;
  std::printf("\n%s: per-command cost against image size (microseconds)\n", side.c_str());
  std::printf("  %10s  %12s  %14s  %12s\n", "image bytes", "read command", "update command", "session");
  for (uint32_t content : {0u, 16384u, 32768u, vtbench::kLargestContent}) {
    const std::string tail = "/content:" + std::to_string(content);
    const double read = rep.Us(side + "/CosReadBinary" + tail);
    const double update = rep.Us(side + "/CosUpdateBinary" + tail);
    std::printf("  %10.0f  %12.2f  %14.2f  %12.1f", rep.Bytes(side + "/CosReadBinary" + tail), read, update,
                rep.Us(side + "/Session" + tail));
    if (targets)
      std::printf("   read <= 5: %s, update <= 10: %s", Verdict(read, 5), Verdict(update, 10));
    std::printf("\n");
  }
  const double small = rep.Us(side + "/TK_WriteFile/100/content:60088");
  const double large = rep.Us(side + "/TK_WriteFile/60088/content:60088");
  std::printf("%s: library calls (microseconds)\n", side.c_str());
  for (const char *n : {"TK_GetSerial/content:60088", "TK_ReadFile/100/content:100", "TK_WriteFile/100/content:100",
                        "TK_ReadFile/60088/content:60088", "TK_WriteFile/100/content:60088",
                        "TK_WriteFile/60088/content:60088"})
    std::printf("  %-34s %12.1f\n", n, rep.Us(side + "/" + n));
  if (small > 0 && large > 0)
    std::printf("  TK_WriteFile 60088 B / 100 B on one token: %.2f (target <= 8: %s)\n", large / small,
                Verdict(large / small, 8));
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  char native[] = "/tmp/vtoken-bench-XXXXXX";
  if (mkdtemp(native) == nullptr) return 1;
  gNative.folder = native;
  gNativeBench = std::make_unique<vtbench::Workbench>(NativeApi(), NativeFileSize);
  const std::vector<Case> cases = Cases();
  for (const Case &c : cases)
    benchmark::RegisterBenchmark(CaseName("native", c).c_str(), [c](benchmark::State &s) { RunNative(s, c); })
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);

  const char *helper = std::getenv("QK_BENCH_WIN32");
  char wine[] = "/tmp/vtoken-bench-wine-XXXXXX";
  if (helper != nullptr && *helper != '\0' && mkdtemp(wine) != nullptr) {
    gWine.folder = std::string("Z:") + wine;
    gWineHelper = std::make_unique<WineHelper>();
    if (gWineHelper->Start(helper)) {
      for (const Case &c : cases)
        benchmark::RegisterBenchmark(CaseName("wine", c).c_str(), [c](benchmark::State &s) { RunWine(s, c); })
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    } else {
      std::fprintf(stderr, "vtoken_bench: cannot start %s under Wine\n", helper);
    }
  }

  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  PrintSummary(reporter, "native", true);
  PrintSummary(reporter, "wine", false);
  gWineHelper.reset();
  gNativeBench.reset();
  std::string cleanup = std::string("rm -rf '") + native + "' '" + wine + "'";
  if (std::system(cleanup.c_str()) != 0) return 1;
  return 0;
}
