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

// CopyFileA opens its two files as handles would, with the same refusals and the same
// sharing announced while the copy runs, but without making handles: a copy is dominated by
// its host calls per file, and this way each fact is looked at once (the status the name's
// lookup took, one query of the sharing bytes, the self-copy test on the opened target).
// NT's copy reads the source shared for reading and writing and writes the target shared
// for reading and writing, so a source another handle is writing (while it lets others
// read) can be copied, and so can a target that another handle holds while sharing what
// the copy does.
constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY;
constexpr DWORD kCopySharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The status of what a path leads to, from the lookup's status of the path itself.
bool Follow(const std::string &host, const Machine::HostEntry &entry, struct stat &st) {
  if (!entry.exists) {
    errno = ENOENT;
    return false;
  }
  st = entry.status;
  return !S_ISLNK(st.st_mode) || stat(host.c_str(), &st) == 0;
}

DWORD OpenSource(const std::string &host, const Machine::HostEntry &entry, int &fd,
                 struct stat &st) {
  if (!Follow(host, entry, st)) return PathError(host, errno);
  if (IsDeletePending(st)) return MeetPendingDelete(host);
  if (!S_ISREG(st.st_mode)) return ERROR_ACCESS_DENIED;
  // Not blocking, should the name have become a pipe since the look.
  fd = open(host.c_str(), kOpenFlags | O_RDONLY | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? PathError(host, errno) : Win32ErrorFromErrno(errno);
  DWORD error = fstat(fd, &st) != 0   ? Win32ErrorFromErrno(errno)
                : !S_ISREG(st.st_mode) ? ERROR_ACCESS_DENIED
                : IsDeletePending(st)  ? ERROR_ACCESS_DENIED
                                       : JoinSharing(fd, GENERIC_READ, kCopySharing);
  if (error != ERROR_SUCCESS) close(fd);
  return error;
}

// Opens an existing target, or makes a new one, as CreateFileA with CREATE_NEW or
// CREATE_ALWAYS and `attributes` would, emptying an existing one only once the file opened
// is known not to be the source.
DWORD OpenTarget(const std::string &host, Machine::HostEntry entry, bool failIfExists,
                 DWORD attributes, const struct stat &source, int &fd) {
  Machine &machine = Machine::Current();
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (attempt > 0) entry.exists = lstat(host.c_str(), &entry.status) == 0;
    struct stat st;
    bool found = Follow(host, entry, st);
    if (found && IsDeletePending(st)) {
      DWORD error = MeetPendingDelete(host);
      if (error != ERROR_FILE_NOT_FOUND) return error;
      found = false;  // a leftover, gone now
      errno = ENOENT;
    }
    if (!found) {
      if (errno != ENOENT) {
        return errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno);
      }
      fd = open(host.c_str(), kOpenFlags | O_RDWR | O_CREAT | O_EXCL, 0666);
      if (fd < 0 && errno == EEXIST) {
        if (failIfExists) return ERROR_FILE_EXISTS;
        continue;  // made by someone else since the look: replace it as an existing one
      }
      if (fd < 0) {
        return errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                   : Win32ErrorFromErrno(errno);
      }
      machine.NoteCreated(host);
      // Nobody holds a name that did not exist: a new target is held exclusively while it
      // is written, one host call where the shared announcement takes four, and an opener
      // that meets a half-written copy is refused rather than let in.
      DWORD error = JoinSharing(fd, GENERIC_WRITE, 0);
      if (error != ERROR_SUCCESS) {
        close(fd);
        if (unlink(host.c_str()) == 0) machine.NoteRemoved(host);
      }
      return error;
    }
    // A file copied onto itself would be emptied first.
    if (SameFile(st, source)) return ERROR_SHARING_VIOLATION;
    if (failIfExists) return ERROR_FILE_EXISTS;
    // Read-only is the write bits, which stop nothing for root: enforced here.
    if (!S_ISREG(st.st_mode) || IsReadOnlyMode(st.st_mode)) return ERROR_ACCESS_DENIED;
    fd = open(host.c_str(), kOpenFlags | O_RDWR);
    if (fd < 0 && errno == ENOENT) continue;  // gone since the look: make it
    if (fd < 0) return Win32ErrorFromErrno(errno);
    // The name may lead elsewhere since the look: the file opened is the one that counts.
    DWORD error = ERROR_SUCCESS;
    if (fstat(fd, &st) != 0) {
      error = Win32ErrorFromErrno(errno);
    } else if (SameFile(st, source)) {
      error = ERROR_SHARING_VIOLATION;
    } else if (!S_ISREG(st.st_mode) || IsReadOnlyMode(st.st_mode) || IsDeletePending(st) ||
               // As on NT, a hidden or system file is replaced only by one that is so too.
               (ReadStoredAttributesFd(fd) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM) &
                ~attributes) != 0) {
      error = ERROR_ACCESS_DENIED;
    } else {
      error = JoinSharing(fd, GENERIC_WRITE, kCopySharing);
    }
    if (error == ERROR_SUCCESS && ftruncate(fd, 0) != 0) error = Win32ErrorFromErrno(errno);
    if (error != ERROR_SUCCESS) close(fd);
    return error;
  }
  return ERROR_SHARING_VIOLATION;
}

