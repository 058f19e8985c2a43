#include "certs/store_certs.h"

#include <cstring>

#include "certs/token_certs.h"
#include "platform/cert_store.h"
#include "platform/code_page_text.h"

namespace qk {
namespace {

// UTF-16 units of a name: a registry value name has at most 511 characters.
constexpr int32_t kWideNameCapacity = 512;

const CertStoreLibrary &Store() { return CertStoreFunctions(); }

bool SameUnits(const uint16_t *a, const uint16_t *b) {
  for (int32_t i = 0; i < kWideNameCapacity; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == 0) return true;
  }
  return false;
}

// A record's names, as the key-provider information holds them.
struct RecordNames {
  uint16_t container[kWideNameCapacity];
  uint16_t provider[kWideNameCapacity];
};

bool Matches(CertContext cert, const RecordNames &record, const char *subjectName) {
  if (subjectName != nullptr) {
    char name[kSubjectNameSize] = {};
    if (Store().GetSimpleDisplayName(cert, name, kSubjectNameSize) == 0) return false;
    name[kSubjectNameSize - 1] = '\0';
    if (std::strcmp(name, subjectName) != 0) return false;
  }
  uint16_t container[kWideNameCapacity] = {};
  uint16_t provider[kWideNameCapacity] = {};
  if (!Store().GetKeyProvNames(cert, container, kWideNameCapacity, provider, kWideNameCapacity)) return false;
  return SameUnits(container, record.container) && SameUnits(provider, record.provider);
}

int32_t CountCertificates(CertStore store) {
  int32_t count = 0;
  for (CertContext cert = Store().EnumCertificates(store, nullptr); cert != nullptr;
       cert = Store().EnumCertificates(store, cert))
    ++count;
  return count;
}

// The match after the first skip ones, from the start of the store, or null.
CertContext FindMatch(CertStore store, const RecordNames &record, const char *subjectName, int32_t skip) {
  for (CertContext cert = Store().EnumCertificates(store, nullptr); cert != nullptr;
       cert = Store().EnumCertificates(store, cert)) {
    if (!Matches(cert, record, subjectName)) continue;
    if (skip-- > 0) continue;
    return cert;  // the walk ends here; the caller owns the context
  }
  return nullptr;
}

}  // namespace

MyStoreSession::~MyStoreSession() {
  if (store_ != nullptr) Store().CloseStore(store_);
}

CertStore MyStoreSession::Get() {
  if (store_ == nullptr) store_ = Store().OpenMyStore();
  return store_;
}

void AddCertToStore(MyStoreSession &my, const char *qualifiedName, const uint8_t *cert, int32_t length,
                    uint32_t keyUsage) {
  CertStore store = my.Get();
  if (store == nullptr) return;
  uint16_t container[kWideNameCapacity];
  uint16_t provider[kWideNameCapacity];
  CodePage().AnsiToUtf16(qualifiedName, container, kWideNameCapacity);
  CodePage().AnsiToUtf16(kTokenProviderName, provider, kWideNameCapacity);
  const KeyProvInfo info = {container, provider, kProvRsaFull, 0,
                            IsExchangeKeyUsage(keyUsage) ? kAtKeyExchange : kAtSignature};
  CertContext context = Store().CreateContext(cert, length);
  if (context != nullptr) {
    if (Store().SetKeyProvInfo(context, info)) Store().AddReplaceExisting(store, context);
    Store().FreeContext(context);
  }
}

Result GetCertSubjectName(const uint8_t *cert, int32_t length, char (&out)[kSubjectNameSize]) {
  CertContext context = Store().CreateContext(cert, length);
  if (context == nullptr) return Failed();
  char name[kSubjectNameSize] = {};
  const int32_t written = Store().GetSimpleDisplayName(context, name, kSubjectNameSize);
  Store().FreeContext(context);
  if (written == 0) return Failed();
  name[kSubjectNameSize - 1] = '\0';
  std::memcpy(out, name, sizeof out);
  return Success();
}

Result RemoveStoreCert(MyStoreSession &my, const char *qualifiedName, const char *subjectName) {
  CertStore store = my.Get();
  if (store == nullptr) return Failed();
  RecordNames record;
  CodePage().AnsiToUtf16(qualifiedName, record.container, kWideNameCapacity);
  CodePage().AnsiToUtf16(kTokenProviderName, record.provider, kWideNameCapacity);
  // A deletion ends the walk (its context is gone), so every deletion starts
  // a fresh walk; one that fails is skipped by the next. Each round deletes
  // or skips one of the certificates counted first, which bounds the rounds.
  const int32_t storeSize = CountCertificates(store);
  int32_t skipped = 0;
  for (int32_t round = 0; round < storeSize; ++round) {
    CertContext match = FindMatch(store, record, subjectName, skipped);
    if (match == nullptr) break;
    if (!Store().DeleteCertificate(store, match)) ++skipped;
  }
  return Success();
}

}  // namespace qk
