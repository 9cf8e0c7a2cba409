// File handles: open and create, strict and counted reads and writes, position, size,
// end of file, flush, byte-range locks and close. Each is one platform call with the
// status translation around it; nothing is buffered or allocated here.
#include <string.h>

#include "fileinfo.h"

namespace {

UINT OpenStyle(uint16_t mode) {
  UINT access = OF_READ;  // also when no access bit is given
  if ((mode & OS_FILE_READWRITE) || ((mode & OS_FILE_READ) && (mode & OS_FILE_WRITE))) {
    access = OF_READWRITE;
  } else if (mode & OS_FILE_WRITE) {
    access = OF_WRITE;
  }
  UINT sharing = OF_SHARE_COMPAT;
  if (mode & OS_FILE_EXCLUSIVE) {
    sharing = OF_SHARE_EXCLUSIVE;
  } else if (mode & OS_FILE_DENY_READ) {
    sharing = OF_SHARE_DENY_READ;
  } else if (mode & OS_FILE_DENY_WRITE) {
    sharing = OF_SHARE_DENY_WRITE;
  }
  return access | sharing;
}

}  // namespace

OsStatus OsFileOpen(const char *path, uint16_t mode, OsFileHandle *handle) {
  if (path == nullptr || handle == nullptr) return OS_ERR_INVALID;
  OFSTRUCT record;
  HFILE file = OpenFile(path, &record, OpenStyle(mode));
  if (file == HFILE_ERROR) return StatusFromLastCall();
  *handle = static_cast<OsFileHandle>(file);
  return OS_OK;
}

OsStatus OsFileCreate(char *path, uint16_t mode, OsFileHandle *handle) {
  if (path == nullptr || handle == nullptr) return OS_ERR_INVALID;

  DWORD access = 0;
  if (mode & OS_FILE_READ) access |= GENERIC_READ;
  if (mode & OS_FILE_WRITE) access |= GENERIC_WRITE;
  if (mode & OS_FILE_READWRITE) access |= GENERIC_READ | GENERIC_WRITE;
  // A new file opened for neither reading nor writing could only be closed again.
  if (access == 0) access = GENERIC_READ | GENERIC_WRITE;
  DWORD sharing = 0;
  if (!(mode & OS_FILE_DENY_READ)) sharing |= FILE_SHARE_READ;
  if (!(mode & OS_FILE_DENY_WRITE)) sharing |= FILE_SHARE_WRITE;
  DWORD disposition = (mode & OS_FILE_NEW) ? CREATE_NEW : CREATE_ALWAYS;

  for (int attempt = 1;; ++attempt) {
    HANDLE file =
        CreateFileA(path, access, sharing, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      *handle = static_cast<OsFileHandle>(reinterpret_cast<uintptr_t>(file));
      return OS_OK;
    }
    OsStatus status = StatusFromLastCall();
    if (status != OS_ERR_PATH_NOT_FOUND || !(mode & OS_FILE_MAKE_DIRS) || attempt > 1) {
      return status;
    }
    char *separator = const_cast<char *>(LastPathSeparator(path, strlen(path)));
    if (separator == nullptr) return status;
    char kept = *separator;
    *separator = '\0';
    OsDirExist(path, 1);  // the second attempt tells whether it helped
    *separator = kept;
  }
}

OsStatus OsFileRead(OsFileHandle handle, void *buffer, uint32_t count) {
  DWORD moved = 0;
  if (!ReadFile(PlatformHandle(handle), buffer, count, &moved, nullptr)) {
    return StatusFromLastCall();
  }
  return moved == count ? OsStatus{OS_OK} : OsStatus{OS_ERR_SHORT_READ};
}

OsStatus OsFileReadv(OsFileHandle handle, void *buffer, uint32_t count, uint32_t *read) {
  if (read == nullptr) return OS_ERR_INVALID;
  DWORD moved = 0;
  BOOL ok = ReadFile(PlatformHandle(handle), buffer, count, &moved, nullptr);
  OsStatus status = ok ? OsStatus{OS_OK} : StatusFromLastCall();
  *read = moved;
  return status;
}

