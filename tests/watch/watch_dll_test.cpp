// The reader change watch through QK_KeyDev.dll, loaded and bound by export
// number as an application does, with the virtual token's DLLs beside it.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>

#include "support/keydev_dll.h"
#include "support/result_names.h"
#include "watch/readers.h"

namespace {

// Long enough for a watcher to take more than two listings.
constexpr DWORD kQuietMilliseconds = 1200;
// Only for a failing test: how long to wait before giving up.
constexpr DWORD kPatienceMilliseconds = 10000;

// What the callbacks saw, from the watchers' threads.
std::atomic<int> g_callsA{0};
std::atomic<int> g_callsB{0};
std::atomic<int32_t> g_lastChange{0};

void CallbackA(int32_t change) {
  g_lastChange.store(change);
  g_callsA.fetch_add(1);
}
void CallbackB(int32_t change) {
  g_lastChange.store(change);
  g_callsB.fetch_add(1);
}

template <typename Condition>
bool Eventually(Condition condition) {
  const ULONGLONG deadline = GetTickCount64() + kPatienceMilliseconds;
  while (!condition()) {
    if (GetTickCount64() > deadline) return false;
    Sleep(5);
  }
  return true;
}

bool KeyDevMapped() { return GetModuleHandleA("QK_KeyDev.dll") != nullptr; }

class WatchDllTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Watchers of earlier tests hold the DLL until they end.
    ASSERT_TRUE(Eventually([] { return !KeyDevMapped(); })) << "a watcher of an earlier test is still running";
    ASSERT_TRUE(watch_test::ResetReaders());
    ASSERT_TRUE(watch_test::SetExtraReaders(1));
    VtLogClear();
    g_callsA = 0;
    g_callsB = 0;
    g_lastChange = 0;
    ASSERT_TRUE(dll.Load());
    ASSERT_NE(dll.WaiteForChange, nullptr) << "TK_WaiteForChange is not export 24";
  }
  void TearDown() override {
    dll.Unload();
    watch_test::SetExtraReaders(0);
  }

  // Starts a watcher and returns once it has taken its first listing. With
  // other watchers running, some of the listings seen may be theirs: waiting
  // for one more listing per running watcher leaves the new one no time to
  // miss.
  void StartWatching(QK_ReaderChangeCallback callback, int32_t othersRunning = 0) {
    const int32_t before = watch_test::ReaderListings();
    ASSERT_CODE(dll.WaiteForChange(callback), QK_OK);
    ASSERT_TRUE(Eventually([&] { return watch_test::ReaderListings() > before + othersRunning; }));
  }

  KeyDevDll dll;
};

TEST_F(WatchDllTest, PluggedReaderCallsBackOnceWithOne) {
  StartWatching(CallbackA);
  watch_test::SetExtraReaders(2);
  ASSERT_TRUE(Eventually([] { return g_callsA.load() > 0; }));
  EXPECT_EQ(g_lastChange.load(), QK_READERS_ADDED);

  watch_test::SetExtraReaders(3);
  Sleep(kQuietMilliseconds);
  EXPECT_EQ(g_callsA.load(), 1) << "a second change called back";
}

// The first count is taken before TK_WaiteForChange returns, so a change
// made at once after the call is reported, once, and the watcher ends and
// lets the DLL go.
TEST_F(WatchDllTest, AChangeRightAfterTheCallIsReportedOnce) {
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    g_callsA = 0;
    const int32_t before = watch_test::ReaderListings();
    ASSERT_CODE(dll.WaiteForChange(CallbackA), QK_OK);
    EXPECT_EQ(watch_test::ReaderListings(), before + 1) << "the first count is taken before the call returns";
    watch_test::SetExtraReaders(round % 2 == 1 ? 2 : 1);
    ASSERT_TRUE(Eventually([] { return g_callsA.load() > 0; })) << "the change was missed";
    EXPECT_EQ(g_lastChange.load(), round % 2 == 1 ? QK_READERS_ADDED : QK_READERS_REMOVED);
  }
  dll.Unload();
  ASSERT_TRUE(Eventually([] { return !KeyDevMapped(); })) << "a watcher kept the DLL";
  Sleep(kQuietMilliseconds);
  EXPECT_EQ(g_callsA.load(), 1);
}

TEST_F(WatchDllTest, PulledReaderCallsBackOnceWithTwo) {
  StartWatching(CallbackA);
  watch_test::SetExtraReaders(0);
  ASSERT_TRUE(Eventually([] { return g_callsA.load() > 0; }));
  EXPECT_EQ(g_lastChange.load(), QK_READERS_REMOVED);

  watch_test::SetExtraReaders(1);
  Sleep(kQuietMilliseconds);
  EXPECT_EQ(g_callsA.load(), 1) << "a second change called back";
}

TEST_F(WatchDllTest, BothWatchersCallTheCallbackGivenLast) {
  StartWatching(CallbackA);
  StartWatching(CallbackB, 1);
  watch_test::SetExtraReaders(2);
  ASSERT_TRUE(Eventually([] { return g_callsB.load() == 2; }));
  Sleep(kQuietMilliseconds);
  EXPECT_EQ(g_callsA.load(), 0);
  EXPECT_EQ(g_callsB.load(), 2);
}

TEST_F(WatchDllTest, NullCallbackReturnsZeroAndStartsNothing) {
  const int32_t before = watch_test::ReaderListings();
  EXPECT_CODE(dll.WaiteForChange(nullptr), QK_OK);
  Sleep(kQuietMilliseconds);
  EXPECT_EQ(watch_test::ReaderListings(), before) << "a watcher was started";
  // No watcher holds the DLL: it unloads at once.
  dll.Unload();
  EXPECT_FALSE(KeyDevMapped());
}

// The application unloads the DLL while its watcher sleeps. The watcher's own
// reference keeps the code mapped until it has called back and ended; then
// the DLL goes away on the watcher's thread.
TEST_F(WatchDllTest, FreeLibraryWhileAWatcherSleeps) {
  StartWatching(CallbackA);
  dll.Unload();
  EXPECT_TRUE(KeyDevMapped()) << "unmapped under a sleeping watcher";

  watch_test::SetExtraReaders(2);
  ASSERT_TRUE(Eventually([] { return !KeyDevMapped(); })) << "the watcher kept the DLL";
  EXPECT_EQ(g_callsA.load(), 1);
  EXPECT_EQ(g_lastChange.load(), QK_READERS_ADDED);

  // A later change finds nothing of the library left to run.
  watch_test::SetExtraReaders(0);
  Sleep(kQuietMilliseconds);
  EXPECT_EQ(g_callsA.load(), 1);
}

}  // namespace
