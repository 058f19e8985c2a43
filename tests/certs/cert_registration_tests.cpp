// TK_RegAllCertToIE and TK_RegCertToIE on the virtual token, with the
// in-memory registry and store of the host build.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>

#include "certs/cert_test_support.h"
#include "platform/library_entry.h"
#include "qk_keydev.h"
#include "test_certs.h"
#include "vtoken_control.h"

namespace certs_test {
namespace {

using stand_ins::StoreCert;
using Names = std::vector<std::string>;

class Registration : public CertTest {};

// Registers one container holding both certificates, then checks the two things a registration
// leaves behind: store entries with their key-provider binding, and string values under the
// reader's key. Index 0 is the exchange certificate with key spec 1, index 1 the signature
// certificate with key spec 2.
TEST_F(Registration, PublishesBothCertificatesOfAContainerBoundToItsProviderAndContainer) {
  ASSERT_TRUE(PutContainer(0, 0, 0, "Cont1", &AliceDer(), &BobDer()));
  ASSERT_CODE(TK_RegAllCertToIE(kDeviceId), QK_OK);

  const std::vector<StoreCert> certs = stand_ins::StoreCerts();
  ASSERT_EQ(certs.size(), 2u);
  const struct {
    const char *subject;
    const std::vector<uint8_t> &der;
    uint32_t keySpec;
  } expected[] = {{"Alice", AliceDer(), 1}, {"Bob", BobDer(), 2}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(expected[i].subject);
    EXPECT_EQ(certs[i].simpleName, expected[i].subject);
    EXPECT_EQ(certs[i].der, expected[i].der);
    EXPECT_TRUE(certs[i].hasKeyProvInfo);
    EXPECT_EQ(certs[i].containerName, Wide(Qualified("Cont1")));
    // The last character is the final digit of the serial 0A1B2C3D, so the stored name counts no
    // terminator. Index 5 is the first character after the five of Cont1.
    EXPECT_EQ(certs[i].containerName.back(), u'D');
    EXPECT_EQ(certs[i].containerName[5], u'\u00FF');  // 0xFF through Windows-1252
    EXPECT_EQ(certs[i].providerName, u"LUMAQ SKF CSP For QK Provider");
    EXPECT_EQ(certs[i].provType, 1u);
    EXPECT_EQ(certs[i].flags, 0u);
    EXPECT_EQ(certs[i].keySpec, expected[i].keySpec);
  }

  // The serial comes first, ahead of the container record. A container record repeats its name as
  // its data, and the data includes the terminating zero.
  const auto values = stand_ins::RegistryValues(kKeyPath);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].name, "DevSN");
  EXPECT_EQ(values[0].type, 1u);
  EXPECT_EQ(values[0].data, std::string("0A1B2C3D", 9));  // with its zero byte
  EXPECT_EQ(values[1].name, Qualified("Cont1"));
  EXPECT_EQ(values[1].type, 1u);
  EXPECT_EQ(values[1].data, Qualified("Cont1") + '\0');
}

// The containers are put on the token in exactly the reverse of the expected order, so the result
// has to come from their application and container numbers and not from the order of creation.
TEST_F(Registration, WalksApplicationThenContainerThenExchangeBeforeSignature) {
  ASSERT_TRUE(SetApplicationPresent(0, 1, true));
  ASSERT_TRUE(PutContainer(0, 1, 1, "Last", nullptr, &AcmeOrgDer()));
  ASSERT_TRUE(PutContainer(0, 1, 0, "Third", &CarolDer(), nullptr));
  ASSERT_TRUE(PutContainer(0, 0, 1, "Second", nullptr, &BobDer()));
  ASSERT_TRUE(PutContainer(0, 0, 0, "First", &AliceDer(), &AliceRenewedDer()));
  ASSERT_CODE(TK_RegAllCertToIE(kDeviceId), QK_OK);

  EXPECT_EQ(StoreSubjects(), (Names{"Alice", "Alice", "Bob", "Carol", "Acme Org"}));
  // Both certificates of container 0 are named Alice, so the subject list cannot tell them apart.
  // The bytes at index 1 show that the renewed one, the signature certificate, came second.
  EXPECT_EQ(stand_ins::StoreCerts()[1].der, AliceRenewedDer());
  EXPECT_EQ(RecordNames(),
            (Names{"DevSN", Qualified("First"), Qualified("Second"), Qualified("Third"), Qualified("Last")}));
}

