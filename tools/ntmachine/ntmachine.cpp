// ntmachine: sets up and inspects an emulated NT machine from the host's shell, for people
// and for tests. Everything about the machine goes through the stand-in's calls, so what
// this tool shows is what the programs on the machine see.
#include "ntmachine.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>

namespace ntmachine {

namespace {

constexpr const char *kUsage = "usage: ntmachine [--root DIR] COMMAND [ARGS]";

// What a command asks of the machine's folder. Only the commands that set a machine up make
// one; a command that reads one would otherwise make an empty machine in a mistyped folder
// and report on that.
enum class MachineUse {
  kNone,   // never selects a machine
  kMakes,  // makes the machine with its default layout when the folder holds none
  kNeeds,  // refuses a folder that holds no machine
};

struct Command {
  const char *name;      // one or more words: a group's commands read "group verb"
  const char *synopsis;  // the arguments after the name
  const char *summary;    // lines of help, split at '\n'
  MachineUse machine;
  // Receives only the words after the command's name, and its return value becomes the exit status
  // of the tool unless the final flush of the output fails.
  int (*run)(const Arguments &arguments);
};

// Declared ahead of the table because the two need each other: the table holds its address and its
// body walks the table.
int RunHelp(const Arguments &arguments);

constexpr Command kCommands[] = {
    {"create", "",
     "makes the machine when it does not exist, then shows it as show does and says whether\n"
     "it existed already",
     MachineUse::kMakes, RunCreate},
    {"show", "",
     "the machine's folder, Windows and system directories, drive map, and everything on C:",
     MachineUse::kNeeds, RunShow},
    {"drives", "", "the drive map: letter, type, serial number, label, host folder", MachineUse::kNeeds,
     RunDrives},
    {"map", "X: FOLDER [--type T] [--label L] [--serial XXXX-XXXX] [--force]",
     "maps drive X to a host folder, given as an absolute path; T is removable, fixed, remote,\n"
     "cdrom or ramdisk; a new drive is fixed, and a drive mapped anew keeps its type, label\n"
     "and serial number unless new ones are given; C: holds the Windows directory and is\n"
     "remapped only with --force",
     MachineUse::kMakes, RunMap},
    {"unmap", "X:", "removes drive X from the map", MachineUse::kNeeds, RunUnmap},
    {"win32name", "HOSTPATH", "the Win32 name of a host path", MachineUse::kNeeds, RunWin32Name},
    {"hostpath", "WIN32PATH", "the host path that holds a Win32 path", MachineUse::kNeeds, RunHostPath},
    {"run", "[--cwd WIN32DIR] [--command-line TEXT] WIN32PATH [ARG...]",
     "starts the machine's program WIN32PATH as CreateProcessA does, with the command line\n"
     "WIN32PATH ARG... (or exactly TEXT), in WIN32DIR or the current folder; waits, and\n"
     "exits with its status (above 255: 255, and the whole status on the standard error)",
     MachineUse::kNeeds, RunProgram},
    // the registry
    {"reg export", "[--unicode] [KEY]",
     "the registry (or KEY, such as HKEY_LOCAL_MACHINE\\Software, and all below it) as\n"
     "REGEDIT4 text on the standard output; with --unicode, as regedit writes since Windows\n"
     "2000 (Windows Registry Editor Version 5.00, UTF-16LE)",
     MachineUse::kNeeds, RunRegExport},
    {"reg import", "FILE",
     "adds the keys and values of a REGEDIT4 or version 5 file (UTF-16LE or UTF-8; a host\n"
     "path, at most 256 MiB) to the registry; a file with an error changes nothing",
     MachineUse::kMakes, RunRegImport},

    // kernel objects
    {"sem hold", "NAME",
     "holds the named semaphore NAME of the machine (made when nobody holds it) until the\n"
     "tool is ended; prints one line once it holds it",
     MachineUse::kNeeds, RunSemHold},

    // the supported-hardware list
    {"hdw list", "FILE",
     "the records of the list FILE (a Win32 path, at most 65535 records): name, type code,\n"
     "the values A and B, and whether the stored checksum matches them",
     MachineUse::kNeeds, RunHdwList},
    {"hdw add", "FILE NAME TYPE A B",
     "adds a device (NAME at most 32 characters, TYPE 0 to 255, A and B 0 to 65535) to the\n"
     "list FILE, made with its folders when missing; says whether the stored checksum still\n"
     "matches",
     MachineUse::kMakes, RunHdwAdd},
    {"hdw remove", "FILE NAME",
     "removes the device NAME from the list FILE; says whether the stored checksum still\n"
     "matches",
     MachineUse::kNeeds, RunHdwRemove},
    {"hdw seal", "FILE", "writes the checksum of the list FILE into it, through SVCBASE.DLL",
     MachineUse::kNeeds, RunHdwSeal},
    {"hdw check", "FILE NAME",
     "whether the product would take the device NAME as listed in FILE (exit status 0) or\n"
     "not (1), through SVCBASE.DLL's own lookup",
     MachineUse::kNeeds, RunHdwCheck},
    // Program Manager groups
    {"progman list", "",
     "the Program Manager groups setup made, each with its items in creation order", MachineUse::kNeeds,
     RunProgmanList},
    // the setup and registration records
    {"setup show", "",
     "the setup and registration records as SVCBASE.DLL reads them, one NAME=VALUE a line:\n"
     "InstallPath, Version, CustomerName and Organization; a machine without a setup record\n"
     "says so in one line that holds no =",
     MachineUse::kNeeds, RunSetupShow},

    {"help", "", "this text (also -h and --help)", MachineUse::kNone, RunHelp},
};

// Splits "reg export" into "reg" and "export". The results are views into the caller's text, so
// that text must outlive them; the string literals of kCommands do.
std::vector<std::string_view> Words(std::string_view name) {
  std::vector<std::string_view> words;
  while (!name.empty()) {
    size_t end = name.find(' ');
    words.push_back(name.substr(0, end));
    // The npos case needs its own branch: npos + 1 wraps to 0, so the last word would be taken
    // again without end.
    name = end == std::string_view::npos ? std::string_view() : name.substr(end + 1);
  }
  return words;
}

// The command whose words begin `words`, and how many words its name took.
const Command *FindCommand(const std::vector<std::string> &words, size_t &nameWords) {
  for (const auto &command : kCommands) {
    std::vector<std::string_view> name = Words(command.name);
    // Besides being no match, a name longer than the input would make the loop below index past
    // the end of `words`.
    if (name.size() > words.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) same = words[i] == name[i];
    if (same) {
      // Tells main how many leading words to drop: "hdw add F N 1 2 3" gives 2 here and leaves
      // five arguments for RunHdwAdd.
      nameWords = name.size();
      return &command;
    }
  }
  return nullptr;
}

// The usage lines of a group's commands ("reg" has "reg export" and "reg import"), or empty
// when `word` names no group.
std::string GroupUsage(const std::string &word) {
  std::string lines;
  for (const auto &command : kCommands) {
    std::vector<std::string_view> name = Words(command.name);
    // One-word commands are skipped, so a word such as "show" gives an empty result, which main
    // takes to mean that there is no such group.
    if (name.size() < 2 || name[0] != word) continue;
    lines += std::string("  ntmachine ") + command.name + (*command.synopsis != '\0' ? " " : "") +
             command.synopsis + "\n";
  }
  return lines;
}

void PrintSummary(const Command &command, const char *indent) {
  for (std::string_view summary = command.summary; !summary.empty();) {
    size_t end = summary.find('\n');
    std::string_view line = summary.substr(0, end);
    std::printf("%s%.*s\n", indent, static_cast<int>(line.size()), line.data());
    summary = end == std::string_view::npos ? std::string_view() : summary.substr(end + 1);
  }
}

int RunHelp(const Arguments &arguments) {
  if (!arguments.empty()) return ReportUsageError("help takes no arguments");
  std::printf("%s\n\n", kUsage);
  std::printf(
      "Works on the emulated NT machine in the host folder DIR, or without --root on the one\n"
      "that the environment variable NTCOMPAT_ROOT names; without either, on ~/.ntcompat (and\n"
      "on /tmp/.ntcompat when HOME is not set). create, map, reg import and hdw add make the\n"
      "machine with its default layout when the folder holds none; the other commands refuse\n"
      "such a folder. Registry keys begin with HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER, or\n"
      "their abbreviations HKLM and HKCU. COMMAND --help shows one command.\n\nCommands:\n");
  for (const auto &command : kCommands) {
    std::printf("  %s%s%s\n", command.name, *command.synopsis != '\0' ? " " : "",
                command.synopsis);
    PrintSummary(command, "      ");
  }
  std::printf(
      "\nExit status: 0 on success, 1 when an operation fails, 2 for a usage error.\n");
  return kSucceeded;
}

// One command's usage and summary: what `ntmachine COMMAND --help` prints.
int PrintCommandHelp(const Command &command) {
  std::printf("usage: ntmachine [--root DIR] %s%s%s\n\n", command.name,
              *command.synopsis != '\0' ? " " : "", command.synopsis);
  PrintSummary(command, "");
  if (command.machine == MachineUse::kMakes) {
    std::printf("\nMakes the machine with its default layout when the folder holds none.\n");
  } else if (command.machine == MachineUse::kNeeds) {
    std::printf("\nRefuses a folder that holds no machine (ntmachine create makes one).\n");
  }
  return kSucceeded;
}

bool AsksForHelp(const std::string &word) { return word == "-h" || word == "--help"; }

struct ErrorName {
  DWORD error;
  const char *reason;
};

// The errors the stand-in reports for what this tool asks of it.
constexpr ErrorName kErrorNames[] = {
    {ERROR_FILE_NOT_FOUND, "the file was not found"},
    {ERROR_PATH_NOT_FOUND, "the path was not found"},
    {ERROR_ACCESS_DENIED, "access is denied"},
    {ERROR_INVALID_DRIVE, "no such drive"},
    {ERROR_BAD_NETPATH, "network paths are not supported"},
    {ERROR_INVALID_PARAMETER, "invalid parameter"},
    {ERROR_INSUFFICIENT_BUFFER, "the result does not fit"},
    {ERROR_INVALID_NAME, "the name is not valid"},
    {ERROR_FILENAME_EXCED_RANGE, "the name is too long"},
    {ERROR_DIRECTORY, "not a directory"},
    {ERROR_CANTWRITE, "the machine's files could not be written"},
    {ERROR_BAD_EXE_FORMAT, "it is not a program image"},
    {ERROR_WRITE_PROTECT, "the drive is a CD-ROM, which is never written"},
    {ERROR_SHARING_VIOLATION, "another process is using the file"},
};

std::string Win32Reason(DWORD error) {
  for (const auto &name : kErrorNames) {
    if (name.error == error) return name.reason;
  }
  // A code without an entry in the table is still reported, by number: 1234 gives "error 1234".
  return "error " + std::to_string(error);
}

}  // namespace

// Call this straight after the failing call: a Win32 call made in between may replace the last
// error. Cleanup such as DeleteFileA therefore comes after the report, as WriteList does it.
int ReportWin32Failure(const std::string &what) {
  DWORD error = GetLastError();
  return ReportFailure(what, Win32Reason(error));
}

// Returns kFailed so that a command can report and leave in one statement. The message goes to the
// standard error, which keeps it out of output that is piped or saved.
int ReportFailure(const std::string &what, const std::string &reason) {
  std::fprintf(stderr, "ntmachine: %s: %s\n", what.c_str(), reason.c_str());
  return kFailed;
}

int ReportUsageError(const std::string &problem) {
  std::fprintf(stderr, "ntmachine: %s\n%s (ntmachine help lists the commands)\n",
               problem.c_str(), kUsage);
  return kUsageError;
}

// Expects a query that follows the GetWindowsDirectoryA convention: 0 for failure, the length
// without the NUL when the text fits, and otherwise the size needed. With a 260-byte buffer and a
// 300-character result, the first round returns 301, the buffer grows to 301, and the second
// returns 300 and succeeds. On failure `text` is untouched and the last error gives the reason.
bool QueryText(const std::function<DWORD(char *buffer, DWORD size)> &query, DWORD initialSize,
               std::string &text) {
  std::vector<char> buffer(initialSize > 0 ? initialSize : 1);
  // A result can only grow between two calls when the machine changes under us; a few
  // rounds settle it.
  for (int round = 0; round < 4; ++round) {
    DWORD length = query(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return false;
    // Strictly less, because a text that fits also needs room for its NUL.
    if (length < buffer.size()) {
      text.assign(buffer.data(), length);
      return true;
    }
    buffer.resize(length);
  }
  // The last query reported a size, not a failure, so the error is set here for callers that go on
  // to ReportWin32Failure.
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return false;
}

namespace {
// Set by main before the machine is selected and read by RunCreate after it; by then the disk can
// no longer tell a new machine from an old one.
bool machineExisted = false;
}  // namespace

bool MachineExisted() { return machineExisted; }
void SetMachineExisted(bool existed) { machineExisted = existed; }


// Bytes outside printable ASCII become \xNN, so control characters in a file name or a record
// cannot act on the terminal. Callers that pass a backslash in `alsoEscaped` get unambiguous
// output: a\b is shown as a\x5Cb, so a literal "\x41" in a name cannot be mistaken for an escape.
std::string Printable(std::string_view text, std::string_view alsoEscaped) {
  std::string shown;
  shown.reserve(text.size());
  // The unsigned type matters: as a negative char, byte 0xC3 would be widened to FFFFFFC3 by the
  // %02X below.
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && alsoEscaped.find(static_cast<char>(c)) == std::string_view::npos) {
      shown += static_cast<char>(c);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    }
  }
  return shown;
}

