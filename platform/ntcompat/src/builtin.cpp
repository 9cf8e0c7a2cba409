#include "builtin.h"

#include <windows.h>

namespace ntcompat {

namespace {

#define NTCOMPAT_ENTRY(name) {0, #name, reinterpret_cast<FARPROC>(&name)}

// Procedures are found by name only, as programs look them up; ordinals of the system
// DLLs differ between NT releases and nobody binds to them. Grouped by area.
const NtExport kKernel32[] = {
    // Processes, modules, the system directory, handles and the last error
    NTCOMPAT_ENTRY(CloseHandle),
    NTCOMPAT_ENTRY(CreateProcessA),
    NTCOMPAT_ENTRY(ExitProcess),
    NTCOMPAT_ENTRY(FreeLibrary),
    NTCOMPAT_ENTRY(GetCommandLineA),
    NTCOMPAT_ENTRY(GetCurrentDirectoryA),
    NTCOMPAT_ENTRY(GetCurrentProcess),
    NTCOMPAT_ENTRY(GetCurrentProcessId),
    NTCOMPAT_ENTRY(GetExitCodeProcess),
    NTCOMPAT_ENTRY(GetFullPathNameA),
    NTCOMPAT_ENTRY(GetLastError),
    NTCOMPAT_ENTRY(GetModuleFileNameA),
    NTCOMPAT_ENTRY(GetModuleHandleA),
    NTCOMPAT_ENTRY(GetProcAddress),
    NTCOMPAT_ENTRY(GetSystemDirectoryA),
    NTCOMPAT_ENTRY(GetWindowsDirectoryA),
    NTCOMPAT_ENTRY(LoadLibraryA),
    NTCOMPAT_ENTRY(SetCurrentDirectoryA),
    NTCOMPAT_ENTRY(SetLastError),
    NTCOMPAT_ENTRY(WaitForSingleObject),

    // Files, directories, search and volumes

    // Kernel objects, threads, time and the environment
    NTCOMPAT_ENTRY(CreateFileMappingA),
    NTCOMPAT_ENTRY(CreateSemaphoreA),
    NTCOMPAT_ENTRY(CreateThread),
    NTCOMPAT_ENTRY(DeleteCriticalSection),
    NTCOMPAT_ENTRY(EnterCriticalSection),
    NTCOMPAT_ENTRY(GetCurrentThread),
    NTCOMPAT_ENTRY(GetCurrentThreadId),
    NTCOMPAT_ENTRY(GetEnvironmentVariableA),
    NTCOMPAT_ENTRY(GetExitCodeThread),
    NTCOMPAT_ENTRY(GetThreadPriority),
    NTCOMPAT_ENTRY(InitializeCriticalSection),
    NTCOMPAT_ENTRY(LeaveCriticalSection),
    NTCOMPAT_ENTRY(MapViewOfFile),
    NTCOMPAT_ENTRY(OpenFileMappingA),
    NTCOMPAT_ENTRY(OpenSemaphoreA),
    NTCOMPAT_ENTRY(ReleaseSemaphore),
    NTCOMPAT_ENTRY(SetEnvironmentVariableA),
    NTCOMPAT_ENTRY(SetThreadPriority),
    NTCOMPAT_ENTRY(Sleep),
    NTCOMPAT_ENTRY(TryEnterCriticalSection),
    NTCOMPAT_ENTRY(UnmapViewOfFile),

};

const BuiltinModule kModules[] = {
    {"KERNEL32.DLL", kKernel32, sizeof kKernel32 / sizeof kKernel32[0]},
};

}  // namespace

const BuiltinModule *BuiltinModules(size_t &count) {
  count = sizeof kModules / sizeof kModules[0];
  return kModules;
}

}  // namespace ntcompat
