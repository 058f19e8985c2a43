/*
 * Builds the workload cases, runs each against a table of entry points and prints what they cost.
 * AddCases wraps every case that passes the filter in a closure that prepares the token, does one
 * untimed operation and times the rest. Workbench carries the token's content, the open handle and
 * the last written length between calls, so a batch on unchanged content reuses the token and
 * others rebuild it. The print functions find the timings again by the names CaseName makes, so
 * both sides must build names alike.
 */
#include "vtoken_workloads.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vtbench {

namespace {

constexpr int32_t kCommandBytes = 128;
// What a real token's card command takes, the USB round trip included: the
// physical limit of every call on real hardware.
constexpr double kRoundTripSeconds = 5e-3;

struct BenchCase {
  const char *name;
  Op op;
  uint32_t arg;
  // Bytes given to Prepare and shown in the case name; the two TK_WriteFile/100 cases differ only
  // here. A kReadFile case needs arg equal to content, since Run fails on any other length read
  // back.
  uint32_t content;
};

std::vector<BenchCase> BenchCases() {
  std::vector<BenchCase> cases = {
      {"TK_GetSerial", Op::kGetSerial, 0, kLargestContent},
      {"TK_ReadFile/100", Op::kReadFile, 100, 100},
      {"TK_WriteFile/100", Op::kWriteFile, 100, 100},
      {"TK_ReadFile/60088", Op::kReadFile, kLargestContent, kLargestContent},
      {"TK_WriteFile/100", Op::kWriteFile, 100, kLargestContent},
      {"TK_WriteFile/60088", Op::kWriteFile, kLargestContent, kLargestContent},
  };
  for (Op op : {Op::kReadCommand, Op::kUpdateCommand, Op::kHold}) {
    const char *name = op == Op::kReadCommand     ? "CosReadBinary"
                       : op == Op::kUpdateCommand ? "CosUpdateBinary"
                                                  : "Hold";
    for (uint32_t content : kContents) cases.push_back({name, op, 0, content});
  }
  return cases;
}

std::string CaseName(const std::string &side, const char *name, uint32_t content) {
  return side + "/" + name + "/content:" + std::to_string(content);
}

bool IsLibraryCall(Op op) { return op == Op::kGetSerial || op == Op::kReadFile || op == Op::kWriteFile; }

}  // namespace

// Lists each field of Api by hand: an entry point added there must be added here too, or a null
// one goes unnoticed until it is called.
bool Api::Complete() const {
  auto found = [](auto entry) { return entry != nullptr; };
  return found(CosOpen) && found(CosClose) && found(CosReset) && found(CosSelectFile) && found(CosReadBinary) &&
         found(CosUpdateBinary) && found(VtSetImageDir) && found(VtResetFolder) && found(VtPlugToken) &&
         found(VtImagePath) && found(VtClearFaults) && found(VtCommandCount) && found(TK_CreateFile) &&
         found(TK_WriteFile) && found(TK_ReadFile) && found(TK_GetSerial);
}

long long Workbench::Prepare(uint32_t content) {
  // Both values must match: prepared_ is what was asked for, storedLength_ what the last write
  // left. After Prepare(60088) and a 100-byte TK_WriteFile they are 60088 and 100, so the next
  // Prepare(60088) rebuilds; at content 100 the same write leaves the token reusable.
  if (prepared_ == static_cast<long long>(content) && storedLength_ == content) return imageBytes_;
  CloseHandle();
  // Forgotten before the first step that can fail, so that after an early return the next call
  // starts over instead of reusing a half-made token.
  prepared_ = -1;
  if (api_.VtSetImageDir(folder_.c_str()) != VT_OK || api_.VtResetFolder(0) != VT_OK ||
      api_.VtPlugToken(0, kDevice) != VT_OK)
    return -1;
  if (api_.TK_CreateFile(kDevice, 1, 0, 0, 0, kLargestFileSize) != 0) return -1;
  // Two patterns of bytes that neither repeat nor run to zeros, so that the
  // image holds the content in full and every write changes every byte.
  uint32_t x = 0x12345678;
  // x starts from a constant and runs on from the first pattern into the second: the two differ,
  // yet every Prepare gets the same bytes.
  for (auto &pattern : patterns_) {
    pattern.resize(kLargestContent);
    for (auto &b : pattern) {
      x = x * 1664525u + 1013904223u;
      // The top byte with its lowest bit set, so never zero: 0x40 becomes 0x41.
      b = static_cast<uint8_t>((x >> 24) | 1);
    }
  }
  buffer_.assign(kLargestContent, 0);
  // patterns_[0] is the content written below, so the count restarts at 0 and the first
  // NextPattern gives patterns_[1].
  writes_ = 0;
  if (content != 0 && api_.TK_WriteFile(kDevice, 1, patterns_[0].data(), static_cast<int32_t>(content)) != 0)
    return -1;
  char path[1024];
  if (api_.VtImagePath(0, 0, path, sizeof path) != VT_OK) return -1;
  imageBytes_ = fileSize_(path);
  if (imageBytes_ >= 0) prepared_ = content;
  storedLength_ = content;
  return imageBytes_;
}

