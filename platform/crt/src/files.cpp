// The run time's file and directory calls on Win32 paths: _stat, the search of <io.h>,
// _mkdir, _rmdir, _chdir, _getcwd and rename, with the run time's error numbers for the
// system's failures.
#include <windows.h>

#include <direct.h>
#include <errno.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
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
    case ERROR_WRITE_PROTECT:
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
  if (ft.dwLowDateTime == 0 && ft.dwHighDateTime == 0) return -1;
  ULONGLONG value = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return static_cast<time_t>((static_cast<LONGLONG>(value) - 116444736000000000LL) / 10000000);
}

bool IsProgram(const char *path) {
  const char *dot = strrchr(path, '.');
  if (dot == nullptr || strpbrk(dot, "\\/") != nullptr) return false;
  return strcasecmp(dot, ".exe") == 0 || strcasecmp(dot, ".com") == 0 ||
         strcasecmp(dot, ".bat") == 0 || strcasecmp(dot, ".cmd") == 0;
}

// "C:\", "C:/", "\" and "/": the only names ending in a separator that _stat takes.
bool IsRootName(const char *path) {
  size_t length = strlen(path);
  return length == 1 || (length == 3 && path[1] == ':');
}

// "C:": a drive alone names its current folder elsewhere, but the Win32 run time's _stat
// does not find it (ENOENT), as Wine's, which follows it, shows.
bool IsDriveAlone(const char *path) { return strlen(path) == 2 && path[1] == ':'; }

bool EndsInSeparator(const char *path) {
  size_t length = strlen(path);
  return length > 0 && (path[length - 1] == '\\' || path[length - 1] == '/');
}

}  // namespace

extern "C" NTCOMPAT_DLLEXPORT int _stat(const char *path, struct _stat *buffer) {
  // As the Win32 run time, a folder named with a trailing separator is not found.
  if (path == nullptr || buffer == nullptr || strpbrk(path, "*?") != nullptr ||
      (EndsInSeparator(path) && !IsRootName(path)) || IsDriveAlone(path)) {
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

extern "C" NTCOMPAT_DLLEXPORT int _chdir(const char *dirname) {
  if (dirname == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return SetCurrentDirectoryA(dirname) ? 0 : FailFromLastError();
}

extern "C" NTCOMPAT_DLLEXPORT char *_getcwd(char *buffer, int maxlen) {
  if (maxlen <= 0) {
    errno = EINVAL;
    return nullptr;
  }
  char current[MAX_PATH];
  DWORD length = GetCurrentDirectoryA(sizeof current, current);
  if (length == 0 || length >= sizeof current) {
    FailFromLastError();
    return nullptr;
  }
  if (buffer == nullptr) {
    size_t size = static_cast<size_t>(maxlen) > length + 1 ? static_cast<size_t>(maxlen) : length + 1;
    buffer = static_cast<char *>(malloc(size));
    if (buffer == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
  } else if (length + 1 > static_cast<DWORD>(maxlen)) {
    errno = ERANGE;
    return nullptr;
  }
  return static_cast<char *>(memcpy(buffer, current, length + 1));
}

namespace {

// A search's match in the run time's record: the DOS bits, the times in seconds since
// 1970, and the size cut to 32 bits as the 32-bit run time reports it.
void FillFindData(const WIN32_FIND_DATAA &data, struct _finddata_t &info) {
  constexpr DWORD kDosBits = _A_RDONLY | _A_HIDDEN | _A_SYSTEM | _A_SUBDIR | _A_ARCH;
  info.attrib = data.dwFileAttributes & kDosBits;
  info.time_create = UnixTime(data.ftCreationTime);
  info.time_access = UnixTime(data.ftLastAccessTime);
  info.time_write = UnixTime(data.ftLastWriteTime);
  info.size = data.nFileSizeLow;
  static_assert(sizeof info.name == sizeof data.cFileName, "a name fits as found");
  memcpy(info.name, data.cFileName, sizeof info.name);
}

}  // namespace

extern "C" NTCOMPAT_DLLEXPORT intptr_t _findfirst(const char *filespec, struct _finddata_t *fileinfo) {
  if (filespec == nullptr || fileinfo == nullptr) {
    errno = EINVAL;
    return -1;
  }
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA(filespec, &data);
  if (search == INVALID_HANDLE_VALUE) return FailFromLastError();
  FillFindData(data, *fileinfo);
  return reinterpret_cast<intptr_t>(search);
}

extern "C" NTCOMPAT_DLLEXPORT int _findnext(intptr_t handle, struct _finddata_t *fileinfo) {
  if (fileinfo == nullptr) {
    errno = EINVAL;
    return -1;
  }
  WIN32_FIND_DATAA data;
  if (!FindNextFileA(reinterpret_cast<HANDLE>(handle), &data)) {
    errno = GetLastError() == ERROR_INVALID_HANDLE ? EINVAL : ENOENT;
    return -1;
  }
  FillFindData(data, *fileinfo);
  return 0;
}

extern "C" NTCOMPAT_DLLEXPORT int _findclose(intptr_t handle) {
  if (!FindClose(reinterpret_cast<HANDLE>(handle))) {
    errno = ENOENT;
    return -1;
  }
  return 0;
}
