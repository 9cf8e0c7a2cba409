// Whole files and directories by name: copy, delete, move, and making and removing
// directories.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "error.h"
#include "file.h"
#include "machine.h"
#include "process.h"

namespace ntcompat {

namespace {

bool SameFile(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Copies the data, then the last write time and the attributes, as CopyFileA does.
DWORD CopyData(int from, int to) {
  struct stat st;
  if (fstat(from, &st) != 0) return Win32ErrorFromErrno(errno);
  off_t remaining = st.st_size;
  while (remaining > 0) {
    ssize_t n = copy_file_range(from, nullptr, to, nullptr, static_cast<size_t>(remaining), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
      // Across file systems the host may refuse the kernel copy: plain reads and writes.
      char buffer[64 * 1024];
      for (;;) {
        ssize_t r = read(from, buffer, sizeof buffer);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return Win32ErrorFromErrno(errno);
        if (r == 0) break;
        for (ssize_t done = 0; done < r;) {
          ssize_t w = write(to, buffer + done, static_cast<size_t>(r - done));
          if (w < 0 && errno == EINTR) continue;
          if (w <= 0) return w < 0 ? Win32ErrorFromErrno(errno) : ERROR_DISK_FULL;
          done += w;
        }
      }
      break;
    }
    if (n < 0) return Win32ErrorFromErrno(errno);
    if (n == 0) break;  // the source shrank while being copied
    remaining -= n;
  }
  struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
  futimens(to, times);
  return ERROR_SUCCESS;
}

}  // namespace

}  // namespace ntcompat

using namespace ntcompat;

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName,
                                                    BOOL bFailIfExists) {
  Win32Path fromPath, toPath;
  std::string fromHost, toHost;
  DWORD error = ResolveCallerPath(lpExistingFileName, fromPath, fromHost);
  if (error == ERROR_SUCCESS) error = ResolveCallerPath(lpNewFileName, toPath, toHost);
  if (error != ERROR_SUCCESS) return Fail(error);

  HANDLE from =
      OpenFileObject(fromHost, fromPath.drive, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
  if (from == INVALID_HANDLE_VALUE) return FALSE;
  auto source = LookupFile(from);
  struct stat fromStat, toStat;
  fstat(source->Fd(), &fromStat);
  if (stat(toHost.c_str(), &toStat) == 0 && SameFile(fromStat, toStat)) {
    CloseHandle(from);
    return Fail(ERROR_SHARING_VIOLATION);  // a file copied onto itself would be emptied first
  }
  DWORD attributes = ReadStoredAttributesFd(source->Fd()) | FILE_ATTRIBUTE_ARCHIVE;
  HANDLE to = OpenFileObject(toHost, toPath.drive, GENERIC_WRITE, 0,
                             bFailIfExists ? CREATE_NEW : CREATE_ALWAYS, attributes);
  if (to == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    CloseHandle(from);
    return Fail(error);
  }
  auto target = LookupFile(to);
  error = CopyData(source->Fd(), target->Fd());
  if (error == ERROR_SUCCESS && IsReadOnlyMode(fromStat.st_mode)) {
    struct stat st;
    if (fstat(target->Fd(), &st) == 0)
      fchmod(target->Fd(), st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH));
  }
  CloseHandle(to);
  CloseHandle(from);
  if (error == ERROR_SUCCESS) return TRUE;
  unlink(toHost.c_str());  // no half copy is left behind, as on NT
  return Fail(error);
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI DeleteFileA(LPCSTR lpFileName) {
  Win32Path full;
  std::string host;
  DWORD error = ResolveCallerPath(lpFileName, full, host);
  if (error != ERROR_SUCCESS) return Fail(error);
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return Fail(PathError(host, errno));
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (!S_ISLNK(st.st_mode)) {
    // Read-only is enforced by the stand-in, since root is never stopped by the bits.
    if (IsReadOnlyMode(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (S_ISREG(st.st_mode)) {
      error = CheckDeleteSharing(host.c_str());
      if (error != ERROR_SUCCESS) return Fail(error);
    }
  }
  if (unlink(host.c_str()) != 0) return Fail(PathError(host, errno));
  Machine::Current().NoteRemoved(host);
  return TRUE;
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI MoveFileA(LPCSTR lpExistingFileName,
                                                    LPCSTR lpNewFileName) {
  Win32Path fromPath, toPath;
  std::string fromHost, toHost;
  DWORD error = ResolveCallerPath(lpExistingFileName, fromPath, fromHost);
  if (error == ERROR_SUCCESS) error = ResolveCallerPath(lpNewFileName, toPath, toHost);
  if (error != ERROR_SUCCESS) return Fail(error);
  struct stat fromStat, toStat;
  if (lstat(fromHost.c_str(), &fromStat) != 0) return Fail(PathError(fromHost, errno));
  if (fromPath.components.empty()) return Fail(ERROR_ACCESS_DENIED);

  if (lstat(toHost.c_str(), &toStat) == 0) {
    if (!SameFile(fromStat, toStat)) return Fail(ERROR_ALREADY_EXISTS);
    // The same file under another case: a change of the name's case, kept as given.
    toHost = toHost.substr(0, toHost.find_last_of('/') + 1) + toPath.components.back();
    if (toHost == fromHost) return TRUE;
  }
  if (S_ISREG(fromStat.st_mode)) {
    error = CheckDeleteSharing(fromHost.c_str());
    if (error != ERROR_SUCCESS) return Fail(error);
  }
  if (renameat2(AT_FDCWD, fromHost.c_str(), AT_FDCWD, toHost.c_str(), RENAME_NOREPLACE) == 0) {
    Machine::Current().NoteRemoved(fromHost);
    Machine::Current().NoteCreated(toHost);
    return TRUE;
  }
  int reason = errno;
  if (reason == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
  if (reason == EXDEV && S_ISREG(fromStat.st_mode)) {
    // Another volume: a file is copied and the original deleted; a directory cannot move.
    if (!CopyFileA(lpExistingFileName, lpNewFileName, TRUE)) return FALSE;
    if (IsReadOnlyMode(fromStat.st_mode)) chmod(fromHost.c_str(), fromStat.st_mode | S_IWUSR);
    return DeleteFileA(lpExistingFileName);
  }
  if (reason == ENOENT || reason == ENOTDIR)
    return Fail(ERROR_PATH_NOT_FOUND);                     // the target's folder
  if (reason == EINVAL) return Fail(ERROR_ACCESS_DENIED);  // a directory into itself
  return FailFromErrno(reason);
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName,
                                                           LPSECURITY_ATTRIBUTES) {
  Win32Path full;
  std::string host;
  DWORD error = ResolveCallerPath(lpPathName, full, host);
  if (error != ERROR_SUCCESS) return Fail(error);
  if (mkdir(host.c_str(), 0777) == 0) {
    Machine::Current().NoteCreated(host);
    return TRUE;
  }
  if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
  return Fail(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                  : Win32ErrorFromErrno(errno));
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI RemoveDirectoryA(LPCSTR lpPathName) {
  Win32Path full;
  std::string host;
  DWORD error = ResolveCallerPath(lpPathName, full, host);
  if (error != ERROR_SUCCESS) return Fail(error);
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return Fail(PathError(host, errno));
  if (S_ISLNK(st.st_mode)) {
    // A link to a directory goes by itself; what it points at stays.
    struct stat target;
    if (stat(host.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) return Fail(ERROR_DIRECTORY);
    if (unlink(host.c_str()) != 0) return FailFromErrno(errno);
    Machine::Current().NoteRemoved(host);
    return TRUE;
  }
  if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
  if (full.components.empty()) return Fail(ERROR_ACCESS_DENIED);  // a drive's root stays
  if (IsReadOnlyMode(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  Win32Path current = CurrentDirectory();
  if (current.drive == full.drive && current.components.size() >= full.components.size()) {
    bool inside = true;
    for (size_t i = 0; i < full.components.size() && inside; ++i) {
      inside = EqualsIgnoringCase(current.components[i], full.components[i]);
    }
    if (inside) return Fail(ERROR_SHARING_VIOLATION);  // the process's current directory
  }
  if (rmdir(host.c_str()) == 0) {
    Machine::Current().NoteRemoved(host);
    return TRUE;
  }
  return Fail(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY
                                                    : Win32ErrorFromErrno(errno));
}
