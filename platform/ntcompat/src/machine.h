// The emulated NT machine: one host folder with the machine's drives, its settings and, as
// later parts of the stand-in add them, its registry hive, named objects and groups.
#pragma once

#include <ntcompat.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "win32path.h"

namespace ntcompat {

// The drive types by the names the drive map writes.
const char *DriveTypeToName(UINT type);
bool DriveTypeFromName(std::string_view name, UINT &type);

class Machine {
 public:
  // The machine this process works on: the one last selected, else the one named by
  // NTCOMPAT_ROOT (or ~/.ntcompat without it), made with its default layout on first use.
  static Machine &Current();

  // Makes `hostRoot` (null: NTCOMPAT_ROOT again) the current machine. Earlier machines stay
  // alive, since other threads may still hold them.
  static Machine &Select(const char *hostRoot);

  // False when the machine's folder could not be made or read; every path then fails.
  bool Usable() const { return usable_; }
  const std::string &Root() const { return root_; }

  // The Windows directory, "C:\WINNT" on the default layout.
  Win32Path WindowsDirectory() const;
  Win32Path SystemDirectory() const;

  std::vector<NtcompatDrive> Drives() const;
  bool Drive(char letter, NtcompatDrive &out) const;
  // A drive's host folder and type alone, for the calls that look them up at every name.
  bool DriveRoot(char letter, std::string &root) const;
  bool DriveType(char letter, UINT &type) const;
  DWORD MapDrive(const NtcompatDrive &drive);
  DWORD UnmapDrive(char letter);

  // A folder a resolution reached, held open (O_PATH) and known to lie inside its drive's
  // folder: calls act on a name in it through the descriptor, so that a folder on the way
  // swapped for a link after the resolution cannot lead them out of the drive.
  struct HostFolder {
    HostFolder(int descriptor, std::string path, std::string driveRoot, const struct stat &st)
        : fd(descriptor), host(std::move(path)), root(std::move(driveRoot)),
          device(st.st_dev), inode(st.st_ino) {}
    ~HostFolder();
    HostFolder(const HostFolder &) = delete;
    HostFolder &operator=(const HostFolder &) = delete;
    int fd;
    std::string host;
    std::string root;  // the drive's folder
    dev_t device;
    ino_t inode;
  };

  // The host path that holds a Win32 path, each existing component matched without
  // regard to case. Fails with ERROR_PATH_NOT_FOUND for a drive the machine lacks.
  // With `entry`, also whether the host path names an entry, its lstat status, and the
  // name's folder held open with the name in it as on disk (null for a drive's root or a
  // folder that does not exist).
  struct HostEntry {
    // Whether the caller needs the entry's status, or (an opener, for which the opened file's
    // own status is the one that counts) its type alone will do where the folder's index
    // already knows it.
    bool statusWanted = true;
    // Whether the caller needs the name looked up at all, or only its folder (a file made
    // there without a name): then `exists` stays false and `name` is the name as given.
    bool nameWanted = true;
    bool exists = false;
    bool statusKnown = false;  // else `status` holds the type alone (its S_IFMT bits)
    struct stat status;
    std::shared_ptr<const HostFolder> folder;
    std::string name;
  };
  DWORD HostPath(const Win32Path &path, std::string &host, HostEntry *entry = nullptr) const;

  // Tells the name lookup of HostPath that the stand-in itself has just made this entry;
  // `folder`, where the caller holds the entry's folder open, spares a walk of its path.
  void NoteCreated(const std::string &hostPath, int folder = -1) const;
  // Held by a thread of this process from before it makes an entry until after its
  // NoteCreated: a lookup that finds a folder's times changed meanwhile waits for it, rather
  // than read the folder again for a change that is its own process's.
  class Creating {
   public:
    explicit Creating(const std::string &hostPath);
    ~Creating();
    Creating(const Creating &) = delete;
    Creating &operator=(const Creating &) = delete;

   private:
    std::string directory_;
  };
  // And that it has just removed one (deleted, or renamed away).
  void NoteRemoved(const std::string &hostPath) const;

  // The Win32 name of a host path, through the drive whose folder holds it most closely.
  DWORD Win32Name(const std::string &hostPath, Win32Path &out) const;

  // Whether this process is the machine's administrator, the only one who may write
  // HKEY_LOCAL_MACHINE: a user that the setting Administrators names ("*" for everyone,
  // empty for no one), or without that setting the owner of the machine's folder.
  bool IsAdministrator() const { return administrator_; }

 private:
  explicit Machine(std::string root);
  static Machine &SelectLocked(const char *hostRoot);
  template <typename Take>
  bool WithDrive(char letter, Take take) const;
  void MakeAndLoad();
  void LoadSettings();
  void LoadDrives();
  // The drive map as it is on disk now, its bad lines named on the standard error.
  std::vector<NtcompatDrive> ReadDriveMap() const;
  // Applies `change` to the map on disk and writes it back, under the machine's lock.
  DWORD ChangeDrives(const std::function<DWORD(std::vector<NtcompatDrive> &)> &change);

  std::string root_;
  bool usable_ = false;
  bool administrator_ = false;
  Win32Path windowsDirectory_;
  mutable std::mutex mutex_;  // guards drives_
  std::vector<NtcompatDrive> drives_;
};

// Where the file open on `fd` is now, as the host tracks it (empty when the host cannot say).
std::string WhereIs(int fd);

// Whether the file open on `fd` lies inside the drive folder `root`, where the host says it
// is now (always on Z:, whose folder is the host's root).
bool LiesInside(int fd, const std::string &root);

}  // namespace ntcompat
