// Failed platform calls become HOSTKIT status codes through two tables.
#include <gtest/gtest.h>

#include <errno.h>

#include "status.h"

namespace {

TEST(StatusTest, RunTimeErrorsTranslateByKind) {
  struct Case {
    int error;
    OsStatus status;
  } cases[] = {
      {0, 0},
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
      {EEXIST, 17},                // not listed: passes through
      {ENAMETOOLONG, ENAMETOOLONG},
      {ENOTEMPTY, ENOTEMPTY},
  };
  for (const auto &c : cases) EXPECT_EQ(OsStatusFromErrno(c.error), c.status) << c.error;
}

TEST(StatusTest, SystemErrorsTranslateByKind) {
  struct Case {
    DWORD error;
    OsStatus status;
  } cases[] = {
      {0, 0},
      {ERROR_INVALID_DRIVE, OS_ERR_NOT_DIR},  // no such drive, never "no such device"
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
      {ERROR_FILE_EXISTS, 80},     // not listed: passes through
      {ERROR_ALREADY_EXISTS, 183},
      {ERROR_MORE_DATA, 234},
  };
  for (const auto &c : cases) EXPECT_EQ(OsStatusFromLastError(c.error), c.status) << c.error;
}

TEST(StatusTest, OneNumberMeansDifferentThingsInTheTwoTables) {
  EXPECT_EQ(OsStatusFromErrno(13), static_cast<OsStatus>(OS_ERR_ACCESS));
  EXPECT_EQ(OsStatusFromLastError(13), static_cast<OsStatus>(OS_ERR_INVALID));
  EXPECT_EQ(OsStatusFromErrno(18), static_cast<OsStatus>(OS_ERR_NOT_SAME_DEVICE));
  EXPECT_EQ(OsStatusFromLastError(18), static_cast<OsStatus>(OS_ERR_NO_MORE_FILES));
}

}  // namespace
