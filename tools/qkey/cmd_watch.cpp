// Reader change watch: watch. The library says only whether readers came or
// went; which slot gained or lost a token the tool sees by listing the
// slots before and after each change.
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "commands.h"
#include "json_output.h"
#include "library_internals.h"
#include "qk_keydev.h"
#include "readers.h"

namespace qkey {
namespace {

constexpr uint32_t kPauseMilliseconds = 50;
constexpr int32_t kSlots = 4;

// Set by the callback on the library's watcher thread, taken by main.
std::atomic<int32_t> g_change{0};

void OnReaderChange(int32_t change) { g_change.store(change); }

// Waits for the change of the watch just started; 0 when timeoutSeconds (if
// not 0) ran out first.
int32_t AwaitChange(uint32_t timeoutSeconds) {
  const uint64_t limit = static_cast<uint64_t>(timeoutSeconds) * 1000 / kPauseMilliseconds;
  for (uint64_t waited = 0; timeoutSeconds == 0 || waited < limit; ++waited) {
    const int32_t change = g_change.exchange(0);
    if (change != 0) return change;
    qk::Threads().Sleep(kPauseMilliseconds);
  }
  return g_change.exchange(0);
}

void PrintChange(int32_t change, uint32_t before, uint32_t after, bool json) {
  const bool added = change == QK_READERS_ADDED;
  std::vector<std::string> gained, lost;
  std::string words = added ? "a reader was plugged in" : "a reader was pulled out";
  for (int32_t s = 0; s < kSlots; ++s) {
    const bool was = (before >> s & 1u) != 0, is = (after >> s & 1u) != 0;
    char part[96];
    if (is && !was) {
      uint32_t id = 0;
      if (TK_ConnectDev(s, &id) == QK_OK)
        std::snprintf(part, sizeof part, ": slot %d now holds a token, DeviceId 0x%08X", static_cast<int>(s), id);
      else
        std::snprintf(part, sizeof part, ": slot %d now holds a token", static_cast<int>(s));
      gained.push_back(std::to_string(s));
      words += part;
    } else if (was && !is) {
      std::snprintf(part, sizeof part, ": slot %d no longer holds a token", static_cast<int>(s));
      lost.push_back(std::to_string(s));
      words += part;
    }
  }
  if (json)
    tool_json::Print(tool_json::Object()
                         .Text("change", added ? "added" : "removed")
                         .Json("slots_added", tool_json::Array(gained))
                         .Json("slots_removed", tool_json::Array(lost)));
  else
    std::printf("%s\n", words.c_str());
  std::fflush(stdout);
}

}  // namespace

int RunWatch(const Args &args) {
  const uint32_t timeoutSeconds = args.Number("timeout", 0);
  if (ReaderCount() == kNoReaderLibrary) {
    std::fprintf(stderr, "%s: the reader library qkreader.dll is not installed; no change can be seen\n",
                 Prefix(args).c_str());
    return kExitInput;
  }
  const bool keep = args.Has("keep");
  // With --json the standard output carries only the changes.
  std::fprintf(Json(args) ? stderr : stdout, "watching the readers%s\n", keep ? " (interrupt to stop)" : "");
  std::fflush(Json(args) ? stderr : stdout);
  bool reported = false;
  uint32_t slots = OccupiedSlots();
  do {
    g_change.store(0);
    TK_WaiteForChange(&OnReaderChange);
    const int32_t change = AwaitChange(timeoutSeconds);
    if (change == 0) {
      std::fprintf(Json(args) ? stderr : stdout, "no reader change within %u s\n", timeoutSeconds);
      return reported ? kExitOk : kExitFailed;
    }
    const uint32_t now = OccupiedSlots();
    PrintChange(change, slots, now, Json(args));
    slots = now;
    reported = true;
  } while (keep);
  return kExitOk;
}

}  // namespace qkey
