// Withdrawing the token's certificates from the current user's "MY" store:
// the operation behind TK_UnRegAllCertFromIE and TK_UnRegCertFromIE.
#ifndef QK_CERTS_CERT_REMOVAL_H
#define QK_CERTS_CERT_REMOVAL_H

#include <cstdint>

#include "shared/result.h"

namespace qk {

// The token is opened only to learn its reader's device name; the registry
// records of that reader say which containers' certificates to withdraw
// (all, or those whose subject is subjectName). kNoDevice when no token
// reports the DeviceId; kFailed when the name or the records cannot be had.
// A removal of every certificate also removes the records.
Result UnregisterDeviceCerts(uint32_t deviceId, const char *subjectName);

}  // namespace qk

#endif
