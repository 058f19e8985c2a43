// Registration: one walk over the token that publishes its certificates.
#include <cstring>

#include "cardcmd/card_commands.h"
#include "certs/cert_registration.h"
#include "certs/identity_texts.h"
#include "certs/registry_records.h"
#include "certs/store_certs.h"
#include "certs/token_certs.h"
#include "session/device_session.h"

namespace qk {
namespace {

struct Walk {
  CardHandle h;
  const char *deviceKeyName;
  const char *serialText;
  const char *subjectName;  // null: every certificate
  MyStoreSession *my;
};

enum class Offer {
  kDone,         // published, or given to the store that refused it
  kUnreadable,   // the certificate file could not be read
  kEndsContainer // a failed selection, or a certificate of another name
};

// Reads one certificate of the container and publishes it unless the subject
// filter refuses it.
Offer OfferCert(const Walk &walk, uint16_t appFid, uint16_t containerFid, const char *qualifiedName,
                uint32_t keyUsage) {
  if (!SelectMasterFile(walk.h).ok()) return Offer::kEndsContainer;
  uint8_t cert[kCertCapacity] = {};
  int32_t length = 0;
  if (!ReadContainerCert(walk.h, appFid, containerFid, cert, &length, keyUsage).ok()) return Offer::kUnreadable;
  if (walk.subjectName != nullptr) {
    char name[kSubjectNameSize] = {};
    if (!GetCertSubjectName(cert, length, name).ok() || std::strcmp(name, walk.subjectName) != 0)
      return Offer::kEndsContainer;
  }
  AddCertToStore(*walk.my, qualifiedName, cert, length, keyUsage);
  return Offer::kDone;
}

void RegisterContainer(const Walk &walk, int32_t a, int32_t k, const ContainerRecord &container) {
  if (container.name[0] == '\0') return;
  char qualifiedName[kQualifiedNameSize];
  QualifiedContainerName(container.name, walk.serialText, qualifiedName);
  WriteContainerRecord(walk.deviceKeyName, qualifiedName);  // recorded whatever is published
  const uint16_t appFid = ApplicationFid(a);
  const uint16_t containerFid = ContainerFid(a, k);
  // An unreadable exchange certificate leaves the signature certificate to
  // be examined; an exchange certificate of another name does not.
  if (container.hasExchangeCert &&
      OfferCert(walk, appFid, containerFid, qualifiedName, kKeyUsageExchange) == Offer::kEndsContainer)
    return;
  if (container.hasSignatureCert) OfferCert(walk, appFid, containerFid, qualifiedName, kKeyUsageSignature);
}

void RegisterApplication(const Walk &walk, int32_t a) {
  const uint16_t appFid = ApplicationFid(a);
  if (!SelectMasterFile(walk.h).ok()) return;
  uint8_t list[kApplicationListCapacity];
  if (!ReadApplicationList(walk.h, list).ok() || !ApplicationMarkedPresent(list, a)) return;
  if (!SelectChildDf(walk.h, appFid).ok()) return;
  uint8_t info[kApplicationInfoCapacity];
  if (!ReadApplicationInfo(walk.h, info).ok()) return;
  for (int32_t k = 0; k < kContainersPerApplication; ++k) RegisterContainer(walk, a, k, ContainerRecordAt(info, k));
}

}  // namespace

Result RegisterTokenCerts(uint32_t deviceId, const char *subjectName) {
  // Declared first, so that the token is closed before the store saves.
  MyStoreSession my;
  DeviceSession device;
  if (const Result open = device.Open(deviceId); !open.ok()) return open;
  char deviceKeyName[kDeviceNameSize];
  if (!ReadDeviceKeyName(device.handle(), deviceKeyName).ok()) return Failed();
  uint8_t serial[kCardRecordSize];
  if (!GetSerial(device.handle(), serial).ok()) return Failed();
  char serialText[kSerialTextSize];
  FormSerialText(serial, serialText);
  // A reader whose name gives no registry key gets no records; publishing
  // for it would leave certificates that no removal could find.
  char keyPath[kKeyPathSize];
  if (!DeviceKeyPath(deviceKeyName, keyPath)) return Success();
  WriteDeviceSerialRecord(deviceKeyName, serialText);
  const Walk walk = {device.handle(), deviceKeyName, serialText, subjectName, &my};
  for (int32_t a = 0; a < kApplicationCount; ++a) RegisterApplication(walk, a);
  return Success();
}

}  // namespace qk
