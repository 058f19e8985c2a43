// The tools' shared PIN input (tools/common/pin_input.h), as qkey (asked
// once) and vtoken (asked twice) use it: from the environment, from a
// descriptor, from the terminal, and the message when no PIN is had.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "pin_input.h"

namespace {

using tool_input::PinRequest;

// Feeds `text` to a fresh pipe and returns its reading end.
int PipeWith(const std::string &text) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  if (write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) return -1;
  close(fds[1]);
  return fds[0];
}

// Runs ReadPin with `terminal` as standard input; the PIN read and what went
// to stderr.
bool Read(const PinRequest &r, const std::string &terminal, std::string &pin, std::string &errors) {
  const int saved = dup(0);
  const int in = PipeWith(terminal);
  dup2(in, 0);
  close(in);
  testing::internal::CaptureStderr();
  const bool ok = tool_input::ReadPin(r, &pin);
  errors = testing::internal::GetCapturedStderr();
  dup2(saved, 0);
  close(saved);
  return ok;
}

PinRequest Request(const char *tool, bool confirm) {
  PinRequest r;
  r.tool = tool;
  r.role = "user-pin";
  r.label = "user PIN";
  r.prompt = "user PIN: ";
  r.confirm = confirm;
  return r;
}

struct TerminalCase {
  const char *what;
  bool confirm;
  std::string typed;
  bool ok;
  const char *pin;       // "" when not ok
  const char *message;   // part of stderr; the prompt is always there
};

// Column order: case, asked twice, what the terminal gives, result, PIN,
// message.
const TerminalCase kTerminal[] = {
    {"asked once", false, "2468\n", true, "2468", "user PIN: "},
    {"asked twice, typed the same", true, "2468\r\n2468\n", true, "2468", "again: "},
    {"asked twice, typed differently", true, "2468\n2469\n", false, "", "vtoken: the two entries of the user PIN differ\n"},
    {"nothing typed", false, "", false, "", "qkey: no user PIN was entered\n"},
    {"nothing typed the second time", true, "2468\n", false, "", "vtoken: the user PIN was not entered a second time\n"},
    {"a line longer than any PIN", false, std::string(70, '7') + "\n", false, "", "qkey: no user PIN was entered\n"},
};

TEST(PinInput, FromTheTerminal) {
  for (const TerminalCase &c : kTerminal) {
    std::string pin, errors;
    const bool ok = Read(Request(c.confirm ? "vtoken" : "qkey", c.confirm), c.typed, pin, errors);
    EXPECT_EQ(ok, c.ok) << c.what;
    EXPECT_EQ(pin, c.pin) << c.what << ": a failed reading leaves no PIN behind";
    EXPECT_NE(errors.find("user PIN: "), std::string::npos) << c.what << ": " << errors;
    EXPECT_NE(errors.find(c.message), std::string::npos) << c.what << ": " << errors;
  }
}

TEST(PinInput, FromTheEnvironmentBeforeAnythingElse) {
  PinRequest r = Request("qkey", true);
  r.fromEnv = true;
  r.envName = "QK_PIN_INPUT_TEST";
  r.fromFd = true;
  r.fd = -1;
  setenv("QK_PIN_INPUT_TEST", "135790", 1);
  std::string pin, errors;
  EXPECT_TRUE(Read(r, "", pin, errors));
  EXPECT_EQ(pin, "135790");
  EXPECT_EQ(errors, "") << "neither the descriptor nor the terminal is asked";
  unsetenv("QK_PIN_INPUT_TEST");
  EXPECT_FALSE(Read(r, "", pin, errors));
  EXPECT_EQ(errors, "qkey: the environment variable QK_PIN_INPUT_TEST (for --user-pin-env) is not set\n");
}

TEST(PinInput, FromADescriptorOneLineEach) {
  PinRequest r = Request("vtoken", true);
  r.fromFd = true;
  r.fdText = "9";
  r.fd = PipeWith("1234\r\nOfficer\n");
  ASSERT_GE(r.fd, 0);
  std::string first, second, errors;
  EXPECT_TRUE(Read(r, "", first, errors));
  EXPECT_TRUE(Read(r, "", second, errors));
  EXPECT_EQ(first, "1234");
  EXPECT_EQ(second, "Officer") << "two PINs may share a descriptor";
  EXPECT_EQ(errors, "") << "the terminal is not asked";
  EXPECT_FALSE(Read(r, "", first, errors)) << "at its end";
  EXPECT_EQ(errors, "vtoken: no user PIN could be read from --user-pin-fd 9\n");
  close(r.fd);

  r.fd = -1;  // what the tool makes of a text that names no descriptor
  r.fdText = "x";
  EXPECT_FALSE(Read(r, "", first, errors));
  EXPECT_EQ(errors, "vtoken: no user PIN could be read from --user-pin-fd x\n");
}

}  // namespace
