// Translations of failed platform calls into HOSTKIT status codes, for the families that
// rest on the C run time or on Win32. Internal to the library.
#pragma once

#include <windows.h>

#include "hostkit.h"

// After a failed C run-time call: its error number (errno), read on the failing thread
// before any other call.
OsStatus OsStatusFromErrno(int error);

// After a failed Win32 call: GetLastError, read likewise.
OsStatus OsStatusFromLastError(DWORD error);
