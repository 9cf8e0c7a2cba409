#include "process.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <ntui.h>

#include "error.h"
#include "file.h"
#include "handles.h"
#include "image.h"
#include "machine.h"

extern char **environ;

namespace ntcompat {

namespace {

// What Win32 hands a new process inside its own structures, a stand-in parent hands over
// in the environment: the exact command line, the current directory, and a pipe for the
// full 32-bit exit code. The variables are meant for the one process NTCOMPAT_CHILD_PID
// names, so that a program started by a non-stand-in child never takes its parent's.
constexpr const char *kChildPidVariable = "NTCOMPAT_CHILD_PID";
constexpr const char *kCommandLineVariable = "NTCOMPAT_CMDLINE";
constexpr const char *kCurrentDirectoryVariable = "NTCOMPAT_CWD";
constexpr const char *kExitPipeVariable = "NTCOMPAT_EXIT_FD";
constexpr const char *kHandoverVariables[] = {kChildPidVariable, kCommandLineVariable,
                                              kCurrentDirectoryVariable, kExitPipeVariable};

// Descriptors a child receives: the exit-code pipe, and the pipe that reports a failed exec.
constexpr int kChildExitPipeFd = 3;
constexpr int kChildExecErrorFd = 4;

struct ProcessState {
  std::once_flag commandLineOnce;
  std::string commandLine;
  std::optional<std::string> givenCommandLine;
  std::optional<std::string> givenCurrentDirectory;
  int exitPipe = -1;
  std::pair<dev_t, ino_t> exitPipeIdentity{};
  std::atomic<bool> exitReported{false};

  std::mutex directoryMutex;
  std::optional<Win32Path> currentDirectory;
};

ProcessState &State() {
  static auto *state = new ProcessState;  // used until the very end of ExitProcess
  return *state;
}

// Hands the whole exit code to a stand-in parent, once.
void ReportExitCode(DWORD code) {
  ProcessState &state = State();
  if (state.exitReported.exchange(true)) return;
  struct stat st;
  // The program may have closed the pipe and reused its number; never write into that.
  if (state.exitPipe >= 0 && fstat(state.exitPipe, &st) == 0 &&
      std::pair(st.st_dev, st.st_ino) == state.exitPipeIdentity) {
    ssize_t ignored = write(state.exitPipe, &code, sizeof code);
    (void)ignored;  // a parent that stopped listening cannot be told anything else
  }
}

// A status returned from main reaches exit inside the host's C library, past any wrapping;
// the host then keeps only its low eight bits. glibc hands the whole status to on_exit
// handlers, so the parent is told it here, and a status that does not fit ends the process
// with 255, never with bits that may read as success. That skips the handlers registered
// before this one (those of the libraries below the stand-in), after a flush of the streams.
void ReportStatusOfExit(int status, void *) {
  ReportExitCode(static_cast<DWORD>(status));
  if (static_cast<unsigned>(status) > 255) {
    std::fflush(nullptr);
    _exit(HostExitStatus(static_cast<UINT>(status)));
  }
}

__attribute__((constructor)) void TakeHandoverFromParent() {
  ProcessState &state = State();
  const char *pid = std::getenv(kChildPidVariable);
  if (pid != nullptr && std::strtol(pid, nullptr, 10) == static_cast<long>(getpid())) {
    if (const char *line = std::getenv(kCommandLineVariable)) state.givenCommandLine = line;
    if (const char *cwd = std::getenv(kCurrentDirectoryVariable)) state.givenCurrentDirectory = cwd;
    if (const char *fd = std::getenv(kExitPipeVariable)) {
      int given = static_cast<int>(std::strtol(fd, nullptr, 10));
      struct stat st;
      if (given > 2 && fstat(given, &st) == 0 && S_ISFIFO(st.st_mode)) {
        // Out of the way of the descriptors the program opens, and not inherited by
        // grandchildren: only this process reports through it.
        int moved = fcntl(given, F_DUPFD_CLOEXEC, 64);
        if (moved >= 0) {
          close(given);
          state.exitPipe = moved;
          state.exitPipeIdentity = {st.st_dev, st.st_ino};
        }
      }
    }
  }
  for (const char *name : kHandoverVariables) unsetenv(name);
  on_exit(ReportStatusOfExit, nullptr);
}

Win32Path DriveRoot(char letter) {
  Win32Path root;
  root.drive = letter;
  return root;
}

std::string ReadHostCommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    arguments.emplace_back(raw, start, end - start);
    start = end + 1;
  }
  // The program as Win32 would have been asked to start it: by its Win32 name.
  std::string line;
  Win32Path program;
  if (Machine::Current().Win32Name(ProgramHostPath(), program) == ERROR_SUCCESS) {
    line = QuoteArgument(program.Format());
  } else if (!arguments.empty()) {
    line = QuoteArgument(arguments[0]);
  }
  for (size_t i = 1; i < arguments.size(); ++i) line += ' ' + QuoteArgument(arguments[i]);
  return line;
}

