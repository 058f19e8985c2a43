// The virtual token of this tree ("after") against another version of it
// ("before"), both loaded in this process (CMakeLists.txt), natively. Each
// case runs in rounds; every round times a batch of the case's operation on
// each version, the two in turn (which goes first alternates), so that the
// machine's moods fall on both alike. Printed per case: the time of one
// operation on each version and their ratio, as medians with quartiles over
// the rounds.
//
// Cases, on a token whose store holds its largest file (60,088 bytes of
// content, as bench/vtoken_bench.cpp has it):
//   CosUpdateBinary / CosReadBinary of 128 bytes on one open handle that has
//   the token, and CosVerifyPin with the right PIN: one card command;
//   TK_WriteFile of 100 and of 60,088 bytes, and TK_ReadFile of 60,088;
//   TK_ConnectDev(2) and TK_GetSerial on slot 2's token, with slot 0's token
//   free and with it held by another process (QK_VTOKEN_WAIT_MS=20 here, so
//   that a version that waits for slot 0 shows the wait without taking the
//   20 seconds it would by default).
// Then the targets: a state-changing command within 5 us, a read command
// within 2x the before version's, a 60,088-byte TK_WriteFile within 3x a
// 100-byte one, and slot 2's calls with slot 0 held within 2x their time
// with it free.
//
//   vtoken_keeps_bench [ROUNDS]        (15 by default)
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "qk_keydev.h"
#include "qk_vendor.h"
#include "vtoken_control.h"

