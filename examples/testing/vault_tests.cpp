// The test suite of token_vault, an application on QK_KeyDev, run on the
// virtual token: the token plugged and pulled, pulled in the middle of a
// call, a card command failed at each point of a call, the user PIN blocked
// and reset, the reader watch, and the token's certificates published and
// withdrawn. Each test starts from the fixture of test_tokens.hpp: a
// default token in slot 0, identities of their own, nothing published.
//
// Usage: vault_tests [NAME...]  (the tests whose names hold NAME; --list)
// Exit status 0 when every test passed.
#include <atomic>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "mini_test.hpp"
#include "qk_keydev.h"
#include "test_certificate.hpp"
#include "test_tokens.hpp"
#include "token_vault.hpp"
#include "vtoken_control.h"

#if defined(_WIN32)
#include <wincrypt.h>
#endif

using test_tokens::TestTokens;
using vault::Status;
using vault::TokenVault;

namespace vault {
// For QK_CHECK_EQ's messages.
inline std::ostream &operator<<(std::ostream &out, Status s) { return out << StatusName(s); }
}  // namespace vault

namespace {

const std::string kUserPin = "123456";
const std::string kSoPin = "12345678";

std::vector<uint8_t> Bytes(const std::string &text) { return std::vector<uint8_t>(text.begin(), text.end()); }
std::string Text(const std::vector<uint8_t> &bytes) { return std::string(bytes.begin(), bytes.end()); }

// A vault on the token in slot 0, unlocked.
void OpenUnlocked(TokenVault &v) {
  QK_REQUIRE(v.Open(0) == Status::kOk);
  QK_REQUIRE(v.Unlock(kUserPin) == Status::kOk);
}

// ---- Tokens plugged and pulled ----------------------------------------------

QK_TEST(finds_the_tokens_plugged_and_not_those_pulled) {
  TestTokens tokens;
  uint32_t second = 0;
  QK_REQUIRE(VtPlugNewToken(1, 0, nullptr, nullptr, 0, &second) == VT_OK);
  int32_t slots[4] = {}, count = 0;
  QK_CHECK_EQ(TK_EnumDevice(slots, &count), QK_OK);
  QK_CHECK_EQ(count, 2);
  TokenVault a, b;
  QK_REQUIRE(a.Open(0) == Status::kOk);
  QK_REQUIRE(b.Open(1) == Status::kOk);
  QK_CHECK_EQ(b.deviceId(), second);
  // Identities of their own: neither token has the default one, and they
  // differ from each other.
  QK_CHECK(a.deviceId() != b.deviceId());
  QK_CHECK(a.Serial() != b.Serial());
  QK_CHECK(a.Serial() != "514B0001");
  QK_CHECK_EQ(a.Serial(), TestTokens::Serial(0));

  QK_REQUIRE(VtPullToken(1) == VT_OK);
  QK_CHECK_EQ(TK_EnumDevice(slots, &count), QK_OK);
  QK_CHECK_EQ(count, 1);
  TokenVault gone;
  QK_CHECK_EQ(gone.Open(1), Status::kNoToken);
  QK_CHECK_EQ(b.Unlock(kUserPin), Status::kTokenRemoved);
  // Plugged back, into another slot, it is the same token.
  QK_REQUIRE(VtPlugBackToken(1, 3) == VT_OK);
  QK_CHECK_EQ(b.Unlock(kUserPin), Status::kOk);
  QK_CHECK_EQ(TK_EnumDevice(slots, &count), QK_OK);
  QK_CHECK_EQ(count, 2);
  QK_CHECK_EQ(slots[1], 3);
}

QK_TEST(stores_and_loads_a_record_behind_the_user_pin) {
  TestTokens tokens;
  TokenVault v;
  QK_REQUIRE(v.Open(0) == Status::kOk);
  std::vector<uint8_t> record;
  QK_CHECK_EQ(v.Load(record), Status::kNothingStored);
  QK_CHECK_EQ(v.Unlock("654321"), Status::kWrongPin);
  QK_CHECK_EQ(v.Unlock(kUserPin), Status::kOk);
  QK_CHECK_EQ(v.Store(Bytes("first")), Status::kOk);
  QK_CHECK_EQ(v.Store(Bytes("second")), Status::kOk);
  QK_CHECK_EQ(v.Load(record), Status::kOk);
  QK_CHECK_EQ(Text(record), "second");
  // Without the PIN the record stays closed, to this process as to others.
  v.Lock();
  QK_CHECK_EQ(v.Load(record), Status::kLocked);
  QK_CHECK_EQ(v.Store(Bytes("third")), Status::kLocked);
  // The files are the application's: the card holds both copies.
  QK_CHECK_EQ(VtFileExists(0, "AD01/DDFA"), 2);
}

// ---- Pulled, or failed, in the middle of a store -------------------------------

struct FaultCase {
  const char *what;
  int (*arm)(uint32_t k);
  Status reported;  // what a store that meets the fault reports
};
int ArmPull(uint32_t k) { return VtPullCardAtCommand(k); }
int ArmStatusWord(uint32_t k) { return VtFailCommand(k, 0x6581); }  // memory failure
int ArmResult(uint32_t k) { return VtFailCommandResult(k, -5); }    // the card library failed
const FaultCase kFaults[] = {
    {"the token pulled", ArmPull, Status::kTokenRemoved},
    {"status word 6581", ArmStatusWord, Status::kFailed},
    {"result -5", ArmResult, Status::kFailed},
};

// For each card command of a store, in turn: a fresh token holding the
// record "old" (or nothing), the fault armed at that command, the store of
// "new". Afterwards the token (plugged back if pulled) must hold "old" or
// "new" whole, "new" if the store said ok, and no handle may stay open.
// Ends at the first command number the store no longer reaches. The
// records are longer than one card command carries (128 bytes), so that a
// write can be cut short in its middle: the token then keeps a file whose
// new length lies over partly old content, which only the second copy
// survives.
void SweepStore(const FaultCase &fault, bool overARecord) {
  const char *start = overARecord ? "over a record" : "from nothing";
  const std::string oldRecord = "old" + std::string(197, 'o'), newRecord = "new" + std::string(197, 'n');
  uint32_t k = 1;
  for (; k < 400; ++k) {
    QK_REQUIRE(VtResetFolder(1) == VT_OK);
    TokenVault v;
    OpenUnlocked(v);
    if (overARecord) QK_REQUIRE(v.Store(Bytes(oldRecord)) == Status::kOk);
    VtClearFaults();
    QK_REQUIRE(fault.arm(k) == VT_OK);
    const Status stored = v.Store(Bytes(newRecord));
    const bool fired = VtCommandCount() >= k;
    VtClearFaults();
    const std::string where = std::string(fault.what) + " at command " + std::to_string(k) + " of a store " + start;
    if (VtOpenHandleCount() != 0) mini_test::Fail(where + ": a card handle stayed open");
    if (!fired) {
      QK_CHECK_EQ(stored, Status::kOk);
      break;
    }
    if (stored != Status::kOk && stored != fault.reported)
      mini_test::Fail(where + ": the store reported " + vault::StatusName(stored));
    if (VtTokenPresent(0) == 0) QK_REQUIRE(VtPlugBackToken(0, 0) == VT_OK);
    TokenVault after;
    OpenUnlocked(after);
    std::vector<uint8_t> record;
    const Status loaded = after.Load(record);
    const std::string got = loaded == Status::kOk ? Text(record) : vault::StatusName(loaded);
    const bool whole =
        got == newRecord || (overARecord ? got == oldRecord : got == vault::StatusName(Status::kNothingStored));
    if (!whole || (stored == Status::kOk && got != newRecord))
      mini_test::Fail(where + " (reported " + vault::StatusName(stored) + "): the token then held " +
                      got.substr(0, 20));
    // And the vault goes on working on that token.
    QK_CHECK_EQ(after.Store(Bytes("later")), Status::kOk);
  }
  mini_test::Note(std::string(fault.what) + ", " + start + ": " + std::to_string(k - 1) + " commands swept");
}

QK_TEST(a_store_pulled_at_any_command_leaves_a_whole_record) {
  TestTokens tokens;
  SweepStore(kFaults[0], true);
  SweepStore(kFaults[0], false);
}

QK_TEST(a_store_failed_at_any_command_leaves_a_whole_record) {
  TestTokens tokens;
  for (const FaultCase &fault : {kFaults[1], kFaults[2]}) SweepStore(fault, true);
}

// ---- The user PIN blocked and reset -------------------------------------------

QK_TEST(a_blocked_user_pin_is_reset_with_the_so_pin) {
  TestTokens tokens;
  QK_REQUIRE(VtSetPinMaxTries(0, "AD01", VT_PIN_USER, 3) == VT_OK);
  TokenVault v;
  OpenUnlocked(v);
  QK_REQUIRE(v.Store(Bytes("kept")) == Status::kOk);
  v.Lock();
  int left = -1, max = -1;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    QK_CHECK_EQ(v.Unlock("000000"), Status::kWrongPin);
    QK_CHECK_EQ(VtGetPinTries(0, "AD01", VT_PIN_USER, &left, &max), VT_OK);
    QK_CHECK_EQ(left, 3 - attempt);
  }
  // Blocked: the right PIN is refused too, and costs nothing more.
  QK_CHECK_EQ(v.Unlock(kUserPin), Status::kWrongPin);
  std::vector<uint8_t> record;
  QK_CHECK_EQ(v.Load(record), Status::kLocked);
  // A wrong SO PIN costs an SO try and unblocks nothing.
  QK_CHECK_EQ(v.ResetPin("87654321", "246810"), Status::kWrongPin);
  QK_CHECK_EQ(VtGetPinTries(0, "AD01", VT_PIN_SO, &left, &max), VT_OK);
  QK_CHECK_EQ(left, max - 1);
  QK_CHECK_EQ(v.ResetPin(kSoPin, "246810"), Status::kOk);
  QK_CHECK_EQ(VtGetPinTries(0, "AD01", VT_PIN_USER, &left, &max), VT_OK);
  QK_CHECK_EQ(left, 3);
  QK_CHECK_EQ(VtGetPinTries(0, "AD01", VT_PIN_SO, &left, &max), VT_OK);
  QK_CHECK_EQ(left, max);
  QK_CHECK_EQ(v.Unlock(kUserPin), Status::kWrongPin);
  QK_CHECK_EQ(v.Unlock("246810"), Status::kOk);
  QK_CHECK_EQ(v.Load(record), Status::kOk);
  QK_CHECK_EQ(Text(record), "kept");
}