bool IsDirectory(const std::string &host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Win32Path CurrentDirectory() {
  ProcessState &state = State();
  std::lock_guard lock(state.directoryMutex);
  if (state.currentDirectory) return *state.currentDirectory;

  Machine &machine = Machine::Current();
  Win32Path directory = DriveRoot('C');
  Win32Path parsed;
  std::string host;
  if (state.givenCurrentDirectory &&
      ParseWin32Path(*state.givenCurrentDirectory, directory, parsed) == ERROR_SUCCESS) {
    directory = parsed;
  } else if (char *cwd = getcwd(nullptr, 0)) {
    // Started from a shell: the host's current directory, by its Win32 name.
    if (machine.Win32Name(cwd, parsed) == ERROR_SUCCESS) directory = parsed;
    std::free(cwd);
  }
  state.currentDirectory = directory;
  return directory;
}

void ResetCurrentDirectory() {
  ProcessState &state = State();
  std::lock_guard lock(state.directoryMutex);
  state.currentDirectory.reset();
  state.givenCurrentDirectory.reset();
}

DWORD ResolvePath(const char *path, Win32Path &full, std::string &host, Wildcards wildcards) {
  if (path == nullptr) return ERROR_INVALID_PARAMETER;
  DWORD error = ParseWin32Path(path, CurrentDirectory(), full, wildcards);
  if (error != ERROR_SUCCESS) return error;
  return Machine::Current().HostPath(full, host);
}

std::string ProgramHostPath() {
  // A program the stand-in started through the host's dynamic loader (CreateProcessA does so
  // for a file without execute bits) has the loader as /proc/self/exe; the kernel then gives
  // no interpreter base, and the loader gives the program's own path, absolute as the
  // stand-in passed it, as the name it executed.
  const char *executed = reinterpret_cast<const char *>(getauxval(AT_EXECFN));
  if (getauxval(AT_BASE) == 0 && executed != nullptr && executed[0] == '/') {
    char *resolved = realpath(executed, nullptr);
    if (resolved != nullptr) {
      std::string path = resolved;
      std::free(resolved);
      return path;
    }
  }
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  return std::string(path, static_cast<size_t>(length));
}

bool ProgramDirectory(Win32Path &directory) {
  Win32Path program;
  if (Machine::Current().Win32Name(ProgramHostPath(), program) != ERROR_SUCCESS ||
      program.components.empty()) {
    return false;
  }
  program.components.pop_back();
  directory = std::move(program);
  return true;
}

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> arguments;
  size_t p = 0;
  auto blank = [&](size_t i) { return i < line.size() && (line[i] == ' ' || line[i] == '\t'); };
  while (blank(p)) ++p;
  if (p >= line.size()) return arguments;

  // The program's name: quotes group, backslashes are plain characters.
  std::string program;
  if (line[p] == '"') {
    ++p;
    while (p < line.size() && line[p] != '"') program += line[p++];
    if (p < line.size()) ++p;
  } else {
    while (p < line.size() && !blank(p)) program += line[p++];
  }
  arguments.push_back(std::move(program));

  for (;;) {
    while (blank(p)) ++p;
    if (p >= line.size()) break;
    std::string argument;
    bool quoted = false;
    for (;;) {
      size_t slashes = 0;
      while (p < line.size() && line[p] == '\\') ++p, ++slashes;
      bool copy = true;
      if (p < line.size() && line[p] == '"') {
        if (slashes % 2 == 0) {
          if (quoted && p + 1 < line.size() && line[p + 1] == '"') {
            ++p;  // "" inside quotes is one literal quote
          } else {
            copy = false;
            quoted = !quoted;
          }
        }
        slashes /= 2;
      }
      argument.append(slashes, '\\');
      if (p >= line.size() || (!quoted && blank(p))) break;
      if (copy) argument += line[p];
      ++p;
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

std::string QuoteArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string quoted = "\"";
  size_t slashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    quoted.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
    slashes = 0;
    quoted += c;
  }
  quoted.append(slashes * 2, '\\');
  quoted += '"';
  return quoted;
}

namespace {

// The Win32 exit code of a child that ended without reporting one: its exit status, or for
// a signal the NT status that names the same kind of end.
DWORD ExitCodeFromWaitStatus(int status) {
  if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    switch (WTERMSIG(status)) {
      case SIGSEGV:
      case SIGBUS: return 0xC0000005;  // access violation
      case SIGILL: return 0xC000001D;  // illegal instruction
      case SIGFPE: return 0xC0000094;  // integer divide by zero
      case SIGINT: return 0xC000013A;  // ended by Ctrl+C
      case SIGABRT: return 3;          // what abort() returns on Win32
      default: return 1;               // TerminateProcess's customary code
    }
  }
  return 1;
}

class ProcessObject : public KernelObject {
 public:
  ProcessObject(pid_t pid, int exitPipe) : pid_(pid), exitPipe_(exitPipe) {
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  }
  ~ProcessObject() override {
    // Closing the last handle never waits, as on NT; a child still running is reaped by a
    // thread of its own when it ends, so that it never lingers as a zombie.
    if (!Reap(false)) {
      pid_t pid = pid_;
      std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    }
    if (pidfd_ >= 0) close(pidfd_);
    if (exitPipe_ >= 0) close(exitPipe_);
  }

  pid_t Pid() const { return pid_; }

  DWORD Wait(DWORD milliseconds) override {
    if (Reap(false)) return WAIT_OBJECT_0;
    if (pidfd_ >= 0) {
      // Readable once the child has ended; reaping stays with Reap.
      pollfd fd{pidfd_, POLLIN, 0};
      int timeout = milliseconds == INFINITE || milliseconds > INT_MAX ? -1
                                                                        : static_cast<int>(milliseconds);
      int ready;
      do {
        ready = poll(&fd, 1, timeout);
      } while (ready < 0 && errno == EINTR);
      if (ready < 0) return Fail<DWORD>(Win32ErrorFromErrno(errno), WAIT_FAILED);
      if (ready == 0) return WAIT_TIMEOUT;
      return Reap(true) ? WAIT_OBJECT_0 : Fail<DWORD>(ERROR_GEN_FAILURE, WAIT_FAILED);
    }
    // Kernels without process descriptors: poll the child's state.
    for (DWORD waited = 0;; waited += 1) {
      if (Reap(false)) return WAIT_OBJECT_0;
      if (milliseconds != INFINITE && waited >= milliseconds) return WAIT_TIMEOUT;
      usleep(1000);
    }
  }

  // True once the child has ended, with its exit code taken.
  bool Reap(bool block) {
    std::lock_guard lock(mutex_);
    if (ended_) return true;
    int status = 0;
    pid_t result;
    do {
      result = waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result != pid_) return false;
    ended_ = true;
    exitCode_ = ExitCodeFromWaitStatus(status);
    if (exitPipe_ >= 0) {
      // The child wrote its full code before it ended, so the pipe holds it by now.
      DWORD code;
      if (read(exitPipe_, &code, sizeof code) == static_cast<ssize_t>(sizeof code)) exitCode_ = code;
      close(exitPipe_);
      exitPipe_ = -1;
    }
    return true;
  }

  DWORD ExitCode() {
    std::lock_guard lock(mutex_);
    return ended_ ? exitCode_ : STILL_ACTIVE;
  }

 private:
  pid_t pid_;
  int pidfd_ = -1;
  int exitPipe_;
  std::mutex mutex_;
  bool ended_ = false;
  DWORD exitCode_ = STILL_ACTIVE;
};

// The primary thread of a child: waiting on it waits for the process.
class ProcessThreadObject : public KernelObject {
 public:
  explicit ProcessThreadObject(std::shared_ptr<ProcessObject> process)
      : process_(std::move(process)) {}
  DWORD Wait(DWORD milliseconds) override { return process_->Wait(milliseconds); }

 private:
  std::shared_ptr<ProcessObject> process_;
};

bool HasExtension(std::string_view name) {
  size_t slash = name.find_last_of("\\/:");
  size_t dot = name.find_last_of('.');
  return dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
}

DWORD RegularFileError(const std::string &host) {
  struct stat st;
  if (stat(host.c_str(), &st) == 0) return S_ISREG(st.st_mode) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
  if (errno == ENOTDIR) return ERROR_PATH_NOT_FOUND;
  std::string parent = host.substr(0, host.find_last_of('/'));
  return IsDirectory(parent.empty() ? "/" : parent) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

// Finds the program to start, as CreateProcessA does: the application name as given, or
// the command line's first word, with ".exe" added when it has no extension and, for a
// bare name, looked for beside the parent's program, in the current directory, in the
// system directory and in the Windows directory.
// The machine's command interpreter, CMD.EXE in its system directory, is built in as its
// system DLLs are: where the machine holds no file of that name, the stand-in's own, beside
// this library, answers to it.
bool FindBuiltinProgram(const Win32Path &full, std::string &host) {
  Win32Path interpreter = Machine::Current().SystemDirectory();
  interpreter.components.emplace_back("CMD.EXE");
  if (!EqualsIgnoringCase(full.Format(), interpreter.Format())) return false;
  Dl_info info;
  if (dladdr(reinterpret_cast<void *>(&FindBuiltinProgram), &info) == 0 || info.dli_fname == nullptr) return false;
  std::string library = info.dli_fname;
  host = library.substr(0, library.find_last_of('/') + 1) + "CMD.EXE";
  return RegularFileError(host) == ERROR_SUCCESS;
}

DWORD FindProgram(const char *applicationName, std::string_view commandLine, std::string &host) {
  Win32Path full;
  if (applicationName != nullptr) {
    DWORD error = ResolvePath(applicationName, full, host);
    if (error == ERROR_SUCCESS) error = RegularFileError(host);
    return error != ERROR_SUCCESS && FindBuiltinProgram(full, host) ? ERROR_SUCCESS : error;
  }
  std::vector<std::string> words = SplitCommandLine(commandLine);
  if (words.empty() || words[0].empty()) return ERROR_FILE_NOT_FOUND;
  std::string name = words[0];
  if (!HasExtension(name)) name += ".exe";
  if (name.find_first_of("\\/:") != std::string::npos) {
    DWORD error = ResolvePath(name.c_str(), full, host);
    if (error == ERROR_SUCCESS) error = RegularFileError(host);
    return error != ERROR_SUCCESS && FindBuiltinProgram(full, host) ? ERROR_SUCCESS : error;
  }
  Machine &machine = Machine::Current();
  std::vector<Win32Path> places;
  if (Win32Path program; ProgramDirectory(program)) places.push_back(program);
  places.push_back(CurrentDirectory());
  places.push_back(machine.SystemDirectory());
  places.push_back(machine.WindowsDirectory());
  for (const auto &place : places) {
    if (ParseWin32Path(name, place, full) == ERROR_SUCCESS &&
        machine.HostPath(full, host) == ERROR_SUCCESS && RegularFileError(host) == ERROR_SUCCESS) {
      return ERROR_SUCCESS;
    }
  }
  if (ParseWin32Path(name, machine.SystemDirectory(), full) == ERROR_SUCCESS && FindBuiltinProgram(full, host)) {
    return ERROR_SUCCESS;
  }
  return ERROR_FILE_NOT_FOUND;
}

bool IsHandoverEntry(std::string_view entry) {
  for (const char *name : kHandoverVariables) {
    size_t length = std::strlen(name);
    if (entry.size() > length && entry.compare(0, length, name) == 0 && entry[length] == '=') {
      return true;
    }
  }
  return entry.rfind("NTCOMPAT_ROOT=", 0) == 0;
}

void WriteDecimal(char *out, long value) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (n > 0) *out++ = digits[--n];
  *out = '\0';
}

}  // namespace

}  // namespace ntcompat

