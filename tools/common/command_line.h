// The command line of both tools (qkey and vtoken), from one description of
// each tool: its options, its commands with the arguments and options each
// takes, and the words of the help. The same description gives the list of
// commands (TOOL --help), the help of one command (TOOL help CMD, TOOL CMD
// --help, TOOL CMD -h) and the usage line of a usage error, so they cannot
// disagree.
//
// Options may stand before or after the command's name, as --name VALUE or
// --name=VALUE; "--" ends the options. An option the command does not take,
// a missing or malformed value, and too few or too many arguments are usage
// errors (exit 2). Numbers are decimal or 0x hexadecimal, never octal.
//
// A PIN is never taken from the command line, and no usage error shows one
// that was typed there by mistake: the values of the options that name a
// PIN source (Secret) are never printed back, nor are the arguments a
// command does not expect when it takes such options.
#ifndef QK_TOOLS_COMMAND_LINE_H
#define QK_TOOLS_COMMAND_LINE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace tool_cli {

// Exit codes, the same in both tools.
enum ExitCode {
  kExitOk = 0,
  kExitFailed = 1,  // the token or the library refused; the reason is told in words
  kExitUsage = 2,   // the command line was wrong
  kExitInput = 3,   // input, output or the environment: a file, a PIN source, the image folder
};

// The sentence both tools print under their help.
extern const char kExitCodeHelp[];

struct Option {
  const char *name;   // without the dashes
  const char *value;  // the value's name in the help ("N"), or null for a flag
  const char *help;   // what it does, one sentence
  bool number;        // the value is a number within [min, max]
  uint32_t min;
  uint32_t max;
  bool secret;        // names a PIN source: its value is never printed back
};
Option Flag(const char *name, const char *help);
Option Text(const char *name, const char *value, const char *help);
Option Number(const char *name, const char *value, uint32_t min, uint32_t max, const char *help);
// The same option as a PIN source.
Option Secret(Option option);

class CommandLine;

struct Command {
  const char *group;      // the heading it is listed under
  const char *name;
  const char *arguments;  // for the usage line: "FILEID [FILE|-]"; "" for none
  size_t minArguments;
  size_t maxArguments;
  std::vector<const char *> options;  // besides the tool's common options
  const char *summary;    // one sentence for the list of commands
  const char *details;    // more for its own help; "" for nothing more
  int (*run)(const CommandLine &line);
};

struct Tool {
  const char *name;     // "qkey"
  const char *version;  // the project's version
  const char *purpose;  // the paragraph that opens TOOL --help
  std::vector<Option> options;       // every option of every command
  std::vector<const char *> common;  // the options that every command takes
  // Options that exclude each other (given as [--a X | --b Y]).
  std::vector<std::pair<const char *, const char *>> exclusive;
  std::vector<Command> commands;
  const char *notes;  // paragraphs after the list of commands
};

// A command line parsed against a tool: the command, its arguments (after
// the command's name) and its options. Only options that the command takes
// are here, and numeric ones have been checked.
class CommandLine {
 public:
  const Tool *tool = nullptr;
  const Command *command = nullptr;
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;

  bool Has(const std::string &name) const;
  // The last value given wins, as in most tools.
  std::string Get(const std::string &name, const std::string &fallback = "") const;
  // A numeric option's value (checked by the parser), or fallback.
  uint32_t Number(const std::string &name, uint32_t fallback = 0) const;
};

// Parses the words of a command line (argv[0] first) against the tool.
// Returns -1 with *line filled when the command is to run; otherwise the
// exit code, after the help, the version or a usage error has been printed.
int Parse(const Tool &tool, const std::vector<std::string> &argv, CommandLine *line);
// The same for main's arguments, taken in UTF-8 (user_text.h: on Windows
// from the wide command line).
int Parse(const Tool &tool, int argc, char **argv, CommandLine *line);

// Prints "TOOL CMD: why", the command's usage line and where its help is, to
// stderr; returns kExitUsage. For the checks a command makes itself.
int UsageError(const CommandLine &line, const std::string &why);

// The help of the tool and of one command, as Parse prints them.
void PrintToolHelp(const Tool &tool, std::FILE *out);
void PrintCommandHelp(const Tool &tool, const Command &command, std::FILE *out);

// A number, decimal or 0x hexadecimal, within [min, max]. A leading zero
// does not make it octal: "010" is ten.
struct ParsedNumber {
  uint32_t value = 0;
  bool hex = false;  // given in hex: print it back so
};
bool ParseNumber(const std::string &text, uint32_t min, uint32_t max, ParsedNumber *number);

}  // namespace tool_cli

#endif
