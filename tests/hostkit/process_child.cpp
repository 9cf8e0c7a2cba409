// A second process for the process-services tests, on the parent's machine.
//   share REGION SEMAPHORE  reads the number at the start of the region, writes it plus one
//                           after it and releases the semaphore
//   hold SEMAPHORE          creates the semaphore, says "ready" and waits to be killed
//   names                   prints the lengths OsEnvGetCmdLine and OsEnvGetExecName give,
//                           into buffers of exactly their documented sizes, and the name
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "hostkit.h"

int main(int argc, char **argv) {
  if (argc == 4 && strcmp(argv[1], "share") == 0) {
    void *base = NULL;
    void *semaphore = NULL;
    if (OsMemSharedOpen(argv[2], &base) != OS_OK) return 2;
    if (OsSemOpen(argv[3], &semaphore) != OS_OK) return 3;
    uint32_t *numbers = static_cast<uint32_t *>(base);
    numbers[1] = numbers[0] + 1;
    if (OsSemRelease(semaphore) != OS_OK) return 4;
    OsSemClose(semaphore);
    OsMemSharedClose(base);
    return 0;
  }
  if (argc == 3 && strcmp(argv[1], "hold") == 0) {
    void *semaphore = NULL;
    if (OsSemCreate(argv[2], 1, 1, &semaphore) != OS_OK) return 2;
    puts("ready");
    fflush(stdout);
    for (;;) OsThreadSleep(1000);
  }
  if (argc >= 2 && strcmp(argv[1], "names") == 0) {
    char *line = static_cast<char *>(malloc(OS_ENV_CMD_LINE_SIZE));
    char *name = static_cast<char *>(malloc(OS_ENV_EXEC_NAME_SIZE));
    OsEnvGetCmdLine(line);
    uint32_t length = OsEnvGetExecName(name);
    printf("%zu %u %s\n", strlen(line), length, name);
    free(line);
    free(name);
    return 0;
  }
  fputs("usage: share REGION SEMAPHORE | hold SEMAPHORE | names [ANY...]\n", stderr);
  return 1;
}
