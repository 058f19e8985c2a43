// Clearing the machine's cached secure-channel state. Both system functions
// are looked up at run time, so a system without them still loads the
// library.
#ifndef QK_CERTS_SECURE_STATE_H
#define QK_CERTS_SECURE_STATE_H

#include "shared/result.h"

namespace qk {

// SslEmptyCacheA of "Schannel.dll" for every target name, flags 0: kSuccess
// when it reported true, kFailed otherwise (its library or the function
// missing included).
Result EmptySslCache();

// IncrementUrlCacheHeaderData of "wininet.dll" for counter 14, the count of
// secure-channel state changes; results as EmptySslCache.
Result BumpSslStateCount();

// Both steps, each whatever the other did. Nothing is reported: the caller
// succeeds whatever the system functions say.
void ClearSecureState();

}  // namespace qk

#endif
