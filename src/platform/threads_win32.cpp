// Threads on Windows.
//
// Each thread pins QK_KeyDev.dll: StartDetached takes a reference on the
// module (on the caller's thread, so it exists before the thread runs), and
// the thread drops it with FreeLibraryAndExitThread, which never returns into
// this module. An application's FreeLibrary therefore leaves the DLL mapped,
// and its detach (which releases qkreader.dll) not yet run, until the last
// thread has ended; the unload then happens on that thread. Nothing ever
// waits for such a thread, so none can block inside DllMain under the loader
// lock. At process exit Windows ends the threads before the detach.
#include <windows.h>

#include <process.h>

#include "platform/threads.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace qk {
namespace {

unsigned __stdcall ThreadMain(void *start) {
  const ThreadStart *s = static_cast<const ThreadStart *>(start);
  s->body(s->arg);
  // The module reference taken in StartDetached; may unload this DLL.
  FreeLibraryAndExitThread(reinterpret_cast<HMODULE>(&__ImageBase), 0);
  return 0;
}

bool StartDetached(const ThreadStart *start) {
  HMODULE pin = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&ThreadMain), &pin))
    return false;  // without the reference the thread could outlive the code
  const uintptr_t thread =
      _beginthreadex(nullptr, 0, &ThreadMain, const_cast<ThreadStart *>(start), 0, nullptr);
  if (thread == 0) {
    FreeLibrary(pin);
    return false;
  }
  CloseHandle(reinterpret_cast<HANDLE>(thread));  // no one waits for it
  return true;
}

void Sleep(uint32_t milliseconds) { ::Sleep(milliseconds); }

void PumpOneMessage() {
  MSG message;
  if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

void AwaitAtDetach(bool (*)()) {
  // Nothing to wait for: while a thread lives its module reference keeps
  // detach from running, except at process exit, when the threads are gone.
}

const ThreadLibrary kWindowsThreads = {StartDetached, Sleep, PumpOneMessage, AwaitAtDetach};

}  // namespace

const ThreadLibrary &Threads() { return kWindowsThreads; }

}  // namespace qk
