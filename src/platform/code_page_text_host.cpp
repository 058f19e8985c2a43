// ANSI to UTF-16 on the host: Windows-1252, byte by byte.
#include <cstring>

#include "platform/binding.h"
#include "platform/code_page_text.h"

namespace qk {
namespace {

// 0x80 to 0x9F of Windows-1252; the five unassigned bytes map to themselves,
// as MultiByteToWideChar maps them.
constexpr uint16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

uint16_t Unit(uint8_t byte) { return byte >= 0x80 && byte <= 0x9F ? kHighControls[byte - 0x80] : byte; }

int32_t AnsiToUtf16(const char *text, uint16_t *out, int32_t capacity) {
  std::memset(out, 0, static_cast<size_t>(capacity) * sizeof *out);
  int32_t n = 0;
  for (;; ++n) {
    if (n >= capacity) {
      std::memset(out, 0, static_cast<size_t>(capacity) * sizeof *out);
      return 0;
    }
    const uint8_t byte = static_cast<uint8_t>(text[n]);
    out[n] = Unit(byte);
    if (byte == 0) return n + 1;
  }
}

const CodePageLibrary kWindows1252 = {AnsiToUtf16};
HostBinding<CodePageLibrary> g_binding{kWindows1252};

}  // namespace

const CodePageLibrary &CodePage() { return g_binding.get(); }

void HostReplaceCodePage(const CodePageLibrary *library) { g_binding.Replace(library); }

}  // namespace qk