TEST_F(Registration, SendsTheCommandsOfTheWalkAndClosesTheToken) {
  ASSERT_TRUE(PutContainer(0, 0, 0, "Cont1", &AliceDer(), &BobDer()));
  VtLogClear();
  ASSERT_CODE(TK_RegAllCertToIE(kDeviceId), QK_OK);
  // The token is opened once to be found and once more for the walk. AD01's info file is reached
  // straight from the application list, while each certificate read and the second look at the
  // list start again at the MF. An extra, missing or reordered command changes this list.
  const Names golden = {
      "open", "info", "close",                                   // finding the token
      "open", "reset", "name", "serial",                         // identity texts
      "MF", "EF EF01", "read", "DF AD01", "EF EF01", "read",     // AD01: list, info file
      "MF", "DF AD01", "DF DF11", "EF EF01", "read",             // exchange certificate
      "MF", "DF AD01", "DF DF11", "EF EF02", "read",             // signature certificate
      "MF", "EF EF01", "read",                                   // AD02 is not present
      "close"};
  EXPECT_EQ(Transcript(), golden);
}

TEST_F(Registration, ReadsOnlyTheSignatureFileWhenOnlyItsFlagIsSet) {
  ASSERT_TRUE(PutContainer(0, 0, 0, "Cont1", &AliceDer(), &BobDer()));
  // Rewrites only the container record, with the exchange flag off. The exchange file is still on
  // the token, so what keeps it unread is the flag and not a failed selection.
  ASSERT_TRUE(PutContainerRecord(0, 0, 0, "Cont1", false, true));
  VtLogClear();
  ASSERT_CODE(TK_RegAllCertToIE(kDeviceId), QK_OK);
  const Names words = Transcript();
  // Each certificate read selects DF11 once, so a count of 1 means that one certificate file was
  // tried.
  EXPECT_EQ(std::count(words.begin(), words.end(), "DF DF11"), 1);
  EXPECT_EQ(std::count(words.begin(), words.end(), "EF EF02"), 1);
  EXPECT_EQ(StoreSubjects(), (Names{"Bob"}));
}

TEST_F(Registration, RegisteringTwiceLeavesOneCopyWithTheLatestKeyProviderInformation) {
  ASSERT_TRUE(PutContainer(0, 0, 0, "Cont1", &AliceDer(), &BobDer()));
  ASSERT_CODE(TK_RegAllCertToIE(kDeviceId), QK_OK);
  const auto firstValues = stand_ins::RegistryValues(kKeyPath);
  ASSERT_CODE(TK_RegAllCertToIE(kDeviceId), QK_OK);
  EXPECT_EQ(stand_ins::StoreCerts().size(), 2u);
  ASSERT_EQ(stand_ins::RegistryValues(kKeyPath).size(), firstValues.size());

  // The same certificates from a token of another serial take its names.
  const uint8_t otherSerial[4] = {0xFF, 0x00, 0xAB, 0x01};
  // The serial is part of the container name, so the same certificates now arrive with another
  // binding. The store keeps one entry per certificate and the new binding replaces the old. The
  // bytes FF 00 AB 01 become FF00AB01: upper case, two digits a byte, zeros kept.
  ASSERT_EQ(VtSetSerial(0, otherSerial), VT_OK);
  ASSERT_CODE(TK_RegAllCertToIE(kDeviceId), QK_OK);
  const auto certs = stand_ins::StoreCerts();
  ASSERT_EQ(certs.size(), 2u);
  for (const auto &cert : certs) EXPECT_EQ(cert.containerName, Wide(Qualified("Cont1", "FF00AB01")));
  const auto values = stand_ins::RegistryValues(kKeyPath);
  EXPECT_EQ(values[0].data, std::string("FF00AB01", 9));
  // The serial value is overwritten, but container records add up: the one made under the first
  // serial stays beside the new one.
  EXPECT_EQ(RecordNames(), (Names{"DevSN", Qualified("Cont1"), Qualified("Cont1", "FF00AB01")}));
}

