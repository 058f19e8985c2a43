// One token never waits for another, in both builds: while another thread
// (natively also another process) holds the token in slot 0, the calls on
// slot 2's token answer at once, and so do the lookups of slot 0's own
// token (TK_EnumDevice, TK_ConnectDev, TK_GetSerial); only a call on slot
// 0's files waits for the holder, as before. The old lookups waited the
// whole QK_VTOKEN_WAIT_MS (here a minute) for slot 0 on every call: the
// bound below is half of it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#endif

#include "qk_vendor.h"
#include "support/api_fixture.h"

namespace {

constexpr uint32_t kDeviceB = 0x2B2B2B2B;

void SetWaitMs(const char *ms) {
#if defined(_WIN32)
  SetEnvironmentVariableA("QK_VTOKEN_WAIT_MS", ms);
#else
  if (ms != nullptr) setenv("QK_VTOKEN_WAIT_MS", ms, 1);
  else unsetenv("QK_VTOKEN_WAIT_MS");
#endif
}

// The card operations the holder needs: linked natively, by export number
// from QK_CardCmd.dll under Wine, as QK_KeyDev.dll binds them.
struct CardOps {
  decltype(&::CosOpen) open;
  decltype(&::CosClose) close;
  decltype(&::CosSelectFile) select;
};

CardOps Ops() {
#if defined(_WIN32)
  HMODULE card = GetModuleHandleA("QK_CardCmd.dll");
  auto number = [card](int n) { return reinterpret_cast<void *>(GetProcAddress(card, MAKEINTRESOURCEA(n))); };
  return {reinterpret_cast<decltype(&::CosOpen)>(number(3)), reinterpret_cast<decltype(&::CosClose)>(number(4)),
          reinterpret_cast<decltype(&::CosSelectFile)>(number(35))};
#else
  return {&::CosOpen, &::CosClose, &::CosSelectFile};
#endif
}

// Takes slot 0's token (its first command on the files) and keeps it until
// told to let go.
bool HoldSlot0UntilSignalled(volatile long *release, volatile long *holding) {
  const CardOps card = Ops();
  if (card.open == nullptr || card.close == nullptr || card.select == nullptr) {
    *holding = 2;
    return false;
  }
  CardHandle h = card.open(0);
  StatusWord sw = 0;
  const uint8_t ad01[2] = {0xAD, 0x01};
  const bool held = h != nullptr && card.select(h, 1, 0, 2, ad01, &sw) == 0 && sw == 0x9000;
  *holding = held ? 1 : 2;
  while (held && *release == 0) {
#if defined(_WIN32)
    Sleep(5);
#else
    usleep(5000);
#endif
  }
  if (h != nullptr) card.close(h);
  return held;
}

class HeldSlot : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    ASSERT_EQ(VtPlugToken(2, kDeviceB), VT_OK);
    ASSERT_EQ(f.CreateFile(kDeviceB, 7, 0, 0, 0, 16), 0);
    SetWaitMs("60000");
  }
  void TearDown() override {
    SetWaitMs(nullptr);
    ApiTest::TearDown();
  }

  // The calls that must not wait while slot 0 is held, with their results.
  static void CallsThatNeverWait() {
    const auto start = std::chrono::steady_clock::now();
    int32_t slots[4] = {-1, -1, -1, -1}, count = 0;
    EXPECT_EQ(f.EnumDevice(slots, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(slots[0], 0);
    EXPECT_EQ(slots[1], 2);
    uint32_t id = 0;
    EXPECT_EQ(f.ConnectDev(2, &id), 0);
    EXPECT_EQ(id, kDeviceB);
    char serial[9] = {};
    EXPECT_EQ(f.GetSerial(kDeviceB, serial), 0);
    uint8_t data[16];
    int32_t length = sizeof data;
    EXPECT_EQ(f.ReadFile(kDeviceB, 7, data, &length), 0);
    const uint8_t update[4] = {1, 2, 3, 4};
    EXPECT_EQ(f.WriteFile(kDeviceB, 7, update, 4), 0);
    // The held token itself, as qkey list shows it: found, its DeviceId and
    // serial number.
    EXPECT_EQ(f.ConnectDev(0, &id), 0);
    EXPECT_EQ(id, kDeviceA);
    EXPECT_EQ(f.GetSerial(kDeviceA, serial), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(30)) << "a call waited for another token's holder";
  }

  // A call on the held token's files waits, and gives up at the limit.
  static void ACallOnTheHeldFilesWaits() {
    SetWaitMs("100");
    uint32_t total = 0;
    EXPECT_EQ(f.GetTotalSize(kDeviceA, &total), 121);
    char problem[512] = {};
    VtLastProblem(problem, sizeof problem);
    EXPECT_NE(std::string(problem).find("the token in slot 0 of "), std::string::npos) << problem;
    EXPECT_NE(std::string(problem).find("stayed in use by another handle for 100 ms"), std::string::npos) << problem;
    SetWaitMs("60000");
  }
};

struct Holder {
  volatile long release = 0, holding = 0;
#if defined(_WIN32)
  static DWORD WINAPI Run(void *p) {
    auto *h = static_cast<Holder *>(p);
    HoldSlot0UntilSignalled(&h->release, &h->holding);
    return 0;
  }
#endif
};

TEST_F(HeldSlot, ASlotHeldByAnotherThreadHoldsUpNoOtherToken) {
  Holder holder;
#if defined(_WIN32)
  HANDLE thread = CreateThread(nullptr, 0, &Holder::Run, &holder, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  while (holder.holding == 0) Sleep(1);
#else
  std::thread thread([&] { HoldSlot0UntilSignalled(&holder.release, &holder.holding); });
  while (holder.holding == 0) usleep(1000);
#endif
  EXPECT_EQ(holder.holding, 1);
  CallsThatNeverWait();
  ACallOnTheHeldFilesWaits();
  holder.release = 1;
#if defined(_WIN32)
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
#else
  thread.join();
#endif
  uint32_t total = 0;
  EXPECT_EQ(f.GetTotalSize(kDeviceA, &total), 0) << "free again";
}

#if !defined(_WIN32)
TEST_F(HeldSlot, ASlotHeldByAnotherProcessHoldsUpNoOtherToken) {
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t pid = fork();
  if (pid == 0) {
    volatile long done = 0, holding = 0;
    std::thread waiter([&] {
      char c;
      if (read(release[0], &c, 1) >= 0) done = 1;
    });
    std::thread holder([&] { HoldSlot0UntilSignalled(&done, &holding); });
    while (holding == 0) usleep(1000);
    const char state = holding == 1 ? 'h' : 'x';
    if (write(ready[1], &state, 1) != 1) _exit(1);
    holder.join();
    waiter.join();
    _exit(0);
  }
  char state = 0;
  ASSERT_EQ(read(ready[0], &state, 1), 1);
  EXPECT_EQ(state, 'h');
  CallsThatNeverWait();
  ACallOnTheHeldFilesWaits();
  ASSERT_EQ(write(release[1], "r", 1), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  uint32_t total = 0;
  EXPECT_EQ(f.GetTotalSize(kDeviceA, &total), 0) << "free again";
}
#endif

}  // namespace
