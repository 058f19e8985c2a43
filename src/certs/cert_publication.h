// Publishing the token's certificates to the current user's "MY" store and
// withdrawing them: the operations behind the certificate exports. Both
// give kNoDevice when no token reports the DeviceId.
#ifndef QK_CERTS_CERT_PUBLICATION_H
#define QK_CERTS_CERT_PUBLICATION_H

#include <cstdint>

#include "shared/result.h"

namespace qk {

// One walk over the token, application AD01 before AD02, container 0 before
// 1, exchange before signature certificate, publishing each certificate
// found (or each whose subject is subjectName, unless that is null) and
// recording the reader's device in the registry. kFailed when the token
// cannot be opened or gives no device name or serial; a step that fails
// later skips what it concerns. A reader whose name gives no registry key
// gets nothing published, and kSuccess.
Result RegisterTokenCerts(uint32_t deviceId, const char *subjectName);

// The token is opened only to learn its reader's device name; the registry
// records of that reader say which containers' certificates to withdraw
// (all, or those whose subject is subjectName). kFailed when the name or
// the records cannot be had. A removal of every certificate also removes
// the records.
Result UnregisterDeviceCerts(uint32_t deviceId, const char *subjectName);

}  // namespace qk

#endif
