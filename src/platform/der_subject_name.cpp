/*
 * Takes a certificate's DER apart with a cursor that each read moves past one element, going down
 * from the outer SEQUENCE to the subject Name by the order of the fields. The subject is then
 * walked once for each preferred attribute type, and once more for an attribute of whatever type
 * is there. Elements only point into the caller's bytes; nothing is copied until the chosen value
 * becomes a string. Each read is bounded by the end of the element that encloses it, so an inner
 * length cannot reach beyond its parent.
 */
#include "platform/der_subject_name.h"

#include <cstring>

namespace qk {
namespace {

constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kSet = 0x31;
constexpr uint8_t kInteger = 0x02;
constexpr uint8_t kBitString = 0x03;
constexpr uint8_t kOid = 0x06;
constexpr uint8_t kExplicitVersion = 0xA0;
constexpr uint8_t kBmpString = 0x1E;

// One element: its tag and its content.
struct Element {
  uint8_t tag;
  const uint8_t *content;
  size_t length;
};

// Reads the element at the start of [p, end); false when the bytes do not
// hold a whole element with a definite length.
bool ReadElement(const uint8_t *&p, const uint8_t *end, Element *element) {
  if (end - p < 2) return false;
  element->tag = p[0];
  size_t length = p[1];
  const uint8_t *content = p + 2;
  // In the long form the low seven bits count the length bytes that follow: 0x82 0x01 0x2C gives
  // 0x012C, or 300. A count of zero is the indefinite form, which DER does not allow, and at most
  // three bytes keep the length within 24 bits.
  if (length & 0x80) {
    const size_t lengthBytes = length & 0x7F;
    if (lengthBytes == 0 || lengthBytes > 3 || static_cast<size_t>(end - content) < lengthBytes) return false;
    length = 0;
    for (size_t i = 0; i < lengthBytes; ++i) length = length << 8 | content[i];
    content += lengthBytes;
  }
  // The length is compared with the bytes left before it is added to content, so the pointer is
  // never moved past end.
  if (static_cast<size_t>(end - content) < length) return false;
  element->content = content;
  element->length = length;
  p = content + length;
  return true;
}

// On a wrong tag p has already moved past the element, so a caller cannot try another tag at the
// same place. The callers here give up on false.
bool ReadTagged(const uint8_t *&p, const uint8_t *end, uint8_t tag, Element *element) {
  return ReadElement(p, end, element) && element->tag == tag;
}

// The attribute types tried in turn for the simple display name.
struct AttributeType {
  uint8_t oid[9];
  size_t length;
};
constexpr AttributeType kDisplayOrder[] = {
    {{0x55, 0x04, 0x03}, 3},                                      // commonName
    {{0x55, 0x04, 0x0B}, 3},                                      // organizationalUnitName
    {{0x55, 0x04, 0x0A}, 3},                                      // organizationName
    {{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x01}, 9},  // emailAddress
};

// Code 0xE9 takes the two-byte branch and gives 0xC3 0xA9. Callers replace lone surrogates
// beforehand, and a joined pair is at most 0x10FFFF, which four bytes hold.
void AppendUtf8(uint32_t code, std::string *text) {
  if (code < 0x80) {
    text->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    text->push_back(static_cast<char>(0xC0 | code >> 6));
    text->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    text->push_back(static_cast<char>(0xE0 | code >> 12));
    text->push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
    text->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    text->push_back(static_cast<char>(0xF0 | code >> 18));
    text->push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
    text->push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
    text->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// A BMPString's UTF-16 units (high byte first) as UTF-8, as the other string
// types' texts are; a pair of surrogates is one character, a lone one
// U+FFFD, and so is an odd last byte.
std::string Utf8OfBmpString(const Element &value) {
  constexpr uint32_t kReplacement = 0xFFFD;
  std::string text;
  size_t i = 0;
  for (; i + 1 < value.length; i += 2) {
    const uint32_t unit = static_cast<uint32_t>(value.content[i]) << 8 | value.content[i + 1];
    // The units 0xD83D 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. When no low surrogate
    // follows, only the high one is replaced and the next unit is read again on its own turn.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < value.length) {
      const uint32_t low = static_cast<uint32_t>(value.content[i + 2]) << 8 | value.content[i + 3];
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), &text);
        i += 2;
        continue;
      }
    }
    AppendUtf8(unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit, &text);
  }
  if (i < value.length) AppendUtf8(kReplacement, &text);
  return text;
}

