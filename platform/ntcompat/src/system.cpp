// The system's directories, and the stand-in's own calls for choosing and naming the machine.
#include <ntcompat.h>

#include <cstring>

#include "error.h"
#include "machine.h"
#include "process.h"

using namespace ntcompat;

namespace {

DWORD CopyPath(const Win32Path &path, LPSTR buffer, DWORD size) {
  std::string text = path.Format();
  return CopyOut(text.c_str(), text.size(), buffer, buffer != nullptr ? size : 0);
}

}  // namespace

extern "C" NTCOMPAT_DLLEXPORT UINT WINAPI GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize) {
  return CopyPath(Machine::Current().SystemDirectory(), lpBuffer, uSize);
}

extern "C" NTCOMPAT_DLLEXPORT UINT WINAPI GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) {
  return CopyPath(Machine::Current().WindowsDirectory(), lpBuffer, uSize);
}

// NT takes TMP, then TEMP, then the Windows directory. The environment is the host's, whose
// TMP and TEMP name host folders, so only a value that is a full Win32 path counts.
extern "C" NTCOMPAT_DLLEXPORT DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
  Win32Path folder = Machine::Current().WindowsDirectory();
  for (const char *name : {"TMP", "TEMP"}) {
    char value[MAX_PATH];
    DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    Win32Path parsed;
    if (length > 2 && length < sizeof value && value[1] == ':' && (value[2] == '\\' || value[2] == '/') &&
        ParseWin32Path(value, folder, parsed) == ERROR_SUCCESS) {
      folder = parsed;
      break;
    }
  }
  std::string text = folder.Format();
  if (text.back() != '\\') text += '\\';
  return CopyOut(text.c_str(), text.size(), lpBuffer, lpBuffer != nullptr ? nBufferLength : 0);
}

extern "C" NTCOMPAT_DLLEXPORT BOOL NtcompatUseMachine(LPCSTR hostRoot) {
  Machine &machine = Machine::Select(hostRoot);
  ResetCurrentDirectory();
  return machine.Usable() ? TRUE : Fail(ERROR_PATH_NOT_FOUND);
}

extern "C" NTCOMPAT_DLLEXPORT DWORD NtcompatGetMachineRoot(LPSTR buffer, DWORD size) {
  const std::string &root = Machine::Current().Root();
  return CopyOut(root.c_str(), root.size(), buffer, buffer != nullptr ? size : 0);
}

extern "C" NTCOMPAT_DLLEXPORT DWORD NtcompatGetProgramHostPath(LPSTR buffer, DWORD size) {
  std::string path = ProgramHostPath();
  if (path.empty()) return Fail<DWORD>(ERROR_FILE_NOT_FOUND, 0);
  return CopyOut(path.c_str(), path.size(), buffer, buffer != nullptr ? size : 0);
}

extern "C" NTCOMPAT_DLLEXPORT DWORD NtcompatGetHostPath(LPCSTR win32Path, LPSTR buffer, DWORD size) {
  Win32Path full;
  std::string host;
  DWORD error = ResolvePath(win32Path, full, host);
  if (error != ERROR_SUCCESS) return Fail<DWORD>(error, 0);
  return CopyOut(host.c_str(), host.size(), buffer, buffer != nullptr ? size : 0);
}

extern "C" NTCOMPAT_DLLEXPORT DWORD NtcompatGetWin32Name(LPCSTR hostPath, LPSTR buffer, DWORD size) {
  if (hostPath == nullptr) return Fail<DWORD>(ERROR_INVALID_PARAMETER, 0);
  Win32Path name;
  DWORD error = Machine::Current().Win32Name(hostPath, name);
  if (error != ERROR_SUCCESS) return Fail<DWORD>(error, 0);
  return CopyPath(name, buffer, size);
}

extern "C" NTCOMPAT_DLLEXPORT DWORD NtcompatGetDrives(NtcompatDrive *drives, DWORD capacity) {
  std::vector<NtcompatDrive> all = Machine::Current().Drives();
  for (DWORD i = 0; i < capacity && i < all.size(); ++i) drives[i] = all[i];
  return static_cast<DWORD>(all.size());
}

extern "C" NTCOMPAT_DLLEXPORT BOOL NtcompatGetDrive(char letter, NtcompatDrive *drive) {
  if (drive == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  return Machine::Current().Drive(letter, *drive) ? TRUE : Fail(ERROR_INVALID_DRIVE);
}

extern "C" NTCOMPAT_DLLEXPORT BOOL NtcompatMapDrive(const NtcompatDrive *drive) {
  if (drive == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  DWORD error = Machine::Current().MapDrive(*drive);
  return error == ERROR_SUCCESS ? TRUE : Fail(error);
}

extern "C" NTCOMPAT_DLLEXPORT BOOL NtcompatUnmapDrive(char letter) {
  DWORD error = Machine::Current().UnmapDrive(letter);
  return error == ERROR_SUCCESS ? TRUE : Fail(error);
}

extern "C" NTCOMPAT_DLLEXPORT LPCSTR NtcompatDriveTypeName(UINT type) { return DriveTypeToName(type); }

extern "C" NTCOMPAT_DLLEXPORT BOOL NtcompatDriveTypeFromName(LPCSTR name, UINT *type) {
  if (name == nullptr || type == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  return DriveTypeFromName(name, *type) ? TRUE : Fail(ERROR_INVALID_PARAMETER);
}
