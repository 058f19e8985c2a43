// The reader change watch in the host build: TK_WaiteForChange, its watcher
// threads, and their end when the reader library goes away. Built also under
// ThreadSanitizer (the tsan preset), so the callback slot, the reader library
// state and the watcher counts are exercised from many threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "frame/reader_change_watch.h"
#include "platform/library_entry.h"
#include "platform/reader_library.h"
#include "platform/threads.h"
#include "qk_keydev.h"
#include "support/library_fixture.h"
#include "support/stand_ins.h"
#include "watch/readers.h"

namespace {

using std::chrono::milliseconds;

// Long enough for a watcher to take more than two listings.
constexpr milliseconds kQuietPeriod{1200};
// Only for a failing test: how long to wait before giving up.
constexpr milliseconds kPatience{10000};

struct Call {
  int callback;  // 0 for CallbackA, 1 for CallbackB
  int32_t change;
  bool operator==(const Call &o) const { return callback == o.callback && change == o.change; }
};

// What the watchers called, from their threads.
class CallLog {
 public:
  static CallLog &Instance() {
    static CallLog log;
    return log;
  }
  void Add(Call call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
    changed_.notify_all();
  }
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // The calls once there are n of them (or what came before patience ran out).
  std::vector<Call> AwaitCalls(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, kPatience, [&] { return calls_.size() >= n; });
    return calls_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Call> calls_;
};

void CallbackA(int32_t change) { CallLog::Instance().Add({0, change}); }
void CallbackB(int32_t change) { CallLog::Instance().Add({1, change}); }

template <typename Condition>
bool Eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

// The process attach and detach of a loaded library. Attach does nothing when
// the host library has attached itself already.
class LoadedLibrary : public ::testing::Environment {
 public:
  void SetUp() override { qk::LibraryAttach(); }
  void TearDown() override { qk::LibraryDetach(); }
};
const ::testing::Environment *const g_loadedLibrary = ::testing::AddGlobalTestEnvironment(new LoadedLibrary);

class ReaderWatchTest : public LibraryTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(qk::RunningReaderChangeWatchers(), 0) << "a watcher of an earlier test is still running";
    ASSERT_TRUE(qk::ReaderLibraryLoaded());
    LibraryTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(watch_test::SetExtraReaders(1));
    VtLogClear();
    CallLog::Instance().Clear();
  }

  void TearDown() override {
    // Ends what a failed test left running, and brings the reader library back.
    if (qk::RunningReaderChangeWatchers() > 0 || !qk::ReaderLibraryLoaded()) {
      stand_ins::SetReaderLibraryInstalled(true);
      qk::LibraryDetach();
      qk::LibraryAttach();
    }
    watch_test::SetExtraReaders(0);
    LibraryTest::TearDown();
  }

  // Starts a watcher and returns once it has taken its first listing, so
  // that it sees whatever the test changes afterwards.
  static void StartWatching(QK_ReaderChangeCallback callback) {
    const int32_t before = qk::WatchingReaderChangeWatchers();
    ASSERT_CODE(TK_WaiteForChange(callback), QK_OK);
    ASSERT_TRUE(Eventually([&] { return qk::WatchingReaderChangeWatchers() > before; }));
  }

  static bool AllWatchersEnded() {
    return Eventually([] { return qk::RunningReaderChangeWatchers() == 0; });
  }
};

struct ReaderChangeCase {
  const char *name;
  int32_t extraReadersAfter;  // from 1
  int32_t expected;
  int32_t extraReadersLater;  // a second change in the same direction
};

class ReaderChangeTest : public ReaderWatchTest, public ::testing::WithParamInterface<ReaderChangeCase> {};

TEST_P(ReaderChangeTest, FirstChangeCallsBackOnceThenTheWatcherEnds) {
  const ReaderChangeCase &c = GetParam();
  StartWatching(CallbackA);
  watch_test::SetExtraReaders(c.extraReadersAfter);
  EXPECT_EQ(CallLog::Instance().AwaitCalls(1), (std::vector<Call>{{0, c.expected}}));
  ASSERT_TRUE(AllWatchersEnded());

  watch_test::SetExtraReaders(c.extraReadersLater);
  std::this_thread::sleep_for(kQuietPeriod);
  EXPECT_EQ(CallLog::Instance().Calls().size(), 1u) << "a second change called back";
}

