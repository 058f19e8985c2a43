// The seam to threads, sleeping and the message pump, as the reader change
// watch needs them. The Win32 binding uses _beginthreadex, Sleep and the
// thread's message queue; the host binding std::thread.
#ifndef QK_PLATFORM_THREADS_H
#define QK_PLATFORM_THREADS_H

#include <cstdint>

namespace qk {

// What a new thread runs: body(arg). The new thread reads it once, before
// body runs, so it must stay valid until then; body may release it.
struct ThreadStart {
  void (*body)(void *arg);
  void *arg;
};

struct ThreadLibrary {
  // Starts a thread that nobody waits for; false when none was started. On
  // Windows the thread holds a reference on this DLL from before it starts
  // until its last act (FreeLibraryAndExitThread), so an application's
  // FreeLibrary leaves the DLL mapped, and its detach not yet run, until the
  // thread has ended.
  bool (*StartDetached)(const ThreadStart *start);
  void (*Sleep)(uint32_t milliseconds);
  // Takes at most one message off the thread's queue and dispatches it.
  void (*PumpOneMessage)();
  // What a detach does about such threads that still run: nothing on
  // Windows (their module references keep detach from running while any
  // lives); the host build, whose detach is an ordinary call, waits until
  // allEnded() says they have ended.
  void (*AwaitAtDetach)(bool (*allEnded)());
};

// The binding in use.
const ThreadLibrary &Threads();

#if !defined(_WIN32)
// Host build only: puts other threads in place, or the host's back with null.
void HostReplaceThreads(const ThreadLibrary *library);
#endif

}  // namespace qk

#endif
