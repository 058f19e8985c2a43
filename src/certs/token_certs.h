// Where the token keeps its key containers and their certificates.
//
// Under the master file, the ApplicationListFile (EF01) marks application
// directory AD01 + a present when the 32-bit value at data offset 68 + 136a
// is non-zero. In an application directory, the ApplicationInfoFile (EF01)
// holds at data offset 28 + 148k the ContainerRecord of container directory
// DF11 + 0x10a + k, whose ExchangeCertFile (EF01) and SignatureCertFile
// (EF02) hold DER certificates. All are sized files.
#ifndef QK_CERTS_TOKEN_CERTS_H
#define QK_CERTS_TOKEN_CERTS_H

#include <cstdint>

#include "qk_vendor.h"

namespace qk {

constexpr int32_t kApplicationCount = 2;
constexpr int32_t kContainersPerApplication = 2;
constexpr int32_t kApplicationListCapacity = 340;  // data bytes read of the ApplicationListFile
constexpr int32_t kApplicationInfoCapacity = 324;  // data bytes read of the ApplicationInfoFile
constexpr int32_t kCertCapacity = 3000;            // bytes of one certificate
constexpr int32_t kContainerRecordOffset = 28;
constexpr int32_t kContainerRecordSize = 148;
constexpr uint16_t kApplicationListFid = 0xEF01;
constexpr uint16_t kApplicationInfoFid = 0xEF01;
constexpr uint16_t kExchangeCertFid = 0xEF01;
constexpr uint16_t kSignatureCertFid = 0xEF02;

// KeyUsage: 1 (AT_KEYEXCHANGE) and 0xA400 (CALG_RSA_KEYX) select the exchange
// certificate, every other value the signature certificate.
constexpr uint32_t kKeyUsageExchange = 0xA400;
constexpr uint32_t kKeyUsageSignature = 0x2400;
inline bool IsExchangeKeyUsage(uint32_t keyUsage) { return keyUsage == 1 || keyUsage == kKeyUsageExchange; }

inline uint16_t ApplicationFid(int32_t a) { return static_cast<uint16_t>(0xAD01 + a); }
inline uint16_t ContainerFid(int32_t a, int32_t k) { return static_cast<uint16_t>(0xDF11 + 0x10 * a + k); }

// 0 when the ApplicationListFile marks appFid present, else -1 (also when
// the file cannot be read or holds more than 340 data bytes). The master
// file must be current.
int32_t IsApplicationPresent(CardHandle h, uint16_t appFid);

// The ApplicationInfoFile of the current application directory into a
// zeroed buffer: 0, or -1 when it cannot be read or holds more than 324 data
// bytes. Bytes the file does not hold stay zero.
int32_t ReadApplicationInfo(CardHandle h, uint8_t (&info)[kApplicationInfoCapacity]);

// Container k as its ContainerRecord describes it; an empty name marks a
// free slot.
struct ContainerRecord {
  bool hasExchangeCert;
  bool hasSignatureCert;
  char name[128];  // at most 127 characters and the zero byte
};
ContainerRecord ContainerRecordAt(const uint8_t (&info)[kApplicationInfoCapacity], int32_t k);

// The certificate that keyUsage selects, of container containerFid of
// application appFid: 0 with its length, or -1 (length untouched) when a
// selection or the read fails or it holds more than 3000 bytes. The master
// file must be current; afterwards the current directory is undefined.
int32_t ReadContainerCert(CardHandle h, uint16_t appFid, uint16_t containerFid, uint8_t (&buffer)[kCertCapacity],
                          int32_t *length, uint32_t keyUsage);

}  // namespace qk

#endif
