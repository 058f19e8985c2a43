// TK_RegAllCertToIE and TK_RegCertToIE: one walk over the token, application
// AD01 before AD02, container 0 before 1, exchange before signature
// certificate, publishing each certificate found (or each whose subject
// carries the given name) and recording the reader's device in the registry.
#include <cstring>

#include "cardcmd/card_commands.h"
#include "certs/identity_texts.h"
#include "certs/registry_records.h"
#include "certs/store_certs.h"
#include "certs/token_certs.h"
#include "frame/device_session.h"
#include "qk_keydev.h"

namespace qk {
namespace {

struct Walk {
  CardHandle h;
  const char *deviceKeyName;
  const char *serialText;
  const char *subjectName;  // null: every certificate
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
  if (SelectMasterFile(walk.h) != kOk) return Offer::kEndsContainer;
  uint8_t cert[kCertCapacity] = {};
  int32_t length = 0;
  if (ReadContainerCert(walk.h, appFid, containerFid, cert, &length, keyUsage) != kOk) return Offer::kUnreadable;
  if (walk.subjectName != nullptr) {
    char name[kSubjectNameSize] = {};
    if (GetCertSubjectName(cert, length, name) != kOk || std::strcmp(name, walk.subjectName) != 0)
      return Offer::kEndsContainer;
  }
  AddCertToStore(qualifiedName, cert, length, keyUsage);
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
  if (SelectMasterFile(walk.h) != kOk) return;
  if (IsApplicationPresent(walk.h, appFid) != kOk) return;
  if (SelectChildDf(walk.h, appFid) != kOk) return;
  uint8_t info[kApplicationInfoCapacity];
  if (ReadApplicationInfo(walk.h, info) != kOk) return;
  for (int32_t k = 0; k < kContainersPerApplication; ++k) RegisterContainer(walk, a, k, ContainerRecordAt(info, k));
}

int32_t RegisterTokenCerts(uint32_t deviceId, const char *subjectName) {
  DeviceSession device;
  if (int32_t rc = device.Open(deviceId, QK_E_REGISTER_CERTS)) return rc;
  char deviceKeyName[kDeviceNameSize];
  if (ReadDeviceKeyName(device.handle(), deviceKeyName) != kOk) return QK_E_REGISTER_CERTS;
  uint8_t serial[kCardRecordSize];
  if (GetSerial(device.handle(), serial) != kOk) return QK_E_REGISTER_CERTS;
  char serialText[kSerialTextSize];
  FormSerialText(serial, serialText);
  // A reader whose name gives no registry key gets no records; publishing
  // for it would leave certificates that no removal could find.
  char keyPath[kKeyPathSize];
  if (!DeviceKeyPath(deviceKeyName, keyPath)) return QK_OK;
  WriteDeviceSerialRecord(deviceKeyName, serialText);
  const Walk walk = {device.handle(), deviceKeyName, serialText, subjectName};
  for (int32_t a = 0; a < kApplicationCount; ++a) RegisterApplication(walk, a);
  return QK_OK;
}

}  // namespace
}  // namespace qk

extern "C" int32_t QK_API TK_RegAllCertToIE(uint32_t deviceId) { return qk::RegisterTokenCerts(deviceId, nullptr); }

extern "C" int32_t QK_API TK_RegCertToIE(uint32_t deviceId, const char *subjectName) {
  if (subjectName == nullptr) return QK_E_REGISTER_CERTS;
  return qk::RegisterTokenCerts(deviceId, subjectName);
}
