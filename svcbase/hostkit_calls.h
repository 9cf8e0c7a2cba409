// The calls of HOSTKIT.DLL that this library makes, bound by ordinal when the library is
// loaded (see dllmain.cpp). The library has no link-time tie to HOSTKIT, so every call goes
// through this table.
#pragma once

#include <windows.h>

#include "hostkit.h"
#include "svcbase.h"

#define SVCBASE_HOSTKIT_IMPORTS(X) \
  X(116, OsRegKeyClose)            \
  X(117, OsRegKeyCreate)           \
  X(120, OsRegKeyOpen)             \
  X(124, OsRegStringGet)           \
  X(125, OsRegStringSet)           \
  X(61, OsFileClose)               \
  X(70, OsFileOpen)                \
  X(76, OsFileRead)                \
  X(77, OsFileReadv)               \
  X(79, OsFileSeek)                \
  X(82, OsFileWrite)

namespace svcbase {

struct HostkitCalls {
#define SVCBASE_HOSTKIT_FIELD(ordinal, name) decltype(&::name) name;
  SVCBASE_HOSTKIT_IMPORTS(SVCBASE_HOSTKIT_FIELD)
#undef SVCBASE_HOSTKIT_FIELD
};

// Filled once on DLL_PROCESS_ATTACH; the exports run only after a load that succeeded.
extern HostkitCalls hostkit;

// Every key of the records is opened with this label and no message function, so the
// registry family never produces a text for them.
inline constexpr const char *kKeyLabel = "SYSTEM";

// The supported-hardware list's path, fixed at load; empty when the library's own path was
// too long to name the list beside it.
extern char listPath[SYS_HDW_LIST_PATH_SIZE];

}  // namespace svcbase
