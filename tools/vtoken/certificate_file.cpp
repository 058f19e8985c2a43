/*
 * Brings a certificate file to DER bytes. PEM is looked for first, anywhere in the file; without
 * it, the file is copied as it is if it starts with a SEQUENCE byte. A PEM block goes through its
 * label, its END line and DecodeBase64, and the result must pass the same first-byte test. The DER
 * is not parsed beyond that byte, so true means the right form, not a valid certificate.
 */
#include "certificate_file.h"

#include <cstring>

namespace vtool {

namespace {

constexpr char kPemStart[] = "-----BEGIN ";
constexpr char kCertificateLabel[] = "CERTIFICATE";
constexpr uint8_t kDerSequence = 0x30;

// The value of a base64 digit, -1 for another character.
int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// RFC 7468 base64: whitespace between the digits, '=' padding at the end.
bool DecodeBase64(const std::string &text, std::vector<uint8_t> *out) {
  out->clear();
  uint32_t bits = 0;
  int count = 0;
  // Padding is counted apart from the digits, so that a digit after the first '=' can be refused.
  size_t padding = 0;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int digit = Base64Digit(c);
    if (digit < 0 || padding > 0) return false;
    bits = bits << 6 | static_cast<uint32_t>(digit);
    // Four digits of 6 bits make 24 bits, or three bytes: "TWFu" gives 0x4D, 0x61, 0x6E.
    if (++count == 4) {
      out->push_back(static_cast<uint8_t>(bits >> 16));
      out->push_back(static_cast<uint8_t>(bits >> 8));
      out->push_back(static_cast<uint8_t>(bits));
      bits = 0;
      count = 0;
    }
  }
  // count is now what is left after the last full group. Padding must complete it: two for 2
  // digits, one for 3, none for 0. A single digit carries only 6 bits, too few for a byte.
  if (padding > 2 || (count + padding) % 4 != 0 || count == 1) return false;
  // Two digits hold 12 bits, of which the low 4 are dropped: "TQ==" gives 1232 >> 4 = 77, 'M'.
  if (count == 2) out->push_back(static_cast<uint8_t>(bits >> 4));
  // Three digits hold 18 bits, of which the low 2 are dropped: "TWE=" gives 'M' and 'a'.
  if (count == 3) {
    out->push_back(static_cast<uint8_t>(bits >> 10));
    out->push_back(static_cast<uint8_t>(bits >> 2));
  }
  return true;
}

}  // namespace

bool CertificateDer(const std::vector<uint8_t> &file, std::vector<uint8_t> *der, std::string *problem) {
  const std::string text(file.begin(), file.end());
  const size_t start = text.find(kPemStart);
  if (start == std::string::npos) {
    if (file.empty() || file[0] != kDerSequence) {
      *problem = "it is neither a DER certificate (which starts with a SEQUENCE, byte 0x30) nor PEM";
      return false;
    }
    *der = file;
    return true;
  }
  const size_t labelStart = start + std::strlen(kPemStart);
  const size_t labelEnd = text.find("-----", labelStart);
  if (labelEnd == std::string::npos) {
    *problem = "its PEM header line is cut short";
    return false;
  }
  const std::string label = text.substr(labelStart, labelEnd - labelStart);
  // Only the first block counts: a key placed ahead of the certificate gets the file refused.
  if (label != kCertificateLabel) {
    *problem = "it is PEM of a " + label + ", not of a CERTIFICATE";
    return false;
  }
  // Steps over the five dashes that close the header line.
  const size_t body = labelEnd + 5;
  const std::string end = std::string("-----END ") + kCertificateLabel + "-----";
  const size_t bodyEnd = text.find(end, body);
  if (bodyEnd == std::string::npos) {
    *problem = "its PEM block has no \"" + end + "\" line";
    return false;
  }
  // The empty test must come before the look at byte 0. After a failure der may hold part of the
  // data, so callers use it only when the result is true.
  if (!DecodeBase64(text.substr(body, bodyEnd - body), der) || der->empty() || (*der)[0] != kDerSequence) {
    *problem = "its PEM block holds no base64 of a DER certificate";
    return false;
  }
  return true;
}

}  // namespace vtool
