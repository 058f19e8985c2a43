// The token's certificates in the current user's store "MY": publishing one
// with key-provider information that binds it to the token's provider and
// container, reading a certificate's subject name, and withdrawing what was
// published for a container.
#ifndef QK_CERTS_STORE_CERTS_H
#define QK_CERTS_STORE_CERTS_H

#include <cstdint>

#include "platform/cert_store.h"
#include "shared/result.h"

namespace qk {

// The token's cryptographic service provider, named in every published
// certificate's key-provider information.
constexpr char kTokenProviderName[] = "LUMAQ SKF CSP For QK Provider";
constexpr uint32_t kProvRsaFull = 1;
constexpr uint32_t kAtKeyExchange = 1;
constexpr uint32_t kAtSignature = 2;
constexpr int32_t kSubjectNameSize = 256;  // 255 characters and the zero byte

// "MY" for one registration or removal: opened for the first certificate
// that needs it and closed, with what was changed saved, when the session
// ends, so that a call opens the store once however many certificates it
// publishes or withdraws. An opening that fails is tried again for the next
// certificate.
class MyStoreSession {
 public:
  MyStoreSession() = default;
  ~MyStoreSession();
  MyStoreSession(const MyStoreSession &) = delete;
  MyStoreSession &operator=(const MyStoreSession &) = delete;

  // The open store, or null when it cannot be opened.
  CertStore Get();

 private:
  CertStore store_ = nullptr;
};

// Adds the DER certificate to "MY" with the key-provider information of
// qualifiedName (dwKeySpec from keyUsage), replacing the same certificate if
// it is there. Reports nothing: a certificate that cannot be added is simply
// not there afterwards.
void AddCertToStore(MyStoreSession &my, const char *qualifiedName, const uint8_t *cert, int32_t length,
                    uint32_t keyUsage);

// The certificate's simple display name: kFailed when the bytes do not
// decode as a certificate or the name cannot be had.
Result GetCertSubjectName(const uint8_t *cert, int32_t length, char (&out)[kSubjectNameSize]);

// Deletes from "MY" every certificate bound to the provider and to the
// container qualifiedName and, when subjectName is not null, named
// subjectName. kFailed when "MY" cannot be opened, else kSuccess (whatever
// was deleted).
Result RemoveStoreCert(MyStoreSession &my, const char *qualifiedName, const char *subjectName);

}  // namespace qk

#endif
