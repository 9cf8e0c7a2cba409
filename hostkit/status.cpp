#include "status.h"

#include <errno.h>

// The run time's error numbers are the host's. The failures the translation lists have the
// same numbers here as in the Win32 run time, so the rows below name them as the Win32
// run time does; a number no row lists (17 for a name that exists, say) passes through as
// the host reports it.
static_assert(ENOTDIR == 20 && ENOSPC == 28 && ENODEV == 19 && ENOENT == 2 && EACCES == 13 &&
                  EBADF == 9 && EINVAL == 22 && EXDEV == 18 && EMFILE == 24 && ENOMEM == 12 &&
                  EEXIST == 17,
              "the run time's error numbers differ from the Win32 run time's on this platform");

namespace {

struct Translation {
  uint32_t error;
  OsStatus status;
};

// Looked up from the first row down; the first match wins.
constexpr Translation kFromErrno[] = {
    {0, OS_OK},
    {ENOTDIR, OS_ERR_NOT_DIR},
    {ENOSPC, OS_ERR_DISK_FULL},
    {ENODEV, OS_ERR_NO_DEVICE},
    {ENOENT, OS_ERR_FILE_NOT_FOUND},
    {EACCES, OS_ERR_ACCESS},
    {EBADF, OS_ERR_HANDLE},
    {EINVAL, OS_ERR_INVALID},
    {EXDEV, OS_ERR_NOT_SAME_DEVICE},
    {EMFILE, OS_ERR_TOO_MANY_FILES},
    {ENOMEM, OS_ERR_NO_MEMORY},
};

constexpr Translation kFromLastError[] = {
    {0, OS_OK},
    {ERROR_INVALID_DRIVE, OS_ERR_NOT_DIR},
    {ERROR_PATH_NOT_FOUND, OS_ERR_PATH_NOT_FOUND},
    {ERROR_DISK_FULL, OS_ERR_DISK_FULL},
    {ERROR_HANDLE_DISK_FULL, OS_ERR_DISK_FULL},
    {ERROR_ENVVAR_NOT_FOUND, OS_ERR_ENV_NO_VALUE},
    {ERROR_LOCK_VIOLATION, OS_ERR_LOCKED},
    {ERROR_NOT_LOCKED, OS_ERR_NOT_LOCKED},
    {ERROR_FILE_NOT_FOUND, OS_ERR_FILE_NOT_FOUND},
    {ERROR_NO_MORE_FILES, OS_ERR_NO_MORE_FILES},
    {ERROR_SEM_TIMEOUT, OS_ERR_TIMEOUT},
    {ERROR_TOO_MANY_POSTS, OS_ERR_SEM_OVERFLOW},
    {ERROR_ACCESS_DENIED, OS_ERR_ACCESS},
    {ERROR_INVALID_HANDLE, OS_ERR_HANDLE},
    {ERROR_INVALID_DATA, OS_ERR_INVALID},
    {ERROR_NOT_SAME_DEVICE, OS_ERR_NOT_SAME_DEVICE},
    {ERROR_TOO_MANY_OPEN_FILES, OS_ERR_TOO_MANY_FILES},
    {ERROR_OUTOFMEMORY, OS_ERR_NO_MEMORY},
    {ERROR_SHARING_VIOLATION, OS_ERR_SHARING},
};

template <size_t N>
OsStatus Translate(const Translation (&table)[N], uint32_t error) {
  for (const auto &row : table) {
    if (row.error == error) return row.status;
  }
  return error;
}

}  // namespace

OsStatus OsStatusFromErrno(int error) { return Translate(kFromErrno, static_cast<uint32_t>(error)); }

OsStatus OsStatusFromLastError(DWORD error) { return Translate(kFromLastError, error); }
