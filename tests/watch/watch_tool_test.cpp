// qkey watch in its own process, with the readers plugged and pulled from
// this one through the shared image folder, as a person at a second command
// line would.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "watch/readers.h"

extern char **environ;

namespace {

// How long one change may take to show: more than two polls of the watcher.
constexpr int kChangeMilliseconds = 1500;
// The watcher may start its first listing after a change; a few more
// changes in the same direction settle that.
constexpr int kAttempts = 5;

// The tool with its standard output on a pipe.
class Tool {
 public:
  explicit Tool(const std::vector<std::string> &args) {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::vector<std::string> all = {QKEY_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    if (posix_spawn(&pid_, all[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
  }
  ~Tool() {
    if (pid_ > 0) Stop();
    if (out_ >= 0) close(out_);
  }
  bool Started() const { return pid_ > 0; }

  // The next line of output, or "" when none came within timeoutMs.
  std::string ReadLine(int timeoutMs) {
    for (;;) {
      const size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      pollfd p = {out_, POLLIN, 0};
      if (poll(&p, 1, timeoutMs) <= 0) return "";
      char chunk[256];
      const ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  // Its exit code once it has ended by itself.
  int Finish() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Stop() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

class WatchToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(watch_test::ResetReaders());
    ASSERT_TRUE(watch_test::SetExtraReaders(extra_));
  }
  // Changes the extra readers by step until the tool reports something.
  std::string ChangeUntilReported(Tool &tool, int step) {
    for (int i = 0; i < kAttempts; ++i) {
      extra_ += step;
      if (!watch_test::SetExtraReaders(extra_)) return "(the readers could not be changed)";
      const std::string line = tool.ReadLine(kChangeMilliseconds);
      if (!line.empty()) return line;
    }
    return "(nothing reported)";
  }
  int extra_ = 8;
};

TEST_F(WatchToolTest, ReportsAPluggedReaderAndEnds) {
  Tool tool({"watch", "--timeout", "30"});
  ASSERT_TRUE(tool.Started());
  ASSERT_EQ(tool.ReadLine(10000), "watching the readers");
  EXPECT_EQ(ChangeUntilReported(tool, +1), "a reader was plugged in");
  EXPECT_EQ(tool.Finish(), 0);
}

TEST_F(WatchToolTest, KeepReportsEachChange) {
  Tool tool({"watch", "--keep", "--timeout", "30"});
  ASSERT_TRUE(tool.Started());
  ASSERT_EQ(tool.ReadLine(10000), "watching the readers (interrupt to stop)");
  EXPECT_EQ(ChangeUntilReported(tool, -1), "a reader was pulled out");
  EXPECT_EQ(ChangeUntilReported(tool, +1), "a reader was plugged in");
  EXPECT_EQ(ChangeUntilReported(tool, +1), "a reader was plugged in");
}

TEST_F(WatchToolTest, GivesUpAfterTheTimeout) {
  Tool tool({"watch", "--timeout", "1"});
  ASSERT_TRUE(tool.Started());
  ASSERT_EQ(tool.ReadLine(10000), "watching the readers");
  EXPECT_EQ(tool.ReadLine(10000), "no reader change within 1 s");
  EXPECT_EQ(tool.Finish(), 1);
}

}  // namespace