// Waits until no other process holds the lock. A constructor returns no status, so a failure is
// left in problem_, and callers must test Held() before they change anything. The machine has to
// be selected already, since the lock file lies in its folder.
MachineLock::MachineLock() {
  std::string root;
  if (!QueryText(NtcompatGetMachineRoot, NTCOMPAT_HOST_PATH_SIZE, root)) {
    problem_ = "the machine's folder is not known";
    return;
  }
  std::string path = root + "/.lock";
  // O_NOFOLLOW makes a symbolic link at this name fail with ELOOP instead of opening its target.
  // O_CLOEXEC keeps the descriptor out of programs started by exec, which would otherwise hold the
  // lock for as long as they run.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    problem_ = "cannot open " + path + ": " +
               (errno == ELOOP ? "it is a symbolic link" : std::strerror(errno));
    return;
  }
  while (flock(fd, LOCK_EX) != 0) {
    // A signal can interrupt the wait without anything being wrong, so the wait starts again.
    if (errno == EINTR) continue;
    problem_ = "cannot lock " + path + ": " + std::strerror(errno);
    // The message is built before this call, because close may change errno.
    close(fd);
    return;
  }
  fd_ = fd;
}

MachineLock::~MachineLock() {
  // The lock file itself stays: if it were deleted, a process waiting on the old file and one
  // creating a new file could both hold a lock.
  if (fd_ >= 0) close(fd_);  // closing releases the lock
}

}  // namespace ntmachine

