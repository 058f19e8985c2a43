// test_tokens.hpp: the fixture of every test of this suite, over the
// virtual token's control interface (vtoken_control.h).
//
// Setup: the process's own image folder (QK_VTOKEN_DIR, which a CI job sets
// to a folder per test process, else a folder of its own under the
// temporary folder), emptied, with the default token in slot 0 (user PIN
// 123456, SO PIN 12345678) and identities of their own for its tokens, so
// that test processes running at the same time on one machine (one Wine
// prefix) never publish under the same reader or container; no fault armed,
// the log empty, no PIN proven.
//
// Teardown withdraws everything the test published, through the library:
// faults and switches off, every token kept aside plugged back, and
// TK_UnRegAllCertFromIE for every token (QK_E_UNREGISTER_CERTS, 133, means
// that nothing is registered from its reader: done too). It also checks
// that no card handle or reader list was left open. A failure of either is
// a failure of the test.
#ifndef TEST_TOKENS_HPP
#define TEST_TOKENS_HPP

#include <cstdint>
#include <cstdlib>
#include <string>

#include "mini_test.hpp"
#include "qk_keydev.h"
#include "vtoken_control.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <time.h>
#include <unistd.h>
#endif

namespace test_tokens {

inline void SleepMs(unsigned ms) {
#if defined(_WIN32)
  Sleep(ms);
#else
  struct timespec t = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  nanosleep(&t, nullptr);
#endif
}

// The folder of this test process.
inline std::string ProcessFolder() {
  const char *named = std::getenv("QK_VTOKEN_DIR");
  if (named != nullptr && *named != '\0') return named;
#if defined(_WIN32)
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  return std::string(temp) + "qk-vault-tests-" + std::to_string(GetCurrentProcessId());
#else
  const char *temp = std::getenv("TMPDIR");
  return std::string(temp != nullptr && *temp != '\0' ? temp : "/tmp") + "/qk-vault-tests-" +
         std::to_string(getpid());
#endif
}

inline std::string ResultText(int result) {
  return std::string(VtResultName(result)) + " (" + VtResultText(result) + ")";
}

// The certificate store's turn: tests that publish into "MY" hold it from
// the publication through their checks to the withdrawal, so that test
// processes of one Wine prefix take turns there. Wine's crypt32 keeps a
// registry store's certificates in memory while it is open and, when a
// process closes one it changed, writes every certificate it holds back to
// the registry: a certificate that another process withdrew meanwhile comes
// back, and what another published meanwhile may be missed. Windows writes
// each change through at once; there the turn only costs a wait. Natively
// the library's store lives in the process, and there is nothing to share.
class StoreTurn {
 public:
#if defined(_WIN32)
  StoreTurn() : mutex_(CreateMutexA(nullptr, FALSE, "Local\\QK_KeyDev certificate store of the tests")) {
    // WAIT_ABANDONED: a test process that held it ended; the turn is ours.
    if (mutex_ == nullptr || WaitForSingleObject(mutex_, 60000) == WAIT_TIMEOUT)
      mini_test::Fail("the certificate store's turn did not come within 60 s");
  }
  ~StoreTurn() {
    if (mutex_ != nullptr) {
      ReleaseMutex(mutex_);
      CloseHandle(mutex_);
    }
  }

 private:
  HANDLE mutex_;

 public:
#else
  StoreTurn() {}
#endif
  StoreTurn(const StoreTurn &) = delete;
  StoreTurn &operator=(const StoreTurn &) = delete;
};

// Withdraws what the folder's tokens published; true when nothing is left.
inline bool WithdrawEverything() {
  VtClearFaults();
  VtRefuseAuthenticate(0);
  VtFailDeviceName(0);
  bool ok = true;
  // Removal needs the token: its device name names its records.
  for (int from = 0; from < 4; ++from) {
    for (int to = 0; to < 4; ++to) {
      if (VtTokenPresent(to) != 0) continue;
      const int r = VtPlugBackToken(from, to);
      if (r == VT_OK || r == VT_ERR_NO_TOKEN) break;
      mini_test::Fail("teardown: plugging the token kept aside from slot " + std::to_string(from) +
                      " back: " + ResultText(r));
      ok = false;
      break;
    }
  }
  StoreTurn turn;
  for (int slot = 0; slot < 4; ++slot) {
    uint32_t id = 0;
    if (VtTokenPresent(slot) != 1 || TK_ConnectDev(slot, &id) != QK_OK) continue;
    const int32_t code = TK_UnRegAllCertFromIE(id);
    if (code != QK_OK && code != QK_E_UNREGISTER_CERTS) {
      mini_test::Fail("teardown: TK_UnRegAllCertFromIE of slot " + std::to_string(slot) + " gave " +
                      std::to_string(code));
      ok = false;
    }
  }
  TK_DisconnectDev(1);
  return ok;
}

class TestTokens {
 public:
  TestTokens() : folder_(ProcessFolder()) {
    VtClearFaults();
    VtRefuseAuthenticate(0);
    VtFailDeviceName(0);
    Require("VtInitFolder", VtInitFolder(folder_.c_str()));
    Require("VtResetFolder", VtResetFolder(1));
    Require("VtSetUniqueIdentities", VtSetUniqueIdentities(1));
    VtLogClear();
    TK_DisconnectDev(1);  // no PIN proven, for every token
    handles_ = VtOpenHandleCount();
    lists_ = VtOpenReaderListCount();
  }
  ~TestTokens() {
    WithdrawEverything();
    if (VtOpenHandleCount() != handles_) mini_test::Fail("teardown: the test left a card handle open");
    if (VtOpenReaderListCount() != lists_) mini_test::Fail("teardown: the test left a reader list open");
  }
  TestTokens(const TestTokens &) = delete;
  TestTokens &operator=(const TestTokens &) = delete;

  const std::string &folder() const { return folder_; }

  // The token's serial number in a slot, as 8 hex digits.
  static std::string Serial(int slot) {
    uint8_t serial[4] = {};
    if (VtGetSerial(slot, serial) != VT_OK) return "";
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : serial) {
      text += kDigits[b >> 4];
      text += kDigits[b & 15];
    }
    return text;
  }

 private:
  static void Require(const char *what, int result) {
    if (result == VT_OK) return;
    mini_test::Fail(std::string("setup: ") + what + ": " + ResultText(result));
    throw mini_test::Stop();
  }

  std::string folder_;
  int handles_ = 0;
  int lists_ = 0;
};

}  // namespace test_tokens

#endif
