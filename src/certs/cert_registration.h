// Publishing the token's certificates to the current user's "MY" store:
// the operation behind TK_RegAllCertToIE and TK_RegCertToIE.
#ifndef QK_CERTS_CERT_REGISTRATION_H
#define QK_CERTS_CERT_REGISTRATION_H

#include <cstdint>

#include "shared/result.h"

namespace qk {

// One walk over the token, application AD01 before AD02, container 0 before
// 1, exchange before signature certificate, publishing each certificate
// found (or each whose subject is subjectName, unless that is null) and
// recording the reader's device in the registry. kNoDevice when no token
// reports the DeviceId; kFailed when the token cannot be opened or gives no
// device name or serial; a step that fails later skips what it concerns. A
// reader whose name gives no registry key gets nothing published, and
// kSuccess.
Result RegisterTokenCerts(uint32_t deviceId, const char *subjectName);

}  // namespace qk

#endif
