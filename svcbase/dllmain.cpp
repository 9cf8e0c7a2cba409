// The library's entry point: binds HOSTKIT.DLL by ordinal and fixes the supported-hardware
// list's path, once, when the library is loaded into a process. Nothing else outlives a call.
#include <stdio.h>
#include <string.h>

#include "hostkit_calls.h"

namespace svcbase {

HostkitCalls hostkit;
char listPath[SYS_HDW_LIST_PATH_SIZE];

namespace {

constexpr const char *kHostkitFileName = "HOSTKIT.DLL";
HMODULE hostkitModule = nullptr;

// The list lies beside the library: everything after the last backslash of the library's
// own Win32 name becomes HARDWARE.DEV. Without a name, or without a backslash in it, the
// bare file name is left to the file family's search. A name that the buffer cut, or a
// directory too long to take HARDWARE.DEV, names no list at all: a shortened path would
// lead to another folder's list.
void FixListPath(HINSTANCE instance) {
  static const char kFileName[] = SYS_HDW_LIST_FILE_NAME;
  DWORD length = GetModuleFileNameA(instance, listPath, sizeof listPath);
  if (length == 0) {
    memcpy(listPath, kFileName, sizeof kFileName);
    return;
  }
  if (length >= sizeof listPath) {
    listPath[0] = '\0';
    return;
  }
  char *slash = strrchr(listPath, '\\');
  if (slash == nullptr) {
    memcpy(listPath, kFileName, sizeof kFileName);
    return;
  }
  size_t directory = static_cast<size_t>(slash + 1 - listPath);
  if (directory + sizeof kFileName > sizeof listPath) {
    listPath[0] = '\0';
    return;
  }
  memcpy(slash + 1, kFileName, sizeof kFileName);
}

// As NT's loader says it when a program's import cannot be satisfied; the loader of this
// platform only reports that the entry point failed.
void ReportLoadFailure(HINSTANCE instance, const char *reason) {
  char self[MAX_PATH + 1];
  DWORD length = GetModuleFileNameA(instance, self, sizeof self);
  if (length == 0 || length >= sizeof self) strcpy(self, "SVCBASE.DLL");
  fprintf(stderr, "%s: %s\n", self, reason);
  fflush(stderr);
}

BOOL BindHostkit(HINSTANCE instance) {
  char reason[160];
  hostkitModule = LoadLibraryA(kHostkitFileName);
  if (hostkitModule == nullptr) {
    DWORD error = GetLastError();
    if (error == ERROR_MOD_NOT_FOUND) {
      snprintf(reason, sizeof reason,
               "The dynamic link library %s could not be found in the specified path.",
               kHostkitFileName);
    } else {
      snprintf(reason, sizeof reason, "The dynamic link library %s could not be loaded (error %lu).",
               kHostkitFileName, static_cast<unsigned long>(error));
    }
    ReportLoadFailure(instance, reason);
    return FALSE;
  }
#define SVCBASE_HOSTKIT_BIND(ordinal, name)                                                  \
  hostkit.name = reinterpret_cast<decltype(hostkit.name)>(                                   \
      GetProcAddress(hostkitModule, MAKEINTRESOURCEA(ordinal)));                             \
  if (hostkit.name == nullptr) {                                                             \
    snprintf(reason, sizeof reason,                                                          \
             "The ordinal %d could not be located in the dynamic link library %s.", ordinal, \
             kHostkitFileName);                                                              \
    ReportLoadFailure(instance, reason);                                                     \
    FreeLibrary(hostkitModule);                                                              \
    hostkitModule = nullptr;                                                                 \
    hostkit = HostkitCalls{};                                                                \
    return FALSE;                                                                            \
  }
  SVCBASE_HOSTKIT_IMPORTS(SVCBASE_HOSTKIT_BIND)
#undef SVCBASE_HOSTKIT_BIND
  return TRUE;
}

}  // namespace

}  // namespace svcbase

using namespace svcbase;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    FixListPath(instance);
    return BindHostkit(instance);
  }
  // A Win32 linker's import of HOSTKIT would be dropped with the library; the reference
  // this library took by hand is dropped the same way.
  if (reason == DLL_PROCESS_DETACH && hostkitModule != nullptr) {
    FreeLibrary(hostkitModule);
    hostkitModule = nullptr;
  }
  return TRUE;
}