// The subject filter: a certificate goes only if its simple display name is
// the one given, and an exchange certificate that is present but of another
// name (or that does not decode) ends its container.
struct FilterCase {
  const char *label;
  const char *subject;
  // The flag in the container record, kept apart from the file so that a case can announce an
  // exchange certificate that is not there.
  bool exchangeFlag;
  const std::vector<uint8_t> *exchange;  // null with the flag set: no file
  const std::vector<uint8_t> *signature;
  // Subjects expected in the store from both containers together, in publishing order.
  Names published;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the label of a failing
// case instead of the bytes of the struct.
void PrintTo(const FilterCase &c, std::ostream *os) { *os << c.label; }

class SubjectFilter : public CertTest, public ::testing::WithParamInterface<FilterCase> {};

const std::vector<uint8_t> &Garbage() {
  // A DER certificate starts with the SEQUENCE tag 0x30, and these bytes start with 0x6E, so they
  // cannot decode. The vector is static because the cases keep its address.
  static const std::vector<uint8_t> bytes = {'n', 'o', 't', ' ', 'a', ' ', 'c', 'e', 'r', 't'};
  return bytes;
}

TEST_P(SubjectFilter, PublishesWhatTheNameSelects) {
  const FilterCase &c = GetParam();
  ASSERT_TRUE(PutContainer(0, 0, 0, "Cont1", c.exchange, c.signature));
  // Has to follow PutContainer: it replaces the record, so the exchange flag comes from the case
  // even where no exchange file was written.
  ASSERT_TRUE(PutContainerRecord(0, 0, 0, "Cont1", c.exchangeFlag, c.signature != nullptr));
  // Cont2 holds Carol's certificate in each case and shows whether the walk goes on after Cont1
  // ended early.
  ASSERT_TRUE(PutContainer(0, 0, 1, "Cont2", nullptr, &CarolDer()));
  ASSERT_CODE(TK_RegCertToIE(kDeviceId, c.subject), QK_OK);
  EXPECT_EQ(StoreSubjects(), c.published);
  // Every non-empty container is recorded, whatever was published.
  EXPECT_EQ(RecordNames(), (Names{"DevSN", Qualified("Cont1"), Qualified("Cont2")}));
}

// With Alice flagged and readable and Bob asked for, the mismatch ends Cont1 before its signature
// certificate, so nothing is published. With the flag set but no file there is no name to compare,
// and Bob goes through. The subjects "alice" and "Alic" show that the whole name must be equal,
// case included.
INSTANTIATE_TEST_SUITE_P(
    Names, SubjectFilter,
    ::testing::Values(
        FilterCase{"ExchangeMatches", "Alice", true, &AliceDer(), &BobDer(), {"Alice"}},
        FilterCase{"OtherExchangeStopsSignature", "Bob", true, &AliceDer(), &BobDer(), {}},
        FilterCase{"NoExchangeFlag", "Bob", false, nullptr, &BobDer(), {"Bob"}},
        FilterCase{"UnreadableExchangeLetsSignatureThrough", "Bob", true, nullptr, &BobDer(), {"Bob"}},
        FilterCase{"UndecodableExchangeStopsSignature", "Bob", true, &Garbage(), &BobDer(), {}},
        FilterCase{"OtherContainerStillExamined", "Carol", true, &AliceDer(), &BobDer(), {"Carol"}},
        FilterCase{"ComparedWithCase", "alice", true, &AliceDer(), &BobDer(), {}},
        FilterCase{"NoPrefixMatch", "Alic", true, &AliceDer(), &BobDer(), {}},
        FilterCase{"MatchesNothing", "Nobody", true, &AliceDer(), &BobDer(), {}}),
    [](const ::testing::TestParamInfo<FilterCase> &info) { return std::string(info.param.label); });

// Without a subject, an undecodable exchange certificate costs only itself; under a filter the
// same bytes would also stop Bob.
TEST_F(Registration, UndecodableCertificateBytesAreSkipped) {
  ASSERT_TRUE(PutContainer(0, 0, 0, "Cont1", &Garbage(), &BobDer()));
  EXPECT_CODE(TK_RegAllCertToIE(kDeviceId), QK_OK);
  EXPECT_EQ(StoreSubjects(), (Names{"Bob"}));
}

TEST_F(Registration, WithNoApplicationPresentOnlyTheSerialIsRecorded) {
  ASSERT_TRUE(PutContainer(0, 0, 0, "Cont1", &AliceDer(), &BobDer()));
  // The container and its files stay on the token; only the application's mark is taken away, so
  // the walk has nothing to enter. That is no error, and the serial is recorded regardless of what
  // the walk finds.
  ASSERT_TRUE(SetApplicationPresent(0, 0, false));
  EXPECT_CODE(TK_RegAllCertToIE(kDeviceId), QK_OK);
  EXPECT_EQ(RecordNames(), (Names{"DevSN"}));
  EXPECT_TRUE(stand_ins::StoreCerts().empty());
}

TEST_F(Registration, OnlyTheSecondApplicationWhenOnlyItIsMarked) {
  ASSERT_TRUE(PutContainer(0, 0, 0, "InFirst", &AliceDer(), nullptr));
  ASSERT_TRUE(SetApplicationPresent(0, 1, true));
  ASSERT_TRUE(PutContainer(0, 1, 0, "InSecond", &BobDer(), nullptr));
  ASSERT_TRUE(SetApplicationPresent(0, 0, false));
  EXPECT_CODE(TK_RegAllCertToIE(kDeviceId), QK_OK);
  EXPECT_EQ(StoreSubjects(), (Names{"Bob"}));
  EXPECT_EQ(RecordNames(), (Names{"DevSN", Qualified("InSecond")}));
}

TEST_F(Registration, AShortApplicationInfoFileCutsTheFirstNameAndEmptiesTheSecond) {
  const std::string longName(100, 'N');
  ASSERT_TRUE(PutContainerRecord(0, 0, 0, longName, false, false));
  ASSERT_TRUE(PutContainerRecord(0, 0, 1, "Second", false, false));
  // The length is two bytes, high byte first, so the file now claims 100 data bytes. Only these
  // two bytes are overwritten: the names are still stored behind them, but just 100 - 48 = 52
  // bytes of the first lie within the claimed length. The second name lies wholly beyond it, reads
  // as empty and gets no record.
  const uint8_t stored100[2] = {0x00, 100};
  ASSERT_EQ(VtWriteFile(0, "AD01/EF01", 0, stored100, 2), VT_OK);
  EXPECT_CODE(TK_RegAllCertToIE(kDeviceId), QK_OK);
  // Container 0's name starts at data offset 48: 52 bytes of it are held.
  EXPECT_EQ(RecordNames(), (Names{"DevSN", Qualified(std::string(52, 'N'))}));
}

TEST_F(Registration, UnknownDeviceTouchesNeitherRegistryNorStore) {
  // A token with certificates is plugged in, so an empty registry and store show that the device
  // id is matched before anything is written.
  ASSERT_TRUE(PutContainer(0, 0, 0, "Cont1", &AliceDer(), &BobDer()));
  EXPECT_CODE(TK_RegAllCertToIE(kDeviceId + 1), QK_E_NO_DEVICE);
  EXPECT_CODE(TK_RegCertToIE(0, "Alice"), QK_E_NO_DEVICE);
  EXPECT_TRUE(stand_ins::RegistryKeys().empty());
  EXPECT_TRUE(stand_ins::StoreCerts().empty());
}

TEST_F(Registration, NullSubjectIsRefusedBeforeTheTokenIsLookedUp) {
  EXPECT_CODE(TK_RegCertToIE(kDeviceId, nullptr), QK_E_REGISTER_CERTS);
  // Device id 0 alone would give QK_E_NO_DEVICE. Getting the registration error instead shows that
  // the subject is checked first, and the command count of 0 confirms it.
  EXPECT_CODE(TK_RegCertToIE(0, nullptr), QK_E_REGISTER_CERTS);
  EXPECT_EQ(VtCommandCount(), 0u);
  EXPECT_TRUE(stand_ins::RegistryKeys().empty());
}

TEST_F(Registration, FailsWithoutTheDeviceName) {
  ASSERT_TRUE(PutContainer(0, 0, 0, "Cont1", &AliceDer(), &BobDer()));
  // The registry key is named after the reader, so without the device name there is no place for
  // the records. The fault holds for both calls, until it is cleared with 0.
  VtFailDeviceName(1);
  EXPECT_CODE(TK_RegAllCertToIE(kDeviceId), QK_E_REGISTER_CERTS);
  EXPECT_CODE(TK_RegCertToIE(kDeviceId, "Alice"), QK_E_REGISTER_CERTS);
  VtFailDeviceName(0);
  EXPECT_TRUE(stand_ins::RegistryKeys().empty());
  EXPECT_TRUE(stand_ins::StoreCerts().empty());
}

TEST_F(Registration, FailsWithoutTheReaderLibraryAndNeverCallsIt) {
  ASSERT_TRUE(PutContainer(0, 0, 0, "Cont1", &AliceDer(), &BobDer()));
  // The setting changes while the library is detached, so the attach that follows meets a system
  // without the reader library. It is installed and attached again further down, or the last
  // registration here and later tests in this process would fail.
  qk::LibraryDetach();
  stand_ins::SetReaderLibraryInstalled(false);
  qk::LibraryAttach();
  VtLogClear();
  EXPECT_CODE(TK_RegAllCertToIE(kDeviceId), QK_E_REGISTER_CERTS);
  // Copied before the library comes back, so the count of "name" covers only the failed call.
  const Names words = Transcript();
  stand_ins::SetReaderLibraryInstalled(true);
  qk::LibraryAttach();
  EXPECT_EQ(std::count(words.begin(), words.end(), "name"), 0);
  EXPECT_TRUE(stand_ins::StoreCerts().empty());
  EXPECT_CODE(TK_RegAllCertToIE(kDeviceId), QK_OK);
}

// Registry and store failures skip the item concerned; the call goes on.
TEST_F(Registration, RegistryAndStoreFailuresSkipOnlyTheirItem) {
  ASSERT_TRUE(PutContainer(0, 0, 0, "Cont1", &AliceDer(), &BobDer()));
  ASSERT_TRUE(PutContainer(0, 0, 1, "Cont2", &CarolDer(), nullptr));
  // Each fault counts calls of its own operation, so the numbers depend on one another. DevSN
  // fails when its key is created and never sets a value, which makes Cont1's the first set. Alice
  // fails at the open and is never added, which makes Bob's the first add and Carol's the second.
  // Carol uses the store that Bob's open left open, hence two opens in all.
  stand_ins::RegistryFail(stand_ins::RegistryOp::kCreateKey, 1);  // "DevSN"
  stand_ins::RegistryFail(stand_ins::RegistryOp::kSetValue, 1);   // Cont1 (after DevSN's create failed)
  stand_ins::StoreFail(stand_ins::StoreOp::kOpen, 1);             // for Alice; Bob's opens it again
  stand_ins::StoreFail(stand_ins::StoreOp::kAdd, 2);              // Carol's
  EXPECT_CODE(TK_RegAllCertToIE(kDeviceId), QK_OK);
  EXPECT_EQ(RecordNames(), (Names{Qualified("Cont2")}));
  EXPECT_EQ(StoreSubjects(), (Names{"Bob"}));
  EXPECT_EQ(stand_ins::StoreCallCount(stand_ins::StoreOp::kOpen), 2);
}

// A call opens "MY" once however many certificates it publishes or
// withdraws (none when it has none to publish), and closes it before it
// returns: opening the store costs time that grows with what it holds.
TEST_F(Registration, OpensTheStoreOncePerCallHoweverManyCertificatesItTouches) {
  using stand_ins::StoreOp;
  ASSERT_TRUE(SetApplicationPresent(0, 1, true));
  const struct {
    int a, k;
    const char *name;
    const std::vector<uint8_t> *exchange, *signature;
  } containers[] = {{0, 0, "C1", &AliceDer(), nullptr},
                    {0, 1, "C2", &BobDer(), &CarolDer()},
                    {1, 0, "C3", nullptr, &AcmeOrgDer()},
                    {1, 1, "C4", &AliceRenewedDer(), nullptr}};
  size_t certificates = 0;
  // Containers are added one at a time, so the number of certificates grows 1, 3, 4, 5 while each
  // call still opens the store at most once.
  for (const auto &c : containers) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(PutContainer(0, c.a, c.k, c.name, c.exchange, c.signature));
    certificates += (c.exchange != nullptr ? 1 : 0) + (c.signature != nullptr ? 1 : 0);
    // Clears the certificates and the call counts, so the expected opens start again from zero in
    // each round.
    stand_ins::StoreReset();
    ASSERT_CODE(TK_RegAllCertToIE(kDeviceId), QK_OK);
    EXPECT_EQ(stand_ins::StoreCerts().size(), certificates);
    EXPECT_EQ(stand_ins::StoreCallCount(StoreOp::kOpen), 1);
    ASSERT_CODE(TK_RegCertToIE(kDeviceId, "Alice"), QK_OK);  // one or two of them
    EXPECT_EQ(stand_ins::StoreCallCount(StoreOp::kOpen), 2);
    ASSERT_CODE(TK_RegCertToIE(kDeviceId, "Nobody"), QK_OK);
    // The store is opened only for a first certificate to publish. Nobody matches none, so the
    // count stays at 2, and the removal below makes it 3.
    EXPECT_EQ(stand_ins::StoreCallCount(StoreOp::kOpen), 2);
    EXPECT_EQ(stand_ins::StoreOpenCount(), 0);
    ASSERT_CODE(TK_UnRegAllCertFromIE(kDeviceId), QK_OK);
    EXPECT_TRUE(stand_ins::StoreCerts().empty());
    EXPECT_EQ(stand_ins::StoreCallCount(StoreOp::kOpen), 3);
    EXPECT_EQ(stand_ins::StoreOpenCount(), 0);
  }
}

