/*
 * Lays out help text: Words splits at blanks, Wrapped joins the words into lines broken at kWidth,
 * and the two printers send paragraphs or entries through both.
 */
#include "help_text.h"

namespace help_text {

std::vector<std::string> Words(const std::string &text) {
  std::vector<std::string> words;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    // Runs of blanks yield no empty words.
    if (end > start) words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

std::string Wrapped(const std::string &head, const std::vector<std::string> &words, size_t indent) {
  std::string text = head;
  size_t column = head.size();
  for (const std::string &w : words) {
    // A head that ends in spaces (an entry's padding) needs none more.
    const size_t gap = text.empty() || text.back() == ' ' ? 0 : 1;
    // A word too long for any line is still placed at the indent, without an empty line before it.
    // Width is counted in bytes.
    if (column > indent && column + gap + w.size() > kWidth) {
      text += "\n" + std::string(indent, ' ');
      column = indent;
    } else if (gap != 0) {
      text += ' ';
      ++column;
    }
    text += w;
    column += w.size();
  }
  return text;
}

void PrintParagraphs(std::FILE *out, const char *text, size_t indent) {
  const std::string all = text;
  for (size_t start = 0; start <= all.size();) {
    size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    // A line that begins with a blank is printed unwrapped, keeping its own layout; a final
    // newline in the text gives an empty line.
    const std::string line = all.substr(start, end - start);
    if (line.empty())
      std::fprintf(out, "\n");
    else if (line[0] == ' ')
      std::fprintf(out, "%s%s\n", std::string(indent, ' ').c_str(), line.c_str());
    else
      std::fprintf(out, "%s\n", Wrapped(std::string(indent, ' '), Words(line), indent).c_str());
    if (end == all.size()) break;
    start = end + 1;
  }
}

void PrintEntry(std::FILE *out, const std::string &head, const char *text) {
  std::string first = "  " + head;
  // A head that would leave fewer than two blanks before the text gets a line to itself.
  if (first.size() + 1 >= kEntryColumn) {
    std::fprintf(out, "%s\n", first.c_str());
    first.clear();
  }
  first.resize(kEntryColumn, ' ');
  std::fprintf(out, "%s\n", Wrapped(first, Words(text), kEntryColumn).c_str());
}

}  // namespace help_text
