// Runs a program of the project as a shell would, without a shell: the arguments go to the
// program exactly as given, and its output is captured for the test to read.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

struct ToolResult {
  int status = -1;  // the exit status, or 128 + the signal that ended the program
  std::string out;
  std::string err;
};

inline std::string ReadWholeFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts `program` with exactly `arguments`, in `directory` (empty: this one), with no
// NTCOMPAT_ variable but those in `environment`; standard output and error go to files in
// `captureFolder`. Returns its pid for the caller to wait for, or -1.
inline pid_t StartTool(const std::string &program, const std::vector<std::string> &arguments,
                       const std::string &captureFolder, const std::string &directory = {},
                       const std::vector<std::string> &environment = {}) {
  std::vector<std::string> argvText{program};
  argvText.insert(argvText.end(), arguments.begin(), arguments.end());
  std::vector<std::string> envText = environment;
  for (char **e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "NTCOMPAT_", 9) != 0) envText.emplace_back(*e);
  }
  std::vector<char *> argv, envp;
  for (auto &a : argvText) argv.push_back(a.data());
  for (auto &e : envText) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  std::string outPath = captureFolder + "/out", errPath = captureFolder + "/err";

  pid_t pid = fork();
  if (pid == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// `program` run as StartTool starts it, to its end, with what it wrote.
inline ToolResult RunTool(const std::string &program, const std::vector<std::string> &arguments,
                          const std::string &captureFolder, const std::string &directory = {},
                          const std::vector<std::string> &environment = {}) {
  pid_t pid = StartTool(program, arguments, captureFolder, directory, environment);
  ToolResult result;
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) {
    ADD_FAILURE() << "cannot run " << program;
    return result;
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadWholeFile(captureFolder + "/out");
  result.err = ReadWholeFile(captureFolder + "/err");
  return result;
}

// `program` once for each list of arguments, all started before any is waited for, so that
// they run at once; their output is dropped. The exit statuses, in the order of the lists.
inline std::vector<int> RunToolsAtOnce(const std::string &program,
                                       const std::vector<std::vector<std::string>> &argumentLists) {
  std::vector<pid_t> children;
  for (const auto &arguments : argumentLists) {
    std::vector<std::string> argvText{program};
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (auto &a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) _exit(126);
      execv(argv[0], argv.data());
      _exit(127);
    }
    children.push_back(pid);
  }
  std::vector<int> statuses;
  for (pid_t pid : children) {
    int status = 0;
    bool waited = pid > 0 && waitpid(pid, &status, 0) == pid;
    statuses.push_back(!waited ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
  return statuses;
}