// Token-supplied lengths: each read is bounded by its buffer, and an item
// whose file claims more is skipped like any unreadable item.
TEST_F(Registration, AnApplicationListLongerThanItsBufferMarksNothing) {
  ASSERT_TRUE(PutContainer(0, 0, 0, "Cont1", &AliceDer(), nullptr));
  // At 341 bytes the list is longer than its buffer, and the read is refused as a whole instead of
  // being cut. The call then goes on as if no application were marked, with the serial still
  // recorded.
  std::vector<uint8_t> list(341, 0);
  list[68] = 1;
  ASSERT_TRUE(PutRawFile(0, "EF01", Sized(list)));
  EXPECT_CODE(TK_RegAllCertToIE(kDeviceId), QK_OK);
  EXPECT_EQ(RecordNames(), (Names{"DevSN"}));
  EXPECT_TRUE(stand_ins::StoreCerts().empty());
}

TEST_F(Registration, AnApplicationInfoFileLongerThanItsBufferSkipsOnlyThatApplication) {
  ASSERT_TRUE(SetApplicationPresent(0, 1, true));
  ASSERT_TRUE(PutContainer(0, 1, 0, "InSecond", &BobDer(), nullptr));
  ASSERT_TRUE(PutContainer(0, 0, 0, "InFirst", &AliceDer(), nullptr));
  // High byte first, 0x0145 is 256 + 69 = 325, one more than the 324 data bytes copied from the
  // valid file below.
  const uint8_t stored325[2] = {0x01, 0x45};
  std::vector<uint8_t> info(2 + 325, 0);
  uint32_t size = 0;
  // Keeps the valid contents, then replaces only the length and leaves one zero byte at the end.
  // The container record inside stays intact, so InFirst is missing because of the claimed length
  // and not because of damaged data.
  ASSERT_EQ(VtReadFile(0, "AD01/EF01", info.data(), 2 + 324, &size), VT_OK);
  std::copy(stored325, stored325 + 2, info.begin());
  ASSERT_TRUE(PutRawFile(0, "AD01/EF01", info));
  EXPECT_CODE(TK_RegAllCertToIE(kDeviceId), QK_OK);
  EXPECT_EQ(RecordNames(), (Names{"DevSN", Qualified("InSecond")}));
  EXPECT_EQ(StoreSubjects(), (Names{"Bob"}));
}

