// The other process of the file tests: "open PATH MODE" opens a file with a HOSTKIT mode,
// "lock PATH MODE" opens it and locks its first ten bytes; the exit code is the status.
#include <windows.h>
#include <stdlib.h>
#include <string.h>

#include "hostkit.h"

int main(int argc, char **argv) {
  // Statuses do not fit the host's 8-bit exit codes; ExitProcess hands the whole code over.
  if (argc != 4) ExitProcess(1);
  OsFileHandle file;
  OsStatus status = OsFileOpen(argv[2], static_cast<uint16_t>(atoi(argv[3])), &file);
  if (status == OS_OK) {
    if (strcmp(argv[1], "lock") == 0) status = OsFileLockSet(file, 0, 0, 10, 0);
    OsFileClose(file);
  }
  ExitProcess(status);
}