QK_TEST(a_pin_blocked_behind_the_applications_back_is_refused) {
  TestTokens tokens;
  TokenVault v;
  QK_REQUIRE(v.Open(0) == Status::kOk);
  QK_REQUIRE(VtBlockPin(0, "AD01", VT_PIN_USER) == VT_OK);
  QK_CHECK_EQ(v.Unlock(kUserPin), Status::kWrongPin);
  QK_REQUIRE(VtUnblockPin(0, "AD01", VT_PIN_USER) == VT_OK);
  QK_CHECK_EQ(v.Unlock(kUserPin), Status::kOk);
}

// ---- The reader watch ---------------------------------------------------------

std::atomic<int> g_change{0};
// The library may call it as long as a watcher runs: a plain function that
// lives as long as the program.
void QK_CALLBACK OnReaderChange(int32_t change) { g_change = change; }

// Starts a watch, does what changes the readers, and waits (up to 3 s; the
// watcher looks every 500 ms) for the callback.
template <typename Action>
int WatchWhile(Action action) {
  g_change = 0;
  TK_WaiteForChange(OnReaderChange);
  action();
  for (int waited = 0; waited < 3000 && g_change == 0; waited += 20) test_tokens::SleepMs(20);
  return g_change;
}

QK_TEST(the_watch_tells_a_token_pulled_and_plugged_back) {
  TestTokens tokens;
  QK_CHECK_EQ(WatchWhile([] { VtPullToken(0); }), QK_READERS_REMOVED);
  QK_CHECK_EQ(WatchWhile([] { VtPlugBackToken(0, 0); }), QK_READERS_ADDED);
  // A reader without a token counts as a reader.
  QK_CHECK_EQ(WatchWhile([] { VtSetExtraReaders(1); }), QK_READERS_ADDED);
  TokenVault v;
  QK_CHECK_EQ(v.Open(0), Status::kOk);
}

