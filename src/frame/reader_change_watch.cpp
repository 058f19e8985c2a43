// TK_WaiteForChange and ReaderChangeWatcher.
#include "frame/reader_change_watch.h"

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

void WatcherThread(void *callback) { ReaderChangeWatcher(static_cast<WatchCallbackSlot *>(callback)); }
const ThreadStart kWatcherStart = {&WatcherThread, &g_watchCallback};

bool NoWatcherRunning() { return g_runningWatchers.load(std::memory_order_acquire) == 0; }

// Counts the watcher out on every path of its thread.
struct RunningWatcher {
  bool watching = false;
  void Watching() {
    watching = true;
    g_watchingWatchers.fetch_add(1, std::memory_order_acq_rel);
  }
  ~RunningWatcher() {
    if (watching) g_watchingWatchers.fetch_sub(1, std::memory_order_acq_rel);
    g_runningWatchers.fetch_sub(1, std::memory_order_acq_rel);
  }
};

}  // namespace

WatchCallbackSlot &WatchCallback() { return g_watchCallback; }

int32_t RunningReaderChangeWatchers() { return g_runningWatchers.load(std::memory_order_acquire); }
int32_t WatchingReaderChangeWatchers() { return g_watchingWatchers.load(std::memory_order_acquire); }

uint32_t ReaderChangeWatcher(WatchCallbackSlot *callback) {
  RunningWatcher running;
  int32_t count = 0;
  if (!TakeListing(&count)) return 0;
  const int32_t first = count;
  running.Watching();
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
  // Counted before the thread exists so that a detach never misses it.
  qk::g_runningWatchers.fetch_add(1, std::memory_order_acq_rel);
  if (!qk::Threads().StartDetached(&qk::kWatcherStart))
    qk::g_runningWatchers.fetch_sub(1, std::memory_order_acq_rel);
  return QK_OK;
}
