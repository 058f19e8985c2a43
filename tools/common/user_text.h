// Text in the user's encoding. The tools work in UTF-8 throughout: their
// arguments, their messages and what they print. On Windows the arguments
// come from the wide command line, texts go to the library in the ANSI code
// page it compares in and come back from it in that code page, and text
// meant for a person goes to a console as wide characters (to a file or a
// pipe as UTF-8). Natively every text is UTF-8 as it stands.
#ifndef QK_TOOLS_USER_TEXT_H
#define QK_TOOLS_USER_TEXT_H

#include <cstdio>
#include <string>
#include <vector>

namespace tool_text {

// The command line, argv[0] included, in UTF-8: on Windows from the wide
// command line (argc and argv, in the ANSI code page, are not used there).
std::vector<std::string> Arguments(int argc, char **argv);

// A text for the library: on Windows in the ANSI code page. False when a
// character has no place in it, with that character in `missing` (UTF-8).
bool ToLibrary(const std::string &text, std::string *library, std::string *missing);
// A text the library gave, in UTF-8.
std::string FromLibrary(const std::string &library);

// Prints text (UTF-8) on stream: on a Windows console as wide characters,
// anywhere else as its bytes. The stream is flushed first, so that the text
// keeps its place among what printf wrote before it.
void Print(std::FILE *stream, const std::string &text);

// fopen with a UTF-8 name.
std::FILE *OpenFile(const std::string &name, const char *mode);

// Whether the tool runs under Wine, and whether Wine was given a UTF-8
// locale: without one it passes the command line as ASCII, each character
// past 0x7F losing its high bit before the tool sees it. False off Windows.
bool UnderWine();
bool WineLocaleIsUtf8();

#if defined(_WIN32)
// UTF-8 to UTF-16 and back; bytes that are not UTF-8 become U+FFFD.
std::wstring WideOf(const std::string &utf8);
std::string Utf8Of(const std::wstring &wide);
#endif

}  // namespace tool_text

#endif
