// Directories, drives and paths: the directory test and creation with missing parents,
// removal and renaming, volume serial numbers and space, a file's new extension, and the
// run time's path rules.
#include <direct.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>

#include "fileinfo.h"

namespace {

// The trailing separator that the directory test sets aside: the last character, when the
// path is longer than one character and it does not follow a colon (C:\ and \ keep theirs).
char *TrailingSeparator(char *path, size_t length) {
  if (length > 1 && IsPathSeparator(path[length - 1]) && path[length - 2] != ':') {
    return path + length - 1;
  }
  return nullptr;
}

OsStatus TestDirectory(char *path) {
  size_t length = strlen(path);
  if (length == 0) return OS_ERR_PATH_NOT_FOUND;
  char *trailing = TrailingSeparator(path, length);
  char kept = trailing ? *trailing : '\0';
  if (trailing) *trailing = '\0';

  struct _stat facts;
  OsStatus status;
  if (_stat(path, &facts) != 0) {
    status = OsStatusFromErrno(errno);
    if (status == OS_ERR_FILE_NOT_FOUND) status = OS_ERR_PATH_NOT_FOUND;
  } else {
    status =
        (facts.st_mode & _S_IFMT) == _S_IFDIR ? OsStatus{OS_OK} : OsStatus{OS_ERR_PATH_NOT_FOUND};
  }

  if (trailing) *trailing = kept;
  return status;
}

// Makes the directory and, outermost first, every missing parent, working on the caller's
// string in place.
OsStatus CreateDirectoryPath(char *path) {
  OsStatus test = TestDirectory(path);
  if (test == OS_OK) return OS_OK;
  if (_mkdir(path) == 0) return OS_OK;
  if (test != OS_ERR_PATH_NOT_FOUND) return test;

  // The parent ends at the last separator before a trailing one: cutting at the trailing
  // one would name this same directory again, which then exists and fails the last _mkdir.
  size_t length = strlen(path);
  if (TrailingSeparator(path, length)) --length;
  char *separator = const_cast<char *>(LastPathSeparator(path, length));
  if (separator == nullptr || separator == path || separator[-1] == ':') return test;

  char kept = *separator;
  *separator = '\0';
  OsStatus parent = CreateDirectoryPath(path);
  *separator = kept;
  if (parent != OS_OK) return parent;

  if (_mkdir(path) == 0) return OS_OK;
  return OsStatusFromErrno(errno);
}

}  // namespace

OsStatus OsDirExist(char *path, uint32_t create) {
  if (path == nullptr) return OS_ERR_INVALID;
  return create ? CreateDirectoryPath(path) : TestDirectory(path);
}

OsStatus OsDirRemove(const char *path) {
  if (path == nullptr) return OS_ERR_INVALID;
  return _rmdir(path) == 0 ? OsStatus{OS_OK} : OsStatusFromErrno(errno);
}

OsStatus OsDirRename(const char *oldPath, const char *newPath) {
  if (oldPath == nullptr || newPath == nullptr) return OS_ERR_INVALID;
  return rename(oldPath, newPath) == 0 ? OsStatus{OS_OK} : OsStatusFromErrno(errno);
}

OsStatus OsDriveGetSerialNumber(const char *root, uint32_t *serial) {
  if (serial == nullptr) return OS_ERR_INVALID;
  DWORD number = 0;
  if (!GetVolumeInformationA(root, nullptr, 0, &number, nullptr, nullptr, nullptr, 0)) {
    return StatusFromLastCall();
  }
  *serial = number;
  return OS_OK;
}

OsStatus OsDriveGetSpaceInfo(const char *root, uint32_t *bytesPerCluster, uint32_t *totalClusters,
                             uint32_t *freeClusters) {
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeCount = 0, totalCount = 0;
  if (!GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeCount, &totalCount)) {
    return StatusFromLastCall();
  }
  if (bytesPerCluster != nullptr) *bytesPerCluster = sectorsPerCluster * bytesPerSector;
  if (totalClusters != nullptr) *totalClusters = totalCount;
  if (freeClusters != nullptr) *freeClusters = freeCount;
  return OS_OK;
}

OsStatus OsFileChangeExt(const char *path, const char *extension) {
  if (path == nullptr || extension == nullptr) return OS_ERR_INVALID;
  if (extension[0] == '.') ++extension;

  char renamed[256];
  size_t length = strlen(path);
  if (length >= sizeof renamed) return kNameTooLong;
  memcpy(renamed, path, length + 1);

  // Only a "." of the final component begins an extension; one in a directory name does
  // not, so C:\V1.0\README becomes C:\V1.0\README.TMP.
  const char *separator = LastPathSeparator(renamed, length);
  char *finalComponent = separator ? const_cast<char *>(separator) + 1 : renamed;
  char *dot = strrchr(finalComponent, '.');
  size_t stem = dot ? static_cast<size_t>(dot - renamed) : length;
  size_t extensionLength = strlen(extension);
  if (stem + 1 + extensionLength >= sizeof renamed) return kNameTooLong;
  renamed[stem] = '.';
  memcpy(renamed + stem + 1, extension, extensionLength + 1);

  return rename(path, renamed) == 0 ? OsStatus{OS_OK} : OsStatusFromErrno(errno);
}

char *OsFilePathExpand(char *buffer, const char *path) {
  if (buffer == nullptr) return nullptr;  // _fullpath would hand out memory of its own
  return _fullpath(buffer, path, 255);
}

void OsFilePathMake(const char *drive, const char *directory, const char *name,
                    const char *extension, char *out) {
  if (out == nullptr) return;
  _makepath(out, drive, directory, name, extension);
}

// The run time's _splitpath rules, each part cut to its field here: what a run time's own
// _splitpath does with a part longer than its field differs (NT's cuts it, Wine's leaves
// the part empty), and the fields are this library's promise.
void OsFilePathSplit(const char *path, char *drive, char *directory, char *name, char *extension) {
  constexpr size_t kDriveSize = 3, kPartSize = 256;
  auto put = [](char *out, size_t size, const char *from, const char *to) {
    if (out == nullptr) return;
    size_t length = std::min(static_cast<size_t>(to - from), size - 1);
    memcpy(out, from, length);
    out[length] = '\0';
  };
  if (path == nullptr) path = "";
  const char *end = path + strlen(path);
  const char *rest = path[0] != '\0' && path[1] == ':' ? path + 2 : path;
  put(drive, kDriveSize, path, rest);
  const char *base = rest;
  for (const char *at = rest; at < end; ++at) {
    if (IsPathSeparator(*at)) base = at + 1;
  }
  put(directory, kPartSize, rest, base);
  const char *dot = strrchr(base, '.');
  if (dot == nullptr) dot = end;
  put(name, kPartSize, base, dot);
  put(extension, kPartSize, dot, end);
}
