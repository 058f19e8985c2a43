#include "token_vault.hpp"

#include <cstring>

#include "qk_keydev.h"

namespace vault {

namespace {

// The two copies of the record, each in a file of the token's file store.
constexpr uint32_t kCopyFiles[2] = {0x5601, 0x5602};
// A copy: generation (4 bytes), length (4), the record, checksum (4); all
// little-endian.
constexpr uint32_t kCopyOverhead = 12;

void Wipe(std::string &text) {
  volatile char *p = &text[0];
  for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
  text.clear();
}

void PutLe32(std::vector<uint8_t> &out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t GetLe32(const uint8_t *p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// FNV-1a: enough to tell a whole copy from a torn one.
uint32_t Checksum(const uint8_t *data, size_t length) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < length; ++i) h = (h ^ data[i]) * 16777619u;
  return h;
}

}  // namespace

const char *StatusName(Status status) {
  switch (status) {
    case Status::kOk: return "ok";
    case Status::kNoToken: return "no token";
    case Status::kTokenRemoved: return "token removed";
    case Status::kWrongPin: return "wrong or blocked PIN";
    case Status::kLocked: return "locked";
    case Status::kNothingStored: return "nothing stored";
    case Status::kFailed: return "failed";
  }
  return "?";
}

Status TokenVault::Open(int32_t slot) {
  deviceId_ = 0;
  return TK_ConnectDev(slot, &deviceId_) == QK_OK ? Status::kOk : Status::kNoToken;
}

std::string TokenVault::Serial() const {
  char text[9] = {};
  return TK_GetSerial(deviceId_, text) == QK_OK ? std::string(text) : std::string();
}

Status TokenVault::Judge(int32_t code) {
  if (code == QK_OK) return Status::kOk;
  // Any failure may be the token leaving: the library finds it by its
  // DeviceId on every call, so the next call that finds nothing tells.
  // (QK_E_NO_DEVICE alone does not: a card command that fails while the
  // library looks for the token gives it too.)
  char text[9];
  if (TK_GetSerial(deviceId_, text) == QK_E_NO_DEVICE) return Status::kTokenRemoved;
  if (code == QK_E_PIN_REQUIRED) return Status::kLocked;
  return Status::kFailed;
}

Status TokenVault::Unlock(std::string pin) {
  const int32_t code = TK_VerifyUserPin(deviceId_, pin.c_str());
  Wipe(pin);
  if (code == QK_E_VERIFY_USER_PIN) return Judge(code) == Status::kTokenRemoved ? Status::kTokenRemoved : Status::kWrongPin;
  return Judge(code);
}

Status TokenVault::ResetPin(std::string soPin, std::string newPin) {
  const int32_t code = TK_ReWriteUserPin(deviceId_, soPin.c_str(), newPin.c_str());
  Wipe(soPin);
  Wipe(newPin);
  if (code == QK_E_REWRITE_USER_PIN) return Judge(code) == Status::kTokenRemoved ? Status::kTokenRemoved : Status::kWrongPin;
  return Judge(code);
}

void TokenVault::Lock() { TK_DisconnectDev(deviceId_ != 0 ? deviceId_ : 1); }

Status TokenVault::EnsureFiles() {
  // TK_CreateFile keeps a file that exists as it is, so this is cheap to
  // repeat; a create cut short is completed by the next one.
  for (uint32_t file : kCopyFiles) {
    const int32_t code = TK_CreateFile(deviceId_, file, QK_ACCESS_SO_PIN, QK_ACCESS_USER_PIN, QK_ACCESS_USER_PIN,
                                       kMaxRecord + kCopyOverhead);
    if (code != QK_OK) return Judge(code);
  }
  return Status::kOk;
}

Status TokenVault::ReadCopy(uint32_t fileId, Copy &copy) {
  copy = Copy{};
  std::vector<uint8_t> content(65535);  // any content fits
  int32_t length = 0;
  const int32_t code = TK_ReadFile(deviceId_, fileId, content.data(), &length);
  if (code == QK_E_FILE_NOT_FOUND) return Status::kOk;  // not made yet: no copy
  // A token without a file store (none made yet) refuses the read with
  // QK_E_READ_FILE; the file is then simply not there.
  int32_t exists = 0;
  if (code == QK_E_READ_FILE && TK_HasFileExist(deviceId_, fileId, &exists) == QK_E_FILE_NOT_FOUND) return Status::kOk;
  if (code != QK_OK) return Judge(code);
  if (length < static_cast<int32_t>(kCopyOverhead)) return Status::kOk;  // empty or torn
  const uint32_t recordLength = GetLe32(&content[4]);
  if (recordLength > kMaxRecord || recordLength + kCopyOverhead != static_cast<uint32_t>(length)) return Status::kOk;
  if (GetLe32(&content[8 + recordLength]) != Checksum(content.data(), 8 + recordLength)) return Status::kOk;
  copy.whole = true;
  copy.generation = GetLe32(&content[0]);
  copy.record.assign(content.begin() + 8, content.begin() + 8 + recordLength);
  return Status::kOk;
}

Status TokenVault::Store(const std::vector<uint8_t> &record) {
  if (record.size() > kMaxRecord) return Status::kFailed;
  Status s = EnsureFiles();
  if (s != Status::kOk) return s;
  Copy copies[2];
  for (int i = 0; i < 2; ++i)
    if ((s = ReadCopy(kCopyFiles[i], copies[i])) != Status::kOk) return s;
  // Overwrite the copy that is not whole, else the older one.
  int target = 0;
  if (copies[0].whole && (!copies[1].whole || copies[1].generation < copies[0].generation)) target = 1;
  const uint32_t newest = (copies[0].whole ? copies[0].generation : 0) > (copies[1].whole ? copies[1].generation : 0)
                              ? copies[0].generation
                              : copies[1].generation;
  std::vector<uint8_t> content;
  PutLe32(content, newest + 1);
  PutLe32(content, static_cast<uint32_t>(record.size()));
  content.insert(content.end(), record.begin(), record.end());
  PutLe32(content, Checksum(content.data(), content.size()));
  return Judge(TK_WriteFile(deviceId_, kCopyFiles[target], content.data(), static_cast<int32_t>(content.size())));
}

Status TokenVault::Load(std::vector<uint8_t> &record) {
  Copy copies[2];
  for (int i = 0; i < 2; ++i) {
    const Status s = ReadCopy(kCopyFiles[i], copies[i]);
    if (s != Status::kOk) return s;
  }
  const Copy *best = nullptr;
  for (const Copy &c : copies)
    if (c.whole && (best == nullptr || c.generation > best->generation)) best = &c;
  if (best == nullptr) return Status::kNothingStored;
  record = best->record;
  return Status::kOk;
}

Status TokenVault::PublishCertificates() { return Judge(TK_RegAllCertToIE(deviceId_)); }

Status TokenVault::WithdrawCertificates() {
  // 133 also means that nothing is registered from the token's reader:
  // nothing left to withdraw.
  const int32_t code = TK_UnRegAllCertFromIE(deviceId_);
  if (code == QK_E_UNREGISTER_CERTS && Judge(code) != Status::kTokenRemoved) return Status::kOk;
  return Judge(code);
}

}  // namespace vault
