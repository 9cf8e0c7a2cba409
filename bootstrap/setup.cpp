// SETUP.EXE, the program the administrator starts from the distribution media: it expands the
// setup components into RVNTEMP on the system drive, runs INSTMAIN from there, waits for it
// and removes what it expanded. It has no window; it speaks through message boxes. A run a
// person watches ends with 0; a run with a script ends with INSTMAIN's status, or with one
// of its own when INSTMAIN did not run, and then says how on the standard error. INSTMAIN,
// started detached, has no standard error on Win32: it leaves its outcome line in a file for
// setup to pass on.
#include <windows.h>

// LZ32's header uses the base types <windows.h> defines.
#include <lzexpand.h>
#include <stdio.h>
#include <string.h>

#include "../setupdrv/exit_status.h"  // the statuses INSTMAIN ends with, which setup passes on

namespace {

constexpr size_t kPathSize = 260;            // the system's path limit, NUL included
constexpr size_t kNameSize = 33;             // a component's name, NUL included
constexpr size_t kCommandLineLimit = 259;    // what INSTMAIN's command line may hold
constexpr size_t kOutcomeLineSize = 512;     // an outcome line passed on, NUL included

// A row of the component table: the file on the media, and the name it is expanded to.
struct Component {
  char mediaName[kNameSize];
  char expandedName[kNameSize];
};
static_assert(sizeof(Component) == 66, "a row is two 33-byte names");

// Expanded and removed in this order. SETUP.INF is not compressed: the copy leaves it as it is.
constexpr Component kComponents[] = {
    {"INSTMAIN.EX_", "INSTMAIN.EXE"}, {"HOSTKIT.DL_", "HOSTKIT.DLL"},
    {"SVCBASE.DL_", "SVCBASE.DLL"},   {"MSCUISTF.DL_", "MSCUISTF.DLL"},
    {"SETUP.INF", "SETUP.INF"},       {"MSVCRT20.DL_", "MSVCRT20.DLL"},
    {"MSCOMSTF.DL_", "MSCOMSTF.DLL"}, {"MSDETSTF.DL_", "MSDETSTF.DLL"},
    {"MSINSSTF.DL_", "MSINSSTF.DLL"}, {"MSSHLSTF.DL_", "MSSHLSTF.DLL"},
    {"MSUILSTF.DL_", "MSUILSTF.DLL"},
};
static_assert(sizeof kComponents / sizeof kComponents[0] == 11, "the table has eleven rows");

constexpr const char *kDefaultSourceDirectory = "a:";
constexpr const char *kTemporaryDirectoryFormat = "%s\\RVNTEMP";
constexpr const char *kProgramPathFormat = "%s\\instmain.exe";
constexpr const char *kCommandLineFormat = "%s %s";
constexpr const char *kFilePathFormat = "%s\\%s";
// Where a toolkit program with no standard error writes its outcome line, and the file in
// the temporary directory setup names there.
constexpr const char *kOutcomeFileVariable = "STF_OUTCOME_FILE";
constexpr const char *kOutcomeFileName = "OUTCOME.TXT";

constexpr const char *kExpandFailedText = "Error decompressing SETUP program components!";
constexpr const char *kExpandFailedCaption = "Error!";
constexpr const char *kStartFailedText = "Unable to run INSTMAIN.EXE!";
constexpr const char *kStartFailedCaption = "Setup Error";
// One bootstrap at a time: a second would expand over the components the first's INSTMAIN
// runs from, and remove them under it.
constexpr const char *kBootstrapLock = "RovantaSetupBootstrap";
constexpr const char *kRunningText =
    "Setup is already running on this machine.  Wait until it has ended, then run setup again.";
constexpr const char *kNotInstalled = "ended without installing: ";

struct SetupPaths {
  char sourceDirectory[kPathSize];
  char temporaryDirectory[kPathSize];
  char programPath[kPathSize];
  char commandLine[kPathSize];
  char outcomeFile[kPathSize];
};

// A formatted text that fits its buffer whole; a text that would be cut is refused, so no
// shortened path is ever used as if it were the one meant.
bool FormatWhole(char *buffer, size_t size, const char *format, const char *first,
                 const char *second = nullptr) {
  int length = second != nullptr ? snprintf(buffer, size, format, first, second)
                                 : snprintf(buffer, size, format, first);
  return length >= 0 && static_cast<size_t>(length) < size;
}

void UpperCaseAscii(char *text) {
  for (; *text != '\0'; ++text) {
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
  }
}

// The command line without the program's name (quoted or not) and without the blanks, tabs
// and other control characters that follow it.
const char *OwnArguments(const char *line) {
  if (*line == '"') {
    const char *close = strchr(line + 1, '"');
    line = close != nullptr ? close + 1 : line + strlen(line);
  } else {
    while (*line != '\0' && *line != ' ' && *line != '\t') ++line;
  }
  while (*line != '\0' && static_cast<unsigned char>(*line) <= ' ') ++line;
  return line;
}

// The source directory is where SETUP.EXE lies; "a:" when its path is not known whole. The
// temporary directory is RVNTEMP at the root of the system drive. False when the system
// directory names no drive, since there is then nowhere to expand to.
bool PrepareDirectories(SetupPaths &paths) {
  strcpy(paths.sourceDirectory, kDefaultSourceDirectory);
  char programFile[kPathSize];
  DWORD length = GetModuleFileNameA(nullptr, programFile, sizeof programFile);
  // A path that filled the buffer may have been cut: it is as good as none.
  if (length != 0 && length < sizeof programFile) {
    char *lastBackslash = strrchr(programFile, '\\');
    if (lastBackslash != nullptr) {
      *lastBackslash = '\0';
      strcpy(paths.sourceDirectory, programFile);
    }
  }

  char systemDirectory[kPathSize];
  length = GetSystemDirectoryA(systemDirectory, sizeof systemDirectory);
  if (length == 0 || length >= sizeof systemDirectory) return false;
  char *colon = strchr(systemDirectory, ':');
  if (colon != systemDirectory + 1) return false;
  colon[1] = '\0';
  if (!FormatWhole(paths.temporaryDirectory, sizeof paths.temporaryDirectory,
                   kTemporaryDirectoryFormat, systemDirectory)) {
    return false;
  }

  UpperCaseAscii(paths.sourceDirectory);
  UpperCaseAscii(paths.temporaryDirectory);
  CreateDirectoryA(paths.temporaryDirectory, nullptr);  // an existing one is simply used
  return true;
}

bool ExpandComponent(const SetupPaths &paths, const Component &component) {
  char source[kPathSize];
  char target[kPathSize];
  if (!FormatWhole(source, sizeof source, kFilePathFormat, paths.sourceDirectory,
                   component.mediaName) ||
      !FormatWhole(target, sizeof target, kFilePathFormat, paths.temporaryDirectory,
                   component.expandedName)) {
    return false;
  }
  OFSTRUCT sourceRecord;
  OFSTRUCT targetRecord;
  INT from = LZOpenFileA(source, &sourceRecord, OF_READ);
  if (from < 0) return false;
  INT to = LZOpenFileA(target, &targetRecord, OF_CREATE);
  if (to < 0) {
    LZClose(from);
    return false;
  }
  LONG copied = LZCopy(from, to);
  LZClose(from);
  LZClose(to);
  return copied >= 0;
}

// Stops at the first component that fails: what follows could not make a setup that runs,
// and the components expanded so far stay to show how far it came.
bool ExpandComponents(const SetupPaths &paths) {
  bool expanded = true;
  LZStart();
  for (const Component &component : kComponents) {
    if (!ExpandComponent(paths, component)) {
      expanded = false;
      break;
    }
  }
  LZDone();
  return expanded;
}

// A command line longer than INSTMAIN may take is refused rather than cut: the arguments cut
// short could name another file or folder than the administrator gave.
bool StartSetupDriver(SetupPaths &paths, PROCESS_INFORMATION &process) {
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  if (!FormatWhole(paths.programPath, sizeof paths.programPath, kProgramPathFormat,
                   paths.temporaryDirectory) ||
      !FormatWhole(paths.commandLine, kCommandLineLimit + 1, kCommandLineFormat,
                   paths.sourceDirectory, OwnArguments(GetCommandLineA()))) {
    return false;
  }
  return CreateProcessA(paths.programPath, paths.commandLine, nullptr, nullptr, FALSE,
                        DETACHED_PROCESS, nullptr, paths.temporaryDirectory, &startup,
                        &process) != FALSE;
}

// NT's statuses of severity "error" (a crash, a program the loader refused) start at
// 0xC0000000; an exit code of INSTMAIN's own never reaches them.
bool EndedAbnormally(DWORD exitCode) { return exitCode >= 0xC0000000; }

// Waits for INSTMAIN and says so when it ended abnormally: without the line, a crash would
// look like a setup that ended without installing anything. An unattended run says it in its
// outcome line instead. Its exit code, or SETUP_EXIT_NOT_RUN when there is none to have.
DWORD WaitForSetupDriver(const PROCESS_INFORMATION &process, bool unattended) {
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = SETUP_EXIT_NOT_RUN;
  if (GetExitCodeProcess(process.hProcess, &exitCode) && EndedAbnormally(exitCode) && !unattended) {
    fprintf(stderr, "setup: INSTMAIN.EXE ended abnormally (status 0x%08lX)\n",
            static_cast<unsigned long>(exitCode));
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return exitCode;
}

// A run with a script is unattended: its caller reads the status and the outcome line. The
// words are blank-separated, as the frame reads them.
bool RunsWithScript(const char *arguments) {
  for (const char *word = arguments; *word != '\0';) {
    while (*word == ' ' || *word == '\t' || *word == '"') ++word;
    size_t length = strcspn(word, " \t\"");
    bool same = length == 7;
    for (size_t i = 0; same && i < length; ++i) {
      char c = word[i] >= 'A' && word[i] <= 'Z' ? static_cast<char>(word[i] - 'A' + 'a') : word[i];
      same = c == "/script"[i];
    }
    if (same) return true;
    word += length;
  }
  return false;
}

// The status the run ends with: 0 for a person, the one given for a script, with its line.
int End(bool unattended, DWORD status, const char *outcome, const char *detail = "") {
  if (!unattended) return 0;
  if (outcome != nullptr) {
    fprintf(stderr, "setup: %s%s\n", outcome, detail);
    fflush(stderr);
  }
  return static_cast<int>(status);
}

// One left by a run that was killed is gone before INSTMAIN starts: its line is not this
// run's, and a file left there would keep the temporary directory. Every run names the file
// in the environment INSTMAIN receives: a run without a script that nobody can watch (no
// display) ends with an outcome line too, which on Win32 reaches the caller only this way.
void PrepareOutcomeFile(SetupPaths &paths) {
  if (!FormatWhole(paths.outcomeFile, sizeof paths.outcomeFile, kFilePathFormat,
                   paths.temporaryDirectory, kOutcomeFileName)) {
    paths.outcomeFile[0] = '\0';
    return;
  }
  DeleteFileA(paths.outcomeFile);
  SetEnvironmentVariableA(kOutcomeFileVariable, paths.outcomeFile);
}

// The sentence of the first line INSTMAIN left in its outcome file (`PROGRAM: SENTENCE`: the
// program there is INSTMAIN, and the caller ran setup), then the file is deleted; "" when
// there is none. A line longer than the buffer is cut at its end, and control characters
// become blanks: the line goes to the caller's terminal or log as one line.
void TakeOutcomeSentence(const SetupPaths &paths, char (&line)[kOutcomeLineSize]) {
  line[0] = '\0';
  if (paths.outcomeFile[0] == '\0') return;
  HANDLE file = CreateFileA(paths.outcomeFile, GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD read = 0;
  if (!ReadFile(file, line, kOutcomeLineSize - 1, &read, nullptr)) read = 0;
  CloseHandle(file);
  DeleteFileA(paths.outcomeFile);
  line[read] = '\0';
  line[strcspn(line, "\r\n")] = '\0';
  for (char *c = line; *c != '\0'; ++c) {
    if (static_cast<unsigned char>(*c) < ' ') *c = ' ';
  }
  if (const char *sentence = strstr(line, ": ")) memmove(line, sentence + 2, strlen(sentence + 2) + 1);
}

// INSTMAIN ends a run a person watches with 0, or through the fatal exit: any other status of
// its own says that nobody watched, also where its line reached the caller directly rather
// than through the file (the stand-in's INSTMAIN shares setup's standard error).
bool EndedUnattended(DWORD status) {
  return SETUP_EXIT_IS_KNOWN(status) && status != SETUP_EXIT_DONE &&
         status != SETUP_EXIT_TOOLKIT_FAILED && status != SETUP_EXIT_INTERRUPTED;
}

// Held until the process ends; null when another bootstrap holds it. A lock that cannot be
// made at all keeps nobody out.
bool TakeBootstrapLock() {
  HANDLE lock = CreateMutexA(nullptr, FALSE, kBootstrapLock);
  if (lock == nullptr) return true;
  DWORD waited = WaitForSingleObject(lock, 0);
  return waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

void RemoveComponents(const SetupPaths &paths) {
  for (const Component &component : kComponents) {
    char target[kPathSize];
    if (FormatWhole(target, sizeof target, kFilePathFormat, paths.temporaryDirectory,
                    component.expandedName)) {
      DeleteFileA(target);
    }
  }
  RemoveDirectoryA(paths.temporaryDirectory);  // kept while anything else lies in it
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  bool unattended = RunsWithScript(OwnArguments(GetCommandLineA()));
  // Before anything is expanded: a second setup while one runs changes nothing.
  if (!TakeBootstrapLock()) {
    MessageBoxA(nullptr, kRunningText, kStartFailedCaption, MB_ICONERROR | MB_OK);
    return End(unattended, SETUP_EXIT_ANOTHER_RUNNING, kNotInstalled, "setup is already running on this machine");
  }
  SetupPaths paths;
  if (!PrepareDirectories(paths) || !ExpandComponents(paths)) {
    MessageBoxA(nullptr, kExpandFailedText, kExpandFailedCaption, MB_TASKMODAL | MB_OK);
    return End(unattended, SETUP_EXIT_NOT_EXPANDED, kNotInstalled, kExpandFailedText);
  }
  PROCESS_INFORMATION process;
  DWORD status = SETUP_EXIT_NOT_RUN;
  char detail[64] = "";
  char outcome[kOutcomeLineSize] = "";
  PrepareOutcomeFile(paths);
  if (!StartSetupDriver(paths, process)) {
    MessageBoxA(nullptr, kStartFailedText, kStartFailedCaption, MB_ICONERROR | MB_OK);
    snprintf(detail, sizeof detail, "%s", kStartFailedText);
  } else {
    status = WaitForSetupDriver(process, unattended);
    TakeOutcomeSentence(paths, outcome);
    if (outcome[0] != '\0' || EndedUnattended(status)) unattended = true;
    // INSTMAIN said how it ended unless it ended by something else than its own flow.
    if (status == SETUP_EXIT_NOT_RUN || !SETUP_EXIT_IS_KNOWN(status)) {
      snprintf(detail, sizeof detail, "INSTMAIN.EXE ended abnormally (status 0x%08lX)", static_cast<unsigned long>(status));
      status = SETUP_EXIT_NOT_RUN;
    }
  }
  RemoveComponents(paths);
  if (detail[0] != '\0') return End(unattended, status, kNotInstalled, detail);
  return End(unattended, status, outcome[0] != '\0' ? outcome : nullptr);
}
