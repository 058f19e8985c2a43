// TK_ClearSecureState: makes Windows forget its cached secure-channel state.
// Both system functions are looked up at run time, so a system without them
// still loads the library; the call succeeds whatever they report.
#include "certs/secure_state.h"

#include "cardcmd/status_word.h"
#include "certs/system_services.h"
#include "qk_keydev.h"

namespace qk {
namespace {

constexpr uint32_t kCacheHeaderDataSslStateCount = 14;  // CACHE_HEADER_DATA_SSL_STATE_COUNT

// Loads file, finds name and runs call on it; the library goes again on
// every path once loaded. 0 when call reported true, else -1.
template <typename Fn, typename Call>
int32_t WithSystemFunction(const char *file, const char *name, Call call) {
  SystemModule module = System().LoadLibrary(file);
  if (module == nullptr) return kRefused;
  SystemProc proc = System().GetProc(module, name);
  bool done = false;
  if (proc != nullptr) done = call(reinterpret_cast<Fn>(proc)) != 0;
  System().FreeLibrary(module);
  return done ? kOk : kRefused;
}

}  // namespace

int32_t EmptySslCache() {
  return WithSystemFunction<SslEmptyCacheFn>("Schannel.dll", "SslEmptyCacheA",
                                             [](SslEmptyCacheFn fn) { return fn(nullptr, 0); });
}

int32_t BumpSslStateCount() {
  return WithSystemFunction<IncrementUrlCacheHeaderDataFn>("wininet.dll", "IncrementUrlCacheHeaderData",
                                                           [](IncrementUrlCacheHeaderDataFn fn) {
                                                             uint32_t count = 0;
                                                             return fn(kCacheHeaderDataSslStateCount, &count);
                                                           });
}

}  // namespace qk

extern "C" int32_t QK_API TK_ClearSecureState(void) {
  qk::EmptySslCache();
  qk::BumpSslStateCount();
  return QK_OK;
}