using namespace ntcompat;

extern "C" NTCOMPAT_DLLEXPORT LPSTR WINAPI GetCommandLineA(void) {
  ProcessState &state = State();
  std::call_once(state.commandLineOnce, [&] {
    state.commandLine = state.givenCommandLine ? *state.givenCommandLine : ReadHostCommandLine();
  });
  return state.commandLine.data();
}

namespace ntcompat {

UINT EndFrontEnd(UINT status) {
  static std::atomic<bool> told{false};
  ntui::FrontEnd *frontEnd = ntui::Active();
  if (frontEnd == nullptr) return status;
  try {
    if (!told.exchange(true)) frontEnd->Ended(status);
    return static_cast<UINT>(frontEnd->ExitStatus(status));
  } catch (...) {
    return status;  // nothing is left to tell; the process ends all the same
  }
}

}  // namespace ntcompat

extern "C" NTCOMPAT_DLLEXPORT void WINAPI ExitProcess(UINT uExitCode) {
  uExitCode = EndFrontEnd(uExitCode);
  ReportExitCode(uExitCode);
  std::exit(HostExitStatus(uExitCode));
}

extern "C" NTCOMPAT_DLLEXPORT DWORD WINAPI GetCurrentProcessId(void) {
  return static_cast<DWORD>(getpid());
}