using namespace ntmachine;

namespace {

// The folder that selecting the machine will use, by the stand-in's own rule, so that create
// can tell a new machine from an existing one before selecting makes it.
std::string MachineFolder(const char *root) {
  if (root != nullptr) return root;
  const char *named = std::getenv("NTCOMPAT_ROOT");
  // An empty variable counts as unset, here and for HOME below.
  if (named != nullptr && *named != '\0') return named;
  const char *home = std::getenv("HOME");
  return std::string(home != nullptr && *home != '\0' ? home : "/tmp") + "/.ntcompat";
}

// A command's failures are its statuses; anything thrown is still a failure of the command,
// said in one line, never an abort.
int RunCommand(const Command &command, const Arguments &arguments) {
  try {
    return command.run(arguments);
  } catch (const std::bad_alloc &) {
    // Must come before the std::exception handler, which would catch bad_alloc too, as its base
    // class.
    return ReportFailure(command.name, "out of memory");
  } catch (const std::exception &error) {
    return ReportFailure(command.name, error.what());
  } catch (...) {
    return ReportFailure(command.name, "an unexpected failure");
  }
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  size_t next = 0;
  const char *root = nullptr;
  if (next < words.size() && words[next] == "--root") {
    if (next + 1 >= words.size() || words[next + 1].empty()) {
      return ReportUsageError("--root needs a folder");
    }
    root = words[next + 1].c_str();
    next += 2;
  }
  if (next >= words.size()) return ReportUsageError("no command given");
  if (words[next] == "-h" || words[next] == "--help") words[next] = "help";

  std::vector<std::string> rest(words.begin() + static_cast<std::ptrdiff_t>(next), words.end());
  size_t nameWords = 0;
  const Command *command = FindCommand(rest, nameWords);
  if (command == nullptr) {
    std::string group = GroupUsage(rest[0]);
    if (!group.empty() && rest.size() == 2 && AsksForHelp(rest[1])) {
      std::printf("usage:\n%s", group.c_str());
      return kSucceeded;
    }
    if (!group.empty()) {
      return ReportUsageError((rest.size() > 1 ? rest[0] + " has no subcommand " + rest[1]
                                               : rest[0] + " needs a subcommand") +
                              "; it has:\n" + group.substr(0, group.size() - 1));
    }
    return ReportUsageError((rest[0][0] == '-' ? "unknown option " : "unknown command ") +
                            rest[0]);
  }
  Arguments arguments(rest.begin() + static_cast<std::ptrdiff_t>(nameWords), rest.end());
  // Only as the first argument: after it, "--help" is an argument like any other (a program's
  // own, for run).
  if (!arguments.empty() && AsksForHelp(arguments[0])) return PrintCommandHelp(*command);

  // Selecting the machine makes it when it is missing; a usage error above never does.
  if (command->machine != MachineUse::kNone) {
    std::string folder = MachineFolder(root);
    struct stat map;
    SetMachineExisted(stat((folder + "/drives.map").c_str(), &map) == 0);
    if (!MachineExisted() && command->machine == MachineUse::kNeeds) {
      return ReportFailure(command->name, "no machine in " + folder +
                                              " (ntmachine create makes one there)");
    }
    if (!NtcompatUseMachine(root)) {
      return ReportWin32Failure(root != nullptr ? std::string("select the machine in ") + root
                                                : "select the machine in " + folder);
    }
  }
  int status = RunCommand(*command, arguments);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    return ReportFailure("write the standard output", std::strerror(errno));
  }
  return status;
}
