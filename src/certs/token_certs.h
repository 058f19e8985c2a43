// Reading the token's key containers and their certificates (where they
// live: cardcmd/token_layout.h). All are sized files, each read bounded by
// its buffer.
#ifndef QK_CERTS_TOKEN_CERTS_H
#define QK_CERTS_TOKEN_CERTS_H

#include <cstdint>

#include "shared/result.h"
#include "cardcmd/token_layout.h"
#include "qk_vendor.h"

namespace qk {

// KeyUsage: 1 (AT_KEYEXCHANGE) and 0xA400 (CALG_RSA_KEYX) select the exchange
// certificate, every other value the signature certificate.
constexpr uint32_t kKeyUsageExchange = 0xA400;
constexpr uint32_t kKeyUsageSignature = 0x2400;
inline bool IsExchangeKeyUsage(uint32_t keyUsage) { return keyUsage == 1 || keyUsage == kKeyUsageExchange; }

// The ApplicationListFile of the master file (which must be current) into a
// zeroed buffer: kFailed when it cannot be read or holds more data bytes than
// the buffer.
Result ReadApplicationList(CardHandle h, uint8_t (&list)[kApplicationListCapacity]);
// Whether the list marks application a present.
bool ApplicationMarkedPresent(const uint8_t (&list)[kApplicationListCapacity], int32_t a);

// The ApplicationInfoFile of the current application directory into a
// zeroed buffer: kFailed when it cannot be read or holds more data bytes than
// the buffer. Bytes the file does not hold stay zero.
Result ReadApplicationInfo(CardHandle h, uint8_t (&info)[kApplicationInfoCapacity]);

// Container k as its ContainerRecord describes it; an empty name marks a
// free slot.
struct ContainerRecord {
  bool hasExchangeCert;
  bool hasSignatureCert;
  char name[kContainerNameSize];  // at most kContainerNameSize - 1 characters and the zero byte
};
ContainerRecord ContainerRecordAt(const uint8_t (&info)[kApplicationInfoCapacity], int32_t k);

// The certificate that keyUsage selects, of container containerFid of
// application appFid, with its length: kFailed (length untouched) when a
// selection or the read fails or it holds more bytes than the buffer. The
// master file must be current; afterwards the current directory is
// undefined.
Result ReadContainerCert(CardHandle h, uint16_t appFid, uint16_t containerFid, uint8_t (&buffer)[kCertCapacity],
                         int32_t *length, uint32_t keyUsage);

}  // namespace qk

#endif