TEST_F(Registration, ACertificateLongerThanItsBufferIsSkipped) {
  ASSERT_TRUE(PutContainer(0, 0, 0, "Cont1", &AliceDer(), &BobDer()));
  ASSERT_TRUE(PutContainer(0, 0, 1, "Cont2", &CarolDer(), &AcmeOrgDer()));
  // Cont1's exchange file claims 3001 bytes, Cont2's signature file 3000
  // (its bytes past the certificate are padding, so it does not decode).
  std::vector<uint8_t> padded = AliceDer();
  padded.resize(3001, 0);
  ASSERT_TRUE(PutRawFile(0, CertPath(0, 0, true), Sized(padded)));
  std::vector<uint8_t> full = AcmeOrgDer();
  full.resize(3000, 0);
  ASSERT_TRUE(PutRawFile(0, CertPath(0, 1, false), Sized(full)));
  EXPECT_CODE(TK_RegAllCertToIE(kDeviceId), QK_OK);
  EXPECT_EQ(StoreSubjects(), (Names{"Bob", "Carol"}));

  // With a filter, the refused exchange read lets the signature through; a
  // 3000-byte read is taken and its certificate judged by its name.
  stand_ins::StoreReset();
  // Dropping the last zero makes the data fit. Cont1's file on the token is not rewritten and
  // still claims 3001 bytes, so from here Cont1's exchange read is refused while Cont2's succeeds.
  padded.resize(3000);
  ASSERT_TRUE(PutContainer(0, 0, 1, "Cont2", &CarolDer(), &BobDer()));
  ASSERT_TRUE(PutRawFile(0, CertPath(0, 1, true), Sized(padded)));
  EXPECT_CODE(TK_RegCertToIE(kDeviceId, "Bob"), QK_OK);
  // Cont1's Bob; Cont2's exchange stops its own (the same certificate, which
  // would have replaced Cont1's binding).
  const auto certs = stand_ins::StoreCerts();
  ASSERT_EQ(certs.size(), 1u);
  EXPECT_EQ(certs[0].simpleName, "Bob");
  // A second Bob would only rebind the first, so the store would hold one entry either way. The
  // container name is what shows that Cont2's signature certificate was not published.
  EXPECT_EQ(certs[0].containerName, Wide(Qualified("Cont1")));
}

