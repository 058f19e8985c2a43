// Makes a crash of a Win32 test program end it with a failing exit code. Under
// Wine an unhandled exception starts the debugger, after which the program
// can end with exit code 0 and a crashed test would pass.
#ifndef QK_TESTS_WATCH_CRASH_EXIT_WIN32_H
#define QK_TESTS_WATCH_CRASH_EXIT_WIN32_H

#include <windows.h>

#include <cstdio>

namespace watch_test {

inline LONG WINAPI EndOnCrash(EXCEPTION_POINTERS *exception) {
  const DWORD code = exception->ExceptionRecord->ExceptionCode;
  std::fprintf(stderr, "crash: exception 0x%08lX at %p\n", static_cast<unsigned long>(code),
               exception->ExceptionRecord->ExceptionAddress);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), code);
  return EXCEPTION_EXECUTE_HANDLER;
}

inline const bool kEndOnCrash = (SetUnhandledExceptionFilter(&EndOnCrash), true);

}  // namespace watch_test

#endif
