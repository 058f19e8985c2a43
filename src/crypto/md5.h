// MD5 message digest, exactly as RFC 1321 defines it.
#ifndef QK_CRYPTO_MD5_H
#define QK_CRYPTO_MD5_H

#include <cstdint>

namespace qk {

constexpr int32_t kMd5DigestSize = 16;

// Writes the 16 digest bytes of data[0..length) to out, nothing more (no
// terminating byte). length 0 is allowed (data may then be null). The
// working state is wiped before return.
void Md5Digest(const uint8_t *data, uint32_t length, uint8_t out[kMd5DigestSize]);

}  // namespace qk

#endif
