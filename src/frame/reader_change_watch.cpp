// TK_WaiteForChange and ReaderChangeWatcher.
#include "frame/reader_change_watch.h"

#include <new>

#include "platform/reader_library.h"
#include "platform/threads.h"
#include "qk_keydev.h"

namespace qk {
namespace {

WatchCallbackSlot g_watchCallback{nullptr};
std::atomic<int32_t> g_runningWatchers{0};
std::atomic<int32_t> g_watchingWatchers{0};

// One listing of the readers: count receives the reader count (left alone if
// the reader library does not store one); the list itself is not looked at.
// False, without calling anything, when the reader library is absent.
bool TakeListing(int32_t *count) {
  if (!ReaderLibraryLoaded()) return false;
  const GetReaderListFn getReaderList = ReaderGetReaderList();
  const DestroyReaderListFn destroyReaderList = ReaderDestroyReaderList();
  if (getReaderList == nullptr || destroyReaderList == nullptr) return false;
  void *list = getReaderList(count, 0);
  if (list != nullptr) destroyReaderList(list);
  return true;
}

// The count a watcher compares with: the count set to 0 first, then one
// listing.
bool TakeFirstReaderCount(int32_t *count) {
  *count = 0;
  return TakeListing(count);
}

// What one watcher is handed: its first count, taken on the caller's thread
// before TK_WaiteForChange returns, so that a change right after the call is
// never missed. Made for each watcher and released by it as it starts.
struct WatcherStart {
  ThreadStart start;
  int32_t firstCount;
};

void WatcherThread(void *arg) {
  WatcherStart *handed = static_cast<WatcherStart *>(arg);
  const int32_t first = handed->firstCount;
  delete handed;
  ReaderChangeWatcher(&g_watchCallback, first);
}

bool NoWatcherRunning() { return g_runningWatchers.load(std::memory_order_acquire) == 0; }

// Counts the watcher out on every path of its thread.
struct RunningWatcher {
  ~RunningWatcher() {
    g_watchingWatchers.fetch_sub(1, std::memory_order_acq_rel);
    g_runningWatchers.fetch_sub(1, std::memory_order_acq_rel);
  }
};

}  // namespace

WatchCallbackSlot &WatchCallback() { return g_watchCallback; }

int32_t RunningReaderChangeWatchers() { return g_runningWatchers.load(std::memory_order_acquire); }
int32_t WatchingReaderChangeWatchers() { return g_watchingWatchers.load(std::memory_order_acquire); }

uint32_t ReaderChangeWatcher(WatchCallbackSlot *callback, int32_t first) {
  RunningWatcher running;
  int32_t count = first;
  for (;;) {
    Threads().Sleep(kWatchPollMilliseconds);
    Threads().PumpOneMessage();
    // count is not reset: a listing that stores nothing counts as no change.
    if (!TakeListing(&count)) return 0;
    if (count == first) continue;
    const QK_ReaderChangeCallback call = callback->load(std::memory_order_acquire);
    if (call != nullptr) call(count > first ? QK_READERS_ADDED : QK_READERS_REMOVED);
    return 0;
  }
}

void EndReaderChangeWatchers() { Threads().AwaitAtDetach(&NoWatcherRunning); }

}  // namespace qk

extern "C" int32_t QK_API TK_WaiteForChange(QK_ReaderChangeCallback callback) {
  // A null callback is refused without touching WatchCallback, so that the
  // watchers still running keep the last real one.
  if (callback == nullptr) return QK_OK;
  qk::g_watchCallback.store(callback, std::memory_order_release);
  // The first count is the caller's: without the reader library there is
  // nothing to watch, and no watcher.
  int32_t first = 0;
  if (!qk::TakeFirstReaderCount(&first)) return QK_OK;
  auto *handed = new (std::nothrow) qk::WatcherStart{{&qk::WatcherThread, nullptr}, first};
  if (handed == nullptr) return QK_OK;
  handed->start.arg = handed;
  // Counted before the thread exists so that a detach never misses it.
  qk::g_runningWatchers.fetch_add(1, std::memory_order_acq_rel);
  qk::g_watchingWatchers.fetch_add(1, std::memory_order_acq_rel);
  if (!qk::Threads().StartDetached(&handed->start)) {
    qk::g_watchingWatchers.fetch_sub(1, std::memory_order_acq_rel);
    qk::g_runningWatchers.fetch_sub(1, std::memory_order_acq_rel);
    delete handed;
  }
  return QK_OK;
}
