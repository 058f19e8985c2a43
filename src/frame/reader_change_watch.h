// The reader change watch behind TK_WaiteForChange: one thread per call,
// ReaderChangeWatcher, polls the reader count through the reader library
// every 500 ms and calls WatchCallback once at the first change from the
// count that TK_WaiteForChange took before it returned, then ends. Without
// the reader library no watcher is started.
//
// Lifetime: a watcher never runs under an unloaded library. On Windows each
// watcher holds a reference on QK_KeyDev.dll, taken on the caller's thread
// before the thread starts and dropped by FreeLibraryAndExitThread as the
// thread's last act. So an application's FreeLibrary does not unmap the DLL
// (nor run its detach, which releases the reader library) until the last
// watcher has ended, and no detach ever waits for a thread under the loader
// lock. In the host build, where detach is an ordinary call, detach waits for
// the watchers instead. Every listing is preceded by a check of the reader
// library state.
#ifndef QK_FRAME_READER_CHANGE_WATCH_H
#define QK_FRAME_READER_CHANGE_WATCH_H

#include <atomic>
#include <cstdint>

#include "qk_keydev.h"

namespace qk {

constexpr uint32_t kWatchPollMilliseconds = 500;

// WatchCallback: the callback last given to TK_WaiteForChange, read by every
// running watcher at the moment it calls back. Atomic because watchers read
// it while callers write it; a write racing a call back only decides which of
// the two callbacks runs.
using WatchCallbackSlot = std::atomic<QK_ReaderChangeCallback>;
WatchCallbackSlot &WatchCallback();

// The watcher thread's body; callback is the location of WatchCallback,
// first the reader count that TK_WaiteForChange took on the caller's thread
// before it returned. Returns 0 on every path. Counts itself out of
// RunningReaderChangeWatchers and WatchingReaderChangeWatchers as its last
// step.
uint32_t ReaderChangeWatcher(WatchCallbackSlot *callback, int32_t first);

// Watchers started and not yet ended.
int32_t RunningReaderChangeWatchers();
// Watchers whose first count was taken (so that they see every later
// change) and not yet ended. Since that count is taken before
// TK_WaiteForChange returns, every watcher started is watching.
int32_t WatchingReaderChangeWatchers();

// Library detach, after the reader library has been marked absent: makes sure
// no watcher outlives the library (platform/threads.h: nothing to do on
// Windows; the host build waits until the watchers, which now find the
// reader library absent, have ended).
void EndReaderChangeWatchers();

}  // namespace qk

#endif
