// A hostile or failing card at every command of registration (of every
// certificate and by subject) and removal, failed by a status word, a
// negative result or a token pulled just before it: a failure while the
// token is looked up gives 103, while it is opened, reset or asked for its
// serial 132 (removal: 133), and a failure later in the registration walk
// skips the items it concerns and still gives 0. No handle, key, store or
// context is left open on any path.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <set>

#include "certs/cert_test_support.h"
#include "certs/fault_expectations.h"
#include "qk_keydev.h"
#include "test_certs.h"
#include "vtoken_control.h"

namespace certs_test {
namespace {

// A published certificate as its binding identifies it.
using Published = std::set<std::pair<std::vector<uint8_t>, std::u16string>>;

Published PublishedNow() {
  Published published;
  for (const auto &cert : stand_ins::StoreCerts()) published.insert({cert.der, cert.containerName});
  return published;
}

std::set<std::string> RecordsNow() {
  const auto names = RecordNames();
  return std::set<std::string>(names.begin(), names.end());
}

enum class FaultKind { kStatusWord, kNegativeResult, kTokenPulled };

struct Fault {
  const char *label;
  FaultKind kind;
};

void PrintTo(const Fault &c, std::ostream *os) { *os << c.label; }

class CardFaults : public CertTest, public ::testing::WithParamInterface<Fault> {
 protected:
  void SetUp() override {
    CertTest::SetUp();
    ASSERT_TRUE(PutContainer(0, 0, 0, "Cont1", &AliceDer(), &BobDer()));
    ASSERT_TRUE(PutContainer(0, 0, 1, "Cont2", &CarolDer(), nullptr));
    ASSERT_TRUE(SetApplicationPresent(0, 1, true));
    ASSERT_TRUE(PutContainer(0, 1, 0, "Cont3", nullptr, &AcmeOrgDer()));
  }

  void Arm(uint32_t k) {
    VtClearFaults();
    VtLogClear();
    switch (GetParam().kind) {
      case FaultKind::kStatusWord: ASSERT_EQ(VtFailCommand(k, 0x6A82), VT_OK); break;
      case FaultKind::kNegativeResult: ASSERT_EQ(VtFailCommandResult(k, -7), VT_OK); break;
      case FaultKind::kTokenPulled: ASSERT_EQ(VtPullCardAtCommand(k), VT_OK); break;
    }
  }

