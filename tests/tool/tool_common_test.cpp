// What both tools share (tools/common): numbers as people type them, JSON
// that stays valid whatever bytes a token holds, help wrapped for a
// terminal, and the command line parsed against a tool's description.
#include <gtest/gtest.h>

#include <string>

#include "command_line.h"
#include "help_text.h"
#include "json_output.h"

namespace {

struct NumberCase {
  const char *text;
  bool ok;
  uint32_t value;
  bool hex;
};

// Column order: text, accepted within 0..0xFFFFFFFF, value, given in hex.
const NumberCase kNumbers[] = {
    {"0", true, 0, false},
    {"010", true, 10, false},  // a leading zero is not octal
    {"4294967295", true, 0xFFFFFFFFu, false},
    {"4294967296", false, 0, false},
    {"99999999999", false, 0, false},
    {"0x10", true, 16, true},
    {"0XfF", true, 255, true},
    {"0xFFFFFFFF", true, 0xFFFFFFFFu, true},
    {"0x100000000", false, 0, false},
    {"0x", false, 0, false},
    {"", false, 0, false},
    {"-1", false, 0, false},
    {"+1", false, 0, false},
    {" 1", false, 0, false},
    {"1 ", false, 0, false},
    {"0xZZ", false, 0, false},
    {"12a", false, 0, false},
    {"0b101", false, 0, false},
};

TEST(ToolNumbers, DecimalOrHexOnly) {
  for (const NumberCase &c : kNumbers) {
    tool_cli::ParsedNumber n;
    EXPECT_EQ(tool_cli::ParseNumber(c.text, 0, 0xFFFFFFFFu, &n), c.ok) << "'" << c.text << "'";
    if (c.ok) {
      EXPECT_EQ(n.value, c.value) << c.text;
      EXPECT_EQ(n.hex, c.hex) << c.text;
    }
  }
}

TEST(ToolNumbers, WithinTheRange) {
  tool_cli::ParsedNumber n;
  EXPECT_TRUE(tool_cli::ParseNumber("3", 0, 3, &n));
  EXPECT_FALSE(tool_cli::ParseNumber("4", 0, 3, &n));
  EXPECT_FALSE(tool_cli::ParseNumber("0", 1, 15, &n));
  EXPECT_FALSE(tool_cli::ParseNumber("0x10000", 0, 0xFFFF, &n));
}

struct QuotedCase {
  std::string text;
  const char *json;
};

// Column order: the bytes, the JSON string literal.
const QuotedCase kQuoted[] = {
    {"QK Test", "\"QK Test\""},
    {"a\"b\\c", "\"a\\\"b\\\\c\""},
    {"tab\there\n", "\"tab\\u0009here\\u000A\""},
    {std::string("nul\0x", 5), "\"nul\\u0000x\""},
    {"caf\xC3\xA9", "\"caf\xC3\xA9\""},          // UTF-8 passes as it is
    {"caf\xE9", "\"caf\\u00E9\""},               // a lone Windows-1252 byte as Latin-1
    {"\xC3", "\"\\u00C3\""},                     // a sequence cut short
    {"\xC0\xAF", "\"\\u00C0\\u00AF\""},          // an overlong form
    {"\xED\xA0\x80", "\"\\u00ED\\u00A0\\u0080\""},  // a surrogate
    {"\xF0\x9F\x94\x91", "\"\xF0\x9F\x94\x91\""},  // four bytes
};

TEST(ToolJson, StringsAreAlwaysValidJson) {
  for (const QuotedCase &c : kQuoted) EXPECT_EQ(tool_json::Quoted(c.text), c.json);
}

TEST(ToolJson, ObjectsKeepTheirOrder) {
  tool_json::Object inner;
  inner.Number("slot", 1).Bool("token", false);
  tool_json::Object o;
  o.Number("device_id", 0xFFFFFFFFu).Text("serial", "514B0001").Null("x").Json("slots",
                                                                             tool_json::Array({inner.Json()}));
  EXPECT_EQ(o.Json(), "{\"device_id\":4294967295,\"serial\":\"514B0001\",\"x\":null,\"slots\":[{\"slot\":1,"
                      "\"token\":false}]}");
  EXPECT_EQ(tool_json::Array({}), "[]");
}

TEST(ToolHelp, WrapsAtTheWidthWithTheIndent) {
  std::vector<std::string> words(40, "word");
  const std::string text = help_text::Wrapped("usage: tool cmd", words, 16);
  size_t start = 0, lines = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    EXPECT_LE(line.size(), help_text::kWidth) << line;
    if (lines++ > 0) {
      EXPECT_EQ(line.compare(0, 17, std::string(16, ' ') + "w"), 0) << line;
    }
    start = end + 1;
  }
  EXPECT_GT(lines, 1u);
  // A word longer than a line stands alone rather than being cut.
  const std::string wide = help_text::Wrapped("", {std::string(100, 'x'), "y"}, 0);
  EXPECT_EQ(wide, std::string(100, 'x') + "\ny");
}

// A small tool to parse against.
int Ran(const tool_cli::CommandLine &) { return 0; }

const tool_cli::Tool &Tool() {
  static const tool_cli::Tool tool = {
      "t",
      "9.9",
      "A tool.",
      {tool_cli::Number("slot", "N", 0, 3, "slot"), tool_cli::Number("device", "ID", 1, 0xFFFFFFFFu, "id"),
       tool_cli::Flag("json", "json"), tool_cli::Text("dir", "FOLDER", "dir")},
      {"dir"},
      {{"slot", "device"}},
      {{"G", "show", "FILEID [FILE]", 1, 2, {"slot", "device", "json"}, "show it", "", Ran},
       {"G", "bare", "", 0, 0, {}, "nothing", "", Ran}},
      "",
  };
  return tool;
}

