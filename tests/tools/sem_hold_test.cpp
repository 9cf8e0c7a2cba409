// `ntmachine sem hold`: another process holds a semaphore of this machine until it is ended.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "test_machine.h"

namespace {

class SemHoldTest : public TestMachine {
 protected:
  // Starts the tool with its output on a pipe; returns its pid.
  pid_t Start(const std::vector<std::string> &arguments) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    std::vector<std::string> words{NTMACHINE_PATH, "--root", root_};
    words.insert(words.end(), arguments.begin(), arguments.end());
    pid_t pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      std::vector<char *> argv;
      for (auto &w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(fds[1]);
    out_ = fds[0];
    return pid;
  }

  // The tool's first line, which it writes once it holds the semaphore.
  std::string FirstLine() {
    std::string line;
    char c;
    while (read(out_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  int End(pid_t pid, int signal) {
    kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
    close(out_);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  static bool Held(const char *name) {
    HANDLE semaphore = OpenSemaphoreA(SYNCHRONIZE, FALSE, name);
    if (!semaphore) return false;
    CloseHandle(semaphore);
    return true;
  }

  int out_ = -1;
};

TEST_F(SemHoldTest, TheSemaphoreIsHeldUntilTheToolIsEnded) {
  for (int signal : {SIGTERM, SIGINT, SIGKILL}) {
    pid_t tool = Start({"sem", "hold", "TsSystemSemaphore"});
    ASSERT_GT(tool, 0);
    EXPECT_EQ(FirstLine(), "holding semaphore TsSystemSemaphore until ended");
    EXPECT_TRUE(Held("TsSystemSemaphore"));
    EXPECT_EQ(End(tool, signal), signal == SIGKILL ? 128 + SIGKILL : 0);
    EXPECT_FALSE(Held("TsSystemSemaphore")) << "after signal " << signal;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  }
}

TEST_F(SemHoldTest, ASecondHolderSaysTheNameWasHeld) {
  HANDLE mine = CreateSemaphoreA(nullptr, 1, 1, "Busy");
  ASSERT_NE(mine, nullptr);
  pid_t tool = Start({"sem", "hold", "Busy"});
  EXPECT_EQ(FirstLine(), "holding semaphore Busy (already held by another process) until ended");
  CloseHandle(mine);
  EXPECT_TRUE(Held("Busy")) << "the tool's hold keeps it";
  EXPECT_EQ(End(tool, SIGTERM), 0);
  EXPECT_FALSE(Held("Busy"));
}

TEST_F(SemHoldTest, ANameIsRequired) {
  pid_t tool = Start({"sem", "hold"});
  int status = 0;
  waitpid(tool, &status, 0);
  close(out_);
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
