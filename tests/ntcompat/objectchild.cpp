// A program that the kernel-object tests start on their machine. Its first argument says
// what it does:
//   share MAPPING READY GO  adds 1 to the first DWORD of MAPPING into its second, releases
//                           READY, then waits up to 10 s for GO and ends with the wait's result
//   hold SEMAPHORE          creates SEMAPHORE and sleeps until it is killed
//   own MUTEX               creates MUTEX owning it and sleeps until it is killed
//   full FILE               on a disk that has no room: creating named objects fails with the
//                           disk's error, and FILE (which must exist) still opens, locks and
//                           reads; ends with 0, or 2000 plus the step that went wrong
// A failed call ends it with 1000 plus the last error.
#include <windows.h>

#include <cstring>

namespace {

int Failed() { return static_cast<int>(1000 + GetLastError()); }

int Share(const char *mapping, const char *ready, const char *go) {
  HANDLE region = OpenFileMappingA(FILE_MAP_WRITE, FALSE, mapping);
  if (!region) return Failed();
  auto *words = static_cast<DWORD *>(MapViewOfFile(region, FILE_MAP_WRITE, 0, 0, 0));
  if (!words) return Failed();
  words[1] = words[0] + 1;
  HANDLE readySemaphore = OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, ready);
  HANDLE goSemaphore = OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, go);
  if (!readySemaphore || !goSemaphore) return Failed();
  if (!ReleaseSemaphore(readySemaphore, 1, nullptr)) return Failed();
  DWORD result = WaitForSingleObject(goSemaphore, 10000);
  UnmapViewOfFile(words);
  CloseHandle(region);
  CloseHandle(readySemaphore);
  CloseHandle(goSemaphore);
  return static_cast<int>(result);
}

// The named objects take their blocks when made, and the file lock table too: with no room,
// each create fails and the file calls go on without the table.
int OnAFullDisk(const char *path) {
  SetLastError(0);
  if (CreateMutexA(nullptr, FALSE, "FullMutex") || GetLastError() != ERROR_DISK_FULL) return 2001;
  SetLastError(0);
  if (CreateSemaphoreA(nullptr, 1, 1, "FullSemaphore") || GetLastError() != ERROR_DISK_FULL)
    return 2002;
  SetLastError(0);
  if (CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "FullMapping") ||
      GetLastError() != ERROR_NOT_ENOUGH_MEMORY)
    return 2003;
  HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2004;
  if (!LockFile(file, 0, 0, 1, 0)) return 2005;
  char byte = 0;
  DWORD got = 0;
  if (!ReadFile(file, &byte, 1, &got, nullptr) || got != 1 || byte != 'x') return 2006;
  if (!UnlockFile(file, 0, 0, 1, 0)) return 2007;
  CloseHandle(file);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 5 && std::strcmp(argv[1], "share") == 0) return Share(argv[2], argv[3], argv[4]);
  if (argc == 3 && std::strcmp(argv[1], "hold") == 0) {
    if (!CreateSemaphoreA(nullptr, 1, 1, argv[2])) return Failed();
    Sleep(INFINITE);
  }
  if (argc == 3 && std::strcmp(argv[1], "own") == 0) {
    if (!CreateMutexA(nullptr, TRUE, argv[2])) return Failed();
    Sleep(INFINITE);
  }
  if (argc == 3 && std::strcmp(argv[1], "full") == 0) return OnAFullDisk(argv[2]);
  return 100;
}
