// Test stand-ins of the system libraries "Schannel.dll" and "wininet.dll"
// that record their calls.
#include <cstring>
#include <set>

#include "platform/system_services.h"
#include "support/stand_ins.h"

namespace stand_ins {
namespace {

using qk::SystemModule;
using qk::SystemProc;

constexpr char kSchannel[] = "Schannel.dll";
constexpr char kWininet[] = "wininet.dll";
constexpr char kSslEmptyCache[] = "SslEmptyCacheA";
constexpr char kIncrementHeaderData[] = "IncrementUrlCacheHeaderData";

struct State {
  std::set<std::string> missingLibraries;
  std::set<std::string> missingFunctions;
  std::set<std::string> failingFunctions;
  std::vector<std::string> calls;
  int32_t loaded = 0;
  uint32_t counters[32] = {};
} g_system;

// Module handles: the addresses of these two.
int g_schannelModule;
int g_wininetModule;

// The call is recorded before the result is chosen, so a call made to fail still appears in
// SystemCalls.
int32_t SslEmptyCacheA(char *targetName, uint32_t flags) {
  g_system.calls.push_back(std::string(kSslEmptyCache) + "(" + (targetName ? targetName : "null") + "," +
                           std::to_string(flags) + ")");
  return g_system.failingFunctions.count(kSslEmptyCache) ? 0 : 1;
}

int32_t IncrementUrlCacheHeaderData(uint32_t index, uint32_t *data) {
  g_system.calls.push_back(std::string(kIncrementHeaderData) + "(" + std::to_string(index) + ")");
  // The index check keeps the access inside the 32 counters. A refused call leaves both the
  // counter and *data untouched; otherwise the first call for an index yields 1, the second 2.
  if (g_system.failingFunctions.count(kIncrementHeaderData) || index >= 32 || data == nullptr) return 0;
  *data = ++g_system.counters[index];
  return 1;
}

// Names are compared exactly, case included, and any other file gives null. Each successful load
// counts, so loading one library twice needs two calls of Free.
SystemModule Load(const char *file) {
  if (g_system.missingLibraries.count(file)) return nullptr;
  SystemModule module = nullptr;
  if (std::strcmp(file, kSchannel) == 0) module = &g_schannelModule;
  if (std::strcmp(file, kWininet) == 0) module = &g_wininetModule;
  if (module != nullptr) ++g_system.loaded;
  return module;
}

// A function is found only through its own library's handle: asking the wininet.dll module for
// "SslEmptyCacheA" gives null.
SystemProc GetProc(SystemModule module, const char *name) {
  if (g_system.missingFunctions.count(name)) return nullptr;
  if (module == &g_schannelModule && std::strcmp(name, kSslEmptyCache) == 0)
    return reinterpret_cast<SystemProc>(&SslEmptyCacheA);
  if (module == &g_wininetModule && std::strcmp(name, kIncrementHeaderData) == 0)
    return reinterpret_cast<SystemProc>(&IncrementUrlCacheHeaderData);
  return nullptr;
}

// Null and unknown handles are ignored, so they cannot lower the count.
void Free(SystemModule module) {
  if (module == &g_schannelModule || module == &g_wininetModule) --g_system.loaded;
}

const qk::SystemServices kStandIns = {Load, GetProc, Free};

void Mark(std::set<std::string> &set, const std::string &name, bool on) {
  if (on)
    set.insert(name);
  else
    set.erase(name);
}

}  // namespace

void SystemReset() {
  qk::HostReplaceSystem(&kStandIns);
  const int32_t loaded = g_system.loaded;
  g_system = State();
  // Keeping the count also means that a late Free brings it back to 0 rather than to -1.
  g_system.loaded = loaded;  // a library left loaded stays visible
}

void SystemSetLibraryMissing(const std::string &file, bool missing) { Mark(g_system.missingLibraries, file, missing); }
void SystemSetFunctionMissing(const std::string &function, bool missing) {
  Mark(g_system.missingFunctions, function, missing);
}
// The set holds failures, hence the negation: result false adds the name, true removes it.
void SystemSetFunctionResult(const std::string &function, bool result) {
  Mark(g_system.failingFunctions, function, !result);
}
std::vector<std::string> SystemCalls() { return g_system.calls; }
int32_t SystemLoadedCount() { return g_system.loaded; }
// Counts successful increments only, whereas SystemCalls also lists the failed ones.
uint32_t SystemSslStateCount() { return g_system.counters[14]; }

}  // namespace stand_ins