std::string StringValue(const Element &value) {
  if (value.tag == kBmpString) return Utf8OfBmpString(value);
  return std::string(reinterpret_cast<const char *>(value.content), value.length);
}

// Walks the Name (SEQUENCE OF SET OF SEQUENCE {type, value}); with type null
// the first attribute of any type is taken.
bool FindAttribute(const Element &name, const AttributeType *type, std::string *text, bool *wellFormed) {
  const uint8_t *p = name.content;
  const uint8_t *end = name.content + name.length;
  while (p < end) {
    Element rdn;
    if (!ReadTagged(p, end, kSet, &rdn)) return *wellFormed = false;
    const uint8_t *q = rdn.content;
    const uint8_t *rdnEnd = rdn.content + rdn.length;
    while (q < rdnEnd) {
      Element attribute, oid, value;
      if (!ReadTagged(q, rdnEnd, kSequence, &attribute)) return *wellFormed = false;
      const uint8_t *r = attribute.content;
      const uint8_t *attributeEnd = attribute.content + attribute.length;
      if (!ReadTagged(r, attributeEnd, kOid, &oid) || !ReadElement(r, attributeEnd, &value))
        return *wellFormed = false;
      // The lengths are compared first, so memcmp stays within the identifier's bytes.
      if (type == nullptr ||
          (oid.length == type->length && std::memcmp(oid.content, type->oid, type->length) == 0)) {
        *text = StringValue(value);
        return true;
      }
    }
  }
  return false;
}

}  // namespace

bool DecodeSimpleDisplayName(const uint8_t *der, int32_t length, std::string *name) {
  if (der == nullptr || length <= 0) return false;
  const uint8_t *p = der;
  const uint8_t *end = der + length;
  Element certificate, tbs, algorithm, signature;
  // The outer element must fill the input exactly: bytes left after it mean failure.
  if (!ReadTagged(p, end, kSequence, &certificate) || p != end) return false;
  p = certificate.content;
  end = certificate.content + certificate.length;
  if (!ReadTagged(p, end, kSequence, &tbs) || !ReadTagged(p, end, kSequence, &algorithm) ||
      !ReadTagged(p, end, kBitString, &signature) || p != end)
    return false;
  p = tbs.content;
  end = tbs.content + tbs.length;
  Element field;
  if (!ReadElement(p, end, &field)) return false;
  // The version is optional, so the first element may already be the serial number; only when it
  // is the version is another one read.
  if (field.tag == kExplicitVersion && !ReadElement(p, end, &field)) return false;
  if (field.tag != kInteger) return false;  // serialNumber
  Element tbsAlgorithm, issuer, validity, subject;
  if (!ReadTagged(p, end, kSequence, &tbsAlgorithm) || !ReadTagged(p, end, kSequence, &issuer) ||
      !ReadTagged(p, end, kSequence, &validity) || !ReadTagged(p, end, kSequence, &subject))
    return false;
  bool wellFormed = true;
  // The type is the outer loop, so a commonName in the last set is preferred to an
  // organizationName in the first.
  for (const AttributeType &type : kDisplayOrder)
    if (FindAttribute(subject, &type, name, &wellFormed)) return true;
  if (FindAttribute(subject, nullptr, name, &wellFormed)) return true;
  // An empty but well-formed subject still counts as a certificate: the result is true with an
  // empty name.
  name->clear();
  return wellFormed;
}

}  // namespace qk
