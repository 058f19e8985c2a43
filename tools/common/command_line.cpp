/*
 * Collects the words and options of a command line, checks them against the Tool tables and prints
 * help or usage errors built from those same tables. Parse works in stages: it gathers all words
 * and options while holding back the first problem, then finds the command, then checks options
 * and argument counts against it, so that an error can quote the right usage line. The CommandLine
 * it fills points into the Tool, which must therefore outlive it. Once Parse has returned -1, Has,
 * Get and Number read the values it stored.
 */
#include "command_line.h"

#include <algorithm>
#include <cstring>

#include "help_text.h"
#include "user_text.h"

namespace tool_cli {

const char kExitCodeHelp[] =
    "Exit codes: 0 success; 1 the token or the library refused, and the message tells why in words; 2 wrong "
    "usage; 3 input, output or the environment (a file, a PIN source, the image folder).";

// The null value name is what marks a flag: Parse then refuses --name=VALUE and leaves the
// following word alone.
Option Flag(const char *name, const char *help) { return {name, nullptr, help, false, 0, 0, false}; }
Option Text(const char *name, const char *value, const char *help) { return {name, value, help, false, 0, 0, false}; }
Option Number(const char *name, const char *value, uint32_t min, uint32_t max, const char *help) {
  return {name, value, help, true, min, max, false};
}
Option Secret(Option option) {
  option.secret = true;
  return option;
}

namespace {

// Gives a pointer into tool.options, or null for an unknown name; changing that vector would leave
// the pointer dangling. With duplicate names the first entry counts.
const Option *FindOption(const Tool &tool, const std::string &name) {
  for (const Option &o : tool.options)
    if (name == o.name) return &o;
  return nullptr;
}

const Command *FindCommand(const Tool &tool, const std::string &name) {
  for (const Command &c : tool.commands)
    if (name == c.name) return &c;
  return nullptr;
}

bool Listed(const std::vector<const char *> &names, const std::string &name) {
  for (const char *n : names)
    if (name == n) return true;
  return false;
}

bool Takes(const Tool &tool, const Command &command, const std::string &name) {
  return Listed(command.options, name) || Listed(tool.common, name);
}

// The options a command takes, its own first.
std::vector<const Option *> OptionsOf(const Tool &tool, const Command &command) {
  std::vector<const Option *> all;
  // A name listed here without an entry in tool.options is left out of the help and usage line,
  // and Parse calls it unknown.
  for (const char *n : command.options)
    if (const Option *o = FindOption(tool, n)) all.push_back(o);
  for (const char *n : tool.common)
    if (const Option *o = FindOption(tool, n)) all.push_back(o);
  return all;
}

std::string OptionWithValue(const Option &o) {
  std::string text = std::string("--") + o.name;
  if (o.value != nullptr) text += std::string(" ") + o.value;
  return text;
}

// The partner of an option that excludes another, or null.
const char *ExcludedBy(const Tool &tool, const std::string &name) {
  for (const auto &pair : tool.exclusive) {
    if (name == pair.first) return pair.second;
    if (name == pair.second) return pair.first;
  }
  return nullptr;
}

// Builds the usage line from the argument words and one bracket for each option or exclusive pair.
// With a and b exclusive, meeting a prints "[--a X | --b Y]" and marks both as shown, so b is
// passed over later.
std::string UsageLine(const Tool &tool, const Command &command) {
  const std::string head = std::string("usage: ") + tool.name + " " + command.name;
  std::vector<std::string> words = help_text::Words(command.arguments);
  std::vector<std::string> shown;  // a pair of exclusive options is shown once
  for (const Option *o : OptionsOf(tool, command)) {
    if (std::find(shown.begin(), shown.end(), o->name) != shown.end()) continue;
    shown.push_back(o->name);
    const char *partner = ExcludedBy(tool, o->name);
    // The partner joins the bracket only if this command takes it too; otherwise the option stands
    // alone.
    const Option *other = partner != nullptr && Takes(tool, command, partner) ? FindOption(tool, partner) : nullptr;
    if (other != nullptr) {
      shown.push_back(other->name);
      words.push_back("[" + OptionWithValue(*o) + " | " + OptionWithValue(*other) + "]");
    } else {
      words.push_back("[" + OptionWithValue(*o) + "]");
    }
  }
  // The indent counts the blank that follows the head, so continuation lines start under the first
  // word after the command's name.
  return help_text::Wrapped(head, words, head.size() + 1);
}

// A bound that is all ones past 16 bits (0x7FFFFFFF, 0xFFFFFFFF) reads
// better in hex; every other one in decimal.
std::string RangeText(const Option &o) {
  char text[64];
  // Adding one to a number of the form 2^n - 1 clears its low bits: 0x7FFFFFFF & 0x80000000 is 0.
  // For 0xFFFFFFFF the unsigned sum wraps to 0, which passes as well.
  const bool allOnes = (o.max & (o.max + 1u)) == 0;
  if (o.max > 0xFFFF && allOnes)
    std::snprintf(text, sizeof text, "%u to 0x%X", o.min, o.max);
  else
    std::snprintf(text, sizeof text, "%u to %u", o.min, o.max);
  return text;
}

// The PIN sources a command takes ("--pin-env NAME or --pin-fd N"), or ""
// when it takes none.
std::string PinSources(const Tool &tool, const Command &command) {
  std::vector<std::string> sources;
  for (const Option *o : OptionsOf(tool, command))
    if (o->secret) sources.push_back(OptionWithValue(*o));
  std::string text;
  // The separator depends on the position: three sources read "A, B or C", two read "A or B".
  for (size_t i = 0; i < sources.size(); ++i)
    text += (i == 0 ? "" : i + 1 == sources.size() ? " or " : ", ") + sources[i];
  return text;
}

}  // namespace

bool CommandLine::Has(const std::string &name) const {
  for (const auto &o : options)
    if (o.first == name) return true;
  return false;
}

// A flag that was given yields "", not the fallback, because Parse stores it with an empty value;
// use Has to test for a flag.
std::string CommandLine::Get(const std::string &name, const std::string &fallback) const {
  std::string value = fallback;
  for (const auto &o : options)
    if (o.first == name) value = o.second;
  return value;
}

// Parses the stored text again, over the full 32-bit range, since Parse has already held a numeric
// option to its own bounds. An option whose text is no number gives the fallback.
uint32_t CommandLine::Number(const std::string &name, uint32_t fallback) const {
  if (!Has(name)) return fallback;
  ParsedNumber n;
  return ParseNumber(Get(name), 0, 0xFFFFFFFFu, &n) ? n.value : fallback;
}

// Accepts bare digits only: a sign, a blank or an empty text fails. On failure *number is left as
// it was.
bool ParseNumber(const std::string &text, uint32_t min, uint32_t max, ParsedNumber *number) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const size_t first = hex ? 2 : 0;
  // The digit limit keeps the 64-bit sum from overflowing: ten decimal digits reach at most
  // 9999999999, which the range check below then refuses. Leading zeros count as digits, so eleven
  // of them fail. A bare "0x" is not taken as hex and fails at the x.
  if (text.size() <= first || text.size() - first > (hex ? 8u : 10u)) return false;
  uint64_t value = 0;
  for (size_t i = first; i < text.size(); ++i) {
    const char c = text[i];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (hex && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else return false;
    value = value * (hex ? 16 : 10) + digit;
  }
  if (value < min || value > max) return false;
  number->value = static_cast<uint32_t>(value);
  number->hex = hex;
  return true;
}

// Needs line.tool set. While the command is still unknown there is no usage line to show, so the
// message points to the tool's own help instead.
int UsageError(const CommandLine &line, const std::string &why) {
  const Tool &tool = *line.tool;
  if (line.command == nullptr) {
    std::fprintf(stderr, "%s: %s\n(%s --help lists the commands)\n", tool.name, why.c_str(), tool.name);
    return kExitUsage;
  }
  std::fprintf(stderr, "%s %s: %s\n%s\n(%s help %s describes the command and its options)\n", tool.name,
               line.command->name, why.c_str(), UsageLine(tool, *line.command).c_str(), tool.name,
               line.command->name);
  return kExitUsage;
}

void PrintToolHelp(const Tool &tool, std::FILE *out) {
  std::fprintf(out, "usage: %s COMMAND [ARGUMENTS] [OPTIONS]\n", tool.name);
  std::fprintf(out, "       %s help COMMAND  (or COMMAND --help): a command and its options\n", tool.name);
  std::fprintf(out, "       %s --version\n\n", tool.name);
  help_text::PrintParagraphs(out, tool.purpose, 0);
  const char *group = nullptr;
  for (const Command &c : tool.commands) {
    // A heading is printed when the group's text differs from the previous command's, so the
    // commands of one group must stand together in the table or their heading appears twice.
    if (group == nullptr || std::strcmp(group, c.group) != 0) {
      group = c.group;
      std::fprintf(out, "\n%s:\n", group);
    }
    std::string head = std::string(c.name);
    if (*c.arguments != '\0') head += std::string(" ") + c.arguments;
    help_text::PrintEntry(out, head, c.summary);
  }
  std::fprintf(out, "\n");
  // Empty notes, arguments and details are tested by their first character, so the tables must
  // hold "" there and not null.
  if (*tool.notes != '\0') {
    help_text::PrintParagraphs(out, tool.notes, 0);
    std::fprintf(out, "\n");
  }
  help_text::PrintParagraphs(out, kExitCodeHelp, 0);
}

void PrintCommandHelp(const Tool &tool, const Command &command, std::FILE *out) {
  std::fprintf(out, "%s\n\n", UsageLine(tool, command).c_str());
  // The summary as a sentence of its own.
  std::string summary = command.summary;
  // Only ASCII letters are raised, and an empty summary is left empty: "list the readers" becomes
  // "List the readers."
  if (!summary.empty() && summary[0] >= 'a' && summary[0] <= 'z')
    summary[0] = static_cast<char>(summary[0] - 'a' + 'A');
  if (!summary.empty() && summary.back() != '.') summary += '.';
  help_text::PrintParagraphs(out, summary.c_str(), 0);
  if (*command.details != '\0') {
    std::fprintf(out, "\n");
    help_text::PrintParagraphs(out, command.details, 0);
  }
  std::fprintf(out, "\noptions:\n");
  for (const Option *o : OptionsOf(tool, command)) help_text::PrintEntry(out, OptionWithValue(*o), o->help);
  help_text::PrintEntry(out, "-h, --help", "this help");
  std::fprintf(out, "\n");
  help_text::PrintParagraphs(out, kExitCodeHelp, 0);
}

int Parse(const Tool &tool, int argc, char **argv, CommandLine *line) {
  return Parse(tool, tool_text::Arguments(argc, argv), line);
}

int Parse(const Tool &tool, const std::vector<std::string> &argv, CommandLine *line) {
  const int argc = static_cast<int>(argv.size());
  // Set before anything can fail, because UsageError reads it.
  line->tool = &tool;
  std::vector<std::string> words;
  std::vector<std::pair<std::string, std::string>> given;
  std::string problem;  // the first one; told once the command is known
  bool help = false, version = false, optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // A lone "-" and an empty word count as arguments, and after "--" so does everything else,
    // which lets a file name begin with a dash.
    if (optionsEnded || a == "-" || a.empty() || a[0] != '-') {
      words.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
    } else if (a == "-h" || a == "--help") {
      help = true;
    } else if (a == "--version") {
      version = true;
    } else if (a.compare(0, 2, "--") == 0) {
      std::string name = a.substr(2), value;
      // Split at the first equals sign, so --name=a=b gives the value "a=b".
      const size_t eq = name.find('=');
      const bool inlineValue = eq != std::string::npos;
      if (inlineValue) {
        value = name.substr(eq + 1);
        name.resize(eq);
      }
      const Option *o = FindOption(tool, name);
      if (o == nullptr) {
        if (problem.empty()) problem = "unknown option --" + name;
        continue;
      }
      if (o->value == nullptr && inlineValue) {
        if (problem.empty()) problem = "--" + name + " takes no value";
        continue;
      }
      if (o->value != nullptr && !inlineValue) {
        if (i + 1 >= argc) {
          if (problem.empty()) problem = "--" + name + " needs a value (" + o->value + ")";
          continue;
        }
        // The next word is the value whatever it looks like, even "--" or one that begins with a
        // dash; stepping i keeps it from being read again as an option.
        value = argv[++i];
      }
      given.emplace_back(name, value);
    } else if (problem.empty()) {
      problem = "unknown option " + a;
    }
  }