OsStatus OsFileWrite(OsFileHandle handle, const void *data, uint32_t count) {
  DWORD moved = 0;
  if (!WriteFile(PlatformHandle(handle), data, count, &moved, nullptr)) {
    return StatusFromLastCall();
  }
  return moved == count ? OsStatus{OS_OK} : OsStatus{OS_ERR_SHORT_WRITE};
}

OsStatus OsFileWritev(OsFileHandle handle, const void *data, uint32_t count, uint32_t *written) {
  if (written == nullptr) return OS_ERR_INVALID;
  DWORD moved = 0;
  if (!WriteFile(PlatformHandle(handle), data, count, &moved, nullptr)) {
    return StatusFromLastCall();
  }
  *written = moved;
  return OS_OK;
}

OsStatus OsFileSeek(OsFileHandle handle, int32_t distance, uint8_t origin, uint32_t *position) {
  static constexpr DWORD kMethods[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
  if (origin > 2) return OS_ERR_INVALID;
  DWORD moved = SetFilePointer(PlatformHandle(handle), distance, nullptr, kMethods[origin]);
  OsStatus status = moved == INVALID_SET_FILE_POINTER ? StatusFromLastCall() : OsStatus{OS_OK};
  if (position != nullptr) *position = moved;
  return status;
}

OsStatus OsFilePosition(OsFileHandle handle, uint32_t *position) {
  DWORD at = SetFilePointer(PlatformHandle(handle), 0, nullptr, FILE_CURRENT);
  if (at == INVALID_SET_FILE_POINTER) return StatusFromLastCall();
  if (position != nullptr) *position = at;
  return OS_OK;
}

OsStatus OsFileSize(OsFileHandle handle, uint32_t *size) {
  if (size == nullptr) return OS_ERR_INVALID;
  DWORD length = GetFileSize(PlatformHandle(handle), nullptr);
  // All ones is also the size of a file one byte short of 4 GiB: only an error is a failure.
  if (length == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return StatusFromLastCall();
  *size = length;
  return OS_OK;
}

OsStatus OsFileSetEndOfFile(OsFileHandle handle, uint32_t length) {
  // Lengths are unsigned: past 2 GiB the 32-bit distance of OsFileSeek would turn
  // negative, so the seek carries its (zero) upper half and reaches every 32-bit length.
  LONG upper = 0;
  SetLastError(NO_ERROR);
  DWORD moved =
      SetFilePointer(PlatformHandle(handle), static_cast<LONG>(length), &upper, FILE_BEGIN);
  if (moved == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
    return StatusFromLastCall();
  }
  return SetEndOfFile(PlatformHandle(handle)) ? OsStatus{OS_OK} : StatusFromLastCall();
}

OsStatus OsFileFlush(OsFileHandle handle) {
  return FlushFileBuffers(PlatformHandle(handle)) ? OsStatus{OS_OK} : StatusFromLastCall();
}

OsStatus OsFileLockSet(OsFileHandle handle, uint32_t offsetLow, uint32_t offsetHigh,
                       uint32_t lengthLow, uint32_t lengthHigh) {
  return LockFile(PlatformHandle(handle), offsetLow, offsetHigh, lengthLow, lengthHigh)
             ? OsStatus{OS_OK}
             : StatusFromLastCall();
}

OsStatus OsFileLockClear(OsFileHandle handle, uint32_t offsetLow, uint32_t offsetHigh,
                         uint32_t lengthLow, uint32_t lengthHigh) {
  return UnlockFile(PlatformHandle(handle), offsetLow, offsetHigh, lengthLow, lengthHigh)
             ? OsStatus{OS_OK}
             : StatusFromLastCall();
}

OsStatus OsFileClose(OsFileHandle handle) {
  return CloseHandle(PlatformHandle(handle)) ? OsStatus{OS_OK} : StatusFromLastCall();
}
