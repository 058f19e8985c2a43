// The seam to the Windows code-page conversion (kernel32): texts of the ANSI
// code page to UTF-16, as the certificate functions need them. The Win32
// binding calls MultiByteToWideChar (CP_ACP, MB_PRECOMPOSED); the host
// binding maps Windows-1252, the ANSI code page of a western Windows (and of
// Wine's default locale).
#ifndef QK_PLATFORM_CODE_PAGE_TEXT_H
#define QK_PLATFORM_CODE_PAGE_TEXT_H

#include <cstdint>

namespace qk {

struct CodePageLibrary {
  // Converts text and its zero byte into out, which is zero-filled first and
  // holds capacity units. Returns the units written with the zero unit, or 0
  // when the text does not fit (out is then all zero).
  int32_t (*AnsiToUtf16)(const char *text, uint16_t *out, int32_t capacity);
};

// The binding in use.
const CodePageLibrary &CodePage();

#if !defined(_WIN32)
// Host build only: puts another conversion in place, or the host's back with
// null.
void HostReplaceCodePage(const CodePageLibrary *library);
#endif

}  // namespace qk

#endif