extern "C" NTCOMPAT_DLLEXPORT HANDLE WINAPI GetCurrentProcess(void) {
  return CurrentProcessPseudoHandle();
}

extern "C" NTCOMPAT_DLLEXPORT DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength,
                                                               LPSTR lpBuffer) {
  std::string text = CurrentDirectory().Format();
  if (lpBuffer == nullptr && nBufferLength != 0) return Fail<DWORD>(ERROR_INVALID_PARAMETER, 0);
  return CopyOut(text.c_str(), text.size(), lpBuffer, nBufferLength);
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI SetCurrentDirectoryA(LPCSTR lpPathName) {
  Win32Path full;
  std::string host;
  DWORD error = ResolvePath(lpPathName, full, host);
  if (error != ERROR_SUCCESS) return Fail(error);
  struct stat st;
  if (stat(host.c_str(), &st) != 0) {
    return Fail(errno == ENOENT ? ERROR_FILE_NOT_FOUND : Win32ErrorFromErrno(errno));
  }
  if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
  // Keep the host's directory in step, for host code and for children that are not ours.
  if (chdir(host.c_str()) != 0) return FailFromErrno(errno);
  ProcessState &state = State();
  std::lock_guard lock(state.directoryMutex);
  state.currentDirectory = full;
  return TRUE;
}

extern "C" NTCOMPAT_DLLEXPORT DWORD WINAPI GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength,
                                                           LPSTR lpBuffer, LPSTR *lpFilePart) {
  if (lpFileName == nullptr) return Fail<DWORD>(ERROR_INVALID_PARAMETER, 0);
  Win32Path full;
  DWORD error = ParseWin32Path(lpFileName, CurrentDirectory(), full, Wildcards::AllowedInLast);
  if (error != ERROR_SUCCESS) return Fail<DWORD>(error, 0);
  std::string text = full.Format();
  size_t length = std::strlen(lpFileName);
  bool directoryForm = length > 0 && (lpFileName[length - 1] == '\\' || lpFileName[length - 1] == '/');
  if (directoryForm && !full.components.empty()) text += '\\';
  DWORD copied = CopyOut(text.c_str(), text.size(), lpBuffer, lpBuffer != nullptr ? nBufferLength : 0);
  if (copied < nBufferLength && lpBuffer != nullptr && lpFilePart != nullptr) {
    *lpFilePart = (directoryForm || full.components.empty())
                      ? nullptr
                      : lpBuffer + (text.size() - full.components.back().size());
  }
  return copied;
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI CreateProcessA(
    LPCSTR lpApplicationName, LPSTR lpCommandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
    BOOL, DWORD dwCreationFlags, LPVOID lpEnvironment, LPCSTR lpCurrentDirectory,
    LPSTARTUPINFOA lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation) {
  if (lpStartupInfo == nullptr || lpProcessInformation == nullptr ||
      (lpApplicationName == nullptr && lpCommandLine == nullptr)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  // A suspended or debugged start has no counterpart here; refusing beats pretending.
  if (dwCreationFlags & (CREATE_SUSPENDED | DEBUG_PROCESS | DEBUG_ONLY_THIS_PROCESS)) {
    return Fail(ERROR_NOT_SUPPORTED);
  }
  std::string commandLine =
      lpCommandLine != nullptr ? lpCommandLine : QuoteArgument(lpApplicationName);

  std::string program;
  DWORD error = FindProgram(lpApplicationName, commandLine, program);
  if (error != ERROR_SUCCESS) return Fail(error);

  Win32Path directory = CurrentDirectory();
  std::string hostDirectory;
  if (lpCurrentDirectory != nullptr) {
    error = ResolvePath(lpCurrentDirectory, directory, hostDirectory);
    if (error != ERROR_SUCCESS) return Fail(error);
    if (!IsDirectory(hostDirectory)) return Fail(ERROR_DIRECTORY);
  } else if (Machine::Current().HostPath(directory, hostDirectory) != ERROR_SUCCESS) {
    hostDirectory.clear();
  }

  // Only an image of the stand-in's program format starts, as NT starts only its own images
  // (193 for anything else): the host would also run a text that begins with "#!" as a script.
  std::string reason;
  if (DWORD refused = CheckImage(program, ImageKind::kProgram, reason); refused != ERROR_SUCCESS) {
    return Fail(refused);
  }
  // NT starts an image whatever the host's execute bits say, and starting one never changes
  // its file (a CD's least of all). The host runs only a file it may execute; any other image
  // is run by the host's dynamic loader, started by name. The host's refusal to run a file open
  // for writing does not reach a file the loader maps, so a handle with write access refuses
  // here, as the host would.
  const bool direct = access(program.c_str(), X_OK) == 0;
  if (!direct && AnyOpenWrites(program)) return Fail(ERROR_SHARING_VIOLATION);

  // The child's environment: the one given or ours, with the machine and the handover.
  std::vector<std::string> environment;
  if (lpEnvironment != nullptr) {
    for (const char *entry = static_cast<const char *>(lpEnvironment); *entry != '\0';
         entry += std::strlen(entry) + 1) {
      if (!IsHandoverEntry(entry)) environment.emplace_back(entry);
    }
  } else {
    for (char **entry = environ; *entry != nullptr; ++entry) {
      if (!IsHandoverEntry(*entry)) environment.emplace_back(*entry);
    }
  }
  environment.push_back(std::string("NTCOMPAT_ROOT=") + Machine::Current().Root());
  environment.push_back(std::string(kCommandLineVariable) + "=" + commandLine);
  environment.push_back(std::string(kCurrentDirectoryVariable) + "=" + directory.Format());
  environment.push_back(std::string(kExitPipeVariable) + "=" + std::to_string(kChildExitPipeFd));
  // Filled in by the child with its own pid, the one value the parent cannot know yet.
  environment.push_back(std::string(kChildPidVariable) + "=" + std::string(24, ' '));
  char *childPidValue = environment.back().data() + std::strlen(kChildPidVariable) + 1;

  std::vector<std::string> argumentText = SplitCommandLine(commandLine);
  if (argumentText.empty()) argumentText.push_back(program);
  std::string executed = program;
  if (!direct) {
    executed = HostInterpreter();
    argumentText.insert(argumentText.begin(), {executed, "--argv0"});
    argumentText.insert(argumentText.begin() + 3, program);
  }
  std::vector<char *> arguments, environmentPointers;
  for (auto &a : argumentText) arguments.push_back(a.data());
  arguments.push_back(nullptr);
  for (auto &e : environment) environmentPointers.push_back(e.data());
  environmentPointers.push_back(nullptr);

  // The host refuses to run a file while any descriptor is open on it for writing, and a
  // handle of the machine opened only for reading holds one too (docs/platform.md, "Handles,
  // sharing and locks"). NT runs such a file, so while no open has announced write access the
  // start is tried again for a moment: the readers of a copy let go of a file within it.
  const auto busyUntil = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int exitPipe[2], execPipe[2];
  pid_t pid;
  for (;;) {
    if (pipe2(exitPipe, O_CLOEXEC) != 0) return FailFromErrno(errno);
    if (pipe2(execPipe, O_CLOEXEC) != 0) {
      int saved = errno;
      close(exitPipe[0]);
      close(exitPipe[1]);
      return FailFromErrno(saved);
    }
    // Moved above the numbers the child will use, so that placing them cannot clobber them.
    int exitWrite = fcntl(exitPipe[1], F_DUPFD_CLOEXEC, 10);
    int execWrite = fcntl(execPipe[1], F_DUPFD_CLOEXEC, 10);
    close(exitPipe[1]);
    close(execPipe[1]);
    long maxFd = sysconf(_SC_OPEN_MAX);

    pid = exitWrite < 0 || execWrite < 0 ? -1 : fork();
    if (pid == 0) {
      // Only async-signal-safe calls from here to exec.
      int failure = 0;
      if (dup2(exitWrite, kChildExitPipeFd) < 0 || dup2(execWrite, kChildExecErrorFd) < 0 ||
          fcntl(kChildExitPipeFd, F_SETFD, 0) < 0 ||
          fcntl(kChildExecErrorFd, F_SETFD, FD_CLOEXEC) < 0) {
        failure = errno;
      }
      // Win32 passes no handles of ours on; neither does the host's descriptor table.
      if (syscall(SYS_close_range, kChildExecErrorFd + 1, ~0U, 0) != 0) {
        for (long fd = kChildExecErrorFd + 1; fd < maxFd; ++fd) close(static_cast<int>(fd));
      }
      WriteDecimal(childPidValue, static_cast<long>(getpid()));
      if (failure == 0 && !hostDirectory.empty() && chdir(hostDirectory.c_str()) != 0) failure = errno;
      if (failure == 0) {
        execve(executed.c_str(), arguments.data(), environmentPointers.data());
        failure = errno;
      }
      ssize_t ignored = write(kChildExecErrorFd, &failure, sizeof failure);
      (void)ignored;
      _exit(127);
    }
    int forkError = errno;
    if (exitWrite >= 0) close(exitWrite);
    if (execWrite >= 0) close(execWrite);
    if (pid < 0) {
      close(exitPipe[0]);
      close(execPipe[0]);
      return FailFromErrno(forkError);
    }

    int execError = 0;
    ssize_t got;
    do {
      got = read(execPipe[0], &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    close(execPipe[0]);
    if (got == static_cast<ssize_t>(sizeof execError)) {
      waitpid(pid, nullptr, 0);
      close(exitPipe[0]);
      if (execError == ETXTBSY && !AnyOpenWrites(program) && std::chrono::steady_clock::now() < busyUntil) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      return FailFromErrno(execError);
    }
    break;
  }

  auto process = std::make_shared<ProcessObject>(pid, exitPipe[0]);
  HANDLE processHandle = InsertHandle(process);
  HANDLE threadHandle = processHandle != nullptr
                            ? InsertHandle(std::make_shared<ProcessThreadObject>(process))
                            : nullptr;
  if (threadHandle == nullptr) {
    if (processHandle != nullptr) CloseHandle(processHandle);
    return FALSE;  // the table's error stands; the child runs on unobserved
  }
  lpProcessInformation->hProcess = processHandle;
  lpProcessInformation->hThread = threadHandle;
  lpProcessInformation->dwProcessId = static_cast<DWORD>(pid);
  lpProcessInformation->dwThreadId = static_cast<DWORD>(pid);
  return TRUE;
}

// The processors a process may run on are the host's affinity of it (taskset, a container's
// CPU set), which is what a program sizing its threads should count, not the machine's. A
// mask holds the first 64; the system's is every processor online.
extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI GetProcessAffinityMask(HANDLE hProcess,
                                                               PDWORD_PTR lpProcessAffinityMask,
                                                               PDWORD_PTR lpSystemAffinityMask) {
  if (lpProcessAffinityMask == nullptr || lpSystemAffinityMask == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  pid_t pid = 0;
  if (hProcess != CurrentProcessPseudoHandle()) {
    auto process = LookupHandleAs<ProcessObject>(hProcess);
    if (!process) return Fail(ERROR_INVALID_HANDLE);
    pid = process->Pid();
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(pid, sizeof set, &set) != 0) return FailFromErrno(errno);
  constexpr int kBits = static_cast<int>(sizeof(DWORD_PTR) * CHAR_BIT);
  DWORD_PTR mine = 0;
  for (int cpu = 0; cpu < kBits && cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) mine |= DWORD_PTR{1} << cpu;
  }
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  DWORD_PTR all = online >= kBits || online < 1 ? ~DWORD_PTR{0} : (DWORD_PTR{1} << online) - 1;
  *lpProcessAffinityMask = mine;
  *lpSystemAffinityMask = all | mine;
  return TRUE;
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  if (lpExitCode == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (hProcess == CurrentProcessPseudoHandle()) {
    *lpExitCode = STILL_ACTIVE;
    return TRUE;
  }
  auto process = LookupHandleAs<ProcessObject>(hProcess);
  if (!process) return Fail(ERROR_INVALID_HANDLE);
  process->Reap(false);
  *lpExitCode = process->ExitCode();
  return TRUE;
}
