// Clearing the machine's cached secure-channel state: the two steps of
// TK_ClearSecureState, each 0 when the system function reported true and -1
// otherwise (its library or the function missing included).
#ifndef QK_CERTS_SECURE_STATE_H
#define QK_CERTS_SECURE_STATE_H

#include <cstdint>

namespace qk {

// SslEmptyCacheA of "Schannel.dll" for every target name, flags 0.
int32_t EmptySslCache();

// IncrementUrlCacheHeaderData of "wininet.dll" for counter 14, the count of
// secure-channel state changes.
int32_t BumpSslStateCount();

}  // namespace qk

#endif
