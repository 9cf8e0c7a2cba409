// A program of the product's shape that starts at main, for the run time's tests. What it
// does is chosen by its first argument:
//   argv0         writes argv[0], the name _splitpath finds in it, and the exit code of
//                 itself started again by that argv[0] ("return 7"), one a line, into the
//                 host file named by CRTCHILD_REPORT
//   return N      returns N from main
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv) {
  if (argc > 2 && strcmp(argv[1], "return") == 0) return static_cast<int>(strtoul(argv[2], nullptr, 0));
  if (argc < 2 || strcmp(argv[1], "argv0") != 0) return 100;
  char drive[_MAX_DRIVE], dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
  _splitpath(argv[0], drive, dir, fname, ext);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  char line[] = "CRTCHILD return 7";
  DWORD code = 0xDEADBEEF;
  if (CreateProcessA(argv[0], line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &info)) {
    WaitForSingleObject(info.hProcess, INFINITE);
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
  }
  FILE *out = fopen(getenv("CRTCHILD_REPORT"), "wb");
  if (out == nullptr) return 2;
  fprintf(out, "%s\n%s%s\n%lu\n", argv[0], fname, ext, static_cast<unsigned long>(code));
  fclose(out);
  return 0;
}