struct ParseCase {
  std::vector<std::string> argv;
  int result;  // -1: the command runs
};

// Column order: the words after the tool's name, what Parse returns.
const ParseCase kParses[] = {
    {{"show", "7"}, -1},
    {{"--slot", "2", "show", "7", "out"}, -1},
    {{"show", "7", "--slot=3", "--dir", "d"}, -1},
    {{"show", "--", "--json"}, -1},  // "--json" is the FILEID here
    {{"show"}, 2},
    {{"show", "7", "a", "b"}, 2},
    {{"show", "7", "--slot"}, 2},
    {{"show", "7", "--slot", "4"}, 2},
    {{"show", "7", "--slot", "010x"}, 2},
    {{"show", "7", "--json=1"}, 2},
    {{"show", "7", "--slot", "1", "--device", "5"}, 2},
    {{"show", "7", "-s", "1"}, 2},
    {{"bare", "--json"}, 2},
    {{"bare", "--dir", "d"}, -1},  // every command takes the common options
    {{"nosuch"}, 2},
    {{}, 2},
    {{"--bogus"}, 2},
    {{"help"}, 0},
    {{"help", "show"}, 0},
    {{"help", "nosuch"}, 2},
    {{"show", "--help", "--bogus"}, 0},  // help asked for wins over a mistake
    {{"-h"}, 0},
    {{"--version"}, 0},
};

TEST(ToolCommandLine, ParsesAgainstTheDescription) {
  for (const ParseCase &c : kParses) {
    std::vector<std::string> words = {"t"};
    words.insert(words.end(), c.argv.begin(), c.argv.end());
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(&w[0]);
    tool_cli::CommandLine line;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int result = tool_cli::Parse(Tool(), static_cast<int>(argv.size()), argv.data(), &line);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string errors = testing::internal::GetCapturedStderr();
    std::string text;
    for (const std::string &w : c.argv) text += w + " ";
    EXPECT_EQ(result, c.result) << text << "\n" << out << errors;
    if (result == 2) {
      EXPECT_EQ(out, "") << text << ": usage errors go to stderr";
      EXPECT_NE(errors, "") << text;
    }
  }
}

// A tool whose command takes a PIN source, to see what usage errors show.
const tool_cli::Tool &PinTool() {
  static const tool_cli::Tool tool = {
      "p",
      "9.9",
      "A tool with PINs.",
      {tool_cli::Secret(tool_cli::Text("pin-env", "NAME", "pin")),
       tool_cli::Secret(tool_cli::Number("pin-fd", "N", 0, 0x7FFFFFFF, "fd")),
       tool_cli::Number("timeout", "S", 0, 86400, "t"), tool_cli::Number("id", "ID", 1, 0xFFFFFFFFu, "id")},
      {},
      {{"pin-env", "pin-fd"}},
      {{"G", "verify", "", 0, 0, {"pin-env", "pin-fd", "timeout", "id"}, "verify", "", Ran},
       {"G", "plain", "", 0, 0, {}, "plain", "", Ran}},
      "",
  };
  return tool;
}

struct ShownCase {
  std::vector<std::string> argv;
  const char *shown;      // what the usage error says
  const char *notShown;   // what it never says ("" for nothing)
};

// Column order: the words after the tool's name, a part of the message,
// what the message must not hold.
const ShownCase kShown[] = {
    {{"verify", "123456"}, "PINs are never taken from the argument list; they come from the terminal, --pin-env NAME "
                           "or --pin-fd N", "123456"},
    {{"verify", "--pin-fd", "123456x"}, "--pin-fd takes a number from 0 to 0x7FFFFFFF (decimal or 0x hex)\n",
     "123456"},
    {{"plain", "extra"}, "unexpected argument 'extra'", ""},
    {{"verify", "--timeout", "86401"}, "--timeout takes a number from 0 to 86400 (decimal or 0x hex), not '86401'", ""},
    {{"verify", "--id", "0"}, "--id takes a number from 1 to 0xFFFFFFFF", ""},
};

TEST(ToolCommandLine, ShowsNoPinTypedInTheWrongPlace) {
  for (const ShownCase &c : kShown) {
    std::vector<std::string> argv = {"p"};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    tool_cli::CommandLine line;
    testing::internal::CaptureStderr();
    EXPECT_EQ(tool_cli::Parse(PinTool(), argv, &line), 2);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find(c.shown), std::string::npos) << errors;
    if (*c.notShown != '\0') {
      EXPECT_EQ(errors.find(c.notShown), std::string::npos) << errors;
    }
  }
}

TEST(ToolCommandLine, GivesTheArgumentsAndOptions) {
  std::string words[] = {"t", "--slot", "2", "show", "0x7", "--dir=d", "out", "--dir", "e"};
  char *argv[9];
  for (int i = 0; i < 9; ++i) argv[i] = &words[i][0];
  tool_cli::CommandLine line;
  ASSERT_EQ(tool_cli::Parse(Tool(), 9, argv, &line), -1);
  EXPECT_STREQ(line.command->name, "show");
  EXPECT_EQ(line.positional, (std::vector<std::string>{"0x7", "out"}));
  EXPECT_EQ(line.Number("slot"), 2u);
  EXPECT_EQ(line.Get("dir"), "e") << "the last one given wins";
  EXPECT_FALSE(line.Has("json"));
  EXPECT_EQ(line.Number("device", 9), 9u);
}

}  // namespace