// Each write takes the other pattern, so that it changes every byte it
// writes, as an application's new content would.
const uint8_t *Workbench::NextPattern() { return patterns_[++writes_ % 2].data(); }

// Goes from a reset down to the data file one selection at a time. Each needs both a zero return
// and status 0x9000, and the chain stops at the first failure, so no later selection starts from
// the wrong place.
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
  // An open handle already has the data file selected, because a failed Select closes it below.
  // Repeated command operations therefore cost one command each, without the selections.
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

// Needs Prepare first: buffer_ and both patterns are empty until it fills them.
bool Workbench::Run(Op op, uint32_t arg) {
  StatusWord sw = 0;
  // A handle of this process held open on the slot would spare the library's
  // holds their beginning and put off their image writes to its close.
  if (op != Op::kReadCommand && op != Op::kUpdateCommand) CloseHandle();
  switch (op) {
    case Op::kGetSerial: {
      char serial[16];
      return api_.TK_GetSerial(kDevice, serial) == 0;
    }
    case Op::kReadFile: {
      // Goes in as the room in the buffer and comes back as the length read, which is then checked
      // against arg.
      int32_t length = static_cast<int32_t>(buffer_.size());
      return api_.TK_ReadFile(kDevice, 1, buffer_.data(), &length) == 0 && length == static_cast<int32_t>(arg);
    }
    case Op::kWriteFile:
      // The bytes past the new length stay in the data file (and the image).
      storedLength_ = arg;
      return api_.TK_WriteFile(kDevice, 1, NextPattern(), static_cast<int32_t>(arg)) == 0;
    case Op::kReadCommand:
      return OpenOnStoreFile() && api_.CosReadBinary(handle_, 0, 0, 2, 0, kCommandBytes, buffer_.data(), &sw) == 0 &&
             sw == 0x9000;
    case Op::kUpdateCommand: {
      return OpenOnStoreFile() && api_.CosUpdateBinary(handle_, 0, 0, 2, kCommandBytes, NextPattern(), &sw) == 0 &&
             sw == 0x9000;
    }
    case Op::kHold: {
      // Uses a handle of its own, closed on success and failure alike once it was opened; the
      // close is part of the operation, and so of its time.
      CardHandle h = api_.CosOpen(0);
      if (h == nullptr) return false;
      bool ok = Select(h) && api_.CosUpdateBinary(h, 0, 0, 2, kCommandBytes, NextPattern(), &sw) == 0 && sw == 0x9000;
      api_.CosClose(h);
      return ok;
    }
  }
  return false;
}

// Repeats the operation once just to count it, relying on VtClearFaults to start the count over. A
// failed open is not checked here, as Run tries it again and reports it.
uint32_t Workbench::CommandsOf(Op op, uint32_t arg) {
  if (op == Op::kReadCommand || op == Op::kUpdateCommand) OpenOnStoreFile();  // the handle's own commands apart
  api_.VtClearFaults();
  if (!Run(op, arg)) return 0;
  return api_.VtCommandCount();
}

void AddCases(rounds::Rounds &run, Side &side, const std::string &filter) {
  // -1 stands for a size not known yet, and stays for a content whose cases were all filtered out.
  side.imageBytes.assign(sizeof kContents / sizeof kContents[0], -1);
  for (const BenchCase &benchCase : BenchCases()) {
    const std::string name = CaseName(side.name, benchCase.name, benchCase.content);
    if (name.find(filter) == std::string::npos) continue;
    // The closure may outlive this call, so side must stay in place until the run is over;
    // benchCase is copied, as its vector goes with the loop.
    Side *s = &side;
    run.Add(name, [s, benchCase](int64_t iterations, std::string &error) {
      // Done for every batch, since other cases on the same workbench may have changed the content
      // in between.
      const long long bytes = s->bench->Prepare(benchCase.content);
      if (bytes < 0) {
        error = "preparing the token failed";
        return -1.0;
      }
      for (size_t i = 0; i < sizeof kContents / sizeof kContents[0]; ++i)
        if (kContents[i] == benchCase.content) s->imageBytes[i] = bytes;
      // Not timed: the first operation after a new image reads it whole.
      if (!s->bench->Run(benchCase.op, benchCase.arg)) {
        error = "the operation failed";
        return -1.0;
      }
      const double start = rounds::WallSeconds();
      for (int64_t i = 0; i < iterations; ++i) {
        if (!s->bench->Run(benchCase.op, benchCase.arg)) {
          error = "the operation failed";
          return -1.0;
        }
      }
      // The time of the whole batch, not of one iteration; a negative value marks failure.
      return rounds::WallSeconds() - start;
    });
  }
}