INSTANTIATE_TEST_SUITE_P(Readers, ReaderChangeTest,
                         ::testing::Values(ReaderChangeCase{"Plugged", 2, QK_READERS_ADDED, 3},
                                           ReaderChangeCase{"PluggedTwoAtOnce", 3, QK_READERS_ADDED, 4},
                                           ReaderChangeCase{"Pulled", 0, QK_READERS_REMOVED, 2}),
                         [](const ::testing::TestParamInfo<ReaderChangeCase> &info) { return info.param.name; });

// Threads that start late, as on a loaded machine: everything else as the
// host's.
const qk::ThreadLibrary &HostThreads() {
  static const qk::ThreadLibrary &host = qk::Threads();
  return host;
}
const qk::ThreadLibrary kLateThreads = {
    [](const qk::ThreadStart *start) {
      std::thread([start] {
        std::this_thread::sleep_for(milliseconds(300));
        start->body(start->arg);
      }).detach();
      return true;
    },
    [](uint32_t ms) { HostThreads().Sleep(ms); }, [] { HostThreads().PumpOneMessage(); },
    [](bool (*allEnded)()) { HostThreads().AwaitAtDetach(allEnded); }};

// The watcher compares with the count taken before TK_WaiteForChange
// returned, however late its thread runs: a change made right after the
// call is reported, once.
TEST_F(ReaderWatchTest, AChangeRightAfterTheCallIsReportedOnce) {
  HostThreads();
  qk::HostReplaceThreads(&kLateThreads);
  struct PutBack {
    ~PutBack() { qk::HostReplaceThreads(nullptr); }
  } putBack;
  const int32_t listings = watch_test::ReaderListings();
  ASSERT_CODE(TK_WaiteForChange(CallbackA), QK_OK);
  EXPECT_EQ(watch_test::ReaderListings(), listings + 1) << "the first count is taken before the call returns";
  EXPECT_EQ(qk::WatchingReaderChangeWatchers(), 1);
  watch_test::SetExtraReaders(2);
  EXPECT_EQ(CallLog::Instance().AwaitCalls(1), (std::vector<Call>{{0, QK_READERS_ADDED}}));
  ASSERT_TRUE(AllWatchersEnded());
  std::this_thread::sleep_for(kQuietPeriod);
  EXPECT_EQ(CallLog::Instance().Calls().size(), 1u);
}

TEST_F(ReaderWatchTest, EveryRunningWatcherCallsTheCallbackGivenLast) {
  StartWatching(CallbackA);
  StartWatching(CallbackB);
  watch_test::SetExtraReaders(2);
  EXPECT_EQ(CallLog::Instance().AwaitCalls(2), (std::vector<Call>{{1, QK_READERS_ADDED}, {1, QK_READERS_ADDED}}));
  EXPECT_TRUE(AllWatchersEnded());
}

TEST_F(ReaderWatchTest, NullCallbackStartsNoWatcherAndKeepsTheCallback) {
  StartWatching(CallbackA);
  EXPECT_CODE(TK_WaiteForChange(nullptr), QK_OK);
  EXPECT_EQ(qk::RunningReaderChangeWatchers(), 1);
  EXPECT_EQ(qk::WatchCallback().load(), &CallbackA);
  watch_test::SetExtraReaders(0);
  EXPECT_EQ(CallLog::Instance().AwaitCalls(1), (std::vector<Call>{{0, QK_READERS_REMOVED}}));
  EXPECT_TRUE(AllWatchersEnded());
}

