// The tools' shared PIN input (tools/common/pin_input.h), as qkey (asked
// once) and vtoken (asked twice) use it: from the environment, from a
// descriptor, from a terminal (a pseudo-terminal here, typed at from another
// thread once the prompt shows), and the messages when no PIN is had, none
// of which shows what was typed or named.
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "confirmation.h"
#include "pin_input.h"
#include "terminal.h"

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

// A pseudo-terminal whose other side a thread plays: each step waits until
// the terminal has shown `prompt`, then types `typed`. Everything the
// terminal showed is kept.
class Typist {
 public:
  struct Step {
    std::string prompt;
    std::string typed;
  };
  explicit Typist(std::vector<Step> steps) {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
    thread_ = std::thread([this, steps] {
      for (const Step &s : steps) {
        while (shown_.find(s.prompt, done_) == std::string::npos && More()) {
        }
        done_ = shown_.find(s.prompt, done_) + s.prompt.size();
        if (write(master_, s.typed.data(), s.typed.size()) < 0) return;
      }
    });
  }
  ~Typist() {
    if (thread_.joinable()) thread_.join();
    close(master_);
    close(slave_);
  }
  int slave() const { return slave_; }
  // What the terminal showed, once the typist has done its steps and the
  // reader has ended.
  std::string Shown() {
    if (thread_.joinable()) thread_.join();
    while (Pending()) More();
    return shown_;
  }

