// TK_UnRegAllCertFromIE and TK_UnRegCertFromIE on the virtual token, with
// the in-memory registry and store of the host build.
#include <gtest/gtest.h>

#include "certs/cert_test_support.h"
#include "platform/code_page_text.h"
#include "qk_keydev.h"
#include "test_certs.h"
#include "vtoken_control.h"

namespace certs_test {
namespace {

using Names = std::vector<std::string>;

// Puts a certificate into "MY" as another program would, bound to container
// and provider (either may be null: no such name).
void PutForeign(const std::vector<uint8_t> &der, const char *container, const char *provider, uint32_t keySpec = 1) {
  // The key-provider record holds only pointers, so these buffers have to live until StorePut
  // returns. For a null argument the buffer stays unset but is not used, as the record then gets a
  // null pointer.
  uint16_t containerUnits[600];
  uint16_t providerUnits[600];
  if (container) qk::CodePage().AnsiToUtf16(container, containerUnits, 600);
  if (provider) qk::CodePage().AnsiToUtf16(provider, providerUnits, 600);
  // Provider type 1 and flags 0 are what registration writes too, so such an entry differs from a
  // registered one only in the names and key spec passed in.
  const qk::KeyProvInfo info = {container ? containerUnits : nullptr, provider ? providerUnits : nullptr, 1, 0,
                                keySpec};
  ASSERT_TRUE(stand_ins::StorePut(der, &info));
}

class Removal : public CertTest {
 protected:
  // Cont1: Alice (exchange) and Bob (signature); Cont2: Carol (exchange).
  void PutTwoContainers() {
    ASSERT_TRUE(PutContainer(0, 0, 0, "Cont1", &AliceDer(), &BobDer()));
    ASSERT_TRUE(PutContainer(0, 0, 1, "Cont2", &CarolDer(), nullptr));
  }
};

TEST_F(Removal, WithdrawsEveryRecordedCertificateAndTheDeviceKey) {
  PutTwoContainers();
  ASSERT_CODE(TK_RegAllCertToIE(kDeviceId), QK_OK);
  ASSERT_EQ(stand_ins::StoreCerts().size(), 3u);
  VtLogClear();
  EXPECT_CODE(TK_UnRegAllCertFromIE(kDeviceId), QK_OK);
  EXPECT_TRUE(stand_ins::StoreCerts().empty());
  EXPECT_FALSE(stand_ins::RegistryKeyExists(kKeyPath));
  // The token only names the reader: its files are not read.
  EXPECT_EQ(Transcript(), (Names{"open", "info", "close", "open", "reset", "name", "close"}));
  // The first removal deleted the key, and without records a second one fails.
  EXPECT_CODE(TK_UnRegAllCertFromIE(kDeviceId), QK_E_UNREGISTER_CERTS);
}

TEST_F(Removal, LeavesCertificatesOfOtherBindingsAlone) {
  ASSERT_TRUE(PutContainer(0, 0, 0, "Cont1", &AliceDer(), nullptr));
  ASSERT_CODE(TK_RegAllCertToIE(kDeviceId), QK_OK);
  // Each foreign entry misses the recorded binding in one point: another provider, a container
  // name in other letter case, no container name, or no key-provider information at all. Only an
  // exact match of both names lets a certificate be deleted.
  PutForeign(BobDer(), Qualified("Cont1").c_str(), "Some Other Provider");
  PutForeign(CarolDer(), Qualified("CONT1").c_str(), kProvider);
  PutForeign(AcmeOrgDer(), nullptr, kProvider);
  ASSERT_TRUE(stand_ins::StorePut(AliceRenewedDer(), nullptr));  // no key-provider information
  EXPECT_CODE(TK_UnRegAllCertFromIE(kDeviceId), QK_OK);
  EXPECT_EQ(StoreSubjects(), (Names{"Bob", "Carol", "Acme Org", "Alice"}));
  // The registered certificate was named Alice as well; the bytes show that the one left is the
  // renewed copy put in by hand.
  EXPECT_EQ(stand_ins::StoreCerts().back().der, AliceRenewedDer());
}

TEST_F(Removal, TakesEveryMatchingCertificateOfARecordARenewedOneIncluded) {
  ASSERT_TRUE(PutContainer(0, 0, 0, "Cont1", &AliceDer(), &BobDer()));
  ASSERT_CODE(TK_RegAllCertToIE(kDeviceId), QK_OK);
  // To the store a renewed certificate is a different one, so it is added beside the old and both
  // are bound to Cont1. One record then stands for several certificates, and removal has to go on
  // past the first match.
  ASSERT_TRUE(PutContainer(0, 0, 0, "Cont1", &AliceRenewedDer(), &BobDer()));
  ASSERT_CODE(TK_RegAllCertToIE(kDeviceId), QK_OK);
  // The foreign entry has key spec 2 and Alice's has 1, yet both must go: the key spec plays no
  // part in the match.
  PutForeign(CarolDer(), Qualified("Cont1").c_str(), kProvider, 2);
  ASSERT_EQ(stand_ins::StoreCerts().size(), 4u);  // Alice, Bob, renewed Alice, Carol
  EXPECT_CODE(TK_UnRegAllCertFromIE(kDeviceId), QK_OK);
  EXPECT_TRUE(stand_ins::StoreCerts().empty());
}

TEST_F(Removal, BySubjectTakesTheMatchesAndKeepsTheRecordsForTheRest) {
  PutTwoContainers();
  ASSERT_CODE(TK_RegAllCertToIE(kDeviceId), QK_OK);
  ASSERT_TRUE(PutContainer(0, 0, 0, "Cont1", &AliceRenewedDer(), &BobDer()));
  ASSERT_CODE(TK_RegAllCertToIE(kDeviceId), QK_OK);  // both Alices are now bound to Cont1
  // Removal by subject must leave these records unchanged, since Bob and Carol can still be found
  // only through them.
  const Names records = RecordNames();

  EXPECT_CODE(TK_UnRegCertFromIE(kDeviceId, "Alice"), QK_OK);
  EXPECT_EQ(StoreSubjects(), (Names{"Bob", "Carol"}));
  EXPECT_EQ(RecordNames(), records);

  // Nothing of that name left: the call still succeeds, and the records
  // still let a later removal withdraw the others.
  EXPECT_CODE(TK_UnRegCertFromIE(kDeviceId, "Alice"), QK_OK);
  EXPECT_CODE(TK_UnRegCertFromIE(kDeviceId, "Nobody"), QK_OK);
  EXPECT_EQ(StoreSubjects(), (Names{"Bob", "Carol"}));
  EXPECT_CODE(TK_UnRegAllCertFromIE(kDeviceId), QK_OK);
  EXPECT_TRUE(stand_ins::StoreCerts().empty());
  EXPECT_FALSE(stand_ins::RegistryKeyExists(kKeyPath));
  // The full removal took the key away, so this fails, unlike the call for Nobody above, which had
  // records to go through and simply matched none.
  EXPECT_CODE(TK_UnRegCertFromIE(kDeviceId, "Bob"), QK_E_UNREGISTER_CERTS);
}

TEST_F(Removal, TheSerialValueIsARecordToo) {
  ASSERT_TRUE(PutContainer(0, 0, 0, "Cont1", &AliceDer(), nullptr));
  ASSERT_CODE(TK_RegAllCertToIE(kDeviceId), QK_OK);
  // Removal uses the name of each string value as a container name, DevSN included. Bob's entry is
  // therefore taken, while Carol's stays because its provider differs.
  PutForeign(BobDer(), "DevSN", kProvider);
  PutForeign(CarolDer(), "DevSN", "Some Other Provider");
  EXPECT_CODE(TK_UnRegAllCertFromIE(kDeviceId), QK_OK);
  EXPECT_EQ(StoreSubjects(), (Names{"Carol"}));
}

TEST_F(Removal, OnlyStringValuesAreRecords) {
  ASSERT_CODE(TK_RegAllCertToIE(kDeviceId), QK_OK);  // the key with "DevSN"
  // The name is that of a container record, but the type is 4 instead of the string type 1.
  // Removal must pass over it and leave Alice, although her binding would match the name and the
  // provider.
  stand_ins::RegistryPut(kKeyPath, Qualified("Cont9"), 4 /* REG_DWORD */, std::string(4, '\0'));
  PutForeign(AliceDer(), Qualified("Cont9").c_str(), kProvider);
  EXPECT_CODE(TK_UnRegAllCertFromIE(kDeviceId), QK_OK);
  EXPECT_EQ(StoreSubjects(), (Names{"Alice"}));
}

TEST_F(Removal, ReadersHaveTheirOwnRecords) {
  const uint8_t otherSerial[4] = {0x00, 0x00, 0x00, 0x02};
  ASSERT_TRUE(PutContainer(0, 0, 0, "Cont1", &AliceDer(), nullptr));
  // This reader path ends in DevB, which gives the second token a registry key of its own. Its
  // serial, 00000002, keeps the two containers named Cont1 apart.
  ASSERT_EQ(VtPlugTokenEx(1, kDeviceId + 1, otherSerial, "QKVT\\Reader Two\\DevB"), VT_OK);
  ASSERT_TRUE(PutContainer(1, 0, 0, "Cont1", &BobDer(), nullptr));
  ASSERT_CODE(TK_RegAllCertToIE(kDeviceId), QK_OK);
  ASSERT_CODE(TK_RegAllCertToIE(kDeviceId + 1), QK_OK);
  ASSERT_EQ(RecordNames("SOFTWARE\\ZEDEDEVI\\DevB"), (Names{"DevSN", Qualified("Cont1", "00000002")}));
  EXPECT_CODE(TK_UnRegAllCertFromIE(kDeviceId + 1), QK_OK);
  EXPECT_EQ(StoreSubjects(), (Names{"Alice"}));
  EXPECT_TRUE(stand_ins::RegistryKeyExists(kKeyPath));
  EXPECT_FALSE(stand_ins::RegistryKeyExists("SOFTWARE\\ZEDEDEVI\\DevB"));
}

TEST_F(Removal, UnknownDeviceTouchesNeitherRegistryNorStore) {
  ASSERT_TRUE(PutContainer(0, 0, 0, "Cont1", &AliceDer(), nullptr));
  ASSERT_CODE(TK_RegAllCertToIE(kDeviceId), QK_OK);
  EXPECT_CODE(TK_UnRegAllCertFromIE(kDeviceId + 1), QK_E_NO_DEVICE);
  EXPECT_CODE(TK_UnRegCertFromIE(0, "Alice"), QK_E_NO_DEVICE);
  // Registration writes its records without an open-key call, so this zero holds for the setup as
  // well as for the two refused removals.
  EXPECT_EQ(stand_ins::RegistryCallCount(stand_ins::RegistryOp::kOpenKey), 0);
  EXPECT_EQ(StoreSubjects(), (Names{"Alice"}));
}

TEST_F(Removal, NullSubjectIsRefusedBeforeTheTokenIsLookedUp) {
  ASSERT_TRUE(PutContainer(0, 0, 0, "Cont1", &AliceDer(), nullptr));
  ASSERT_CODE(TK_RegAllCertToIE(kDeviceId), QK_OK);
  // Also restarts the command count, which the registration above has raised; without it the zero
  // expected below would not hold.
  VtClearFaults();
  EXPECT_CODE(TK_UnRegCertFromIE(kDeviceId, nullptr), QK_E_UNREGISTER_CERTS);
  EXPECT_CODE(TK_UnRegCertFromIE(0, nullptr), QK_E_UNREGISTER_CERTS);
  EXPECT_EQ(VtCommandCount(), 0u);
  EXPECT_EQ(StoreSubjects(), (Names{"Alice"}));
  EXPECT_TRUE(stand_ins::RegistryKeyExists(kKeyPath));
}

TEST_F(Removal, FailsWithoutTheDeviceNameOrTheRecords) {
  ASSERT_TRUE(PutContainer(0, 0, 0, "Cont1", &AliceDer(), nullptr));
  ASSERT_CODE(TK_RegAllCertToIE(kDeviceId), QK_OK);
  VtFailDeviceName(1);
  EXPECT_CODE(TK_UnRegAllCertFromIE(kDeviceId), QK_E_UNREGISTER_CERTS);
  VtFailDeviceName(0);
  // Fails just the next opening of the key. That removal gives up with records and certificate
  // untouched, so the one after it can still finish.
  stand_ins::RegistryFail(stand_ins::RegistryOp::kOpenKey, 1);
  EXPECT_CODE(TK_UnRegAllCertFromIE(kDeviceId), QK_E_UNREGISTER_CERTS);
  EXPECT_EQ(StoreSubjects(), (Names{"Alice"}));
  EXPECT_CODE(TK_UnRegAllCertFromIE(kDeviceId), QK_OK);  // and a later call still can
  EXPECT_TRUE(stand_ins::StoreCerts().empty());
}

TEST_F(Removal, ACertificateThatWillNotGoDoesNotHoldUpTheOthers) {
  ASSERT_TRUE(PutContainer(0, 0, 0, "Cont1", &AliceDer(), &BobDer()));
  ASSERT_CODE(TK_RegAllCertToIE(kDeviceId), QK_OK);
  PutForeign(CarolDer(), Qualified("Cont1").c_str(), kProvider);
  // Only the first deletion fails. Removal goes on to Bob and Carol, and the call succeeds with
  // Alice left behind.
  stand_ins::StoreFail(stand_ins::StoreOp::kDelete, 1);  // Alice's deletion
  EXPECT_CODE(TK_UnRegAllCertFromIE(kDeviceId), QK_OK);
  EXPECT_EQ(StoreSubjects(), (Names{"Alice"}));

  // Matching certificates now stay in the store for good, so a removal that kept searching from
  // the start until none matched would find Alice for ever.
  stand_ins::StoreFail(stand_ins::StoreOp::kDelete, 1, -1);  // nothing goes any more
  // Adds Bob again, behind the Alice that was never deleted, so two certificates match in the next
  // removal.
  ASSERT_CODE(TK_RegAllCertToIE(kDeviceId), QK_OK);
  EXPECT_CODE(TK_UnRegAllCertFromIE(kDeviceId), QK_OK);  // ends, bounded by the store's size
  EXPECT_EQ(StoreSubjects(), (Names{"Alice", "Bob"}));
}

TEST_F(Removal, AStoreThatCannotBeOpenedIsSilent) {
  ASSERT_TRUE(PutContainer(0, 0, 0, "Cont1", &AliceDer(), nullptr));
  ASSERT_CODE(TK_RegAllCertToIE(kDeviceId), QK_OK);
  // Fails each open until the fault is cleared with 0. The result of the call does not change, and
  // the reader's key is deleted all the same.
  stand_ins::StoreFail(stand_ins::StoreOp::kOpen, 1, -1);
  EXPECT_CODE(TK_UnRegAllCertFromIE(kDeviceId), QK_OK);
  stand_ins::StoreFail(stand_ins::StoreOp::kOpen, 0);
  EXPECT_FALSE(stand_ins::RegistryKeyExists(kKeyPath));
}

}  // namespace
}  // namespace certs_test
