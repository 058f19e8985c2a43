// Four threads call the PIN, file and device functions on two tokens at
// once, while reader-change watchers call the library from their callbacks.
// Run under ThreadSanitizer (the tsan preset), any unguarded shared value is
// a report; here the results are checked besides: every call gives what it
// gives alone, or 128 where another thread has just cleared the PIN it
// needs, and no PIN try is ever spent.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "frame/reader_change_watch.h"
#include "qk_keydev.h"
#include "support/library_fixture.h"

namespace {

using std::chrono::milliseconds;

constexpr int kRounds = 25;
constexpr int kRearms = 4;  // watches each callback starts again

struct Token {
  int slot;
  uint32_t deviceId;
};
const Token kTokens[] = {{0, kDeviceA}, {1, kDeviceB}};

// Calls that gave what no caller should see, from any thread.
std::atomic<int> g_wrong{0};
std::atomic<int> g_callbacks{0};
std::atomic<int> g_rearmsLeft{0};

void Expect(bool ok) {
  if (!ok) g_wrong.fetch_add(1);
}

// A file of its own per token: written, read back, looked up; a second one
// read under the user PIN, which another thread proves and forgets.
void FileWork(const Token &token, int round) {
  const uint32_t id = 0x100 + static_cast<uint32_t>(token.slot);
  uint8_t data[150];
  for (size_t i = 0; i < sizeof data; ++i) data[i] = static_cast<uint8_t>(round + i);
  Expect(TK_WriteFile(token.deviceId, id, data, sizeof data) == QK_OK);
  uint8_t back[300];
  int32_t length = 0;
  Expect(TK_ReadFile(token.deviceId, id, back, &length) == QK_OK && length == 150 &&
         std::memcmp(back, data, sizeof data) == 0);
  int32_t exists = 0;
  Expect(TK_HasFileExist(token.deviceId, id, &exists) == QK_OK && exists == 1);
  const int32_t rc = TK_ReadFile(token.deviceId, id + 0x10, back, &length);
  Expect(rc == QK_OK || rc == QK_E_PIN_REQUIRED);
  uint32_t free = 0;
  Expect(TK_GetFreeSize(token.deviceId, &free) == QK_OK && free > 0);
}

// PINs and the device: both PINs verified, the PIN information, serial and
// sizes, the slots; now and then the session is forgotten.
void PinAndDeviceWork(const Token &token, int round) {
  Expect(TK_VerifyUserPin(token.deviceId, kDefaultUserPin) == QK_OK);
  Expect(TK_VerifySOPin(token.deviceId, kDefaultSoPin) == QK_OK);
  int32_t value = 0;
  Expect(TK_GetPinInfo(token.deviceId, round % 2, &value) == QK_OK && value == 10);
  char serial[9] = {};
  Expect(TK_GetSerial(token.deviceId, serial) == QK_OK && std::strlen(serial) == 8);
  uint32_t total = 0;
  Expect(TK_GetTotalSize(token.deviceId, &total) == QK_OK && total > 0);
  int32_t slots[4] = {};
  int32_t count = 0;
  Expect(TK_EnumDevice(slots, &count) == QK_OK && count == 2);
  uint32_t id = 0;
  Expect(TK_ConnectDev(token.slot, &id) == QK_OK && id == token.deviceId);
  Expect(TK_CheckStructure(token.deviceId) == QK_OK);
  if (round % 5 == 4) Expect(TK_DisconnectDev(token.deviceId) == QK_OK);
}

// The callback uses the library on the watcher's thread and watches again.
void Callback(int32_t change) {
  Expect(change == QK_READERS_ADDED || change == QK_READERS_REMOVED);
  g_callbacks.fetch_add(1);
  int32_t exists = 0;
  Expect(TK_HasFileExist(kDeviceA, 0x100, &exists) == QK_OK);
  char serial[9] = {};
  Expect(TK_GetSerial(kDeviceB, serial) == QK_OK);
  const int32_t rc = TK_ReadFile(kDeviceB, 0x111, nullptr, &exists);
  Expect(rc == QK_OK || rc == QK_E_PIN_REQUIRED);
  if (g_rearmsLeft.fetch_sub(1) > 0) TK_WaiteForChange(Callback);
}

class ConcurrentCalls : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    ASSERT_EQ(VtPlugToken(1, kDeviceB), VT_OK);
    for (const Token &token : kTokens) {
      ASSERT_EQ(VtPersonalise(token.slot, kDefaultUserPin, kDefaultSoPin), VT_OK);
      const uint32_t id = 0x100 + static_cast<uint32_t>(token.slot);
      ASSERT_CODE(TK_CreateFile(token.deviceId, id, 0, 0, 0, 200), QK_OK);
      ASSERT_CODE(TK_CreateFile(token.deviceId, id + 0x10, 0, QK_ACCESS_USER_PIN, 0, 50), QK_OK);
    }
    ASSERT_EQ(VtSetExtraReaders(0), VT_OK);
  }
  void TearDown() override {
    VtSetExtraReaders(0);
    LibraryTest::TearDown();
  }
};

TEST_F(ConcurrentCalls, PinFileAndDeviceCallsFromFourThreadsAndTheWatchCallbacks) {
  g_wrong = 0;
  g_callbacks = 0;
  g_rearmsLeft = 2 * kRearms;
  ASSERT_CODE(TK_WaiteForChange(Callback), QK_OK);
  ASSERT_CODE(TK_WaiteForChange(Callback), QK_OK);

  std::atomic<bool> working{true};
  std::thread readers([&] {
    // A reader comes and goes while the calls run, so the watchers call back.
    for (int i = 1; working.load(); ++i) {
      VtSetExtraReaders(i % 2);
      std::this_thread::sleep_for(milliseconds(600));
    }
  });
  std::vector<std::thread> threads;
  for (const Token &token : kTokens) {
    threads.emplace_back([&token] {
      for (int round = 0; round < kRounds; ++round) FileWork(token, round);
    });
    threads.emplace_back([&token] {
      for (int round = 0; round < kRounds; ++round) PinAndDeviceWork(token, round);
    });
  }
  for (std::thread &t : threads) t.join();
  // The watchers keep calling back until each has watched its last time.
  const int callbacks = 2 + 2 * kRearms;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (qk::RunningReaderChangeWatchers() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(20));
  working = false;
  readers.join();

  EXPECT_EQ(g_wrong.load(), 0) << "calls that gave what a call alone never gives";
  EXPECT_EQ(g_callbacks.load(), callbacks);
  EXPECT_EQ(qk::RunningReaderChangeWatchers(), 0);
  for (const Token &token : kTokens) {
    int triesLeft = 0, maxTries = 0;
    ASSERT_EQ(VtGetPinTries(token.slot, "AD01", VT_PIN_USER, &triesLeft, &maxTries), VT_OK);
    EXPECT_EQ(triesLeft, maxTries) << "a user PIN try was spent on slot " << token.slot;
    ASSERT_EQ(VtGetPinTries(token.slot, "AD01", VT_PIN_SO, &triesLeft, &maxTries), VT_OK);
    EXPECT_EQ(triesLeft, maxTries) << "an SO PIN try was spent on slot " << token.slot;
  }
}

}  // namespace
