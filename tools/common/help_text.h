// Help texts laid out for a terminal of 80 columns: paragraphs wrapped,
// entries of a list (a command or an option, then what it does) in two
// columns.
#ifndef QK_TOOLS_HELP_TEXT_H
#define QK_TOOLS_HELP_TEXT_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace help_text {

constexpr size_t kWidth = 79;        // what fits 80 columns with the cursor
constexpr size_t kEntryColumn = 24;  // where an entry's text starts

// The words of text, split at spaces.
std::vector<std::string> Words(const std::string &text);

// head and words joined by spaces, broken before a word that would pass
// kWidth; continuation lines start with `indent` spaces.
std::string Wrapped(const std::string &head, const std::vector<std::string> &words, size_t indent);

// Each line of text is a paragraph, wrapped, its continuation lines
// indented like its first; an empty line stays empty; a line that begins
// with a space is printed as it is.
void PrintParagraphs(std::FILE *out, const char *text, size_t indent);

// "  head" and then text from kEntryColumn on, wrapped there; a head too
// wide for the column puts the text on the next line.
void PrintEntry(std::FILE *out, const std::string &head, const char *text);

}  // namespace help_text

#endif
