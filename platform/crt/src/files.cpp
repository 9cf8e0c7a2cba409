// The run time's file and directory calls on Win32 paths: _stat, _mkdir, _rmdir and
// rename, with the run time's error numbers for the system's failures.
#include <windows.h>

#include <direct.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

namespace {

// The run time's errno for a system error, as the Win32 run time maps them.
int ErrnoFromLastError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_NO_MORE_FILES:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_CANNOT_MAKE:
    case ERROR_DIRECTORY:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    default:
      return EINVAL;
  }
}

int FailFromLastError() {
  errno = ErrnoFromLastError(GetLastError());
  return -1;
}

time_t UnixTime(const FILETIME &ft) {
  ULONGLONG value = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return static_cast<time_t>((static_cast<LONGLONG>(value) - 116444736000000000LL) / 10000000);
}

bool IsProgram(const char *path) {
  const char *dot = strrchr(path, '.');
  if (dot == nullptr || strpbrk(dot, "\\/") != nullptr) return false;
  return strcasecmp(dot, ".exe") == 0 || strcasecmp(dot, ".com") == 0 ||
         strcasecmp(dot, ".bat") == 0 || strcasecmp(dot, ".cmd") == 0;
}

}  // namespace

extern "C" NTCOMPAT_DLLEXPORT int _stat(const char *path, struct _stat *buffer) {
  if (path == nullptr || buffer == nullptr || strpbrk(path, "*?") != nullptr) {
    errno = ENOENT;
    return -1;
  }
  HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return FailFromLastError();
  BY_HANDLE_FILE_INFORMATION info;
  BOOL ok = GetFileInformationByHandle(handle, &info);
  CloseHandle(handle);
  if (!ok) return FailFromLastError();

  char full[MAX_PATH];
  DWORD length = GetFullPathNameA(path, sizeof full, full, nullptr);
  unsigned drive =
      length >= 2 && full[1] == ':' ? static_cast<unsigned>((full[0] | 0x20) - 'a') : 0;

  // Read for everyone, write unless read-only, execute for folders and programs: the
  // owner's bits repeated for group and others, as the Win32 run time reports them.
  unsigned short mode = _S_IREAD;
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) mode |= _S_IWRITE;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    mode |= _S_IFDIR | _S_IEXEC;
  } else {
    mode |= _S_IFREG;
    if (IsProgram(path)) mode |= _S_IEXEC;
  }
  mode |= static_cast<unsigned short>((mode & 0700) >> 3 | (mode & 0700) >> 6);

  memset(buffer, 0, sizeof *buffer);
  buffer->st_dev = buffer->st_rdev = drive;
  buffer->st_mode = mode;
  buffer->st_nlink = 1;
  buffer->st_size =
      static_cast<_off_t>((static_cast<ULONGLONG>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  buffer->st_atime = UnixTime(info.ftLastAccessTime);
  buffer->st_mtime = UnixTime(info.ftLastWriteTime);
  buffer->st_ctime = UnixTime(info.ftCreationTime);
  return 0;
}

extern "C" NTCOMPAT_DLLEXPORT int _mkdir(const char *dirname) {
  return CreateDirectoryA(dirname, nullptr) ? 0 : FailFromLastError();
}

extern "C" NTCOMPAT_DLLEXPORT int _rmdir(const char *dirname) {
  return RemoveDirectoryA(dirname) ? 0 : FailFromLastError();
}

// The product's rename: moves within a volume and never replaces an existing name.
extern "C" NTCOMPAT_DLLEXPORT int __wrap_rename(const char *oldname, const char *newname) {
  return MoveFileA(oldname, newname) ? 0 : FailFromLastError();
}
