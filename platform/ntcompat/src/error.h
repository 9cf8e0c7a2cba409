// The last error and the translation of host failures into Win32 error numbers.
#pragma once

#include <windows.h>

namespace ntcompat {

// The Win32 error that a Win32 call would report for the host's errno.
DWORD Win32ErrorFromErrno(int error);

// Sets the last error and returns a failure value of the caller's result type.
template <typename T = BOOL>
inline T Fail(DWORD error, T failure = T{}) {
  SetLastError(error);
  return failure;
}

inline BOOL FailFromErrno(int error) { return Fail<BOOL>(Win32ErrorFromErrno(error)); }

// Copies text into a caller's buffer under Win32's convention: the length without the
// NUL on success, the size needed with the NUL when the buffer is too small.
DWORD CopyOut(const char *text, size_t length, char *buffer, DWORD size);

}  // namespace ntcompat
