// Threads in the host build: detached std::threads, no message queue. The
// host library's detach is an ordinary call (tests, program exit), so it
// waits for the threads, which end at their next check once the reader
// library is marked absent.
#include <chrono>
#include <thread>

#include "platform/binding.h"
#include "platform/threads.h"

namespace qk {
namespace {

bool StartDetached(const ThreadStart *start) {
  try {
    std::thread([start] { start->body(start->arg); }).detach();
    return true;
  } catch (...) {  // no thread, or no memory for it
    return false;
  }
}

void Sleep(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void PumpOneMessage() {}

void AwaitAtDetach(bool (*allEnded)()) {
  while (!allEnded()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

const ThreadLibrary kStdThreads = {StartDetached, Sleep, PumpOneMessage, AwaitAtDetach};
HostBinding<ThreadLibrary> g_binding{kStdThreads};

}  // namespace

const ThreadLibrary &Threads() { return g_binding.get(); }

void HostReplaceThreads(const ThreadLibrary *library) { g_binding.Replace(library); }

}  // namespace qk