// ---- Certificates ----------------------------------------------------------------

const char kContainer[] = "vault";

#if defined(_WIN32)
// How "MY" holds a certificate: whether it is there and the container its
// key-provider information names, as UTF-16 units.
struct InStore {
  bool present = false;
  std::wstring container;
  std::wstring provider;
};
InStore LookInMy(const std::vector<uint8_t> &der) {
  InStore seen;
  const DWORD encoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
  PCCERT_CONTEXT probe = CertCreateCertificateContext(encoding, der.data(), static_cast<DWORD>(der.size()));
  HCERTSTORE store = CertOpenSystemStoreA(0, "MY");
  if (probe == nullptr || store == nullptr) {
    mini_test::Fail("the certificate or \"MY\" cannot be opened");
  } else if (PCCERT_CONTEXT found = CertFindCertificateInStore(store, encoding, 0, CERT_FIND_EXISTING, probe, nullptr)) {
    seen.present = true;
    DWORD size = 0;
    if (CertGetCertificateContextProperty(found, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size)) {
      std::vector<unsigned char> buffer(size);
      if (CertGetCertificateContextProperty(found, CERT_KEY_PROV_INFO_PROP_ID, buffer.data(), &size)) {
        const auto *info = reinterpret_cast<const CRYPT_KEY_PROV_INFO *>(buffer.data());
        if (info->pwszContainerName != nullptr) seen.container = info->pwszContainerName;
        if (info->pwszProvName != nullptr) seen.provider = info->pwszProvName;
      }
    }
    CertFreeCertificateContext(found);
  }
  if (store != nullptr) CertCloseStore(store, 0);
  if (probe != nullptr) CertFreeCertificateContext(probe);
  return seen;
}
std::wstring Wide(const std::string &ansi) {
  wchar_t wide[512] = {};
  MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, ansi.c_str(), -1, wide, 512);
  return wide;
}
#endif

