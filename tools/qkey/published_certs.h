// How many of a token's certificates the current user's store "MY" holds,
// counted through the same certificate-store binding that publication uses
// (platform/cert_store.h): register and unregister count before and after
// and say what changed, since the library answers 0 whether or not anything
// matched.
#ifndef QKEY_PUBLISHED_CERTS_H
#define QKEY_PUBLISHED_CERTS_H

#include <cstdint>

namespace qkey {

// The certificates in "MY" bound to the token's provider and to a container
// of the token with this SerialText (the container's qualified name ends in
// 0xFF and the SerialText) and, when subject is not null, whose subject's
// display name is subject. -1 when "MY" cannot be opened.
int32_t CountPublished(const char *serialText, const char *subject);

// Whether the store lasts only as long as this process (the native tool's).
bool StoreIsInProcess();

}  // namespace qkey

#endif
