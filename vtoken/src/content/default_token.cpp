#include "content/default_token.h"

#include <cstring>

#include "common/bytes.h"
#include "content/pin_secrets.h"
#include "vtoken_layout.h"

namespace vt {

using namespace layout;

namespace {

const char kManufacturer[] = "QK Virtual Token";

void FillDeviceInfo(TokenImage &image, uint32_t deviceId) {
  image.deviceInfo.fill(0);
  std::memcpy(&image.deviceInfo[kDeviceMagicOffset], "QKVT", 4);
  image.deviceInfo[kRecordVersionOffset] = 1;
  image.deviceInfo[kCosVersionOffset] = 1;  // card operating system 1.0
  image.deviceInfo[kCosVersionOffset + 1] = 0;
  image.SetDeviceId(deviceId);
  std::memcpy(&image.deviceInfo[kInfoSerialOffset], image.serial.data(), 4);
  std::memcpy(&image.deviceInfo[kManufacturerOffset], kManufacturer, sizeof kManufacturer - 1);
}

}  // namespace

FileNode MakeSizedFile(uint16_t fid, uint32_t dataLength) {
  FileNode ef = MakeEf(fid, kSizeField + dataLength);
  PutBe16(&ef.content[0], dataLength);
  return ef;
}

bool MakeApplicationDf(uint16_t fid, uint32_t totalSize, FileNode &df) {
  df = MakeDf(fid, totalSize);
  // Application info: the user and SO retry limits; both container records
  // empty.
  FileNode info = MakeSizedFile(kApplicationInfoFile, kApplicationInfoCapacity);
  PutLe32(&info.content[kSizeField + kUserPinInfoOffset], kDefaultMaxTries);
  PutLe32(&info.content[kSizeField + kSoPinInfoOffset], kDefaultMaxTries);
  df.children.push_back(std::move(info));
  return SetPins(df, kDefaultUserPin, kDefaultSoPin);
}

bool SetPins(FileNode &df, const char *userPin, const char *soPin) {
  UserPinRecord user;
  SoKeyRecord so;
  user.maxTries = df.userPin ? df.userPin->maxTries : kDefaultMaxTries;
  so.maxTries = df.soKey ? df.soKey->maxTries : kDefaultMaxTries;
  user.triesLeft = user.maxTries;
  so.triesLeft = so.maxTries;
  if (!DeriveUserPinValue(reinterpret_cast<const uint8_t *>(userPin), std::strlen(userPin), user.value) ||
      !SoKeyFromPin(reinterpret_cast<const uint8_t *>(soPin), std::strlen(soPin), so.value))
    return false;
  df.userPin = user;
  df.soKey = so;
  Wipe(user.value.data(), user.value.size());
  Wipe(so.value.data(), so.value.size());
  return true;
}

bool MakeDefaultToken(int slot, uint32_t deviceId, const uint8_t *serial4, const char *deviceName,
                      TokenImage &image) {
  image = TokenImage{};
  const TokenIdentity derived = DerivedIdentity(slot, deviceId);
  if (serial4 != nullptr) {
    std::memcpy(image.serial.data(), serial4, 4);
  } else {
    image.serial = derived.serial;
  }
  FillDeviceInfo(image, deviceId);
  image.deviceName = deviceName != nullptr ? deviceName : derived.deviceName;

  image.mf = MakeDf(kMasterFileFid, kMasterFileSize);

  // The application list marks AD01 present and AD02 absent.
  FileNode list = MakeSizedFile(kApplicationListFile, kApplicationListCapacity);
  PutLe32(&list.content[kSizeField + kApplicationPresentOffset], 1);
  image.mf.children.push_back(std::move(list));

  FileNode app;
  if (!MakeApplicationDf(ApplicationFid(0), kApplicationSize, app)) return false;
  image.mf.children.push_back(std::move(app));
  return true;
}

bool MakeDefaultToken(int slot, const TokenIdentity &identity, TokenImage &image) {
  return MakeDefaultToken(slot, identity.deviceId, identity.serial.data(), identity.deviceName.c_str(), image);
}

void FillResetAnswer(const uint8_t serial[4], uint8_t answer[64]) {
  std::memset(answer, 0, 64);
  // TS direct convention; T0: TB1 and TC1 follow, 12 historical bytes.
  const uint8_t head[] = {0x3B, 0x6C, 0x00, 0x00, 'Q', 'K', 'V', 'T', 0x01, 0x00};
  std::memcpy(answer, head, sizeof head);
  std::memcpy(answer + sizeof head, serial, 4);
  answer[14] = 0x90;
  answer[15] = 0x00;
}

}  // namespace vt
