// Linked into every Win32 test program: a crash ends the program with the
// exception code. Under Wine an unhandled exception starts the debugger,
// after which the program can end with exit code 0 and a crashed test would
// count as passed.
#include <windows.h>

#include <cstdio>

namespace {

LONG WINAPI EndOnCrash(EXCEPTION_POINTERS *exception) {
  const DWORD code = exception->ExceptionRecord->ExceptionCode;
  std::fprintf(stderr, "crash: exception 0x%08lX at %p\n", static_cast<unsigned long>(code),
               exception->ExceptionRecord->ExceptionAddress);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), code == 0 ? 1 : code);
  return EXCEPTION_EXECUTE_HANDLER;
}

const bool kEndOnCrash = (SetUnhandledExceptionFilter(&EndOnCrash), true);

}  // namespace
