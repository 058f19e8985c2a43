// The access proof of the file store on its own, with proofs that answer as a test says: which
// conditions ask for a proof, what the cached PIN is, and which answers make
// the session forget it.
#include <gtest/gtest.h>

#include <string>

#include "filestore/access_condition.h"
#include "filestore/directory_format.h"
#include "session/session_values.h"
#include "support/result_names.h"

namespace {

using qk::PinKind;

// What the proofs were asked and what they answer.
qk::Result g_answer = qk::Success();
std::string g_presented;
int g_proofs = 0;
// What another thread does while the card judges the proof.
void (*g_meanwhile)() = nullptr;

qk::Result Answer(CardHandle, const char *pin) {
  ++g_proofs;
  g_presented = pin;
  if (g_meanwhile != nullptr) g_meanwhile();
  return g_answer;
}
qk::Result UserProof(CardHandle h, const char *pin) { return Answer(h, (std::string("user:") + pin).c_str()); }
qk::Result SoProof(CardHandle h, const char *pin) { return Answer(h, (std::string("so:") + pin).c_str()); }
const qk::PinProofs kProofs = {UserProof, SoProof};

class AccessProof : public ::testing::Test {
 protected:
  void SetUp() override {
    qk::ClearSessionValues();
    g_answer = qk::Success();
    g_presented.clear();
    g_proofs = 0;
    g_meanwhile = nullptr;
  }
  void TearDown() override { qk::ClearSessionValues(); }

  static void Prove(PinKind kind, const char *pin) {
    qk::CachePin(kind, pin);
    qk::SetPinVerified(kind, true);
  }
};

TEST_F(AccessProof, AFreeConditionNeedsNoProof) {
  EXPECT_TRUE(qk::AccessFlagSet(qk::kAccessFree));
  EXPECT_EQ(qk::ProveAccessCondition(nullptr, qk::kAccessFree, kProofs), qk::Success());
  EXPECT_EQ(g_proofs, 0);
}

TEST_F(AccessProof, AnUnverifiedPinIsRequiredAndNothingIsPresented) {
  for (uint8_t condition : {qk::kAccessSoPin, qk::kAccessUserPin}) {
    EXPECT_FALSE(qk::AccessFlagSet(condition)) << int(condition);
    EXPECT_EQ(qk::ProveAccessCondition(nullptr, condition, kProofs), qk::PinRequired());
  }
  EXPECT_EQ(g_proofs, 0);
}

TEST_F(AccessProof, TheCachedPinOfTheConditionIsPresented) {
  Prove(PinKind::kUser, "123456");
  Prove(PinKind::kSo, "12345678");
  EXPECT_EQ(qk::ProveAccessCondition(nullptr, qk::kAccessUserPin, kProofs), qk::Success());
  EXPECT_EQ(g_presented, "user:123456");
  EXPECT_EQ(qk::ProveAccessCondition(nullptr, qk::kAccessSoPin, kProofs), qk::Success());
  EXPECT_EQ(g_presented, "so:12345678");
}

// Columns: the card's answer to the proof, whether the PIN is still
// verified afterwards.
struct AnswerCase {
  qk::Result answer;
  bool keptVerified;
};
const AnswerCase kAnswers[] = {
    {qk::Success(), true},
    {qk::Refused(2), false},  // a wrong PIN is forgotten before it spends another try
    {qk::Refused(0), false},
    {qk::Blocked(), false},
    {qk::Failed(), true},  // a failed command says nothing about the PIN
};

TEST_F(AccessProof, OnlyARefusalByTheCardForgetsThePin) {
  for (const AnswerCase &c : kAnswers) {
    for (PinKind kind : {PinKind::kUser, PinKind::kSo}) {
      SCOPED_TRACE(::testing::PrintToString(c.answer) + (kind == PinKind::kSo ? " SO" : " user"));
      qk::ClearSessionValues();
      Prove(kind, "2468");
      g_answer = c.answer;
      const uint8_t condition = kind == PinKind::kSo ? qk::kAccessSoPin : qk::kAccessUserPin;
      EXPECT_EQ(qk::ProveAccessCondition(nullptr, condition, kProofs), c.answer);
      EXPECT_EQ(qk::PinVerified(kind), c.keptVerified);
      g_presented.clear();
      if (c.keptVerified) {
        EXPECT_EQ(qk::ProveAccessCondition(nullptr, condition, kProofs), c.answer);
        EXPECT_NE(g_presented.find("2468"), std::string::npos) << "the cached text is still there";
      } else {
        char cached[qk::kCachedPinSize];
        qk::LoadCachedPin(kind, cached);
        EXPECT_STREQ(cached, "") << "the cached text is wiped";
      }
    }
  }
}

// While the card refuses the cached PIN, another thread verifies a new one:
// that proof stands, since its text was never refused. A refusal of the
// text that is cached forgets it.
TEST_F(AccessProof, ARefusalForgetsOnlyTheTextThatWasRefused) {
  for (PinKind kind : {PinKind::kUser, PinKind::kSo}) {
    const uint8_t condition = kind == PinKind::kSo ? qk::kAccessSoPin : qk::kAccessUserPin;
    qk::ClearSessionValues();
    Prove(kind, "2468");
    g_answer = qk::Refused(4);
    static PinKind s_kind;
    s_kind = kind;
    g_meanwhile = [] { qk::RecordProvenPin(s_kind, "1357"); };
    EXPECT_EQ(qk::ProveAccessCondition(nullptr, condition, kProofs), qk::Refused(4));
    EXPECT_TRUE(qk::PinVerified(kind));
    char cached[qk::kCachedPinSize];
    qk::LoadCachedPin(kind, cached);
    EXPECT_STREQ(cached, "1357");
    g_meanwhile = nullptr;  // now the text refused is the one cached
    EXPECT_EQ(qk::ProveAccessCondition(nullptr, condition, kProofs), qk::Refused(4));
    EXPECT_EQ(g_presented.substr(g_presented.find(':') + 1), "1357");
    EXPECT_FALSE(qk::PinVerified(kind));
  }
}

}  // namespace
