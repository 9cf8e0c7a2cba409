// The start of a program that has a WinMain: the C run time's part on Win32. WinMain gets
// the command line after the program's name, and its result ends the process as
// ExitProcess, so that every bit of the code reaches a waiting stand-in parent.
#include <ntcompat.h>
#include <windows.h>

int main() {
  // Messages of this program and of those it starts carry the name the user knows.
  NtcompatNameProgram();
  LPSTR line = GetCommandLineA();
  // Skip the program's name (quoted or not), then the blanks after it.
  bool quoted = false;
  while (*line != '\0' && (quoted || (*line != ' ' && *line != '\t'))) {
    if (*line == '"') quoted = !quoted;
    ++line;
  }
  while (*line == ' ' || *line == '\t') ++line;
  ExitProcess(static_cast<UINT>(WinMain(GetModuleHandleA(nullptr), nullptr, line, 10 /* SW_SHOWDEFAULT */)));
}
