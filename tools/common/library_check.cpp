/*
 * Loads the DLLs a tool needs on Windows and explains on stderr what stands in the way of one that
 * fails; on other systems the same functions return fixed answers. LoadLibraries tries the whole
 * list before it gives up, so one run reports each failure, and then adds advice based on the
 * program's own folder. Names are made wide for the Windows calls, and paths come back as UTF-8
 * for the messages. The handles from LoadLibraryW are never freed, which is what keeps the
 * libraries loaded.
 */
#include "library_check.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>

#include "user_text.h"
#endif

namespace tool_libs {

#if defined(_WIN32)

namespace {

constexpr DWORD kPathUnits = 32768;  // the longest path Windows takes

std::string SystemText(DWORD error) {
  wchar_t *text = nullptr;
  // With ALLOCATE_BUFFER Windows allocates the text and stores its address in the pointer, hence
  // the cast and the LocalFree after the copy. IGNORE_INSERTS leaves placeholders such as %1
  // alone, as no arguments are passed for them.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
  std::wstring wide = n > 0 && text != nullptr ? std::wstring(text, n) : L"";
  if (text != nullptr) LocalFree(text);
  // System messages end in a period and a line end, which would break up the caller's line.
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' || wide.back() == L'.'))
    wide.pop_back();
  if (wide.empty()) return "error " + std::to_string(error);
  return tool_text::Utf8Of(wide);
}

// The folder of a path: all before its last separator.
std::wstring FolderOf(const std::wstring &path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

std::wstring ProgramFolder() {
  std::wstring path(kPathUnits, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, &path[0], kPathUnits);
  path.resize(n);
  return FolderOf(path);
}

bool FileExists(const std::wstring &path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

bool LoadLibraries(const char *tool, const std::vector<Library> &libraries) {
  bool all = true;
  for (const Library &lib : libraries) {
    const std::wstring name = tool_text::WideOf(lib.name);
    if (LoadLibraryW(name.c_str()) != nullptr) continue;
    // Taken at once, because the search and the conversions below may change the thread's last
    // error.
    const DWORD error = GetLastError();
    std::wstring found(kPathUnits, L'\0');
    const DWORD n = SearchPathW(nullptr, name.c_str(), nullptr, kPathUnits, &found[0], nullptr);
    // SearchPathW returns 0 when it finds nothing and the size it needs when the buffer is too
    // small; both leave found empty, which counts as missing.
    found.resize(n < kPathUnits ? n : 0);
    if (found.empty()) {
      std::fprintf(stderr, "%s: %s (%s) is missing: %s\n", tool, lib.name, lib.what, SystemText(error).c_str());
    } else if (!all) {
      // The file exists and an earlier library failed, so that one gets the blame. This holds only
      // if the list names a library after those it depends on.
      std::fprintf(stderr, "%s: %s (%s) is there (%s) but needs the libraries above\n", tool, lib.name, lib.what,
                   tool_text::Utf8Of(found).c_str());
    } else {
      std::fprintf(stderr, "%s: %s (%s) is there (%s) but cannot be loaded: %s\n", tool, lib.name, lib.what,
                   tool_text::Utf8Of(found).c_str(), SystemText(error).c_str());
    }
    all = false;
  }
  if (all) return true;
  const std::wstring folder = ProgramFolder();
  std::fprintf(stderr, "%s: Windows looks for them beside %s.exe (%s), then in the system folders and on PATH\n", tool,
               tool, tool_text::Utf8Of(folder).c_str());
  // A sibling of the program's folder: for a tool in C:\kit\bin this is C:\kit\vtoken.
  const std::wstring virtualToken = FolderOf(folder) + L"\\vtoken";
  if (FileExists(virtualToken + L"\\QK_CardCmd.dll")) {
    const std::string dir = tool_text::Utf8Of(virtualToken);
    std::fprintf(stderr,
                 "%s: to run on the bundle's virtual token instead of a real one, put its folder on PATH:\n"
                 "    set PATH=%s;%%PATH%%\n"
                 "  or, under Wine:\n"
                 "    WINEPATH='%s' wine %s.exe ...\n",
                 tool, dir.c_str(), dir.c_str(), tool);
  } else {
    std::fprintf(stderr, "%s: put them there\n", tool);
  }
  return false;
}

bool Loads(const char *name) { return LoadLibraryW(tool_text::WideOf(name).c_str()) != nullptr; }

bool BesideProgram(const char *name) { return FileExists(ProgramFolder() + L"\\" + tool_text::WideOf(name)); }

std::string LoadedFrom(const char *name) {
  // Looks only among modules already in the process, so asking does not load the library.
  HMODULE module = GetModuleHandleW(tool_text::WideOf(name).c_str());
  if (module == nullptr) return "";
  std::wstring path(kPathUnits, L'\0');
  const DWORD n = GetModuleFileNameW(module, &path[0], kPathUnits);
  // A result that fills the buffer means the path was cut off; it is dropped rather than returned
  // in part.
  path.resize(n < kPathUnits ? n : 0);
  return tool_text::Utf8Of(path);
}

#else

bool LoadLibraries(const char *, const std::vector<Library> &) { return true; }

bool Loads(const char *) { return true; }

bool BesideProgram(const char *) { return false; }

std::string LoadedFrom(const char *) { return ""; }

#endif

}  // namespace tool_libs
