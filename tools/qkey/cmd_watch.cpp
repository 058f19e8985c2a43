// Reader change watch: watch.
#include <atomic>
#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

#include "command.h"
#include "commands.h"
#include "qk_keydev.h"

namespace qkey {
namespace {

constexpr uint32_t kPauseMilliseconds = 50;

// Set by the callback on the library's watcher thread, taken by main.
std::atomic<int32_t> g_change{0};

void OnReaderChange(int32_t change) { g_change.store(change); }

void Pause() {
#if defined(_WIN32)
  Sleep(kPauseMilliseconds);
#else
  const timespec pause = {0, static_cast<long>(kPauseMilliseconds) * 1000000L};
  nanosleep(&pause, nullptr);
#endif
}

bool ReaderLibraryPresent() {
#if defined(_WIN32)
  // The library finds qkreader.dll the way this does; without it no watcher
  // ever reports anything, so waiting would be endless.
  HMODULE module = LoadLibraryA("qkreader.dll");
  if (module == nullptr) return false;
  FreeLibrary(module);
#endif
  return true;
}

// Waits for the change of the watch just started; 0 when timeoutSeconds (if
// not 0) ran out first.
int32_t AwaitChange(uint32_t timeoutSeconds) {
  const uint64_t limit = static_cast<uint64_t>(timeoutSeconds) * 1000 / kPauseMilliseconds;
  for (uint64_t waited = 0; timeoutSeconds == 0 || waited < limit; ++waited) {
    const int32_t change = g_change.exchange(0);
    if (change != 0) return change;
    Pause();
  }
  return g_change.exchange(0);
}

}  // namespace

int RunWatch(const Args &args) {
  uint32_t timeoutSeconds = 0;
  if (!args.positional.empty() || (args.Has("timeout") && !ParseNumber(args.Get("timeout"), &timeoutSeconds))) {
    std::fprintf(stderr, "usage: qkey watch [--keep] [--timeout SECONDS]\n");
    return kExitUsage;
  }
  if (!ReaderLibraryPresent()) {
    std::fprintf(stderr, "qkey watch: the reader library qkreader.dll is not installed; no change can be seen\n");
    return kExitFailed;
  }
  const bool keep = args.Has("keep");
  std::printf("watching the readers%s\n", keep ? " (interrupt to stop)" : "");
  std::fflush(stdout);
  do {
    g_change.store(0);
    TK_WaiteForChange(&OnReaderChange);
    const int32_t change = AwaitChange(timeoutSeconds);
    if (change == 0) {
      std::printf("no reader change within %u s\n", timeoutSeconds);
      return kExitFailed;
    }
    std::printf("%s\n", change == QK_READERS_ADDED ? "a reader was plugged in" : "a reader was pulled out");
    std::fflush(stdout);
  } while (keep);
  return kExitOk;
}

}  // namespace qkey