  // After the fault: nothing open, the token back in its slot.
  void ExpectNothingOpen() {
    EXPECT_EQ(VtOpenHandleCount(), 0);
    EXPECT_EQ(stand_ins::RegistryOpenKeyCount(), 0);
    EXPECT_EQ(stand_ins::StoreOpenCount(), 0);
    EXPECT_EQ(stand_ins::StoreContextCount(), 0);
    VtClearFaults();
    if (VtTokenPresent(0) == 0) {
      ASSERT_EQ(VtPlugBackToken(0, 0), VT_OK);
    }
  }
};

// The two registrations: every certificate, and those of one subject.
const struct {
  const char *label;
  const char *subject;  // null: TK_RegAllCertToIE
} kRegistrations[] = {{"every certificate", nullptr}, {"by subject", "Carol"}};

int32_t Register(const char *subject) {
  return subject ? TK_RegCertToIE(kDeviceId, subject) : TK_RegAllCertToIE(kDeviceId);
}

TEST_P(CardFaults, RegistrationFailsOrSkipsAtEachCommand) {
  for (const auto &registration : kRegistrations) {
    SCOPED_TRACE(registration.label);
    stand_ins::RegistryReset();
    stand_ins::StoreReset();
    VtClearFaults();
    VtLogClear();
    ASSERT_CODE(Register(registration.subject), QK_OK);
    const std::vector<int32_t> ops = CountedOps();
    const Published allPublished = PublishedNow();
    const std::set<std::string> allRecords = RecordsNow();
    ASSERT_EQ(allPublished.size(), registration.subject ? 1u : 4u);
    ASSERT_EQ(ops.size(), VtCommandCount());

    for (size_t k = 1; k <= ops.size(); ++k) {
      SCOPED_TRACE("failing command " + std::to_string(k));
      stand_ins::RegistryReset();
      stand_ins::StoreReset();
      Arm(static_cast<uint32_t>(k));
      const int32_t expected = ExpectedResult(ops, k, QK_E_REGISTER_CERTS);
      EXPECT_CODE(Register(registration.subject), expected);
      ExpectNothingOpen();
      const Published published = PublishedNow();
      const std::set<std::string> records = RecordsNow();
      if (expected != QK_OK) {
        EXPECT_TRUE(published.empty());
        EXPECT_TRUE(records.empty());
        continue;
      }
      // Only what the failed command concerned is missing.
      EXPECT_TRUE(std::includes(allPublished.begin(), allPublished.end(), published.begin(), published.end()));
      EXPECT_TRUE(std::includes(allRecords.begin(), allRecords.end(), records.begin(), records.end()));
      if (registration.subject == nullptr && GetParam().kind != FaultKind::kTokenPulled) {
        EXPECT_LT(published.size() + records.size(), allPublished.size() + allRecords.size());
      }
      EXPECT_EQ(records.count("DevSN"), 1u);
    }
  }
}

TEST_P(CardFaults, RemovalFailsBeforeTouchingAnythingAtEachCommand) {
  ASSERT_CODE(TK_RegAllCertToIE(kDeviceId), QK_OK);
  VtClearFaults();
  VtLogClear();
  ASSERT_CODE(TK_UnRegAllCertFromIE(kDeviceId), QK_OK);
  const std::vector<int32_t> ops = CountedOps();

  for (size_t k = 1; k <= ops.size(); ++k) {
    for (const char *subject : {static_cast<const char *>(nullptr), "Alice"}) {
      SCOPED_TRACE("failing command " + std::to_string(k) + (subject ? " with a subject" : ""));
      VtClearFaults();
      ASSERT_CODE(TK_RegAllCertToIE(kDeviceId), QK_OK);
      const Published before = PublishedNow();
      Arm(static_cast<uint32_t>(k));
      const int32_t rc = subject ? TK_UnRegCertFromIE(kDeviceId, subject) : TK_UnRegAllCertFromIE(kDeviceId);
      EXPECT_CODE(rc, ExpectedResult(ops, k, QK_E_UNREGISTER_CERTS));
      ExpectNothingOpen();
      if (rc == QK_OK) continue;
      EXPECT_EQ(PublishedNow(), before);
      EXPECT_TRUE(stand_ins::RegistryKeyExists(kKeyPath));
    }
  }
  VtClearFaults();
  EXPECT_CODE(TK_UnRegAllCertFromIE(kDeviceId), QK_OK);
  EXPECT_TRUE(stand_ins::StoreCerts().empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, CardFaults,
                         ::testing::Values(Fault{"StatusWord", FaultKind::kStatusWord},
                                           Fault{"NegativeResult", FaultKind::kNegativeResult},
                                           Fault{"TokenPulled", FaultKind::kTokenPulled}),
                         [](const ::testing::TestParamInfo<Fault> &info) { return std::string(info.param.label); });

TEST_F(CertTest, ACardPulledMidWalkLeavesNothingOpen) {
  ASSERT_TRUE(PutContainer(0, 0, 0, "Cont1", &AliceDer(), &BobDer()));
  for (uint32_t k = 6; k <= 20; ++k) {
    SCOPED_TRACE("pulled at command " + std::to_string(k));
    stand_ins::StoreReset();
    VtClearFaults();
    ASSERT_EQ(VtPullCardAtCommand(k), VT_OK);
    EXPECT_CODE(TK_RegAllCertToIE(kDeviceId), QK_OK);
    EXPECT_EQ(VtOpenHandleCount(), 0);
    if (VtTokenPresent(0) == 0) {
      ASSERT_EQ(VtPlugBackToken(0, 0), VT_OK);
    }
  }
}

}  // namespace
}  // namespace certs_test
