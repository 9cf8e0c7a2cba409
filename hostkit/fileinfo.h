// What the file, file information, search and directory families share: the shapes in
// which the library describes files, and the small rules of handles and paths. Internal to
// the library.
#pragma once

#include <windows.h>

#include "hostkit.h"
#include "status.h"

// Platform attributes to the attribute word, bit by bit; other platform bits are dropped.
uint16_t AttributeWordFromPlatform(DWORD attributes);

// The attribute word to platform attributes; false for a word that is 0 or has a bit
// above OS_FILE_ATTR_SYSTEM.
bool PlatformAttributesFromWord(uint16_t word, DWORD *attributes);

// A file time (UTC) to the local calendar record, and back; on failure the platform's
// last error says why.
bool LocalDateTimeFromFileTime(const FILETIME &time, OsDateTime *local);
bool FileTimeFromLocalDateTime(const OsDateTime &local, FILETIME *time);

// The status of the Win32 call that has just failed on this thread.
inline OsStatus StatusFromLastCall() { return OsStatusFromLastError(GetLastError()); }

// A handle as the platform and as the library carry it. Win32 handle values fit 32 bits.
inline HANDLE PlatformHandle(OsFileHandle handle) {
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle));
}

// The platform's number for a name too long for the buffer it must go into, passed to the
// caller unchanged like every error the translations do not list.
constexpr OsStatus kNameTooLong = ERROR_FILENAME_EXCED_RANGE;

// A slash separates path components as a backslash does.
inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// The last separator of path[0, length), or null.
inline const char *LastPathSeparator(const char *path, size_t length) {
  for (size_t i = length; i > 0; --i) {
    if (IsPathSeparator(path[i - 1])) return path + i - 1;
  }
  return nullptr;
}
