/*
 * Reads the token's application list, container records and certificates out of sized files. The
 * read functions fill caller-owned buffers from the card, while ApplicationMarkedPresent and
 * ContainerRecordAt only interpret bytes already read. ReadContainerCert selects directories
 * itself and so changes the card's current directory, which the other two reads depend on.
 */
#include "certs/token_certs.h"

#include <cstring>

#include "cardcmd/card_commands.h"
#include "cardcmd/sized_file.h"

namespace qk {
namespace {

// Flags are only told apart from zero, so their byte order does not matter.
bool NonZero32(const uint8_t *p) { return (p[0] | p[1] | p[2] | p[3]) != 0; }

}  // namespace

Result ReadApplicationList(CardHandle h, uint8_t (&list)[kApplicationListCapacity]) {
  // Bytes that a short file does not supply stay zero, so the marks they would hold read as
  // absent.
  std::memset(list, 0, sizeof list);
  int32_t length = 0;
  return ReadSizedFile(h, kApplicationListFile, list, kApplicationListCapacity, &length);
}

bool ApplicationMarkedPresent(const uint8_t (&list)[kApplicationListCapacity], int32_t a) {
  static_assert(kApplicationPresentOffset + kApplicationPresentStride * (kApplicationCount - 1) + 4 <=
                    kApplicationListCapacity,
                "every mark lies in the buffer");
  // An index out of range counts as not present, which keeps the read below inside the list.
  if (a < 0 || a >= kApplicationCount) return false;
  return NonZero32(list + kApplicationPresentOffset + kApplicationPresentStride * a);
}

Result ReadApplicationInfo(CardHandle h, uint8_t (&info)[kApplicationInfoCapacity]) {
  std::memset(info, 0, sizeof info);
  int32_t length = 0;
  return ReadSizedFile(h, kApplicationInfoFile, info, kApplicationInfoCapacity, &length);
}

ContainerRecord ContainerRecordAt(const uint8_t (&info)[kApplicationInfoCapacity], int32_t k) {
  static_assert(kContainerRecordOffset + kContainerRecordSize * kContainersPerApplication <= kApplicationInfoCapacity,
                "both records lie in the buffer");
  // An index out of range returns this zeroed record, whose empty name looks like a free slot to
  // the caller.
  ContainerRecord container = {};
  if (k < 0 || k >= kContainersPerApplication) return container;
  const uint8_t *record = info + kContainerRecordOffset + kContainerRecordSize * k;
  container.hasExchangeCert = NonZero32(record + kExchangeFlagOffset);
  container.hasSignatureCert = NonZero32(record + kSignatureFlagOffset);
  // A token that fills every name byte still yields a text.
  std::memcpy(container.name, record + kContainerNameOffset, sizeof container.name - 1);
  container.name[sizeof container.name - 1] = '\0';
  return container;
}

Result ReadContainerCert(CardHandle h, uint16_t appFid, uint16_t containerFid, uint8_t (&buffer)[kCertCapacity],
                         int32_t *length, uint32_t keyUsage) {
  // The order matters: the container is selected as a child of the application, which is itself
  // selected as a child of the current directory.
  if (!SelectChildDf(h, appFid).ok()) return Failed();
  if (!SelectChildDf(h, containerFid).ok()) return Failed();
  const uint16_t fid = IsExchangeKeyUsage(keyUsage) ? kExchangeCertFile : kSignatureCertFile;
  // The length goes to a local first, so a failed read leaves the caller's value untouched.
  int32_t stored = 0;
  if (!ReadSizedFile(h, fid, buffer, kCertCapacity, &stored).ok()) return Failed();
  *length = stored;
  return Success();
}

}  // namespace qk
