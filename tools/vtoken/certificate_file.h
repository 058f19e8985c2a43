// A certificate file as add-cert takes it: DER bytes as they are, or PEM
// (one "-----BEGIN CERTIFICATE-----" block, its base64 decoded to DER).
// Anything else is refused with the reason, before the token is touched.
#ifndef VTOKEN_TOOL_CERTIFICATE_FILE_H
#define VTOKEN_TOOL_CERTIFICATE_FILE_H

#include <cstdint>
#include <string>
#include <vector>

namespace vtool {

// The DER bytes of the certificate in `file`'s content. False, with the
// reason in `problem`, for PEM that holds no certificate or is malformed,
// and for bytes that are neither PEM nor a DER SEQUENCE.
bool CertificateDer(const std::vector<uint8_t> &file, std::vector<uint8_t> *der, std::string *problem);

}  // namespace vtool

#endif
