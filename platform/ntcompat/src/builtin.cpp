#include "builtin.h"

#include <lzexpand.h>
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
    NTCOMPAT_ENTRY(GetProcessAffinityMask),
    NTCOMPAT_ENTRY(GetProcAddress),
    NTCOMPAT_ENTRY(GetSystemDirectoryA),
    NTCOMPAT_ENTRY(GetWindowsDirectoryA),
    NTCOMPAT_ENTRY(GetTempPathA),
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
    NTCOMPAT_ENTRY(GetFinalPathNameByHandleA),
    NTCOMPAT_ENTRY(GetVolumeInformationA),
    NTCOMPAT_ENTRY(LocalFileTimeToFileTime),
    NTCOMPAT_ENTRY(LockFile),
    NTCOMPAT_ENTRY(MoveFileA),
    NTCOMPAT_ENTRY(MoveFileExA),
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
    NTCOMPAT_ENTRY(CreateFileMappingA),
    NTCOMPAT_ENTRY(CreateMutexA),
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
    NTCOMPAT_ENTRY(OpenMutexA),
    NTCOMPAT_ENTRY(OpenSemaphoreA),
    NTCOMPAT_ENTRY(ReleaseMutex),
    NTCOMPAT_ENTRY(ReleaseSemaphore),
    NTCOMPAT_ENTRY(SetEnvironmentVariableA),
    NTCOMPAT_ENTRY(SetThreadPriority),
    NTCOMPAT_ENTRY(Sleep),
    NTCOMPAT_ENTRY(TryEnterCriticalSection),
    NTCOMPAT_ENTRY(UnmapViewOfFile),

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

// Windows, dialogs, the message queue and message boxes
const NtExport kUser32[] = {
    NTCOMPAT_ENTRY(CallWindowProcA),
    NTCOMPAT_ENTRY(CheckDlgButton),
    NTCOMPAT_ENTRY(CheckRadioButton),
    NTCOMPAT_ENTRY(ClientToScreen),
    NTCOMPAT_ENTRY(CreateDialogParamA),
    NTCOMPAT_ENTRY(CreateWindowExA),
    NTCOMPAT_ENTRY(DefDlgProcA),
    NTCOMPAT_ENTRY(DefWindowProcA),
    NTCOMPAT_ENTRY(DestroyWindow),
    NTCOMPAT_ENTRY(DialogBoxParamA),
    NTCOMPAT_ENTRY(DispatchMessageA),
    NTCOMPAT_ENTRY(EnableWindow),
    NTCOMPAT_ENTRY(EndDialog),
    NTCOMPAT_ENTRY(GetActiveWindow),
    NTCOMPAT_ENTRY(GetClientRect),
    NTCOMPAT_ENTRY(GetDlgCtrlID),
    NTCOMPAT_ENTRY(GetDlgItem),
    NTCOMPAT_ENTRY(GetDlgItemInt),
    NTCOMPAT_ENTRY(GetDlgItemTextA),
    NTCOMPAT_ENTRY(GetFocus),
    NTCOMPAT_ENTRY(GetKeyState),
    NTCOMPAT_ENTRY(GetMessageA),
    NTCOMPAT_ENTRY(GetNextDlgGroupItem),
    NTCOMPAT_ENTRY(GetNextDlgTabItem),
    NTCOMPAT_ENTRY(GetParent),
    NTCOMPAT_ENTRY(GetSystemMetrics),
    NTCOMPAT_ENTRY(GetWindowLongA),
    NTCOMPAT_ENTRY(GetWindowLongPtrA),
    NTCOMPAT_ENTRY(GetWindowRect),
    NTCOMPAT_ENTRY(GetWindowTextA),
    NTCOMPAT_ENTRY(GetWindowTextLengthA),
    NTCOMPAT_ENTRY(InvalidateRect),
    NTCOMPAT_ENTRY(IsDialogMessageA),
    NTCOMPAT_ENTRY(IsDlgButtonChecked),
    NTCOMPAT_ENTRY(IsWindow),
    NTCOMPAT_ENTRY(IsWindowEnabled),
    NTCOMPAT_ENTRY(IsWindowVisible),
    NTCOMPAT_ENTRY(LoadBitmapA),
    NTCOMPAT_ENTRY(LoadCursorA),
    NTCOMPAT_ENTRY(LoadIconA),
    NTCOMPAT_ENTRY(MessageBoxA),
    NTCOMPAT_ENTRY(MoveWindow),
    NTCOMPAT_ENTRY(PeekMessageA),
    NTCOMPAT_ENTRY(PostMessageA),
    NTCOMPAT_ENTRY(PostQuitMessage),
    NTCOMPAT_ENTRY(RegisterClassA),
    NTCOMPAT_ENTRY(ScreenToClient),
    NTCOMPAT_ENTRY(SendDlgItemMessageA),
    NTCOMPAT_ENTRY(SendMessageA),
    NTCOMPAT_ENTRY(SetCursor),
    NTCOMPAT_ENTRY(SetDlgItemInt),
    NTCOMPAT_ENTRY(SetDlgItemTextA),
    NTCOMPAT_ENTRY(SetFocus),
    NTCOMPAT_ENTRY(SetWindowLongA),
    NTCOMPAT_ENTRY(SetWindowLongPtrA),
    NTCOMPAT_ENTRY(SetWindowTextA),
    NTCOMPAT_ENTRY(ShowWindow),
    NTCOMPAT_ENTRY(TranslateMessage),
    NTCOMPAT_ENTRY(UnregisterClassA),
    NTCOMPAT_ENTRY(UpdateWindow),
};

// LZ expansion
const NtExport kLz32[] = {
    NTCOMPAT_ENTRY(LZClose),
    NTCOMPAT_ENTRY(LZCopy),
    NTCOMPAT_ENTRY(LZDone),
    NTCOMPAT_ENTRY(LZOpenFileA),
    NTCOMPAT_ENTRY(LZStart),
};

// GDI32: only what USER32's pictures need.
const NtExport kGdi32[] = {
    NTCOMPAT_ENTRY(DeleteObject),
};

const BuiltinModule kModules[] = {
    {"KERNEL32.DLL", kKernel32, sizeof kKernel32 / sizeof kKernel32[0]},
    {"ADVAPI32.DLL", kAdvapi32, sizeof kAdvapi32 / sizeof kAdvapi32[0]},
    {"USER32.DLL", kUser32, sizeof kUser32 / sizeof kUser32[0]},
    {"GDI32.DLL", kGdi32, sizeof kGdi32 / sizeof kGdi32[0]},
    {"LZ32.DLL", kLz32, sizeof kLz32 / sizeof kLz32[0]},
};

}  // namespace

const BuiltinModule *BuiltinModules(size_t &count) {
  count = sizeof kModules / sizeof kModules[0];
  return kModules;
}

}  // namespace ntcompat
