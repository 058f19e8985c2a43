// Watcher threads on Windows.
//
// Each watcher pins QK_KeyDev.dll: TK_WaiteForChange takes a reference on the
// module (on the caller's thread, so it exists before the thread runs), and
// the thread drops it with FreeLibraryAndExitThread, which never returns into
// this module. An application's FreeLibrary therefore leaves the DLL mapped,
// and its detach (which releases qkreader.dll) not yet run, until the last
// watcher has ended; the unload then happens on that watcher's thread. Nothing
// ever waits for a watcher, so no thread can block inside DllMain under the
// loader lock. At process exit Windows ends the watchers before the detach.
#include <windows.h>

#include <process.h>

#include "frame/reader_change_watch.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace qk::thread_binding {
namespace {

unsigned __stdcall WatcherThread(void *callback) {
  ReaderChangeWatcher(static_cast<WatchCallbackSlot *>(callback));
  // The module reference taken in StartWatcher; may unload this DLL.
  FreeLibraryAndExitThread(reinterpret_cast<HMODULE>(&__ImageBase), 0);
  return 0;
}

}  // namespace

bool StartWatcher(WatchCallbackSlot *callback) {
  HMODULE pin = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&WatcherThread),
                          &pin))
    return false;  // without the reference the thread could outlive the code
  const uintptr_t thread = _beginthreadex(nullptr, 0, &WatcherThread, callback, 0, nullptr);
  if (thread == 0) {
    FreeLibrary(pin);
    return false;
  }
  CloseHandle(reinterpret_cast<HANDLE>(thread));  // no one waits for a watcher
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

void AwaitWatchersAtDetach() {
  // Nothing to wait for: while a watcher lives its module reference keeps
  // detach from running, except at process exit, when the watchers are gone.
}

}  // namespace qk::thread_binding
