// Stand-ins of Schannel.dll and wininet.dll for the secure-state test under
// Wine: each says on standard output that it was called, with what, and
// answers as QK_FAKE_RESULT says (0: FALSE; anything else or unset: TRUE).
// Built once with the function and once without (FAKE_WITHOUT_FUNCTION), as
// a system whose library lacks it.
#include <windows.h>

#include <cstdio>

#if !defined(FAKE_WITHOUT_FUNCTION)
namespace {

void Say(const char *text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, lstrlenA(text), &written, nullptr);
}

BOOL Result() {
  char value[8] = {};
  return GetEnvironmentVariableA("QK_FAKE_RESULT", value, sizeof value) > 0 && value[0] == '0' ? FALSE : TRUE;
}

}  // namespace
#endif

extern "C" {

#if !defined(FAKE_WITHOUT_FUNCTION)
#if defined(FAKE_SCHANNEL)
BOOL WINAPI SslEmptyCacheA(LPSTR targetName, DWORD flags) {
  char line[128];
  std::snprintf(line, sizeof line, "CALL SslEmptyCacheA(%s,%lu)\n", targetName ? targetName : "null",
                static_cast<unsigned long>(flags));
  Say(line);
  return Result();
}
#else
BOOL WINAPI IncrementUrlCacheHeaderData(DWORD index, LPDWORD data) {
  char line[128];
  std::snprintf(line, sizeof line, "CALL IncrementUrlCacheHeaderData(%lu)\n", static_cast<unsigned long>(index));
  Say(line);
  if (data != nullptr) *data = 1;
  return Result();
}
#endif
#endif

// Something to export when the function is left out.
void WINAPI FakePresent() {}

}  // extern "C"
