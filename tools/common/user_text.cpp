/*
 * Moves text between UTF-8 and the forms that the library, the console and file calls take. On
 * Windows every step goes through UTF-16: ToLibrary widens UTF-8 and narrows it to the ANSI code
 * page, FromLibrary goes the other way, and Arguments, Print and OpenFile use the same two
 * helpers. Elsewhere the same functions pass text on unchanged. Nothing is kept between calls.
 */
#include "user_text.h"

#include <cctype>
#include <cstdlib>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>

#include <shellapi.h>  // after windows.h, which it needs
#endif

namespace tool_text {

#if defined(_WIN32)

// The first call, given no buffer, only counts the UTF-16 units; the second fills a string of that
// size. Empty input returns early because the Windows call rejects a zero length, and a failed
// count yields an empty string.
std::wstring WideOf(const std::string &utf8) {
  if (utf8.empty()) return L"";
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
  return out;
}

std::string Utf8Of(const std::wstring &wide) {
  if (wide.empty()) return "";
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &out[0], n, nullptr, nullptr);
  return out;
}

std::vector<std::string> Arguments(int argc, char **argv) {
  int count = 0;
  LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  // If the split fails, argv stands in; it is in the ANSI code page, hence FromLibrary.
  if (wide == nullptr) {
    for (int i = 0; i < argc; ++i) args.push_back(FromLibrary(argv[i]));
    return args;
  }
  for (int i = 0; i < count; ++i) args.push_back(Utf8Of(wide[i]));
  // The array from CommandLineToArgvW is one block, released only after each argument has been
  // copied out.
  LocalFree(wide);
  return args;
}

bool ToLibrary(const std::string &text, std::string *library, std::string *missing) {
  library->clear();
  const std::wstring wide = WideOf(text);
  // Character by character, so that the first one the code page lacks can be
  // named; a pair of surrogates is one character.
  for (size_t i = 0; i < wide.size();) {
    // U+1F600 is the pair D83D DE00, so units is 2 and i steps over both; a high surrogate at the
    // very end counts as 1.
    const size_t units = wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < wide.size() ? 2 : 1;
    char bytes[8];
    BOOL defaulted = FALSE;
    // Without WC_NO_BEST_FIT_CHARS Windows would substitute a similar character and leave
    // defaulted unset, so the loss would go unnoticed.
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data() + i, static_cast<int>(units), bytes,
                                      sizeof bytes, nullptr, &defaulted);
    if (n <= 0 || defaulted) {
      *missing = Utf8Of(wide.substr(i, units));
      library->clear();
      return false;
    }
    library->append(bytes, static_cast<size_t>(n));
    i += units;
  }
  return true;
}

std::string FromLibrary(const std::string &library) {
  if (library.empty()) return "";
  const int n = MultiByteToWideChar(CP_ACP, 0, library.data(), static_cast<int>(library.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, library.data(), static_cast<int>(library.size()), &wide[0], n);
  return Utf8Of(wide);
}

void Print(std::FILE *stream, const std::string &text) {
  std::fflush(stream);
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  // GetConsoleMode succeeds only on a console handle, which is how a redirected stream is told
  // apart and gets the raw bytes below.
  if (h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode)) {
    const std::wstring wide = WideOf(text);
    DWORD written = 0;
    WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stream);
}

std::FILE *OpenFile(const std::string &name, const char *mode) {
  return _wfopen(WideOf(name).c_str(), WideOf(mode).c_str());
}

bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

#else

std::vector<std::string> Arguments(int argc, char **argv) { return std::vector<std::string>(argv, argv + argc); }

bool ToLibrary(const std::string &text, std::string *library, std::string *) {
  *library = text;
  return true;
}

std::string FromLibrary(const std::string &library) { return library; }

void Print(std::FILE *stream, const std::string &text) { std::fwrite(text.data(), 1, text.size(), stream); }

std::FILE *OpenFile(const std::string &name, const char *mode) { return std::fopen(name.c_str(), mode); }

bool UnderWine() { return false; }

#endif

bool WineLocaleIsUtf8() {
  // The locale's character set, as Wine takes it from the Unix environment
  // it inherits: the first of these that is set decides.
  for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char *value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string folded;
    // Case and hyphens are dropped, so "en_US.UTF-8" and "en_US.utf8" both end in "utf8".
    for (const char *p = value; *p != '\0'; ++p)
      if (*p != '-') folded.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*p))));
    return folded.find("utf8") != std::string::npos;
  }
  return false;
}

}  // namespace tool_text