namespace {

constexpr uint32_t kDevice = 0x5EB00001, kSecond = 0x5EB00002;
constexpr uint32_t kLargest = 60088;       // content bytes of the store's largest file
constexpr uint32_t kLargestSize = 59960;   // its TK_CreateFile size
constexpr double kBatchSeconds = 0.004;    // a round's batch takes about this long

// One version: its functions, from its module.
struct Version {
  std::string name;
  void *module = nullptr;
  decltype(&::CosOpen) CosOpen;
  decltype(&::CosClose) CosClose;
  decltype(&::CosReset) CosReset;
  decltype(&::CosSelectFile) CosSelectFile;
  decltype(&::CosReadBinary) CosReadBinary;
  decltype(&::CosUpdateBinary) CosUpdateBinary;
  decltype(&::CosVerifyPin) CosVerifyPin;
  decltype(&::VtSetImageDir) VtSetImageDir;
  decltype(&::VtResetFolder) VtResetFolder;
  decltype(&::VtPlugToken) VtPlugToken;
  decltype(&::VtGetUserPin) VtGetUserPin;
  decltype(&::TK_CreateFile) TK_CreateFile;
  decltype(&::TK_WriteFile) TK_WriteFile;
  decltype(&::TK_ReadFile) TK_ReadFile;
  decltype(&::TK_GetSerial) TK_GetSerial;
  decltype(&::TK_ConnectDev) TK_ConnectDev;
  std::string folder;
  // What the cases keep between operations.
  CardHandle handle = nullptr;
  std::vector<uint8_t> patterns[2], buffer;
  uint8_t pin[6] = {};
  unsigned writes = 0;
};

template <typename F>
bool Take(void *module, const char *name, F &out) {
  out = reinterpret_cast<F>(dlsym(module, name));
  if (out == nullptr) std::fprintf(stderr, "vtoken_keeps_bench: %s has no %s\n", name, name);
  return out != nullptr;
}

bool Load(Version &v, const char *path) {
  // Its own symbols first: the two versions define the same names.
  v.module = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
  if (v.module == nullptr) {
    std::fprintf(stderr, "vtoken_keeps_bench: %s\n", dlerror());
    return false;
  }
  return Take(v.module, "CosOpen", v.CosOpen) && Take(v.module, "CosClose", v.CosClose) &&
         Take(v.module, "CosReset", v.CosReset) && Take(v.module, "CosSelectFile", v.CosSelectFile) &&
         Take(v.module, "CosReadBinary", v.CosReadBinary) && Take(v.module, "CosUpdateBinary", v.CosUpdateBinary) &&
         Take(v.module, "CosVerifyPin", v.CosVerifyPin) && Take(v.module, "VtSetImageDir", v.VtSetImageDir) &&
         Take(v.module, "VtResetFolder", v.VtResetFolder) && Take(v.module, "VtPlugToken", v.VtPlugToken) &&
         Take(v.module, "VtGetUserPin", v.VtGetUserPin) && Take(v.module, "TK_CreateFile", v.TK_CreateFile) &&
         Take(v.module, "TK_WriteFile", v.TK_WriteFile) && Take(v.module, "TK_ReadFile", v.TK_ReadFile) &&
         Take(v.module, "TK_GetSerial", v.TK_GetSerial) && Take(v.module, "TK_ConnectDev", v.TK_ConnectDev);
}

void CloseHandle(Version &v) {
  if (v.handle != nullptr) v.CosClose(v.handle);
  v.handle = nullptr;
}

// A fresh folder: slot 0's token with the largest file, all of it written,
// and slot 2's token.
bool Prepare(Version &v) {
  CloseHandle(v);
  if (v.VtSetImageDir(v.folder.c_str()) != VT_OK || v.VtResetFolder(0) != VT_OK ||
      v.VtPlugToken(0, kDevice) != VT_OK || v.VtPlugToken(2, kSecond) != VT_OK)
    return false;
  if (v.TK_CreateFile(kDevice, 1, 0, 0, 0, kLargestSize) != 0) return false;
  uint32_t x = 0x12345678;
  for (auto &pattern : v.patterns) {
    pattern.resize(kLargest);
    for (auto &b : pattern) {
      x = x * 1664525u + 1013904223u;
      b = static_cast<uint8_t>((x >> 24) | 1);
    }
  }
  v.buffer.assign(kLargest, 0);
  VtSecretRecord record{};
  if (v.VtGetUserPin(0, "AD01", &record) != VT_OK) return false;
  std::memcpy(v.pin, record.value, 6);
  return v.TK_WriteFile(kDevice, 1, v.patterns[0].data(), kLargest) == 0;
}

const uint8_t *NextPattern(Version &v) { return v.patterns[++v.writes % 2].data(); }

// A handle that has the token, on the store's data file (or on AD01).
bool OpenOn(Version &v, bool storeFile) {
  CloseHandle(v);
  v.handle = v.CosOpen(0);
  if (v.handle == nullptr) return false;
  StatusWord sw = 0;
  uint8_t answer[64];
  const uint8_t ad01[2] = {0xAD, 0x01}, store[2] = {0xDD, 0xFA}, file[2] = {0xEF, 0x01};
  bool ok = v.CosReset(v.handle, answer) == 0 && v.CosSelectFile(v.handle, 1, 0, 2, ad01, &sw) == 0 && sw == 0x9000;
  if (ok && storeFile)
    ok = v.CosSelectFile(v.handle, 1, 0, 2, store, &sw) == 0 && sw == 0x9000 &&
         v.CosSelectFile(v.handle, 2, 0, 2, file, &sw) == 0 && sw == 0x9000;
  return ok;
}

// Another process that holds slot 0's token of a version until it is ended.
pid_t HoldSlot0(Version &v) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    CardHandle h = v.CosOpen(0);
    StatusWord sw = 0;
    const uint8_t ad01[2] = {0xAD, 0x01};
    const char ok = h != nullptr && v.CosSelectFile(h, 1, 0, 2, ad01, &sw) == 0 && sw == 0x9000 ? 'h' : 'x';
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char state = 0;
  close(ready[1]);
  if (read(ready[0], &state, 1) != 1 || state != 'h') {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  close(ready[0]);
  return pid;
}

struct Case {
  std::string name;
  std::function<bool(Version &)> prepare;  // before the rounds
  std::function<bool(Version &)> run;      // one operation
  std::function<void(Version &)> finish;   // after them
};

bool Slot2Calls(Version &v) {
  uint32_t id = 0;
  char serial[9];
  return v.TK_ConnectDev(2, &id) == 0 && id == kSecond && v.TK_GetSerial(kSecond, serial) == 0;
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  auto onStoreFile = [](Version &v) { return Prepare(v) && OpenOn(v, true); };
  auto nothing = [](Version &v) { CloseHandle(v); };
  cases.push_back({"CosUpdateBinary 128 B", onStoreFile,
                   [](Version &v) {
                     StatusWord sw = 0;
                     return v.CosUpdateBinary(v.handle, 0, 0, 2, 128, NextPattern(v), &sw) == 0 && sw == 0x9000;
                   },
                   nothing});
  cases.push_back({"CosReadBinary 128 B", onStoreFile,
                   [](Version &v) {
                     StatusWord sw = 0;
                     return v.CosReadBinary(v.handle, 0, 0, 2, 0, 128, v.buffer.data(), &sw) == 0 && sw == 0x9000;
                   },
                   nothing});
  cases.push_back({"CosVerifyPin, right", [](Version &v) { return Prepare(v) && OpenOn(v, false); },
                   [](Version &v) {
                     StatusWord sw = 0;
                     return v.CosVerifyPin(v.handle, 0, 6, v.pin, &sw) == 0 && sw == 0x9000;
                   },
                   nothing});
  for (uint32_t length : {100u, kLargest})
    cases.push_back({"TK_WriteFile " + std::to_string(length) + " B", [](Version &v) { return Prepare(v); },
                     [length](Version &v) { return v.TK_WriteFile(kDevice, 1, NextPattern(v), length) == 0; },
                     nothing});
  cases.push_back({"TK_ReadFile 60088 B", [](Version &v) { return Prepare(v); },
                   [](Version &v) {
                     int32_t length = kLargest;
                     return v.TK_ReadFile(kDevice, 1, v.buffer.data(), &length) == 0 && length == int32_t(kLargest);
                   },
                   nothing});
  cases.push_back({"slot 2: TK_ConnectDev + TK_GetSerial, slot 0 free", [](Version &v) { return Prepare(v); }, Slot2Calls,
                   nothing});
  return cases;
}

// The time of one operation in each round, in microseconds.
using Samples = std::vector<double>;

struct Spread {
  double q1, median, q3;
};

Spread SpreadOf(Samples s) {
  std::sort(s.begin(), s.end());
  auto at = [&](double f) {
    const double pos = f * static_cast<double>(s.size() - 1);
    const size_t i = static_cast<size_t>(pos);
    const double frac = pos - static_cast<double>(i);
    return i + 1 < s.size() ? s[i] * (1 - frac) + s[i + 1] * frac : s[i];
  };
  return {at(0.25), at(0.5), at(0.75)};
}

std::string Text(const Spread &s, int decimals) {
  char text[96];
  std::snprintf(text, sizeof text, "%.*f [%.*f, %.*f]", decimals, s.median, decimals, s.q1, decimals, s.q3);
  return text;
}

int DecimalsFor(double us) { return us < 10 ? 3 : us < 1000 ? 1 : 0; }

// Runs op n times; false on the first failure.
bool Batch(Version &v, const Case &c, unsigned n, double &us) {
  const auto start = std::chrono::steady_clock::now();
  for (unsigned i = 0; i < n; ++i)
    if (!c.run(v)) return false;
  us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / n;
  return true;
}

struct Result {
  Samples before, after, ratio;  // ratio: after / before, per round
};

bool RunCase(Version (&versions)[2], const Case &c, int rounds, Result &r) {
  unsigned n[2];
  for (int i = 0; i < 2; ++i) {
    if (!c.prepare(versions[i])) {
      std::fprintf(stderr, "vtoken_keeps_bench: %s: preparing %s failed\n", c.name.c_str(), versions[i].name.c_str());
      return false;
    }
    // A batch long enough to time, the same on every round.
    n[i] = 1;
    double us = 0;
    while (Batch(versions[i], c, n[i], us) && us * n[i] < kBatchSeconds * 1e6 && n[i] < (1u << 20)) n[i] *= 2;
  }
  for (int round = 0; round < rounds; ++round) {
    double us[2];
    for (int k = 0; k < 2; ++k) {
      const int i = (round + k) % 2;  // the first goes first on even rounds
      if (!Batch(versions[i], c, n[i], us[i])) {
        std::fprintf(stderr, "vtoken_keeps_bench: %s: %s failed\n", c.name.c_str(), versions[i].name.c_str());
        return false;
      }
    }
    r.before.push_back(us[0]);
    r.after.push_back(us[1]);
    r.ratio.push_back(us[1] / us[0]);
  }
  for (Version &v : versions) c.finish(v);
  return true;
}

void Print(const std::string &name, const Result &r) {
  const Spread b = SpreadOf(r.before), a = SpreadOf(r.after);
  std::printf("  %-52s %26s %26s %22s\n", name.c_str(), Text(b, DecimalsFor(b.median)).c_str(),
              Text(a, DecimalsFor(a.median)).c_str(), Text(SpreadOf(r.ratio), 2).c_str());
}

const char *Verdict(bool met) { return met ? "met" : "NOT met"; }

}  // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  if (rounds < 3) {
    std::fprintf(stderr, "usage: vtoken_keeps_bench [ROUNDS (3 or more)]\n");
    return 2;
  }
  char base[] = "/tmp/vtoken-keeps-bench-XXXXXX";
  if (mkdtemp(base) == nullptr) return 1;
  Version versions[2];
  versions[0].name = "before";
  versions[1].name = "after";
  if (!Load(versions[0], VTOKEN_BEFORE) || !Load(versions[1], VTOKEN_AFTER)) return 1;
  versions[0].folder = std::string(base) + "/before";
  versions[1].folder = std::string(base) + "/after";

  std::printf("vtoken_keeps_bench: %d rounds; microseconds per operation, median [quartiles]\n", rounds);
  std::printf("  %-52s %26s %26s %22s\n", "", "before", "after", "after / before");
  std::map<std::string, Result> results;
  for (const Case &c : Cases()) {
    Result r;
    if (!RunCase(versions, c, rounds, r)) return 1;
    Print(c.name, r);
    results[c.name] = r;
  }
  // Slot 2's calls again, with slot 0 held by another process.
  setenv("QK_VTOKEN_WAIT_MS", "20", 1);
  {
    pid_t holders[2] = {-1, -1};
    Case held{"slot 2: TK_ConnectDev + TK_GetSerial, slot 0 held", [&](Version &v) {
                if (!Prepare(v)) return false;
                holders[&v - versions] = HoldSlot0(v);
                return holders[&v - versions] > 0;
              },
              Slot2Calls, [&](Version &v) {
                const pid_t pid = holders[&v - versions];
                if (pid > 0) kill(pid, SIGKILL);
                if (pid > 0) waitpid(pid, nullptr, 0);
              }};
    Result r;
    if (!RunCase(versions, held, rounds, r)) return 1;
    Print(held.name, r);
    results[held.name] = r;
  }
  unsetenv("QK_VTOKEN_WAIT_MS");

  // Ratios within each version, per round.
  auto within = [&](const std::string &num, const std::string &den, bool after) {
    Samples s;
    const Result &a = results[num], &b = results[den];
    for (size_t i = 0; i < a.after.size(); ++i)
      s.push_back(after ? a.after[i] / b.after[i] : a.before[i] / b.before[i]);
    return SpreadOf(s);
  };
  const Spread writeBefore = within("TK_WriteFile 60088 B", "TK_WriteFile 100 B", false);
  const Spread writeAfter = within("TK_WriteFile 60088 B", "TK_WriteFile 100 B", true);
  const Spread heldBefore =
      within("slot 2: TK_ConnectDev + TK_GetSerial, slot 0 held", "slot 2: TK_ConnectDev + TK_GetSerial, slot 0 free", false);
  const Spread heldAfter =
      within("slot 2: TK_ConnectDev + TK_GetSerial, slot 0 held", "slot 2: TK_ConnectDev + TK_GetSerial, slot 0 free", true);
  std::printf("\n  %-52s %26s %26s\n", "within each version", "before", "after");
  std::printf("  %-52s %26s %26s\n", "TK_WriteFile 60088 B / 100 B", Text(writeBefore, 2).c_str(), Text(writeAfter, 2).c_str());
  std::printf("  %-52s %26s %26s\n", "slot 2's calls, slot 0 held / free", Text(heldBefore, 2).c_str(), Text(heldAfter, 2).c_str());

  const double update = SpreadOf(results["CosUpdateBinary 128 B"].after).median;
  const double verify = SpreadOf(results["CosVerifyPin, right"].after).median;
  const double read = SpreadOf(results["CosReadBinary 128 B"].ratio).median;
  std::printf("\ntargets (after):\n");
  std::printf("  a state-changing command within 5 us: CosUpdateBinary %.3f us, CosVerifyPin %.3f us: %s\n", update,
              verify, Verdict(update <= 5 && verify <= 5));
  std::printf("  a read command within 2x before: %.2fx: %s\n", read, Verdict(read <= 2));
  std::printf("  TK_WriteFile 60088 B within 3x 100 B: %.2fx: %s\n", writeAfter.median, Verdict(writeAfter.median <= 3));
  std::printf("  slot 2's calls with slot 0 held within 2x free: %.2fx: %s\n", heldAfter.median,
              Verdict(heldAfter.median <= 2));
  for (Version &v : versions) CloseHandle(v);
  const std::string cleanup = std::string("rm -rf '") + base + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