// Copies the data of a source whose status is `st`, then its last write time.
DWORD CopyData(int from, int to, const struct stat &st) {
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
  Machine::HostEntry fromEntry, toEntry;
  DWORD error = ResolveCallerPath(lpExistingFileName, fromPath, fromHost, fromEntry);
  if (error == ERROR_SUCCESS) error = ResolveCallerPath(lpNewFileName, toPath, toHost, toEntry);
  if (error != ERROR_SUCCESS) return Fail(error);

  if (IsReadOnlyDrive(toPath.drive)) {
    return Fail(ReadOnlyDriveError(bFailIfExists ? CREATE_NEW : CREATE_ALWAYS, toEntry.exists));
  }
  int from = -1, to = -1;
  struct stat fromStat;
  error = OpenSource(fromHost, fromEntry, from, fromStat);
  if (error != ERROR_SUCCESS) return Fail(error);
  DWORD attributes = ReadStoredAttributesFd(from) | FILE_ATTRIBUTE_ARCHIVE;
  error = OpenTarget(toHost, toEntry, bFailIfExists, attributes, fromStat, to);
  if (error != ERROR_SUCCESS) {
    close(from);
    return Fail(error);
  }
  // The new file takes the source's hidden, system and temporary bits, and archive.
  WriteStoredAttributesFd(to, attributes & kStoredAttributes);
  error = CopyData(from, to, fromStat);
  if (error == ERROR_SUCCESS && IsReadOnlyMode(fromStat.st_mode)) {
    struct stat st;
    if (fstat(to, &st) == 0) fchmod(to, st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH));
  }
  close(to);  // ends the sharing of both
  close(from);
  if (error == ERROR_SUCCESS) return TRUE;
  // No half copy is left behind, as on NT.
  if (unlink(toHost.c_str()) == 0) Machine::Current().NoteRemoved(toHost);
  return Fail(error);
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI DeleteFileA(LPCSTR lpFileName) {
  Win32Path full;
  std::string host;
  DWORD error = ResolveCallerPath(lpFileName, full, host);
  if (error != ERROR_SUCCESS) return Fail(error);
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return Fail(PathError(host, errno));
  if (S_ISDIR(st.st_mode) || IsReadOnlyDrive(full.drive)) return Fail(ERROR_ACCESS_DENIED);
  if (!S_ISLNK(st.st_mode)) {
    // Read-only is enforced by the stand-in, since root is never stopped by the bits.
    if (IsReadOnlyMode(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (S_ISREG(st.st_mode)) {
      error = DeleteRegularFile(host);
      return error == ERROR_SUCCESS ? TRUE : Fail(error);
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
  if (IsReadOnlyDrive(fromPath.drive)) return Fail(ERROR_ACCESS_DENIED);
  if (IsReadOnlyDrive(toPath.drive)) return Fail(ERROR_WRITE_PROTECT);
  if (IsDeletePending(fromStat)) return Fail(MeetPendingDelete(fromHost));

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
  if (IsReadOnlyDrive(full.drive)) {
    struct stat st;
    return Fail(lstat(host.c_str(), &st) == 0 ? ERROR_ALREADY_EXISTS : ERROR_WRITE_PROTECT);
  }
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
  if (IsReadOnlyDrive(full.drive)) return Fail(ERROR_ACCESS_DENIED);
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