  // The version wins over help and over any problem found so far.
  if (version) {
    std::printf("%s %s\n", tool.name, tool.version);
    return kExitOk;
  }
  if (words.empty() && !help && !problem.empty()) return UsageError(*line, problem);
  // Help that was asked for goes to stdout with success; a call with no words gets the same text
  // on stderr and counts as wrong usage.
  if (words.empty() || (words[0] == "help" && words.size() == 1)) {
    PrintToolHelp(tool, help || !words.empty() ? stdout : stderr);
    return help || !words.empty() ? kExitOk : kExitUsage;
  }
  // A second word exists here, since "help" alone was answered above.
  if (words[0] == "help") {
    const Command *c = FindCommand(tool, words[1]);
    if (c == nullptr || words.size() > 2) {
      std::fprintf(stderr, "%s: no command '%s' (%s --help lists the commands)\n", tool.name, words[1].c_str(),
                   tool.name);
      return kExitUsage;
    }
    PrintCommandHelp(tool, *c, stdout);
    return kExitOk;
  }
  // Stored in *line before the checks below, so that their errors carry this command's usage line.
  line->command = FindCommand(tool, words[0]);
  if (line->command == nullptr) return UsageError(*line, "unknown command '" + words[0] + "'");
  const Command &command = *line->command;
  if (help) {
    PrintCommandHelp(tool, command, stdout);
    return kExitOk;
  }
  // Told only after help has had its turn, so a mistyped option does not keep --help from working.
  if (!problem.empty()) return UsageError(*line, problem);
  for (const auto &g : given) {
    if (!Takes(tool, command, g.first))
      return UsageError(*line, command.name + std::string(" takes no option --") + g.first);
    // Never null: the first loop put only names found in the table into given. Repeated options
    // are each checked, although Get returns just the last.
    const Option &o = *FindOption(tool, g.first);
    ParsedNumber n;
    if (o.number && !ParseNumber(g.second, o.min, o.max, &n))
      return UsageError(*line, "--" + g.first + " takes a number from " + RangeText(o) + " (decimal or 0x hex)" +
                                   (o.secret ? "" : ", not '" + g.second + "'"));
    const char *partner = ExcludedBy(tool, g.first);
    for (const auto &other : given)
      if (partner != nullptr && other.first == partner)
        return UsageError(*line, "--" + g.first + " and --" + partner + " exclude each other");
  }
  words.erase(words.begin());
  if (words.size() < command.minArguments)
    return UsageError(*line, std::string("too few arguments: it needs ") + command.arguments);
  // The first surplus word is at index maxArguments: with a maximum of 2, the third word is the
  // one named.
  if (words.size() > command.maxArguments) {
    const std::string sources = PinSources(tool, command);
    if (!sources.empty())
      return UsageError(*line, "unexpected argument (not shown, in case it is a PIN): PINs are never taken from the "
                               "argument list; they come from the terminal, " + sources);
    return UsageError(*line, "unexpected argument '" + words[command.maxArguments] + "'");
  }
  // Filled in only on success; -1 lies outside the ExitCode values, so a caller can tell it from
  // an exit.
  line->positional = words;
  line->options = given;
  return -1;
}

}  // namespace tool_cli
