// ANSI to UTF-16 through kernel32.
#include <windows.h>

#include <cstring>

#include "platform/code_page_text.h"

namespace qk {
namespace {

int32_t AnsiToUtf16(const char *text, uint16_t *out, int32_t capacity) {
  std::memset(out, 0, static_cast<size_t>(capacity) * sizeof *out);
  static_assert(sizeof(WCHAR) == sizeof(uint16_t), "UTF-16 units");
  // With the length given as -1, the text is read up to its zero byte, which is converted too, so
  // the count returned already includes the zero unit.
  const int written = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, -1, reinterpret_cast<WCHAR *>(out), capacity);
  // A failed call may leave part of the text in out.
  if (written <= 0) std::memset(out, 0, static_cast<size_t>(capacity) * sizeof *out);
  return written > 0 ? written : 0;
}

const CodePageLibrary kKernel32 = {AnsiToUtf16};

}  // namespace

const CodePageLibrary &CodePage() { return kKernel32; }

}  // namespace qk