 private:
  bool Pending() {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(master_, &set);
    timeval wait{0, 100000};
    return select(master_ + 1, &set, nullptr, nullptr, &wait) > 0;
  }
  bool More() {
    char buffer[256];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    shown_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  int master_ = -1;
  int slave_ = -1;
  std::string shown_;
  size_t done_ = 0;
  std::thread thread_;
};

PinRequest Request(const char *tool, bool confirm) {
  PinRequest r;
  r.tool = tool;
  r.role = "user-pin";
  r.label = "user PIN";
  r.prompt = "user PIN: ";
  r.confirm = confirm;
  return r;
}

// Runs ReadPin on the typist's terminal; the PIN read and what went to
// stderr.
bool Read(PinRequest r, Typist &typist, std::string &pin, std::string &errors) {
  tool_term::Terminal terminal;
  EXPECT_TRUE(terminal.Use(typist.slave(), typist.slave()));
  r.terminal = &terminal;
  testing::internal::CaptureStderr();
  const bool ok = tool_input::ReadPin(r, &pin);
  errors = testing::internal::GetCapturedStderr();
  return ok;
}

const char kEndOfInput[] = "\x04";  // Ctrl-D

struct TerminalCase {
  const char *what;
  bool confirm;
  std::vector<Typist::Step> typed;
  bool ok;
  const char *pin;      // "" when not ok
  const char *message;  // what stderr holds
};

// Column order: case, asked twice, what is typed at which prompt, result,
// PIN, message.
const TerminalCase kTerminal[] = {
    {"asked once", false, {{"user PIN: ", "2468\n"}}, true, "2468", ""},
    {"asked twice, typed the same", true, {{"user PIN: ", "2468\n"}, {"again: ", "2468\n"}}, true, "2468", ""},
    {"asked twice, typed differently", true, {{"user PIN: ", "2468\n"}, {"again: ", "2469\n"}}, false, "",
     "vtoken: the two entries of the user PIN differ\n"},
    {"nothing typed", false, {{"user PIN: ", kEndOfInput}}, false, "", "qkey: no user PIN was entered\n"},
    {"nothing typed the second time", true, {{"user PIN: ", "2468\n"}, {"again: ", kEndOfInput}}, false, "",
     "vtoken: the user PIN was not entered a second time\n"},
    {"a line longer than any PIN", false, {{"user PIN: ", std::string(70, '7') + "\n"}}, false, "",
     "qkey: no user PIN was entered\n"},
};

TEST(PinInput, FromTheTerminalWithoutEcho) {
  for (const TerminalCase &c : kTerminal) {
    Typist typist(c.typed);
    std::string pin, errors;
    const bool ok = Read(Request(c.confirm ? "vtoken" : "qkey", c.confirm), typist, pin, errors);
    const std::string shown = typist.Shown();
    EXPECT_EQ(ok, c.ok) << c.what;
    EXPECT_EQ(pin, c.pin) << c.what << ": a failed reading leaves no PIN behind";
    EXPECT_EQ(errors, c.message) << c.what;
    EXPECT_NE(shown.find("user PIN: "), std::string::npos) << c.what << ": the prompt is on the terminal: " << shown;
    EXPECT_EQ(shown.find("2468"), std::string::npos) << c.what << ": echoed: " << shown;
    termios now{};
    ASSERT_EQ(tcgetattr(typist.slave(), &now), 0);
    EXPECT_NE(now.c_lflag & ECHO, 0u) << c.what << ": the echo is on again";
  }
}

TEST(PinInput, NeverFromTheStandardInput) {
  // Data on the standard input is not a PIN: the terminal is asked.
  const int saved = dup(0);
  const int in = PipeWith("1111\n");
  dup2(in, 0);
  close(in);
  Typist typist(std::vector<Typist::Step>{{"user PIN: ", "2222\n"}});
  std::string pin, errors;
  EXPECT_TRUE(Read(Request("qkey", false), typist, pin, errors));
  EXPECT_EQ(pin, "2222");
  dup2(saved, 0);
  close(saved);
}

TEST(PinInput, FromTheEnvironmentBeforeAnythingElse) {
  PinRequest r = Request("qkey", true);
  r.fromEnv = true;
  r.envName = "QK_PIN_INPUT_TEST";
  r.fromFd = true;
  r.fd = -1;
  setenv("QK_PIN_INPUT_TEST", "135790", 1);
  Typist typist(std::vector<Typist::Step>{});
  std::string pin, errors;
  EXPECT_TRUE(Read(r, typist, pin, errors));
  EXPECT_EQ(pin, "135790");
  EXPECT_EQ(errors, "") << "neither the descriptor nor the terminal is asked";
  EXPECT_EQ(typist.Shown(), "");
  unsetenv("QK_PIN_INPUT_TEST");
  EXPECT_FALSE(Read(r, typist, pin, errors));
  EXPECT_EQ(errors, "qkey: the environment variable that --user-pin-env names is not set (its name is not shown, in "
                    "case a PIN was typed in its place)\n");
}

TEST(PinInput, FromADescriptorOneLineEach) {
  PinRequest r = Request("vtoken", true);
  r.fromFd = true;
  r.fdText = "9";
  r.fd = PipeWith("1234\r\nOfficer\n");
  ASSERT_GE(r.fd, 0);
  Typist typist(std::vector<Typist::Step>{});
  std::string first, second, errors;
  EXPECT_TRUE(Read(r, typist, first, errors));
  EXPECT_TRUE(Read(r, typist, second, errors));
  EXPECT_EQ(first, "1234");
  EXPECT_EQ(second, "Officer") << "two PINs may share a descriptor";
  EXPECT_EQ(errors, "") << "the terminal is not asked";
  EXPECT_FALSE(Read(r, typist, first, errors)) << "at its end";
  EXPECT_EQ(errors, "vtoken: no user PIN could be read from the file descriptor that --user-pin-fd names\n");
  close(r.fd);

  r.fd = -1;  // what the tool makes of a text that names no descriptor
  r.fdText = "x";
  EXPECT_FALSE(Read(r, typist, first, errors));
  EXPECT_EQ(errors, "vtoken: no user PIN could be read from the file descriptor that --user-pin-fd names\n");
  EXPECT_EQ(typist.Shown(), "");
}

struct AnswerCase {
  const char *typed;
  tool_input::Answer answer;
};

// Column order: what is typed at the question, the answer taken.
const AnswerCase kAnswers[] = {
    {"yes\n", tool_input::Answer::kYes},
    {"y\n", tool_input::Answer::kNo},
    {"yes please\n", tool_input::Answer::kNo},
    {"YES\n", tool_input::Answer::kNo},
    {kEndOfInput, tool_input::Answer::kNo},
};

TEST(Confirmation, OnlyYesTypedAtTheTerminal) {
  for (const AnswerCase &c : kAnswers) {
    Typist typist(std::vector<Typist::Step>{{"Type 'yes': ", c.typed}});
    tool_term::Terminal terminal;
    ASSERT_TRUE(terminal.Use(typist.slave(), typist.slave()));
    EXPECT_EQ(tool_input::AskAtTerminal("Type 'yes': ", &terminal), c.answer) << c.typed;
    const std::string shown = typist.Shown();
    if (c.typed[0] != kEndOfInput[0]) {
      EXPECT_NE(shown.find(std::string(c.typed, 1)), std::string::npos) << "an answer is echoed";
    }
  }
}

}  // namespace
