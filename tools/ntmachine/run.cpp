// ntmachine run: starts a program of the machine as CreateProcessA does and waits for it, so a
// shell, a test or the README can start the machine's programs and read how they ended.
#include <cstdio>
#include <string>

#include "ntmachine.h"

namespace ntmachine {

namespace {

// One argument as the run time's splitting reads it back: quoted when it holds a blank, a tab
// or a quote, or is empty; a quote is written \", and backslashes before a quote are doubled.
std::string QuoteArgument(const std::string &argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + '"';
}

}  // namespace

int RunProgram(const Arguments &arguments) {
  std::string directory;
  std::string commandLine;
  bool givenLine = false;
  size_t next = 0;
  // Options stand before the program; everything after it is the program's.
  for (; next < arguments.size() && arguments[next].rfind("--", 0) == 0; next += 2) {
    const std::string &option = arguments[next];
    if (option != "--cwd" && option != "--command-line") {
      return ReportUsageError("run: unknown option " + option);
    }
    if (next + 1 >= arguments.size()) return ReportUsageError("run: " + option + " needs a value");
    if (option == "--cwd") {
      if (!directory.empty()) return ReportUsageError("run: --cwd given twice");
      directory = arguments[next + 1];
      if (directory.empty()) return ReportUsageError("run: --cwd needs a folder");
    } else {
      if (givenLine) return ReportUsageError("run: --command-line given twice");
      commandLine = arguments[next + 1];
      givenLine = true;
    }
  }
  if (next >= arguments.size()) return ReportUsageError("run: no program given");
  const std::string &program = arguments[next];
  if (givenLine && next + 1 < arguments.size()) {
    return ReportUsageError("run: arguments after the program go in --command-line when it is given");
  }
  if (!givenLine) {
    commandLine = QuoteArgument(program);
    for (size_t i = next + 1; i < arguments.size(); ++i) commandLine += ' ' + QuoteArgument(arguments[i]);
  }

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      directory.empty() ? nullptr : directory.c_str(), &startup, &child)) {
    return ReportWin32Failure("start " + program);
  }
  CloseHandle(child.hThread);
  DWORD status = 0;
  bool waited = WaitForSingleObject(child.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                GetExitCodeProcess(child.hProcess, &status);
  if (!waited) {
    ReportWin32Failure("wait for " + program);
    CloseHandle(child.hProcess);
    return kFailed;
  }
  CloseHandle(child.hProcess);
  // A shell reads 8 bits; a status that does not fit must never read as success there.
  if (status > 255) {
    std::fprintf(stderr, "ntmachine: %s ended with status %lu (0x%lX)\n", program.c_str(),
                 static_cast<unsigned long>(status), static_cast<unsigned long>(status));
    return 255;
  }
  return static_cast<int>(status);
}

}  // namespace ntmachine