// A reader name whose key path would pass 255 characters (or that ends in
// a backslash) gets no records, and nothing is published for it, so that no
// certificate is left that removal could not find.
struct ReaderNameCase {
  const char *label;
  // The full name the token reports; only the part after the last backslash goes into the registry
  // key path.
  std::string deviceName;
  // Whether one key and one certificate are expected; if false, neither may exist.
  bool published;
};

void PrintTo(const ReaderNameCase &c, std::ostream *os) { *os << c.label; }

class ReaderName : public CertTest, public ::testing::WithParamInterface<ReaderNameCase> {};

TEST_P(ReaderName, PublishesOnlyWhenTheKeyPathFits) {
  const ReaderNameCase &c = GetParam();
  ASSERT_EQ(VtSetDeviceName(0, c.deviceName.c_str()), VT_OK);
  ASSERT_TRUE(PutContainer(0, 0, 0, "Cont1", &AliceDer(), nullptr));
  EXPECT_CODE(TK_RegAllCertToIE(kDeviceId), QK_OK);
  EXPECT_EQ(stand_ins::StoreCerts().size(), c.published ? 1u : 0u);
  EXPECT_EQ(stand_ins::RegistryKeys().size(), c.published ? 1u : 0u);
  // Where no key was created, removal has no records to go by and reports failure.
  EXPECT_CODE(TK_UnRegAllCertFromIE(kDeviceId), c.published ? QK_OK : QK_E_UNREGISTER_CERTS);
  EXPECT_TRUE(stand_ins::StoreCerts().empty());
  EXPECT_TRUE(stand_ins::RegistryKeys().empty());
}

// The path in front of the reader name takes 18 characters, so 237 more give 255, which fits, and
// 238 give 256, which does not. The 240 characters before "\Short" do not count: 18 + 5 = 23. A
// name without a backslash is used whole, and 18 + 255 is too long.
INSTANTIATE_TEST_SUITE_P(
    Lengths, ReaderName,
    ::testing::Values(ReaderNameCase{"KeyPathOf255", "QKVT\\Reader\\" + std::string(237, 'k'), true},
                      ReaderNameCase{"KeyPathOf256", "QKVT\\Reader\\" + std::string(238, 'k'), false},
                      ReaderNameCase{"LongPathShortName", std::string(240, 'p') + "\\Short", true},
                      ReaderNameCase{"NoBackslash255", std::string(255, 'w'), false},
                      ReaderNameCase{"EndsInBackslash", "QKVT\\Reader\\", false}),
    [](const ::testing::TestParamInfo<ReaderNameCase> &info) { return std::string(info.param.label); });

}  // namespace
}  // namespace certs_test
