// SEMHOLD NAME: holds the named semaphore NAME, as a running server holds its system
// semaphore, until its standard input ends. It writes "held" on its standard output once the
// semaphore is there, so that its caller knows when to go on.
#include <windows.h>

#include <cstdio>

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: SEMHOLD NAME\n");
    return 2;
  }
  HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 1, argv[1]);
  if (semaphore == nullptr) {
    std::fprintf(stderr, "SEMHOLD: the semaphore %s cannot be made (error %lu)\n", argv[1],
                 static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  char buffer[64];
  DWORD read = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &read, nullptr) && read > 0) {
  }
  CloseHandle(semaphore);
  return 0;
}
