// A child program started as the platform starts one, its standard output on a pipe for the
// test to read: posix_spawn on the stand-in (the child selects the machine named in its
// environment), CreateProcessA on Win32.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "tool_process.h"
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;
#endif

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;
  ~ChildProcess() { CloseOutput(); }

  struct Ending {
    bool killed = false;  // ended by Kill
    int code = -1;        // the exit code otherwise
  };

  // Starts `program` with `arguments` and, beside this process's own, `environment`.
  bool Start(const std::string &program, const std::vector<std::string> &arguments,
             const std::vector<std::string> &environment = {}) {
#ifdef _WIN32
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE write = nullptr;
    if (!CreatePipe(&output_, &write, &inherit, 0)) return false;
    SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
    process_ = StartProcess(program, arguments, write, GetStdHandle(STD_ERROR_HANDLE), {},
                            environment);
    CloseHandle(write);
    return process_ != nullptr;
#else
    int ends[2];
    if (pipe(ends) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    std::vector<std::string> variables = environment;
    for (char **e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "NTCOMPAT_", 9) != 0) variables.push_back(*e);
    }
    std::vector<std::string> words = arguments;
    words.insert(words.begin(), program);
    std::vector<char *> argv, envp;
    for (auto &a : words) argv.push_back(a.data());
    for (auto &e : variables) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    int started = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    output_ = ends[0];
    return started == 0;
#endif
  }

  // Exactly `count` bytes of its output; false when it ends first.
  bool Read(char *buffer, size_t count) {
    while (count > 0) {
      long got = ReadSome(buffer, count);
      if (got <= 0) return false;
      buffer += got;
      count -= static_cast<size_t>(got);
    }
    return true;
  }

  // Its output to the end.
  std::string ReadAll() {
    std::string text;
    char buffer[512];
    for (long n; (n = ReadSome(buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
#ifdef _WIN32
    text = AsText(text);
#endif
    return text;
  }

  bool Kill() {
#ifdef _WIN32
    killed_ = TerminateProcess(process_, kKilledCode) != 0;
    return killed_;
#else
    return kill(pid_, SIGKILL) == 0;
#endif
  }

  Ending Wait() {
    Ending ending;
#ifdef _WIN32
    int code = WaitForExit(process_);
    process_ = nullptr;
    ending.killed = killed_ && code == kKilledCode;
    ending.code = code;
#else
    int status = 0;
    EXPECT_EQ(waitpid(pid_, &status, 0), pid_);
    ending.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    ending.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    CloseOutput();
    return ending;
  }

 private:
  long ReadSome(char *buffer, size_t count) {
#ifdef _WIN32
    DWORD got = 0;
    if (!ReadFile(output_, buffer, static_cast<DWORD>(count), &got, nullptr)) return 0;
    return static_cast<long>(got);
#else
    return static_cast<long>(read(output_, buffer, count));
#endif
  }

  void CloseOutput() {
#ifdef _WIN32
    if (output_ != nullptr) CloseHandle(output_);
    output_ = nullptr;
#else
    if (output_ >= 0) close(output_);
    output_ = -1;
#endif
  }

#ifdef _WIN32
  static constexpr int kKilledCode = 137;
  HANDLE process_ = nullptr;
  HANDLE output_ = nullptr;
  bool killed_ = false;
#else
  pid_t pid_ = -1;
  int output_ = -1;
#endif
};
