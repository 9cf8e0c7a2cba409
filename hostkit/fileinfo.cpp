// File information and whole-file operations: a file's description, its attributes and
// times, copy, delete, rename and the byte comparison of two files.
#include "fileinfo.h"

#include <stdlib.h>
#include <string.h>

namespace {

struct AttributeBit {
  uint16_t word;
  DWORD platform;
};

constexpr AttributeBit kAttributeBits[] = {
    {OS_FILE_ATTR_ARCHIVE, FILE_ATTRIBUTE_ARCHIVE},
    {OS_FILE_ATTR_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY},
    {OS_FILE_ATTR_HIDDEN, FILE_ATTRIBUTE_HIDDEN},
    {OS_FILE_ATTR_NORMAL, FILE_ATTRIBUTE_NORMAL},
    {OS_FILE_ATTR_READONLY, FILE_ATTRIBUTE_READONLY},
    {OS_FILE_ATTR_SYSTEM, FILE_ATTRIBUTE_SYSTEM},
};

constexpr uint16_t kAllAttributeBits = 0x003F;

// The final component of a path: what follows its last separator, or the whole path.
const char *FinalComponent(const char *path) {
  const char *separator = LastPathSeparator(path, strlen(path));
  return separator ? separator + 1 : path;
}

// Copies text into a field of `size` bytes, cut to fit and always terminated.
void CopyCut(char *field, size_t size, const char *text) {
  size_t length = strnlen(text, size - 1);
  memcpy(field, text, length);
  field[length] = '\0';
}

}  // namespace

uint16_t AttributeWordFromPlatform(DWORD attributes) {
  uint16_t word = 0;
  for (const auto &bit : kAttributeBits) {
    if (attributes & bit.platform) word |= bit.word;
  }
  return word;
}

bool PlatformAttributesFromWord(uint16_t word, DWORD *attributes) {
  if (word == 0 || (word & ~kAllAttributeBits) != 0) return false;
  DWORD platform = 0;
  for (const auto &bit : kAttributeBits) {
    if (word & bit.word) platform |= bit.platform;
  }
  *attributes = platform;
  return true;
}

bool LocalDateTimeFromFileTime(const FILETIME &time, OsDateTime *local) {
  FILETIME localTime;
  SYSTEMTIME calendar;
  if (!FileTimeToLocalFileTime(&time, &localTime) || !FileTimeToSystemTime(&localTime, &calendar)) {
    return false;
  }
  local->hour = static_cast<uint8_t>(calendar.wHour);
  local->minute = static_cast<uint8_t>(calendar.wMinute);
  local->second = static_cast<uint8_t>(calendar.wSecond);
  local->milliseconds = calendar.wMilliseconds;
  local->day = static_cast<uint8_t>(calendar.wDay);
  local->month = static_cast<uint8_t>(calendar.wMonth);
  local->year = calendar.wYear;
  local->dayOfWeek = static_cast<uint8_t>(calendar.wDayOfWeek);
  return true;
}

bool FileTimeFromLocalDateTime(const OsDateTime &local, FILETIME *time) {
  SYSTEMTIME calendar;
  calendar.wHour = local.hour;
  calendar.wMinute = local.minute;
  calendar.wSecond = local.second;
  calendar.wMilliseconds = local.milliseconds;
  calendar.wDay = local.day;
  calendar.wMonth = local.month;
  calendar.wYear = local.year;
  calendar.wDayOfWeek = local.dayOfWeek;  // plays no part in the conversion
  FILETIME localTime;
  return SystemTimeToFileTime(&calendar, &localTime) && LocalFileTimeToFileTime(&localTime, time);
}

OsStatus OsFileInfoGet(const char *path, OsFileInfo *info) {
  if (path == nullptr || info == nullptr) return OS_ERR_INVALID;
  if (strlen(path) >= sizeof info->path) return kNameTooLong;

  OsFileHandle file;
  OsStatus status = OsFileOpen(path, OS_FILE_READ, &file);  // compatibility sharing
  if (status != OS_OK) return status;

  BY_HANDLE_FILE_INFORMATION facts;
  if (!GetFileInformationByHandle(PlatformHandle(file), &facts)) {
    status = StatusFromLastCall();
  } else {
    // No short names on this volume: a longer final component keeps its first 12
    // characters here, and the path keeps it whole.
    CopyCut(info->name, sizeof info->name, FinalComponent(path));
    CopyCut(info->path, sizeof info->path, path);
    info->attributes = AttributeWordFromPlatform(facts.dwFileAttributes);
    info->size = facts.nFileSizeLow;
    info->reserved = 0;
    if (!LocalDateTimeFromFileTime(facts.ftCreationTime, &info->created) ||
        !LocalDateTimeFromFileTime(facts.ftLastAccessTime, &info->accessed) ||
        !LocalDateTimeFromFileTime(facts.ftLastWriteTime, &info->written)) {
      status = StatusFromLastCall();
    }
  }

  OsStatus closed = OsFileClose(file);
  return status != OS_OK ? status : closed;
}

