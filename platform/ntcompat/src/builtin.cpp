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

};

// The registry
const NtExport kAdvapi32[] = {
    NTCOMPAT_ENTRY(RegCloseKey),
    NTCOMPAT_ENTRY(RegCreateKeyA),
    NTCOMPAT_ENTRY(RegCreateKeyExA),
    NTCOMPAT_ENTRY(RegDeleteKeyA),
    NTCOMPAT_ENTRY(RegDeleteValueA),
    NTCOMPAT_ENTRY(RegEnumKeyExA),
    NTCOMPAT_ENTRY(RegEnumValueA),
    NTCOMPAT_ENTRY(RegOpenKeyA),
    NTCOMPAT_ENTRY(RegOpenKeyExA),
    NTCOMPAT_ENTRY(RegQueryValueA),
    NTCOMPAT_ENTRY(RegQueryValueExA),
    NTCOMPAT_ENTRY(RegSetValueA),
    NTCOMPAT_ENTRY(RegSetValueExA),
};

const BuiltinModule kModules[] = {
    {"KERNEL32.DLL", kKernel32, sizeof kKernel32 / sizeof kKernel32[0]},
    {"ADVAPI32.DLL", kAdvapi32, sizeof kAdvapi32 / sizeof kAdvapi32[0]},
};

}  // namespace

const BuiltinModule *BuiltinModules(size_t &count) {
  count = sizeof kModules / sizeof kModules[0];
  return kModules;
}

}  // namespace ntcompat
