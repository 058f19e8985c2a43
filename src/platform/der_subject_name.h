// Host build only: the certificate decoder behind the in-memory store. Just
// enough DER to tell a certificate from other bytes and to find its
// subject's simple display name: the outer Certificate, TBSCertificate and
// subject Name are taken apart (tags and lengths checked, no signature or
// extension checked). The simple display name is the subject's first
// commonName, else organizationalUnit, else organization, else
// emailAddress, else its first attribute. The native build's subject texts
// are UTF-8: a BMPString is converted to it, every other string type's bytes
// are taken as they are (UTF-8 for a UTF8String, ASCII for the printable
// ones).
#ifndef QK_PLATFORM_DER_SUBJECT_NAME_H
#define QK_PLATFORM_DER_SUBJECT_NAME_H

#include <cstdint>
#include <string>

namespace qk {

// False when der is not a certificate.
bool DecodeSimpleDisplayName(const uint8_t *der, int32_t length, std::string *name);

}  // namespace qk

#endif
