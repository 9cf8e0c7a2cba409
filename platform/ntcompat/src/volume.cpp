// Volumes: each drive of the machine's map is one volume, its label and serial number
// from the map and its space from the host file system that holds its folder.
#include <sys/statvfs.h>

#include <cstring>

#include "error.h"
#include "machine.h"
#include "process.h"

namespace ntcompat {

namespace {

// The drive of a root path ("C:\", or null for the current drive). NT opens a volume by its
// root's name, so a letter that names no drive is a path not found, as GetVolumeInformationA
// and GetDiskFreeSpaceA report it there.
DWORD RootDrive(LPCSTR root, NtcompatDrive &drive) {
  char letter;
  if (root == nullptr) {
    letter = CurrentDirectory().drive;
  } else {
    bool isRoot = std::strlen(root) == 3 && root[1] == ':' && (root[2] == '\\' || root[2] == '/');
    if (!isRoot) return ERROR_INVALID_NAME;
    letter = root[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return ERROR_INVALID_NAME;
  }
  return Machine::Current().Drive(letter, drive) ? ERROR_SUCCESS : ERROR_PATH_NOT_FOUND;
}

bool CopyName(const char *text, LPSTR buffer, DWORD size) {
  if (buffer == nullptr) return true;
  size_t length = std::strlen(text);
  if (length + 1 > size) return false;
  std::memcpy(buffer, text, length + 1);
  return true;
}

}  // namespace

}  // namespace ntcompat

using namespace ntcompat;

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI GetVolumeInformationA(
    LPCSTR lpRootPathName, LPSTR lpVolumeNameBuffer, DWORD nVolumeNameSize,
    LPDWORD lpVolumeSerialNumber, LPDWORD lpMaximumComponentLength, LPDWORD lpFileSystemFlags,
    LPSTR lpFileSystemNameBuffer, DWORD nFileSystemNameSize) {
  NtcompatDrive drive;
  DWORD error = RootDrive(lpRootPathName, drive);
  if (error != ERROR_SUCCESS) return Fail(error);
  struct statvfs vfs;
  if (statvfs(drive.hostRoot, &vfs) != 0) return Fail(ERROR_NOT_READY);
  // Names keep their case and are matched without regard to it; no short names exist.
  const char *fileSystem = drive.type == NTCOMPAT_DRIVE_CDROM ? "CDFS" : "NTFS";
  if (!CopyName(drive.label, lpVolumeNameBuffer, nVolumeNameSize) ||
      !CopyName(fileSystem, lpFileSystemNameBuffer, nFileSystemNameSize)) {
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  if (lpVolumeSerialNumber != nullptr) *lpVolumeSerialNumber = drive.serialNumber;
  if (lpMaximumComponentLength != nullptr) *lpMaximumComponentLength = kMaxComponent;
  if (lpFileSystemFlags != nullptr) {
    *lpFileSystemFlags = FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
  }
  return TRUE;
}

extern "C" NTCOMPAT_DLLEXPORT UINT WINAPI GetDriveTypeA(LPCSTR lpRootPathName) {
  NtcompatDrive drive;
  if (RootDrive(lpRootPathName, drive) != ERROR_SUCCESS) return DRIVE_NO_ROOT_DIR;
  return drive.type;  // the map's types are GetDriveTypeA's numbers
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI GetDiskFreeSpaceA(LPCSTR lpRootPathName,
                                                            LPDWORD lpSectorsPerCluster,
                                                            LPDWORD lpBytesPerSector,
                                                            LPDWORD lpNumberOfFreeClusters,
                                                            LPDWORD lpTotalNumberOfClusters) {
  NtcompatDrive drive;
  DWORD error = RootDrive(lpRootPathName, drive);
  if (error != ERROR_SUCCESS) return Fail(error);
  struct statvfs vfs;
  if (statvfs(drive.hostRoot, &vfs) != 0) return Fail(ERROR_NOT_READY);
  // A cluster is the host's fragment, in sectors of 512 bytes; counts that do not fit
  // 32 bits are reported as the largest that does.
  constexpr DWORD kSector = 512;
  unsigned long fragment = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
  DWORD sectors = fragment >= kSector ? static_cast<DWORD>(fragment / kSector) : 1;
  unsigned long long unit = static_cast<unsigned long long>(sectors) * kSector;
  auto clusters = [&](unsigned long long blocks) {
    unsigned long long value = blocks * fragment / unit;
    return static_cast<DWORD>(value > 0xFFFFFFFFULL ? 0xFFFFFFFFULL : value);
  };
  if (lpSectorsPerCluster != nullptr) *lpSectorsPerCluster = sectors;
  if (lpBytesPerSector != nullptr) *lpBytesPerSector = kSector;
  if (lpNumberOfFreeClusters != nullptr) *lpNumberOfFreeClusters = clusters(vfs.f_bavail);
  if (lpTotalNumberOfClusters != nullptr) *lpTotalNumberOfClusters = clusters(vfs.f_blocks);
  return TRUE;
}
