// MSDETSTF: what the copy asks of the machine before it writes: whether folders and files
// exist, making a destination folder with its parents, and the room left on a drive.
#include <setupstf.h>

#include "stfinternal.h"

namespace {

// The full path of `path` in `buffer` of MAX_PATH bytes; false when it names nothing valid
// or does not fit.
bool FullPath(LPCSTR path, char (&buffer)[MAX_PATH]) {
  if (path == nullptr || *path == '\0') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  DWORD length = GetFullPathNameA(path, MAX_PATH, buffer, nullptr);
  if (length == 0) return false;
  if (length >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  return true;
}

bool IsFolder(LPCSTR path) {
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

extern "C" {

STF_EXPORT BOOL WINAPI FDirExists(LPCSTR path) {
  return path != nullptr && *path != '\0' && IsFolder(path);
}

STF_EXPORT BOOL WINAPI FFileExists(LPCSTR path) {
  if (path == nullptr || *path == '\0') return FALSE;
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

STF_EXPORT BOOL WINAPI FCreateDirWithParents(LPCSTR path) {
  char full[MAX_PATH];
  if (!FullPath(path, full)) return FALSE;
  if (IsFolder(full)) return TRUE;
  // From the root down: each missing folder is made in turn, so a failure names the first
  // folder that could not be made. Full paths start "X:\".
  size_t length = 0;
  while (full[length] != '\0') ++length;
  while (length > 3 && (full[length - 1] == '\\' || full[length - 1] == '/')) full[--length] = 0;
  for (size_t at = 3; at <= length; ++at) {
    if (at != length && full[at] != '\\' && full[at] != '/') continue;
    char saved = full[at];
    full[at] = '\0';
    if (!IsFolder(full) && !CreateDirectoryA(full, nullptr)) {
      DWORD error = GetLastError();
      if (error != ERROR_ALREADY_EXISTS || !IsFolder(full)) {
        SetLastError(error == ERROR_ALREADY_EXISTS ? ERROR_DIRECTORY : error);
        full[at] = saved;
        return FALSE;
      }
    }
    full[at] = saved;
  }
  return TRUE;
}

STF_EXPORT BOOL WINAPI FGetFreeSpace(LPCSTR path, ULONGLONG *bytes) {
  char full[MAX_PATH];
  if (bytes == nullptr || !FullPath(path, full)) return FALSE;
  char root[4] = {full[0], ':', '\\', '\0'};
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
  if (!GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)) {
    return FALSE;
  }
  // A count beyond 32 bits comes back as all ones: at least that much is free.
  *bytes = static_cast<ULONGLONG>(freeClusters) * sectorsPerCluster * bytesPerSector;
  return TRUE;
}

}  // extern "C"