TEST_F(ReaderWatchTest, WithoutReaderLibraryNoWatcherEverCallsBack) {
  stand_ins::SetReaderLibraryInstalled(false);
  qk::LibraryDetach();
  qk::LibraryAttach();
  ASSERT_FALSE(qk::ReaderLibraryLoaded());

  EXPECT_CODE(TK_WaiteForChange(CallbackA), QK_OK);
  EXPECT_TRUE(AllWatchersEnded());
  EXPECT_EQ(qk::WatchingReaderChangeWatchers(), 0);
  watch_test::SetExtraReaders(3);
  std::this_thread::sleep_for(kQuietPeriod);
  EXPECT_TRUE(CallLog::Instance().Calls().empty());
  EXPECT_EQ(watch_test::ReaderListings(), 0) << "an absent entry point was called";
}

TEST_F(ReaderWatchTest, DetachEndsSleepingWatchersWithoutCallback) {
  for (int i = 0; i < 3; ++i) StartWatching(i % 2 == 0 ? CallbackA : CallbackB);
  qk::LibraryDetach();
  // Detach returns only once every watcher has ended.
  EXPECT_EQ(qk::RunningReaderChangeWatchers(), 0);
  const int32_t listings = watch_test::ReaderListings();
  watch_test::SetExtraReaders(2);
  std::this_thread::sleep_for(kQuietPeriod);
  EXPECT_TRUE(CallLog::Instance().Calls().empty());
  EXPECT_EQ(watch_test::ReaderListings(), listings) << "a listing after the reader library was released";
}

// Re-arms the watch once from inside the callback, as an application that
// keeps watching does, and uses the library on the watcher's thread.
std::atomic<int> g_rearms{0};
void RearmingCallback(int32_t change) {
  int32_t slots[4];
  int32_t count = -1;
  TK_EnumDevice(slots, &count);
  CallLog::Instance().Add({count >= 0 ? 0 : -1, change});  // -1: the library did not answer
  if (g_rearms.fetch_add(1) == 0) TK_WaiteForChange(RearmingCallback);
}

TEST_F(ReaderWatchTest, CallbackMayUseTheLibraryAndWatchAgain) {
  g_rearms = 0;
  StartWatching(RearmingCallback);
  watch_test::SetExtraReaders(2);
  ASSERT_EQ(CallLog::Instance().AwaitCalls(1).size(), 1u);
  // The re-armed watcher must have its first listing before the next change.
  // One running (the first has ended) and watching (the second has listed).
  ASSERT_TRUE(Eventually(
      [] { return qk::RunningReaderChangeWatchers() == 1 && qk::WatchingReaderChangeWatchers() == 1; }));
  watch_test::SetExtraReaders(1);
  EXPECT_EQ(CallLog::Instance().AwaitCalls(2), (std::vector<Call>{{0, QK_READERS_ADDED}, {0, QK_READERS_REMOVED}}));
  EXPECT_TRUE(AllWatchersEnded());
}

// Many threads arm watchers with alternating callbacks at once; at the change
// every watcher calls back exactly once, with one of the two callbacks.
TEST_F(ReaderWatchTest, ConcurrentCallsEachGetOneCallBack) {
  constexpr int kThreads = 4;
  constexpr int kCallsPerThread = 5;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kCallsPerThread; ++i) TK_WaiteForChange((t + i) % 2 == 0 ? CallbackA : CallbackB);
    });
  }
  for (std::thread &t : threads) t.join();
  ASSERT_TRUE(Eventually([] { return qk::WatchingReaderChangeWatchers() == kThreads * kCallsPerThread; }));

  watch_test::SetExtraReaders(0);
  const std::vector<Call> calls = CallLog::Instance().AwaitCalls(kThreads * kCallsPerThread);
  ASSERT_EQ(calls.size(), static_cast<size_t>(kThreads * kCallsPerThread));
  const QK_ReaderChangeCallback last = qk::WatchCallback().load();
  for (const Call &call : calls) {
    EXPECT_EQ(call.change, QK_READERS_REMOVED);
    EXPECT_EQ(call.callback, last == &CallbackA ? 0 : 1) << "a watcher called a callback that was replaced";
  }
  EXPECT_TRUE(AllWatchersEnded());
}

}  // namespace
