#include "certs/token_certs.h"

#include <cstring>

#include "cardcmd/card_commands.h"
#include "filestore/sized_file.h"

namespace qk {
namespace {

constexpr int32_t kApplicationPresentOffset = 68;
constexpr int32_t kApplicationPresentStride = 136;
constexpr int32_t kExchangeFlagOffset = 4;
constexpr int32_t kSignatureFlagOffset = 12;
constexpr int32_t kContainerNameOffset = 20;

// Flags are only told apart from zero, so their byte order does not matter.
bool NonZero32(const uint8_t *p) { return (p[0] | p[1] | p[2] | p[3]) != 0; }

}  // namespace

int32_t IsApplicationPresent(CardHandle h, uint16_t appFid) {
  uint8_t list[kApplicationListCapacity] = {};
  int32_t length = 0;
  if (ReadSizedFile(h, kApplicationListFid, list, kApplicationListCapacity, &length) != kOk) return kRefused;
  for (int32_t a = 0; a < kApplicationCount; ++a) {
    if (NonZero32(list + kApplicationPresentOffset + kApplicationPresentStride * a) && appFid == ApplicationFid(a))
      return kOk;
  }
  return kRefused;
}

int32_t ReadApplicationInfo(CardHandle h, uint8_t (&info)[kApplicationInfoCapacity]) {
  std::memset(info, 0, sizeof info);
  int32_t length = 0;
  if (ReadSizedFile(h, kApplicationInfoFid, info, kApplicationInfoCapacity, &length) != kOk) return kRefused;
  return kOk;
}

ContainerRecord ContainerRecordAt(const uint8_t (&info)[kApplicationInfoCapacity], int32_t k) {
  static_assert(kContainerRecordOffset + kContainerRecordSize * kContainersPerApplication <= kApplicationInfoCapacity,
                "both records lie in the buffer");
  ContainerRecord container = {};
  if (k < 0 || k >= kContainersPerApplication) return container;
  const uint8_t *record = info + kContainerRecordOffset + kContainerRecordSize * k;
  container.hasExchangeCert = NonZero32(record + kExchangeFlagOffset);
  container.hasSignatureCert = NonZero32(record + kSignatureFlagOffset);
  // 128 name bytes; a token that fills them all still yields a text.
  std::memcpy(container.name, record + kContainerNameOffset, sizeof container.name - 1);
  container.name[sizeof container.name - 1] = '\0';
  return container;
}

int32_t ReadContainerCert(CardHandle h, uint16_t appFid, uint16_t containerFid, uint8_t (&buffer)[kCertCapacity],
                          int32_t *length, uint32_t keyUsage) {
  if (SelectChildDf(h, appFid) != kOk) return kRefused;
  if (SelectChildDf(h, containerFid) != kOk) return kRefused;
  const uint16_t fid = IsExchangeKeyUsage(keyUsage) ? kExchangeCertFid : kSignatureCertFid;
  int32_t stored = 0;
  if (ReadSizedFile(h, fid, buffer, kCertCapacity, &stored) != kOk) return kRefused;
  *length = stored;
  return kOk;
}

}  // namespace qk
