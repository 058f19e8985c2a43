// The host build's certificate store behaves as crypt32 does, as far as the
// library relies on it: the certificate decoder and the store.
#include <gtest/gtest.h>

#include "certs/store_certs.h"
#include "platform/cert_store.h"
#include "platform/code_page_text.h"
#include "platform/der_subject_name.h"
#include "support/result_names.h"
#include "support/stand_ins.h"
#include "test_certs.h"

namespace {

using certs_test::AcmeOrgDer;
using certs_test::AliceDer;
using certs_test::AliceRenewedDer;
using certs_test::BobDer;

// Both entry points run over the same bytes, one filling a std::string and one a fixed char buffer
// with a qk::Result. The renewed certificate differs in its bytes but keeps the name Alice.
TEST(CertificateDecoder, FindsTheSimpleDisplayName) {
  const std::pair<const std::vector<uint8_t> *, const char *> cases[] = {
      {&AliceDer(), "Alice"}, {&AliceRenewedDer(), "Alice"}, {&BobDer(), "Bob"}, {&AcmeOrgDer(), "Acme Org"}};
  for (const auto &c : cases) {
    std::string name;
    ASSERT_TRUE(qk::DecodeSimpleDisplayName(c.first->data(), static_cast<int32_t>(c.first->size()), &name));
    EXPECT_EQ(name, c.second);
    char out[qk::kSubjectNameSize];
    ASSERT_EQ(qk::GetCertSubjectName(c.first->data(), static_cast<int32_t>(c.first->size()), out), qk::Success());
    EXPECT_STREQ(out, c.second);
  }
}

// DER of a certificate whose subject is one commonName of string type tag
// holding value, with just enough around it for the decoder.
std::vector<uint8_t> Tlv(uint8_t tag, const std::vector<uint8_t> &content) {
  std::vector<uint8_t> out = {tag};
  // Content under 128 bytes takes the one-byte length; longer content takes 0x82 and two bytes,
  // high byte first, so 300 bytes give 82 01 2C. Only 16 bits of the length are kept, so content
  // must stay below 65536 bytes.
  if (content.size() < 0x80) {
    out.push_back(static_cast<uint8_t>(content.size()));
  } else {
    out.push_back(0x82);
    out.push_back(static_cast<uint8_t>(content.size() >> 8));
    out.push_back(static_cast<uint8_t>(content.size()));
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

std::vector<uint8_t> Joined(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<uint8_t> CertWithCommonName(uint8_t tag, const std::vector<uint8_t> &value) {
  const std::vector<uint8_t> commonName = {0x06, 0x03, 0x55, 0x04, 0x03};
  // Built from the inside out: the type and value pair is a SEQUENCE, the relative name around it
  // a SET (0x31), and the whole subject a SEQUENCE again.
  const std::vector<uint8_t> subject = Tlv(0x30, Tlv(0x31, Tlv(0x30, Joined({commonName, Tlv(tag, value)}))));
  const std::vector<uint8_t> empty = Tlv(0x30, {});
  // The decoder finds the subject by position, so the serial number and three empty sequences for
  // algorithm, issuer and validity must come before it. The optional version is left out, and
  // nothing follows the subject.
  const std::vector<uint8_t> tbs = Tlv(0x30, Joined({Tlv(0x02, {1}), empty, empty, empty, subject}));
  // The signature is a BIT STRING whose single byte says that no bits are unused, so it holds no
  // bits at all.
  return Tlv(0x30, Joined({tbs, empty, Tlv(0x03, {0})}));
}

// One row of the table below. The tag and the raw value bytes go into the certificate unchanged,
// and the label is printed when a check fails.
struct SubjectCase {
  const char *what;
  uint8_t tag;
  std::vector<uint8_t> value;
  const char *utf8;
};

// Column order: case, string type, its bytes, the subject text (UTF-8).
const SubjectCase kSubjects[] = {
    {"UTF8String as it is", 0x0C, {'C', 'a', 'f', 0xC3, 0xA9}, "Caf\xC3\xA9"},
    {"PrintableString as it is", 0x13, {'B', 'o', 'b'}, "Bob"},
    {"BMPString as UTF-8", 0x1E, {0, 'C', 0, 'a', 0, 'f', 0, 0xE9}, "Caf\xC3\xA9"},
    {"BMPString past Latin-1", 0x1E, {0x04, 0x16, 0x20, 0xAC}, "\xD0\x96\xE2\x82\xAC"},
    {"BMPString with a surrogate pair", 0x1E, {0xD8, 0x3D, 0xDD, 0x11}, "\xF0\x9F\x94\x91"},
    {"BMPString with a lone surrogate", 0x1E, {0xD8, 0x3D, 0, 'x'}, "\xEF\xBF\xBDx"},
    {"BMPString with an odd last byte", 0x1E, {0, 'a', 0}, "a\xEF\xBF\xBD"},
};

// A surrogate pair must become one character: D83D DD11 is 0x10000 + (0x3D << 10) + 0x111 =
// U+1F511, four bytes in UTF-8. A lone surrogate or a left-over last byte becomes U+FFFD (EF BF
// BD) and does not make the decoding fail.
TEST(CertificateDecoder, SubjectTextsAreUtf8) {
  for (const SubjectCase &c : kSubjects) {
    const std::vector<uint8_t> der = CertWithCommonName(c.tag, c.value);
    std::string name;
    ASSERT_TRUE(qk::DecodeSimpleDisplayName(der.data(), static_cast<int32_t>(der.size()), &name)) << c.what;
    EXPECT_EQ(name, c.utf8) << c.what;
  }
}

TEST(CertificateDecoder, RefusesWhatIsNotACertificate) {
  const std::vector<uint8_t> &der = AliceDer();
  std::vector<uint8_t> trailing = der;
  // One byte after the outer sequence is enough for a refusal, so the encoded length must match
  // the given size exactly.
  trailing.push_back(0);
  std::vector<uint8_t> wrongTag = der;
  wrongTag[0] = 0x31;
  const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
  // 0x84 announces four length bytes, here 0xFFFFFFFF. Read as a signed 32-bit number that is -1,
  // and added to an offset it can wrap, so the bounds check must hold without such arithmetic.
  const std::vector<uint8_t> hugeLength = {0x30, 0x84, 0xFF, 0xFF, 0xFF, 0xFF};
  const std::vector<uint8_t> *cases[] = {&trailing, &wrongTag, &text, &hugeLength};
  std::string name;
  for (const auto *c : cases)
    EXPECT_FALSE(qk::DecodeSimpleDisplayName(c->data(), static_cast<int32_t>(c->size()), &name));
  // Takes prefixes of 0, 7, 14 and so on bytes, always shorter than the whole, so empty input is
  // covered too.
  for (size_t cut = 0; cut < der.size(); cut += 7)
    EXPECT_FALSE(qk::DecodeSimpleDisplayName(der.data(), static_cast<int32_t>(cut), &name)) << cut;
  char out[qk::kSubjectNameSize];
  EXPECT_EQ(qk::GetCertSubjectName(text.data(), static_cast<int32_t>(text.size()), out), qk::Failed());
}

// Each test starts with an empty store and must end with no store or certificate context open. The
// sessions are locals of the test bodies, so their destructors have run before TearDown counts.
class HostStore : public ::testing::Test {
 protected:
  void SetUp() override { stand_ins::StoreReset(); }
  void TearDown() override {
    EXPECT_EQ(stand_ins::StoreOpenCount(), 0);
    EXPECT_EQ(stand_ins::StoreContextCount(), 0);
  }
};

// A certificate is the same only when its bytes are. Alice is added twice and stays one entry with
// the later container name and key spec, while the renewed certificate gets its own entry despite
// the shared subject and container name.
TEST_F(HostStore, ReplacesTheSameCertificateWithItsNewProperties) {
  // The literal is split because a hex escape takes in all hex digits that follow it, so the zeros
  // would become part of \xFF.
  const std::string first = std::string("C\xFF") + "00000001";
  const std::string second = std::string("C\xFF") + "00000002";
  {
    qk::MyStoreSession my;
    qk::AddCertToStore(my, first.c_str(), AliceDer().data(), static_cast<int32_t>(AliceDer().size()), 0xA400);
    qk::AddCertToStore(my, first.c_str(), AliceRenewedDer().data(), static_cast<int32_t>(AliceRenewedDer().size()),
                       0x2400);
  }
  // The first session has closed by now, so this one must find the entry that an earlier session
  // stored.
  qk::MyStoreSession my;
  qk::AddCertToStore(my, second.c_str(), AliceDer().data(), static_cast<int32_t>(AliceDer().size()), 0x2400);
  const auto certs = stand_ins::StoreCerts();
  ASSERT_EQ(certs.size(), 2u);
  EXPECT_EQ(certs[0].der, AliceDer());
  EXPECT_EQ(certs[0].keySpec, 2u);
  // The separator byte 0xFF arrives in the UTF-16 container name as the single unit U+00FF.
  EXPECT_EQ(certs[0].containerName, u"C\u00FF00000002");
  EXPECT_EQ(certs[1].der, AliceRenewedDer());
  EXPECT_EQ(certs[1].keySpec, 2u);
}

// 0xA400 and 0x2400 differ only in bit 0x8000, which moves the result from 2 to 1. A usage of 0
// gives 2.
TEST_F(HostStore, KeyUsageChoosesTheKeySpec) {
  // KeyUsage, dwKeySpec
  const std::pair<uint32_t, uint32_t> cases[] = {{1, 1}, {0xA400, 1}, {0x2400, 2}, {2, 2}, {0, 2}};
  for (const auto &c : cases) {
    // Resetting for each row makes the entry that is checked come from this row's add; the session
    // of the row before has already closed.
    stand_ins::StoreReset();
    qk::MyStoreSession my;
    qk::AddCertToStore(my, "C", BobDer().data(), static_cast<int32_t>(BobDer().size()), c.first);
    ASSERT_EQ(stand_ins::StoreCerts().size(), 1u);
    EXPECT_EQ(stand_ins::StoreCerts()[0].keySpec, c.second) << c.first;
  }
}

TEST_F(HostStore, AddsNothingForBytesThatDoNotDecode) {
  // Well-formed DER, a SEQUENCE holding the INTEGER 0, but not a certificate, so checking the
  // outer length alone would not be enough to refuse it.
  const uint8_t bytes[] = {0x30, 0x03, 0x02, 0x01, 0x00};
  {
    qk::MyStoreSession my;
    qk::AddCertToStore(my, "C", bytes, sizeof bytes, 0xA400);
  }
  EXPECT_TRUE(stand_ins::StoreCerts().empty());
}

}  // namespace