OsStatus OsFileInfoSet(const char *path, const uint16_t *attributes, const OsDateTime *created,
                       const OsDateTime *accessed, const OsDateTime *written) {
  if (path == nullptr) return OS_ERR_INVALID;

  DWORD wanted = 0;
  if (attributes != nullptr && !PlatformAttributesFromWord(*attributes, &wanted)) {
    return OS_ERR_INVALID;
  }

  if (created == nullptr && accessed == nullptr && written == nullptr) {
    if (attributes == nullptr) return OS_OK;
    return SetFileAttributesA(path, wanted) ? OsStatus{OS_OK} : StatusFromLastCall();
  }

  OsStatus status = OS_OK;
  FILETIME times[3];
  const OsDateTime *given[3] = {created, accessed, written};
  for (int i = 0; i < 3 && status == OS_OK; ++i) {
    if (given[i] != nullptr && !FileTimeFromLocalDateTime(*given[i], &times[i])) {
      status = StatusFromLastCall();
    }
  }

  DWORD found = 0;
  if (attributes == nullptr && status == OS_OK) {
    found = GetFileAttributesA(path);
    if (found == INVALID_FILE_ATTRIBUTES) return StatusFromLastCall();
  }

  // A read-only file cannot be opened for writing, so the times are set with the
  // attributes at normal, and the attributes are finished afterwards whatever happened.
  bool madeNormal = false;
  if (status == OS_OK) {
    if (!SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL)) {
      status = StatusFromLastCall();
    } else {
      madeNormal = true;
      OsFileHandle file;
      status = OsFileOpen(path, OS_FILE_WRITE, &file);  // compatibility sharing
      if (status == OS_OK) {
        if (!SetFileTime(PlatformHandle(file), created ? &times[0] : nullptr,
                         accessed ? &times[1] : nullptr, written ? &times[2] : nullptr)) {
          status = StatusFromLastCall();
        }
        OsStatus closed = OsFileClose(file);
        if (status == OS_OK) status = closed;
      }
    }
  }

  if (attributes != nullptr) {
    if (!SetFileAttributesA(path, wanted) && status == OS_OK) status = StatusFromLastCall();
  } else if (madeNormal) {
    if (!SetFileAttributesA(path, found) && status == OS_OK) status = StatusFromLastCall();
  }
  return status;
}

OsStatus OsFileCopy(const char *existing, const char *copy) {
  if (existing == nullptr || copy == nullptr) return OS_ERR_INVALID;
  return CopyFileA(existing, copy, FALSE) ? OsStatus{OS_OK} : StatusFromLastCall();
}

OsStatus OsFileDelete(const char *path) {
  if (path == nullptr) return OS_ERR_INVALID;
  return DeleteFileA(path) ? OsStatus{OS_OK} : StatusFromLastCall();
}

OsStatus OsFileRename(const char *oldPath, const char *newPath) {
  if (oldPath == nullptr || newPath == nullptr) return OS_ERR_INVALID;
  return MoveFileA(oldPath, newPath) ? OsStatus{OS_OK} : StatusFromLastCall();
}

namespace {

// The passes of the comparison over two open files, in the two halves of a buffer.
OsStatus ComparePasses(OsFileHandle first, OsFileHandle second, uint8_t *buffer, uint32_t half,
                       uint32_t *offset) {
  uint8_t *firstHalf = buffer;
  uint8_t *secondHalf = buffer + half;
  uint32_t running = 0;
  for (;;) {
    uint32_t count = 0;
    OsStatus status = OsFileReadv(first, firstHalf, half, &count);
    if (status != OS_OK) return status;
    if (count == 0) {
      // The first file has ended; the second must have ended too.
      status = OsFileRead(second, secondHalf, 1);
      if (status == OS_OK) return OS_ERR_FILES_DIFFER;
      return status == OS_ERR_SHORT_READ ? OsStatus{OS_OK} : status;
    }
    status = OsFileRead(second, secondHalf, count);
    if (status != OS_OK) return status;
    if (memcmp(firstHalf, secondHalf, count) != 0) {
      uint32_t at = 0;
      while (firstHalf[at] == secondHalf[at]) ++at;
      if (offset != nullptr) *offset = running + at;
      return OS_ERR_FILES_DIFFER;
    }
    running += count;
  }
}

}  // namespace

OsStatus OsFileCompare(const char *first, const char *second, void *buffer, uint32_t size,
                       uint32_t *offset) {
  if (first == nullptr || second == nullptr) return OS_ERR_INVALID;
  // Halves of no byte could hold nothing to compare, and the one-byte read that tells
  // whether the second file goes on would have nowhere to go.
  if (size < 2) return OS_ERR_INVALID;

  OsFileHandle firstFile, secondFile;
  OsStatus status = OsFileOpen(first, OS_FILE_READ, &firstFile);
  if (status != OS_OK) return status;
  status = OsFileOpen(second, OS_FILE_READ, &secondFile);
  if (status != OS_OK) {
    OsFileClose(firstFile);
    return status;
  }

  uint8_t *work = static_cast<uint8_t *>(buffer);
  bool allocated = false;
  if (work == nullptr) {
    work = static_cast<uint8_t *>(calloc(1, size));
    allocated = work != nullptr;
  }
  status = work ? ComparePasses(firstFile, secondFile, work, size / 2, offset)
                : OsStatus{OS_ERR_NO_MEMORY};

  if (allocated) free(work);
  OsFileClose(secondFile);
  OsFileClose(firstFile);
  return status;
}