void PrintSummary(const rounds::Rounds &run, Side &side, bool targets) {
  const std::string &n = side.name;
  std::printf("\n%s: per-command cost against image size, median [quartiles] of the rounds, microseconds\n",
              n.c_str());
  std::printf("  %11s  %-22s  %-22s  %-22s\n", "image bytes", "read command (128 B)", "update command (128 B)",
              "hold");
  for (size_t i = 0; i < sizeof kContents / sizeof kContents[0]; ++i) {
    const uint32_t content = kContents[i];
    const rounds::Spread read = run.Time(CaseName(n, "CosReadBinary", content));
    const rounds::Spread update = run.Time(CaseName(n, "CosUpdateBinary", content));
    const rounds::Spread hold = run.Time(CaseName(n, "Hold", content));
    std::printf("  %11lld  %-22s  %-22s  %-22s", side.imageBytes[i], rounds::Format(read, 1e6, 3).c_str(),
                rounds::Format(update, 1e6, 3).c_str(), rounds::Format(hold, 1e6, 1).c_str());
    // Times are in seconds, so the limits are 5e-6 and 10e-6 while the printed figures are scaled
    // by 1e6.
    if (targets)
      std::printf("  read <= 5: %s, update <= 10: %s", rounds::Verdict(read, 5e-6, true),
                  rounds::Verdict(update, 10e-6, true));
    std::printf("\n");
  }
  std::printf("%s: library calls; host cost per card command against a real token's 5 ms round trip\n", n.c_str());
  std::printf("  %-34s %-26s %9s %12s %10s\n", "call / token content", "microseconds", "commands", "us/command",
              "of 5 ms");
  for (const BenchCase &call : BenchCases()) {
    if (!IsLibraryCall(call.op)) continue;
    const std::string name = CaseName(n, call.name, call.content);
    const rounds::Spread t = run.Time(name);
    // Stays 0 when the case has no valid time or the token can't be prepared; the row then shows a
    // dash and the division below is never reached.
    uint32_t commands = 0;
    if (t.valid && side.bench->Prepare(call.content) >= 0) commands = side.bench->CommandsOf(call.op, call.arg);
    const std::string label = std::string(call.name) + " / " + std::to_string(call.content);
    if (!t.valid || commands == 0) {
      std::printf("  %-34s %-26s\n", label.c_str(), "-");
      continue;
    }
    // For example, a median of 200 us over 10 commands is 20 us each, 0.4% of the 5 ms round trip.
    const double perCommand = t.median / commands;
    std::printf("  %-34s %-26s %9u %12.2f %9.3f%%\n", label.c_str(), rounds::Format(t, 1e6, 1).c_str(), commands,
                perCommand * 1e6, 100 * perCommand / kRoundTripSeconds);
  }
  // Both names carry the largest content, which picks the 100-byte write on the full token rather
  // than the one on 100 bytes.
  const rounds::Spread ratio =
      run.Ratio(CaseName(n, "TK_WriteFile/60088", kLargestContent), CaseName(n, "TK_WriteFile/100", kLargestContent));
  std::printf("  TK_WriteFile 60088 B / 100 B on one token, per-round ratio: %s", rounds::Format(ratio, 1, 2).c_str());
  if (targets) std::printf(" (target <= 8: %s)", rounds::Verdict(ratio, 8, true));
  std::printf("\n");
}

void PrintComparison(const rounds::Rounds &run, const Side &after, const Side &before, double readLimit) {
  std::printf("\n%s against %s, side by side: time ratio per round, median [quartiles] (below 1 is faster)\n",
              after.name.c_str(), before.name.c_str());
  // The slash keeps a side whose name merely begins with this one's from matching.
  const std::string prefix = after.name + "/";
  for (const rounds::Case &c : run.cases()) {
    if (c.name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = c.name.substr(prefix.size());
    // Only the side's name is swapped: "after/Hold/content:0" is set against
    // "before/Hold/content:0".
    const rounds::Spread ratio = run.Ratio(c.name, before.name + "/" + rest);
    std::printf("  %-40s %-20s", rest.c_str(), rounds::Format(ratio, 1, 3).c_str());
    // 14 is the length of "CosReadBinary/", so the limit applies to that command at every content
    // size.
    if (rest.compare(0, 14, "CosReadBinary/") == 0)
      std::printf("  target <= %.2f: %s", readLimit, rounds::Verdict(ratio, readLimit, true));
    std::printf("\n");
  }
}

bool ParseOptions(int argc, char **argv, Options &options) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&a](const char *flag) -> const char * {
      const size_t n = std::strlen(flag);
      // The flag must be followed by '=': a bare "--rounds" gives null and ends as an unknown
      // argument, while "--filter=" gives an empty text, which matches every case.
      return a.compare(0, n, flag) == 0 && a.size() > n && a[n] == '=' ? a.c_str() + n + 1 : nullptr;
    };
    if (const char *v = value("--rounds")) {
      // atoi gives 0 for text that is no number, which becomes 1 round. The parentheses keep a max
      // macro, as windows.h defines, from expanding here.
      options.rounds = (std::max)(1, std::atoi(v));
    } else if (const char *v = value("--min-time")) {
      options.minTime = std::atof(v);
    } else if (const char *v = value("--filter")) {
      options.filter = v;
    } else {
      std::fprintf(stderr, "%s: unknown argument %s (--rounds=N, --min-time=SECONDS, --filter=TEXT)\n", argv[0],
                   argv[i]);
      return false;
    }
  }
  return true;
}

}  // namespace vtbench