// The token's certificate: one of its own, in container 0 of AD01.
std::vector<uint8_t> PutCertificate(int slot) {
  static uint32_t made = 0;
  const std::string tag = TestTokens::Serial(slot);
  uint64_t serial = 0;
  for (char c : tag) serial = (serial << 4) | static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'A' + 10);
  const std::vector<uint8_t> der = test_certificate::Make((serial << 32) | ++made, tag);
  if (der.empty() || VtPutContainer(slot, 0, 0, kContainer, der.data(), static_cast<uint32_t>(der.size()), nullptr, 0) != VT_OK)
    mini_test::Fail("the test certificate could not be put on the token");
  return der;
}

QK_TEST(certificates_are_published_and_withdrawn) {
  TestTokens tokens;
  const std::vector<uint8_t> der = PutCertificate(0);
  TokenVault v;
  OpenUnlocked(v);
  {
    test_tokens::StoreTurn turn;
    QK_CHECK_EQ(v.PublishCertificates(), Status::kOk);
  }
  // The certificate stays published while the application goes on, and
  // while other test processes publish and withdraw theirs: they share no
  // reader and no container with this one.
  QK_CHECK_EQ(v.Store(Bytes("published")), Status::kOk);
  test_tokens::StoreTurn turn;
#if defined(_WIN32)
  // Bound to the container on this token: its name, 0xFF, the serial.
  InStore seen = LookInMy(der);
  QK_CHECK(seen.present);
  QK_CHECK(seen.container == Wide(std::string(kContainer) + '\xFF' + v.Serial()));
  QK_CHECK(seen.provider == L"LUMAQ SKF CSP For QK Provider");
#endif
  QK_CHECK_EQ(v.WithdrawCertificates(), Status::kOk);
#if defined(_WIN32)
  QK_CHECK(!LookInMy(der).present);
#endif
  // Nothing left to withdraw is no failure for the application.
  QK_CHECK_EQ(v.WithdrawCertificates(), Status::kOk);
  QK_CHECK_EQ(TK_UnRegAllCertFromIE(v.deviceId()), QK_E_UNREGISTER_CERTS);
  // Without the reader's name the token cannot be published.
  VtFailDeviceName(1);
  QK_CHECK_EQ(v.PublishCertificates(), Status::kFailed);
  VtFailDeviceName(0);
}

QK_TEST(the_teardown_withdraws_what_a_test_left_published) {
  std::vector<uint8_t> der;
  std::string serial;
  {
    TestTokens tokens;
    der = PutCertificate(0);
    TokenVault v;
    QK_REQUIRE(v.Open(0) == Status::kOk);
    {
      test_tokens::StoreTurn turn;
      QK_REQUIRE(v.PublishCertificates() == Status::kOk);
    }
    serial = v.Serial();
    // The test ends with its token pulled and a fault armed.
    QK_REQUIRE(VtPullToken(0) == VT_OK);
    QK_REQUIRE(VtFailCommand(1, 0x6581) == VT_OK);
  }
#if defined(_WIN32)
  {
    test_tokens::StoreTurn turn;
    QK_CHECK(!LookInMy(der).present);
  }
#endif
  // The token of the next test has an identity of its own again.
  TestTokens next;
  QK_CHECK(TestTokens::Serial(0) != serial);
}

}  // namespace

int main(int argc, char **argv) { return mini_test::Main(argc, argv); }
