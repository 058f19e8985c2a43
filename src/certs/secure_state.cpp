/*
 * Clears cached secure-channel state through two system functions found at run time. Both steps
 * share WithSystemFunction, which loads the library, looks the function up, calls it and frees the
 * library, turning a failure at any point into kFailed. ClearSecureState runs the two in turn and
 * drops their results.
 */
#include "certs/secure_state.h"

#include <cstdint>

#include "platform/system_services.h"

namespace qk {
namespace {

constexpr uint32_t kCacheHeaderDataSslStateCount = 14;  // CACHE_HEADER_DATA_SSL_STATE_COUNT

// Loads file, finds name and runs call on it; the library goes again on
// every path once loaded.
template <typename Fn, typename Call>
Result WithSystemFunction(const char *file, const char *name, Call call) {
  SystemModule module = System().LoadLibrary(file);
  if (module == nullptr) return Failed();
  SystemProc proc = System().GetProc(module, name);
  bool done = false;
  // The call must happen before FreeLibrary, since proc points into the loaded module. A missing
  // function leaves done false.
  if (proc != nullptr) done = call(reinterpret_cast<Fn>(proc)) != 0;
  System().FreeLibrary(module);
  return done ? Success() : Failed();
}

}  // namespace

Result EmptySslCache() {
  return WithSystemFunction<SslEmptyCacheFn>("Schannel.dll", "SslEmptyCacheA",
                                             [](SslEmptyCacheFn fn) { return fn(nullptr, 0); });
}

Result BumpSslStateCount() {
  return WithSystemFunction<IncrementUrlCacheHeaderDataFn>("wininet.dll", "IncrementUrlCacheHeaderData",
                                                           [](IncrementUrlCacheHeaderDataFn fn) {
                                                             // Receives the counter's value, which is not used
                                                             // here; only the returned success flag matters.
                                                             uint32_t count = 0;
                                                             return fn(kCacheHeaderDataSslStateCount, &count);
                                                           });
}

void ClearSecureState() {
  EmptySslCache();
  BumpSslStateCount();
}

}  // namespace qk
