// Runs a program of the project as a shell would, without a shell: the arguments go to the
// program exactly as given, and its output is captured for the test to read. On Win32 the
// program is started with CreateProcessA, its command line quoted as the C run time reads it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;
#endif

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

#ifdef _WIN32
// A child's output as a text-mode stream reads it: its run time writes each line end as CR
// LF, and the tests compare lines.
inline std::string AsText(std::string bytes) {
  size_t kept = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    bytes[kept++] = bytes[i];
  }
  bytes.resize(kept);
  return bytes;
}

// One argument as the C run time splits a command line: quoted when it holds a blank or a
// quote (or is empty), a quote escaped, and the backslashes before a quote doubled.
inline std::string QuoteArgument(const std::string &argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

// Starts `program` with exactly `arguments`, in `directory` (empty: this one), with this
// process's environment and `environment` beside it; standard output and error go to
// `out` and `err` (null handles: nowhere), on `desktop` (empty: this one's; a new name makes a
// desktop of its own). Returns the process, or null.
inline HANDLE StartProcess(const std::string &program, const std::vector<std::string> &arguments,
                           HANDLE out, HANDLE err, const std::string &directory = {},
                           const std::vector<std::string> &environment = {},
                           const std::string &desktop = {}) {
  std::string line = QuoteArgument(program);
  for (const auto &argument : arguments) line += " " + QuoteArgument(argument);
  std::string block;
  for (const auto &variable : environment) block += variable + '\0';
  if (!environment.empty()) {
    char *own = GetEnvironmentStringsA();
    for (const char *e = own; *e != '\0'; e += std::strlen(e) + 1) block += std::string(e) + '\0';
    FreeEnvironmentStringsA(own);
    block += '\0';
  }
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  std::string desktopName = desktop;
  if (!desktopName.empty()) startup.lpDesktop = desktopName.data();
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                      environment.empty() ? nullptr : block.data(),
                      directory.empty() ? nullptr : directory.c_str(), &startup, &process)) {
    ADD_FAILURE() << "cannot run " << program << ": error " << GetLastError();
    return nullptr;
  }
  CloseHandle(process.hThread);
  return process.hProcess;
}

// A file the child writes its output to, inheritable by it.
inline HANDLE CaptureFile(const std::string &path) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

inline int WaitForExit(HANDLE process) {
  DWORD code = static_cast<DWORD>(-1);
  if (process == nullptr) return -1;
  WaitForSingleObject(process, INFINITE);
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return static_cast<int>(code);
}

// `program` run to its end, with what it wrote to files in `captureFolder`.
inline ToolResult RunTool(const std::string &program, const std::vector<std::string> &arguments,
                          const std::string &captureFolder, const std::string &directory = {},
                          const std::vector<std::string> &environment = {},
                          const std::string &desktop = {}) {
  std::string outPath = captureFolder + "\\out", errPath = captureFolder + "\\err";
  HANDLE out = CaptureFile(outPath), err = CaptureFile(errPath);
  HANDLE process = StartProcess(program, arguments, out, err, directory, environment, desktop);
  CloseHandle(out);
  CloseHandle(err);
  ToolResult result;
  result.status = WaitForExit(process);
  result.out = AsText(ReadWholeFile(outPath));
  result.err = AsText(ReadWholeFile(errPath));
  return result;
}

// `program` once for each list of arguments, all started before any is waited for, so that
// they run at once; their output is dropped. The exit statuses, in the order of the lists.
inline std::vector<int> RunToolsAtOnce(const std::string &program,
                                       const std::vector<std::vector<std::string>> &argumentLists) {
  std::vector<HANDLE> children;
  for (const auto &arguments : argumentLists) {
    children.push_back(StartProcess(program, arguments, nullptr, nullptr));
  }
  std::vector<int> statuses;
  for (HANDLE child : children) statuses.push_back(WaitForExit(child));
  return statuses;
}
#else

// Starts `program` with exactly `arguments`, in `directory` (empty: this one), with no
// NTCOMPAT_ variable but those in `environment`; standard output and error go to files in
// `captureFolder`. Returns its pid for the caller to wait for, or -1.
inline pid_t StartTool(const std::string &program, const std::vector<std::string> &arguments,
                       const std::string &captureFolder, const std::string &directory = {},
                       const std::vector<std::string> &environment = {}) {
  std::vector<std::string> argvText{program};
  argvText.insert(argvText.end(), arguments.begin(), arguments.end());
  std::vector<std::string> envText = environment;
  // A variable given here replaces the inherited one: a shell takes the last of two copies.
  auto given = [&environment](const char *entry) {
    const char *equals = std::strchr(entry, '=');
    size_t length = equals == nullptr ? std::strlen(entry) : static_cast<size_t>(equals - entry) + 1;
    for (const auto &variable : environment) {
      if (variable.compare(0, length, entry, length) == 0) return true;
    }
    return false;
  };
  for (char **e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "NTCOMPAT_", 9) != 0 && !given(*e)) envText.emplace_back(*e);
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
#endif
