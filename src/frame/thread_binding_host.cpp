// Watcher threads in the host build: detached std::threads, no message queue.
// The host library's detach is an ordinary call (tests, program exit), so it
// waits for the watchers, which end at their next check once the reader
// library is marked absent.
#include <chrono>
#include <thread>

#include "frame/reader_change_watch.h"

namespace qk::thread_binding {

bool StartWatcher(WatchCallbackSlot *callback) {
  try {
    std::thread([callback] { ReaderChangeWatcher(callback); }).detach();
    return true;
  } catch (...) {  // no thread, or no memory for it
    return false;
  }
}

void Sleep(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void PumpOneMessage() {}

void AwaitWatchersAtDetach() {
  while (RunningReaderChangeWatchers() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace qk::thread_binding
