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
    NTCOMPAT_ENTRY(CopyFileA),
    NTCOMPAT_ENTRY(CreateDirectoryA),
    NTCOMPAT_ENTRY(CreateFileA),
    NTCOMPAT_ENTRY(DeleteFileA),
    NTCOMPAT_ENTRY(FileTimeToLocalFileTime),
    NTCOMPAT_ENTRY(FileTimeToSystemTime),
    NTCOMPAT_ENTRY(FindClose),
    NTCOMPAT_ENTRY(FindFirstFileA),
    NTCOMPAT_ENTRY(FindFirstFileExA),
    NTCOMPAT_ENTRY(FindNextFileA),
    NTCOMPAT_ENTRY(FlushFileBuffers),
    NTCOMPAT_ENTRY(GetDiskFreeSpaceA),
    NTCOMPAT_ENTRY(GetFileAttributesA),
    NTCOMPAT_ENTRY(GetFileInformationByHandle),
    NTCOMPAT_ENTRY(GetFileSize),
    NTCOMPAT_ENTRY(GetFileTime),
    NTCOMPAT_ENTRY(GetVolumeInformationA),
    NTCOMPAT_ENTRY(LocalFileTimeToFileTime),
    NTCOMPAT_ENTRY(LockFile),
    NTCOMPAT_ENTRY(MoveFileA),
    NTCOMPAT_ENTRY(OpenFile),
    NTCOMPAT_ENTRY(ReadFile),
    NTCOMPAT_ENTRY(RemoveDirectoryA),
    NTCOMPAT_ENTRY(SetEndOfFile),
    NTCOMPAT_ENTRY(SetFileAttributesA),
    NTCOMPAT_ENTRY(SetFilePointer),
    NTCOMPAT_ENTRY(SetFileTime),
    NTCOMPAT_ENTRY(SystemTimeToFileTime),
    NTCOMPAT_ENTRY(UnlockFile),
    NTCOMPAT_ENTRY(WriteFile),

    // Kernel objects, threads, time and the environment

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
