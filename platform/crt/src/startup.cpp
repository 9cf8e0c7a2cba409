// The run time's part of a program's start: the arguments main sees. On Win32 the run time
// splits the command line, so argv[0] is the program as the command line names it; a
// program started from a host shell gets a command line that begins with its Win32 name
// (see GetCommandLineA), and so argv[0] is that name here too, fit for CreateProcessA and
// _splitpath.
#include <ntcompat.h>
#include <windows.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

// The first argument of a command line by the run time's rule for the program's name:
// quoted up to the next quote, else up to the first blank.
std::string ProgramToken(const char *line) {
  std::string token;
  if (*line == '"') {
    for (++line; *line != '\0' && *line != '"'; ++line) token += *line;
  } else {
    for (; *line != '\0' && *line != ' ' && *line != '\t'; ++line) token += *line;
  }
  return token;
}

// Win32 programs are the machine's .EXE files; host tools and test drivers linked with the
// run time keep the host's argv[0] (and never make a machine just to name themselves).
bool IsWin32Program() {
  char path[NTCOMPAT_HOST_PATH_SIZE];
  DWORD length = NtcompatGetProgramHostPath(path, sizeof path);
  return length > 4 && length < sizeof path && strncasecmp(path + length - 4, ".exe", 4) == 0;
}

// glibc hands the constructors of a program's libraries the very argv that main receives.
__attribute__((constructor)) void NameTheProgramAsWin32Does(int argc, char **argv, char **) {
  if (argc < 1 || argv == nullptr || argv[0] == nullptr || !IsWin32Program()) return;
  std::string name = ProgramToken(GetCommandLineA());
  if (name.empty() || name == argv[0]) return;
  argv[0] = strdup(name.c_str());  // lives as long as the process, as argv does
}

}  // namespace
