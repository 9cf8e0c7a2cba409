#include "machine.h"

#include <ntcompat.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <unordered_map>

#include "error.h"

namespace fs = std::filesystem;

namespace ntcompat {

namespace {

struct DriveTypeName {
  UINT type;
  const char *name;
};
constexpr DriveTypeName kDriveTypes[] = {
    {NTCOMPAT_DRIVE_REMOVABLE, "removable"}, {NTCOMPAT_DRIVE_FIXED, "fixed"},
    {NTCOMPAT_DRIVE_REMOTE, "remote"},       {NTCOMPAT_DRIVE_CDROM, "cdrom"},
    {NTCOMPAT_DRIVE_RAMDISK, "ramdisk"},
};

}  // namespace

const char *DriveTypeToName(UINT type) {
  for (const auto &t : kDriveTypes) {
    if (t.type == type) return t.name;
  }
  return nullptr;
}

bool DriveTypeFromName(std::string_view name, UINT &type) {
  for (const auto &t : kDriveTypes) {
    if (EqualsIgnoringCase(name, t.name)) {
      type = t.type;
      return true;
    }
  }
  return false;
}

namespace {

constexpr const char *kDriveMapFile = "drives.map";
constexpr const char *kSettingsFile = "machine.ini";
constexpr const char *kLockFile = ".lock";
constexpr const char *kDefaultWindowsDirectory = "C:\\WINNT";

void Complain(const std::string &text) {
  std::fprintf(stderr, "%s: %s\n", NtcompatProgramName(), text.c_str());
}

std::string FormatSerial(DWORD serial) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X-%04X", serial >> 16, serial & 0xFFFF);
  return text;
}

bool ParseSerial(const std::string &text, DWORD &serial) {
  unsigned high = 0, low = 0;
  char tail = 0;
  if (text.size() != 9 || std::sscanf(text.c_str(), "%4x-%4x%c", &high, &low, &tail) != 2) {
    return false;
  }
  serial = (high << 16) | low;
  return true;
}

DWORD NewSerialNumber() {
  std::random_device random;
  return static_cast<DWORD>(random());
}

// Writes a file whole or not at all, so that a reader never sees half of it, and durably: the
// file and then its folder are synced, so that after a crash the rename is there with its data.
// The temporary file has a name nobody can guess and is made new, never through a link, so a
// file or link planted in the machine's folder is never written through.
bool WriteFileAtomically(const fs::path &path, const std::string &content) {
  std::random_device random;
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".new%08x%08x", static_cast<unsigned>(random()),
                static_cast<unsigned>(random()));
  std::string temporary = path.string() + suffix;
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool written = true;
  for (size_t at = 0; written && at < content.size();) {
    ssize_t wrote = write(fd, content.data() + at, content.size() - at);
    if (wrote < 0 && errno == EINTR) continue;
    written = wrote > 0;
    if (written) at += static_cast<size_t>(wrote);
  }
  written = written && fsync(fd) == 0;
  written = close(fd) == 0 && written;
  if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  int folder = open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
  return true;
}

// A folder whose name begins or ends with white space, or begins with a quote, goes in double
// quotes, which the reader takes off again: unquoted, the reader would trim it to another
// folder.
bool FolderNeedsQuotes(const std::string &folder) {
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  return !folder.empty() && (space(folder.front()) || space(folder.back()) || folder.front() == '"');
}

std::string DriveMapText(const std::vector<NtcompatDrive> &drives, const std::string &root) {
  std::string text =
      "# Drive map of this machine: letter, type, volume serial number, volume label and\n"
      "# the host folder of the drive's root (a relative folder lies in the machine's folder).\n"
      "# Types: removable, fixed, remote, cdrom, ramdisk.\n";
  for (const auto &d : drives) {
    std::string host = d.hostRoot;
    // Keep folders inside the machine relative, so the machine's folder can be moved.
    if (host.size() > root.size() && host.compare(0, root.size(), root) == 0 &&
        host[root.size()] == '/') {
      host = host.substr(root.size() + 1);
    }
    if (FolderNeedsQuotes(host)) host = '"' + host + '"';
    text += std::string{d.letter, ':'} + ' ' + DriveTypeToName(d.type) + ' ' +
            FormatSerial(d.serialNumber) + " \"" + d.label + "\" " + host + '\n';
  }
  return text;
}

bool CopyField(char *field, size_t size, const std::string &value) {
  if (value.size() + 1 > size) return false;
  std::memcpy(field, value.c_str(), value.size() + 1);
  return true;
}

// Resolves symbolic links and "." or ".." of a host path, also where its tail does not exist.
std::string CanonicalHostPath(const std::string &path) {
  std::error_code error;
  fs::path canonical = fs::weakly_canonical(fs::absolute(path, error), error);
  if (error) return fs::path(path).lexically_normal().string();
  std::string text = canonical.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

bool LabelIsValid(const char *label) {
  size_t length = strnlen(label, NTCOMPAT_LABEL_SIZE);
  if (length >= NTCOMPAT_LABEL_SIZE) return false;
  for (size_t i = 0; i < length; ++i) {
    if (label[i] == '"' || static_cast<unsigned char>(label[i]) < 32) return false;
  }
  return true;
}

std::atomic<Machine *> current{nullptr};
std::mutex selectMutex;

std::string RootFromEnvironment() {
  const char *root = std::getenv("NTCOMPAT_ROOT");
  if (root != nullptr && *root != '\0') return root;
  const char *home = std::getenv("HOME");
  return std::string(home != nullptr && *home != '\0' ? home : "/tmp") + "/.ntcompat";
}

}  // namespace

Machine &Machine::Current() {
  Machine *machine = current.load(std::memory_order_acquire);
  if (machine != nullptr) return *machine;
  std::lock_guard lock(selectMutex);
  machine = current.load(std::memory_order_acquire);
  return machine != nullptr ? *machine : SelectLocked(nullptr);
}

Machine &Machine::Select(const char *hostRoot) {
  std::lock_guard lock(selectMutex);
  return SelectLocked(hostRoot);
}

Machine &Machine::SelectLocked(const char *hostRoot) {
  std::string root = hostRoot != nullptr ? std::string(hostRoot) : RootFromEnvironment();
  // Machines are never freed (see the header); they stay listed here.
  static auto *machines = new std::vector<std::unique_ptr<Machine>>;
  machines->emplace_back(new Machine(CanonicalHostPath(root)));
  Machine *machine = machines->back().get();
  machine->MakeAndLoad();
  current.store(machine, std::memory_order_release);
  return *machine;
}

Machine::Machine(std::string root) : root_(std::move(root)) {}

void Machine::MakeAndLoad() {
  std::error_code error;
  fs::create_directories(root_, error);
  if (error) {
    Complain("cannot make the machine's folder " + root_ + ": " + error.message());
    return;
  }
  // Two processes may meet a new machine at once: one makes the layout, the other waits.
  int lockFd = open((root_ + "/" + kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lockFd < 0 || flock(lockFd, LOCK_EX) != 0) {
    Complain("cannot lock the machine in " + root_ + ": " + std::strerror(errno));
    if (lockFd >= 0) close(lockFd);
    return;
  }
  bool made = true;
  fs::create_directories(fs::path(root_) / "drive_c/WINNT/SYSTEM32/DRIVERS", error);
  if (error) {
    Complain("cannot make drive C: in " + root_ + ": " + error.message());
    made = false;
  }
  if (made && !fs::exists(fs::path(root_) / kSettingsFile)) {
    made = WriteFileAtomically(fs::path(root_) / kSettingsFile,
                               "# Settings of this machine.\n"
                               "# SystemRoot: the Windows directory; the system directory is "
                               "its SYSTEM32.\n"
                               "# Administrators: the host users who may write "
                               "HKEY_LOCAL_MACHINE, by name\n"
                               "# and separated by commas (* for everyone); without it, the "
                               "owner of this folder.\n"
                               "SystemRoot=" + std::string(kDefaultWindowsDirectory) + "\n");
  }
  if (made && !fs::exists(fs::path(root_) / kDriveMapFile)) {
    NtcompatDrive c{}, z{};
    c.letter = 'C';
    c.type = NTCOMPAT_DRIVE_FIXED;
    c.serialNumber = NewSerialNumber();
    CopyField(c.hostRoot, sizeof c.hostRoot, root_ + "/drive_c");
    z.letter = 'Z';
    z.type = NTCOMPAT_DRIVE_FIXED;
    z.serialNumber = NewSerialNumber();
    CopyField(z.hostRoot, sizeof z.hostRoot, "/");
    made = WriteFileAtomically(fs::path(root_) / kDriveMapFile, DriveMapText({c, z}, root_));
  }
  flock(lockFd, LOCK_UN);
  close(lockFd);
  if (!made) {
    Complain("cannot write the layout of the machine in " + root_);
    return;
  }
  LoadSettings();
  LoadDrives();
  usable_ = true;
}

namespace {

// The host's name for the effective user, or empty when the user database has none.
std::string EffectiveUserName() {
  passwd entry, *found = nullptr;
  char buffer[4096];
  if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) {
    return {};
  }
  return found->pw_name;
}

// "alice, root": blanks around a name do not count; "*" stands for everyone.
bool NamesUser(const std::string &list, const std::string &user) {
  std::istringstream names(list);
  for (std::string name; std::getline(names, name, ',');) {
    size_t first = name.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    name = name.substr(first, name.find_last_not_of(" \t") - first + 1);
    if (name == "*" || (!user.empty() && name == user)) return true;
  }
  return false;
}

}  // namespace

void Machine::LoadSettings() {
  Win32Path root;
  ParseWin32Path(kDefaultWindowsDirectory, root, windowsDirectory_);
  struct stat folder;
  administrator_ = stat(root_.c_str(), &folder) == 0 && folder.st_uid == geteuid();
  std::ifstream in(fs::path(root_) / kSettingsFile);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    size_t equals = line.find('=');
    std::string key = line.substr(0, equals);
    if (equals != std::string::npos && EqualsIgnoringCase(key, "SystemRoot")) {
      Win32Path parsed;
      std::string value = line.substr(equals + 1);
      if (value.size() >= 3 && value[1] == ':' && (value[2] == '\\' || value[2] == '/') &&
          ParseWin32Path(value, root, parsed) == ERROR_SUCCESS) {
        windowsDirectory_ = parsed;
        continue;
      }
    }
    if (equals != std::string::npos && EqualsIgnoringCase(key, "Administrators")) {
      administrator_ = NamesUser(line.substr(equals + 1), EffectiveUserName());
      continue;
    }
    Complain(root_ + "/" + kSettingsFile + " line " + std::to_string(number) +
             " is not a setting this machine knows: " + line);
  }
}

void Machine::LoadDrives() {
  std::vector<NtcompatDrive> drives = ReadDriveMap();
  std::lock_guard lock(mutex_);
  drives_ = std::move(drives);
}

std::vector<NtcompatDrive> Machine::ReadDriveMap() const {
  std::vector<NtcompatDrive> drives;
  std::ifstream in(fs::path(root_) / kDriveMapFile);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    std::istringstream fields(line.substr(start));
    std::string letter, type, serial;
    fields >> letter >> type >> serial >> std::ws;
    std::string label, host;
    bool quoted = fields.get() == '"' && std::getline(fields, label, '"');
    std::getline(fields >> std::ws, host);
    while (!host.empty() && std::isspace(static_cast<unsigned char>(host.back()))) host.pop_back();
    if (host.size() >= 2 && host.front() == '"' && host.back() == '"') {
      host = host.substr(1, host.size() - 2);
    }

    NtcompatDrive drive{};
    bool good = quoted && letter.size() == 2 && letter[1] == ':' &&
                std::isalpha(static_cast<unsigned char>(letter[0])) &&
                DriveTypeFromName(type, drive.type) && ParseSerial(serial, drive.serialNumber) &&
                !host.empty() && CopyField(drive.label, sizeof drive.label, label);
    if (good) {
      drive.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
      std::string absolute = host[0] == '/' ? host : root_ + "/" + host;
      good = CopyField(drive.hostRoot, sizeof drive.hostRoot, CanonicalHostPath(absolute));
    }
    if (!good) {
      Complain(root_ + "/" + kDriveMapFile + " line " + std::to_string(number) +
               " is not a drive (letter, type, serial, \"label\", folder): " + line);
      continue;
    }
    auto same = std::find_if(drives.begin(), drives.end(),
                             [&](const NtcompatDrive &d) { return d.letter == drive.letter; });
    if (same != drives.end()) {
      Complain(root_ + "/" + kDriveMapFile + " line " + std::to_string(number) +
               " maps drive " + letter + " a second time; the first one holds");
      continue;
    }
    drives.push_back(drive);
  }
  std::sort(drives.begin(), drives.end(),
            [](const NtcompatDrive &a, const NtcompatDrive &b) { return a.letter < b.letter; });
  return drives;
}

Win32Path Machine::WindowsDirectory() const { return windowsDirectory_; }

Win32Path Machine::SystemDirectory() const {
  Win32Path system = windowsDirectory_;
  system.components.emplace_back("SYSTEM32");
  return system;
}

std::vector<NtcompatDrive> Machine::Drives() const {
  std::lock_guard lock(mutex_);
  return drives_;
}

// Runs take(drive) on the mapped drive of `letter`, under the map's mutex.
template <typename Take>
bool Machine::WithDrive(char letter, Take take) const {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  std::lock_guard lock(mutex_);
  for (const auto &d : drives_) {
    if (d.letter == letter) {
      take(d);
      return true;
    }
  }
  return false;
}

bool Machine::Drive(char letter, NtcompatDrive &out) const {
  return WithDrive(letter, [&](const NtcompatDrive &d) { out = d; });
}

bool Machine::DriveRoot(char letter, std::string &root) const {
  return WithDrive(letter, [&](const NtcompatDrive &d) { root.assign(d.hostRoot); });
}

bool Machine::DriveType(char letter, UINT &type) const {
  return WithDrive(letter, [&](const NtcompatDrive &d) { type = d.type; });
}

DWORD Machine::ChangeDrives(const std::function<DWORD(std::vector<NtcompatDrive> &)> &change) {
  // Processes change the map under the machine's lock, each from the map as it is on disk
  // then, so that what another process mapped meanwhile is kept.
  int lockFd = open((root_ + "/" + kLockFile).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                    0644);
  if (lockFd < 0) return ERROR_CANTWRITE;
  int locked;
  while ((locked = flock(lockFd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (locked != 0) {
    close(lockFd);
    return ERROR_CANTWRITE;
  }
  std::lock_guard lock(mutex_);
  std::vector<NtcompatDrive> drives = ReadDriveMap();
  DWORD error = change(drives);
  if (error == ERROR_SUCCESS) {
    error = WriteFileAtomically(fs::path(root_) / kDriveMapFile, DriveMapText(drives, root_))
                ? ERROR_SUCCESS
                : ERROR_CANTWRITE;
  }
  if (error == ERROR_SUCCESS) drives_ = std::move(drives);
  close(lockFd);  // releases the lock
  return error;
}

DWORD Machine::MapDrive(const NtcompatDrive &drive) {
  if (!usable_) return ERROR_PATH_NOT_FOUND;
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(drive.letter)));
  if (letter < 'A' || letter > 'Z' || DriveTypeToName(drive.type) == nullptr ||
      !LabelIsValid(drive.label)) {
    return ERROR_INVALID_PARAMETER;
  }
  size_t hostLength = strnlen(drive.hostRoot, sizeof drive.hostRoot);
  if (hostLength == 0 || hostLength >= sizeof drive.hostRoot || drive.hostRoot[0] != '/' ||
      std::strchr(drive.hostRoot, '\n') != nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  NtcompatDrive stored = drive;
  stored.letter = letter;
  if (!CopyField(stored.hostRoot, sizeof stored.hostRoot, CanonicalHostPath(drive.hostRoot))) {
    return ERROR_FILENAME_EXCED_RANGE;
  }
  return ChangeDrives([&](std::vector<NtcompatDrive> &drives) {
    auto same = std::find_if(drives.begin(), drives.end(),
                             [&](const NtcompatDrive &d) { return d.letter == letter; });
    if (same != drives.end()) {
      *same = stored;
    } else {
      drives.push_back(stored);
      std::sort(drives.begin(), drives.end(),
                [](const NtcompatDrive &a, const NtcompatDrive &b) { return a.letter < b.letter; });
    }
    return static_cast<DWORD>(ERROR_SUCCESS);
  });
}

DWORD Machine::UnmapDrive(char letter) {
  if (!usable_) return ERROR_PATH_NOT_FOUND;
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  return ChangeDrives([&](std::vector<NtcompatDrive> &drives) {
    auto same = std::find_if(drives.begin(), drives.end(),
                             [&](const NtcompatDrive &d) { return d.letter == letter; });
    if (same == drives.end()) return static_cast<DWORD>(ERROR_INVALID_DRIVE);
    drives.erase(same);
    return static_cast<DWORD>(ERROR_SUCCESS);
  });
}

namespace {

// Finding names without regard to case. A name that does not exist as written (every new
// file's name) means reading its whole folder; on ext4 even a folder of 200 entries costs
// more to read than copying 100 KiB into it. Folders therefore keep an index of their names
// by upper case, valid while the folder's change times stay as they were when it was read;
// the stand-in's own creations are added to it as they happen, so that filling a folder
// reads it once. Large folders and small ones are kept apart, so that a walk through many
// small folders never pushes out the index of a large one, which costs much more to build.
//
// Walking a deep path folder by folder costs a look at every folder, each a host call that
// walks the path again from the host's root. So the folders a walk resolved are kept too, by
// the path as asked (drive folder and components in the caller's case): one look at the
// folder found, the same file as before, settles a later path through it.
//
// Links. NT 4 has none; a host link inside a drive's folder is followed only when it leads
// inside that same folder, else the name is refused with access denied. The walk sees every
// link on the way (the index keeps each entry's type); a kept folder was reached inside.
constexpr size_t kLargeFolderSize = 512;
constexpr size_t kIndexedLargeFolders = 16;
constexpr size_t kIndexedSmallFolders = 64;  // at most 64 x 511 names
constexpr size_t kKeptWalks = 128;  // each holds its folder's descriptor

struct IndexedName {
  std::string name;          // on disk; of several that differ in case, the smallest
  unsigned char type;        // its d_type (DT_UNKNOWN where the file system does not say)
  bool several = false;      // more than one spelling exists
};

struct FolderIndex {
  struct stat seen;          // the folder's times at the reading, when it is not watched
  int watch = -1;            // the folder's watch: then valid until its events say otherwise,
  bool complete = true;      // else it knows only the names looked at (watched folders)
  dev_t device = 0;          // for the folder that is at the path now (which a held walk or
  ino_t inode = 0;           // a stat tells)
  bool large = false;
  uint64_t used = 0;         // when it last answered (FolderIndexes::clock)
  // Its watch reports names that come as well (ReportNamesComing): then what it says is not
  // there, or is there only in another spelling, holds without a look at the folder's times.
  bool comingReported = false;
  uint32_t provenUnchanged = 0;  // answers the folder's times proved since names last came
  std::unordered_map<std::string, IndexedName> names;  // by upper case
};

using Walked = std::shared_ptr<const Machine::HostFolder>;  // the folder found

// A kept walk is proven still to lead to its folder either by a stat of the folder's path at
// every use, or, where the host can watch folders (inotify), by the absence of events: each
// folder from the host's root down to the one found is watched for being moved, and the
// folder's own folder for the folder's name going (removed, renamed, replaced); the kernel
// queues these within the call that makes the change. (A folder on the way cannot be removed
// or replaced while it holds the next one; a removed folder's own event waits for its last
// descriptor, such as the walk's.) Reading the empty queue costs a fraction of the stat,
// which walks the whole path again. A walk through a link is not watched: what it depends on
// lies elsewhere.
struct KeptWalk {
  Walked folder;
  std::vector<int> chain;  // the watches from "/" down to the folder; empty: a stat per use
  int parentWatch = -1;    // the watch of the folder's own folder, for its name
  std::string name;        // the folder's name there
  uint64_t used = 0;       // when it was last taken (FolderIndexes::clock)
};

struct FolderIndexes;
FolderIndexes &Indexes();
void UnlockIndexesInChild();
bool Unchanged(const struct stat &a, const struct stat &b);

// The last close of a watch queue waits for its watches to be freed after a grace period
// (fsnotify_destroy_group), 3 to 25 ms on the development VM: at a process's exit that is
// longer than a short program's whole run, and its parent waits for it. So the queue is
// handed to a holder process (ntqueueholder, beside this library) that keeps it open until
// this process has ended and pays that wait in its own exit. It holds only the queue and this
// process's pidfd: a holder that shared or copied the process's memory would keep its
// mappings, and with them its files and their locks, beyond its exit. Without a holder the
// exit pays as before.
void KeepQueueBeyondExit(int queue) {
  static const std::string holder = [] {
    Dl_info self{};
    if (dladdr(reinterpret_cast<void *>(&KeepQueueBeyondExit), &self) == 0 ||
        self.dli_fname == nullptr) {
      return std::string();
    }
    std::string path = fs::path(self.dli_fname).parent_path() / "ntqueueholder";
    return access(path.c_str(), X_OK) == 0 ? path : std::string();
  }();
  if (holder.empty()) return;
  int owner = static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0));
  if (owner < 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Nothing else of the process: not its standard streams either, whose readers wait for
  // their last writer to end.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&actions, 0, 1);
  posix_spawn_file_actions_adddup2(&actions, 0, 2);
  posix_spawn_file_actions_adddup2(&actions, queue, 3);
  posix_spawn_file_actions_adddup2(&actions, owner, 4);
  posix_spawn_file_actions_addclosefrom_np(&actions, 5);
  char name[] = "ntqueueholder";
  char *arguments[] = {name, nullptr};
  char *environment[] = {nullptr};
  pid_t pid;
  posix_spawn(&pid, holder.c_str(), &actions, nullptr, arguments, environment);
  posix_spawn_file_actions_destroy(&actions);
  close(owner);
}

// What a watch of a folder on a walk's way reports: the folder moved or removed.
constexpr uint32_t kWalkEvents = IN_MOVE_SELF | IN_UNMOUNT | IN_ONLYDIR;
// Of the folder that holds a walk's folder: a name gone or replaced.
constexpr uint32_t kNameGoneEvents = IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
// Of an indexed folder: a name gone or replaced, so that what the index says is there is.
// Not a name that comes, which every file a copy makes would report to every thread of it:
// what the index says is not there holds while the folder's times do.
constexpr uint32_t kIndexEvents = kWalkEvents | kNameGoneEvents;
// Watches that nothing uses are removed once there are more than this many.
constexpr size_t kIdleWatches = 1024;
// A folder whose times proved this many answers in a row, nothing having come meanwhile, is
// watched for names that come too, until the first one comes: folders that are only read
// are spared the look at their times, and one that a copy fills reports a single name.
constexpr uint32_t kAnswersBeforeNamesComing = 16;

struct FolderIndexes {
  std::mutex mutex;
  std::unordered_map<std::string, FolderIndex> folders;
  size_t large = 0;  // how many of them are large
  std::unordered_map<std::string, KeptWalk> walks;  // by the folder as asked
  // Machine::Creating, counted by a hash of the folder (folders that share a count only
  // wait for each other's creations), without the mutex that every lookup takes.
  std::atomic<int> creating[64] = {};
  static size_t CreatingSlot(const std::string &directory) {
    return std::hash<std::string>{}(directory) % 64;
  }
  // The inotify queue, -1 where the host has none for us. Changed under the mutex only; read
  // without it by CatchUp.
  std::atomic<int> notify{-1};
  bool notifyTried = false;
  std::mutex queueMutex;        // taken before `mutex`, by the thread reading the queue
  std::atomic<int> reading{0};  // threads between a read of the queue and its applying
  std::atomic<uint64_t> readsBegun{0};
  // By watch: the kept walks and indexes using it, and how many of its events were applied.
  // What is built from a look made after its watch was taken is kept only while that count
  // stands: another thread may have applied (and so used up) an event meanwhile.
  struct WatchState {
    size_t uses = 0;
    uint64_t events = 0;
    bool reportsComing = false;  // its mask has IN_CREATE
  };
  std::unordered_map<int, WatchState> watchUses;
  // Counts uses of indexes and walks, so that a full pool gives up the one unused longest: a
  // copy through more folders than a pool holds would otherwise lose the folders it is in,
  // read them again and watch them anew for every few files.
  uint64_t clock = 0;

  // Keeps `index` for `directory`, making room in its pool first. Called with the mutex.
  void Store(const std::string &directory, FolderIndex index) {
    Drop(directory);
    index.large = index.names.size() >= kLargeFolderSize;
    index.used = ++clock;
    size_t limit = index.large ? kIndexedLargeFolders : kIndexedSmallFolders;
    size_t inPool = index.large ? large : folders.size() - large;
    if (inPool >= limit) {
      auto oldest = folders.end();
      for (auto it = folders.begin(); it != folders.end(); ++it) {
        if (it->second.large == index.large &&
            (oldest == folders.end() || it->second.used < oldest->second.used)) {
          oldest = it;
        }
      }
      if (oldest != folders.end()) Drop(std::string(oldest->first));
    }
    if (index.large) ++large;
    folders.emplace(directory, std::move(index));
  }

  void Drop(const std::string &directory) {
    auto it = folders.find(directory);
    if (it == folders.end()) return;
    if (it->second.large) --large;
    Release(it->second.watch);
    folders.erase(it);
  }

  void KeepWalk(const std::string &asked, KeptWalk walked) {
    auto same = walks.find(asked);
    if (same != walks.end()) {
      ReleaseChain(same->second);
      walks.erase(same);
    } else if (walks.size() >= kKeptWalks) {
      auto oldest = walks.begin();
      for (auto it = walks.begin(); it != walks.end(); ++it) {
        if (it->second.used < oldest->second.used) oldest = it;
      }
      ReleaseChain(oldest->second);
      walks.erase(oldest);
    }
    walked.used = ++clock;
    walks.emplace(asked, std::move(walked));
  }

  // Watches. All of them are called with the mutex.
  bool Watching() {
    if (!notifyTried) {
      notifyTried = true;
      notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      if (notify >= 0) KeepQueueBeyondExit(notify);
      static std::once_flag registered;
      // A child made by fork alone shares the queue: it starts its own.
      std::call_once(registered, [] {
        pthread_atfork(
            [] {
              Indexes().queueMutex.lock();
              Indexes().mutex.lock();
            },
            [] {
              Indexes().mutex.unlock();
              Indexes().queueMutex.unlock();
            },
            UnlockIndexesInChild);
      });
    }
    return notify >= 0;
  }

  // The watch of the folder at `path` with (at least) `events`, counted as one more use;
  // -1 when it cannot be watched.
  // `follow` only for a descriptor's name in /proc, which leads to exactly that folder.
  // `seen` receives the count of its events applied so far.
  int Watch(const char *path, uint32_t events, bool follow, uint64_t &seen) {
    if (!Watching()) return -1;
    if (watchUses.size() > kIdleWatches) RemoveIdleWatches();
    int watch = inotify_add_watch(notify, path, events | IN_MASK_ADD | (follow ? 0 : IN_DONT_FOLLOW));
    if (watch < 0) return -1;
    WatchState &state = watchUses[watch];
    ++state.uses;
    seen = state.events;
    return watch;
  }

  // Whether no event of the watch was applied since its count was `seen`.
  bool Quiet(int watch, uint64_t seen) const {
    auto it = watchUses.find(watch);
    return it != watchUses.end() && it->second.events == seen;
  }

  void Release(int watch) {
    auto it = watch >= 0 ? watchUses.find(watch) : watchUses.end();
    if (it != watchUses.end() && it->second.uses > 0) --it->second.uses;
  }
  void ReleaseChain(const KeptWalk &walk) {
    for (int watch : walk.chain) Release(watch);
    Release(walk.parentWatch);
  }

  void RemoveIdleWatches() {
    for (auto it = watchUses.begin(); it != watchUses.end();) {
      if (it->second.uses == 0) {
        inotify_rm_watch(notify, it->first);
        it = watchUses.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Applies every change queued before the call to the kept walks and indexes. The usual
  // case is one host call that finds the queue empty (the cheapest such call), made without
  // any lock, so that lookups on several threads do not wait for each other's calls. The
  // queue is read by one thread at a time, which counts itself as reading from before its
  // read until its events are applied: a lookup that finds the queue empty while another
  // thread is reading waits for that thread, since what it read may be what was queued. One
  // that finds events waits its turn, and reads only if no thread began reading since it
  // looked (such a reader emptied the queue of what it saw). Called without the mutex.
  void CatchUp() {
    int queue = notify.load();
    if (queue < 0) return;
    int queued = 0;
    bool pending = ioctl(queue, FIONREAD, &queued) != 0 || queued > 0;
    if (!pending && reading.load() == 0) return;
    uint64_t readsBefore = readsBegun.load();
    // A read and its applying take a microsecond or two: waiting for them spinning costs
    // less than sleeping and being woken, which several threads of a copy would each do
    // after every file it makes.
    for (int spin = 0; !queueMutex.try_lock(); ++spin) {
      if (spin == 4096) {
        queueMutex.lock();
        break;
      }
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    std::lock_guard one(queueMutex, std::adopt_lock);
    if (!pending || readsBegun.load() != readsBefore) return;
    reading.fetch_add(1);
    readsBegun.fetch_add(1);
    alignas(inotify_event) char events[16384];
    for (;;) {
      ssize_t length = read(queue, events, sizeof events);
      if (length < 0 && errno != EAGAIN && errno != EINTR) {
        // The queue is gone (its descriptor closed under us): nothing it proved stands.
        std::lock_guard lock(mutex);
        notify = -1;
        ForgetWatched();
        break;
      }
      if (length <= 0) break;  // empty
      {
        std::lock_guard lock(mutex);
        for (ssize_t at = 0; at < length;) {
          const auto *event = reinterpret_cast<const inotify_event *>(events + at);
          Apply(*event);
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
      }
      // A read takes all it can hold: a shorter one emptied the queue.
      if (static_cast<size_t>(length) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof events) {
        break;
      }
    }
    reading.fetch_sub(1);
  }

  void Apply(const inotify_event &event) {
    if (event.mask & IN_Q_OVERFLOW) {
      for (auto &[watch, state] : watchUses) ++state.events;
      ForgetWatched();
      return;
    }
    if (auto it = watchUses.find(event.wd); it != watchUses.end()) ++it->second.events;
    bool moved = (event.mask & (IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) != 0;
    std::string_view name = event.len > 0 ? std::string_view(event.name) : std::string_view();
    bool nameGone = (event.mask & kNameGoneEvents) != 0 && !name.empty();
    for (auto it = walks.begin(); it != walks.end();) {
      const KeptWalk &walk = it->second;
      bool drop = moved ? std::find(walk.chain.begin(), walk.chain.end(), event.wd) !=
                              walk.chain.end()
                        : nameGone && walk.parentWatch == event.wd && walk.name == name;
      if (drop) {
        ReleaseChain(walk);
        it = walks.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = folders.begin(); it != folders.end();) {
      auto next = std::next(it);
      if (it->second.watch == event.wd) {
        if (event.mask & IN_IGNORED) {
          Drop(std::string(it->first));
        } else if ((event.mask & (IN_CREATE | IN_MOVED_TO)) && !name.empty()) {
          Add(it->second, name, event.mask & IN_ISDIR ? DT_DIR : DT_UNKNOWN);
          if (event.mask & IN_CREATE) {
            // Names come here: the next lookup stops the reports (StopNamesComing).
            it->second.comingReported = false;
            it->second.provenUnchanged = 0;
          }
        } else if (nameGone) {
          // Names that differ from it only in case may remain; reading the folder again
          // settles which.
          Drop(std::string(it->first));
        }
      }
      it = next;
    }
    if (event.mask & IN_IGNORED) watchUses.erase(event.wd);
  }

  // Of unknown type: a look at the name, when next asked, tells whether it is a link.
  static void Add(FolderIndex &index, std::string_view name, unsigned char type);

  // Names that come. A watched index is told of names that go, not of those that come, which
  // every file a copy makes would report to every thread of it; so its word that a name is
  // not there, or only in another spelling, holds while the folder's times do, a look at
  // them for each such answer. A folder whose times proved many such answers in a row is
  // only read, and is watched for names that come as well: the folder's times after the
  // watch, still those the index holds, prove that nothing came between its reading and
  // the watch, and the kernel reports whatever comes after it within the call that makes
  // it. The first name that comes ends that (Apply), and the next lookup takes IN_CREATE off
  // the watch again. Called with the mutex, for the index of the folder `held` has open.
  void ReportNamesComing(FolderIndex &index, const Machine::HostFolder &held) {
    if (index.comingReported || ++index.provenUnchanged < kAnswersBeforeNamesComing) return;
    index.provenUnchanged = 0;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", held.fd);
    WatchState &state = watchUses[index.watch];
    if (!state.reportsComing) {
      if (inotify_add_watch(notify, path, kIndexEvents | IN_CREATE | IN_MASK_ADD) != index.watch) {
        return;
      }
      state.reportsComing = true;
    }
    struct stat now;
    index.comingReported = fstat(held.fd, &now) == 0 && Unchanged(index.seen, now);
  }

  // Takes IN_CREATE off the watch of `index` once no index using it is told of names coming.
  void StopNamesComing(const FolderIndex &index, const Machine::HostFolder &held) {
    auto state = watchUses.find(index.watch);
    if (index.comingReported || state == watchUses.end() || !state->second.reportsComing) {
      return;
    }
    for (auto &[directory, other] : folders) {
      if (other.watch == index.watch) other.comingReported = false;
    }
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", held.fd);
    if (inotify_add_watch(notify, path, kIndexEvents) == index.watch) {
      state->second.reportsComing = false;
    }
  }

  // The queue lost events: nothing that relied on it can be trusted.
  void ForgetWatched() {
    for (auto it = walks.begin(); it != walks.end();) {
      if (!it->second.chain.empty()) {
        ReleaseChain(it->second);
        it = walks.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = folders.begin(); it != folders.end();) {
      auto next = std::next(it);
      if (it->second.watch >= 0) Drop(std::string(it->first));
      it = next;
    }
  }
};

FolderIndexes &Indexes() {
  static auto *indexes = new FolderIndexes;
  return *indexes;
}

void UnlockIndexesInChild() {
  FolderIndexes &indexes = Indexes();
  if (indexes.notify >= 0) close(indexes.notify);
  indexes.notify = -1;
  indexes.notifyTried = false;
  indexes.ForgetWatched();
  indexes.watchUses.clear();
  indexes.reading = 0;
  for (auto &count : indexes.creating) count = 0;  // the threads making them are not in the child
  indexes.mutex.unlock();
  indexes.queueMutex.unlock();
}

std::string UpperCase(std::string_view name) {
  std::string upper(name);
  for (char &c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

bool Unchanged(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Whether the folder times `a` were taken after `b` of the same folder: its change time only
// moves on.
bool Later(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
         (a.st_ctim.tv_sec != b.st_ctim.tv_sec ? a.st_ctim.tv_sec > b.st_ctim.tv_sec
                                                : a.st_ctim.tv_nsec > b.st_ctim.tv_nsec);
}

// Of several names that differ only in case, the smallest is the one found.
void Keep(std::unordered_map<std::string, IndexedName> &names, std::string_view name,
          unsigned char type) {
  auto [it, added] = names.try_emplace(UpperCase(name), IndexedName{std::string(name), type});
  if (added || it->second.name == name) return;
  it->second.several = true;
  if (name < it->second.name) {
    it->second.name = name;
    it->second.type = type;
  }
}

void FolderIndexes::Add(FolderIndex &index, std::string_view name, unsigned char type) {
  auto same = index.names.find(UpperCase(name));
  if (same != index.names.end() && same->second.name == name) {
    same->second.type = type;  // replaced by a rename: of the type the event says
    return;
  }
  Keep(index.names, name, type);
}

std::string Child(const std::string &folder, const std::string &name) {
  std::string child;
  child.reserve(folder.size() + 1 + name.size());
  child = folder;
  if (child.back() != '/') child += '/';  // only the host's root ends in one
  child += name;
  return child;
}

// What the folder's name lookup found of one name.
struct Match {
  bool exists = false;
  std::string name;        // on disk
  bool link = false;       // a host link
  unsigned char type = DT_UNKNOWN;  // as the folder's index knows it
  bool statusKnown = false;
  struct stat status;      // lstat, when known
};

unsigned char TypeOf(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFREG: return DT_REG;
    case S_IFDIR: return DT_DIR;
    case S_IFLNK: return DT_LNK;
    default: return DT_UNKNOWN;
  }
}

// Tells the index of a held, watched folder the type of a name looked at in it, and the name
// itself where the index lacks it (names that go are reported, so a name seen there stays
// known), when the index's watch has had no event since before the look (`watch`, `seen`).
void RememberName(const Machine::HostFolder *held, const std::string &name,
                  const struct stat &status, int watch, uint64_t seen) {
  FolderIndexes &indexes = Indexes();
  std::lock_guard lock(indexes.mutex);
  auto it = indexes.folders.find(held->host);
  if (it == indexes.folders.end() || it->second.watch != watch || !indexes.Quiet(watch, seen)) {
    return;
  }
  FolderIndex &index = it->second;
  auto same = index.names.find(UpperCase(name));
  if (same != index.names.end() && same->second.name == name) {
    same->second.type = TypeOf(status.st_mode);
  } else if (index.complete || index.names.size() < kLargeFolderSize) {
    Keep(index.names, name, TypeOf(status.st_mode));
  }
}

// Gives a held, watched folder without an index one that knows no names yet: the names
// looked at in it from now on are kept.
void StartRememberingNames(const Machine::HostFolder *held) {
  FolderIndexes &indexes = Indexes();
  std::lock_guard lock(indexes.mutex);
  if (indexes.folders.find(held->host) != indexes.folders.end()) return;
  FolderIndex index;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", held->fd);
  uint64_t seen;
  index.watch = indexes.Watch(path, kIndexEvents, true, seen);
  if (index.watch < 0) return;
  index.complete = false;
  index.device = held->device;
  index.inode = held->inode;
  indexes.Store(held->host, std::move(index));
}

// The entry of `directory` named `name` without regard to case: the exact name when it
// exists, else the first such entry in byte order, so that the choice never changes between
// runs. `folder` is the folder's status taken just now, or null where the walk that reached
// it is watched; `device` and `inode` say which folder is there now. With `held`, the folder
// is looked into through its descriptor.
Match FindInFolder(const std::string &directory, const struct stat *folder, dev_t device,
                   ino_t inode, const std::string &name,
                   const Machine::HostFolder *held = nullptr) {
  // The exact name wins, so a look at it settles the name without the folder's listing.
  auto lookExact = [&](Match &match) {
    int looked = held != nullptr
                     ? fstatat(held->fd, name.c_str(), &match.status, AT_SYMLINK_NOFOLLOW)
                     : lstat(Child(directory, name).c_str(), &match.status);
    if (looked != 0) return false;
    match.exists = true;
    match.name = name;
    match.link = S_ISLNK(match.status.st_mode);
    match.statusKnown = true;
    return true;
  };
  Match match;
  FolderIndexes &indexes = Indexes();
  std::string upper = UpperCase(name);
  bool indexed = false;      // the index answered: a look only for the exact spelling
  bool remembering = false;  // the folder's watched index learns from the look below
  int watch = -1;
  uint64_t seen = 0;
  // A watched index is told of names that go, not of names that come: its word that a name
  // is not there, or is there only in another spelling, holds while the folder's times are
  // those of its reading.
  bool whileUnchanged = false;
  struct stat indexTimes;
  {
    std::lock_guard lock(indexes.mutex);
    auto it = indexes.folders.find(directory);
    FolderIndex *index = it != indexes.folders.end() ? &it->second : nullptr;
    if (index != nullptr) it->second.used = ++indexes.clock;
    bool watched = index != nullptr && index->watch >= 0;
    bool valid = index != nullptr &&
                 (watched ? index->device == device && index->inode == inode
                          : folder != nullptr && Unchanged(index->seen, *folder));
    if (valid) {
      auto found = index->names.find(upper);
      bool known = found != index->names.end();
      bool exact = known && found->second.name == name;
      // A name of a type the index does not know yet (made since the reading) is looked at
      // through the held folder once, and the index learns its type.
      bool learns = watched && held != nullptr && exact && found->second.type == DT_UNKNOWN;
      if (watched) {
        watch = index->watch;
        seen = indexes.watchUses[watch].events;
        remembering = held != nullptr && (learns || !index->complete);
        if (held != nullptr) indexes.StopNamesComing(*index, *held);
      }
      // An index that knows only the names met answers for the one asked, as it is spelt.
      if (known && !learns && (index->complete || (exact && !found->second.several))) {
        match.exists = true;
        match.name = found->second.name;
        match.type = found->second.type;
        match.link = match.type == DT_LNK || match.type == DT_UNKNOWN;
        if (!exact && watched && !index->comingReported) {
          whileUnchanged = true;
          indexTimes = index->seen;
        } else if (!found->second.several || exact) {
          return match;
        }
        // Only a name that exists in another spelling beside the one asked needs a look.
        indexed = found->second.several && !exact;
      } else if (!known && index->complete) {
        // Its absence is proven by the folder's times, or by the watch's word on names that come.
        if (!watched || index->comingReported) return match;
        whileUnchanged = true;
        indexTimes = index->seen;
      }
    }
  }
  if (whileUnchanged) {
    struct stat now;
    bool unchanged = false;
    if (folder != nullptr) {
      unchanged = Unchanged(indexTimes, *folder);
    } else {
      // The times now, against what the index holds after them: a creation of another thread
      // of this process in the folder, between its making and telling the index, is waited
      // for; whether the index has the name then decides too (if so, it is looked for anew).
      for (int wait = 0; wait < 64; ++wait) {
        if ((held != nullptr ? fstat(held->fd, &now) : stat(directory.c_str(), &now)) != 0) break;
        bool underWay;
        {
          std::lock_guard lock(indexes.mutex);
          auto it = indexes.folders.find(directory);
          if (it == indexes.folders.end() || it->second.watch != watch ||
              (it->second.names.find(upper) != it->second.names.end()) != match.exists) {
            break;
          }
          unchanged = Unchanged(it->second.seen, now);
          if (unchanged && held != nullptr && indexes.Quiet(watch, seen)) {
            indexes.ReportNamesComing(it->second, *held);
          }
          underWay = !unchanged &&
                     indexes.creating[FolderIndexes::CreatingSlot(directory)].load() != 0;
        }
        if (!underWay) break;
        for (int spin = 0; spin < 64; ++spin) {
#if defined(__x86_64__) || defined(__i386__)
          __builtin_ia32_pause();
#endif
        }
      }
    }
    if (unchanged) {
      if (!indexed) return match;
    } else {
      // A name made since the reading, maybe: looked for as in a folder without an index,
      // and one found as it is spelt is added to the index (it is watched for going).
      match = Match{};
      indexed = false;
      remembering = held != nullptr && watch >= 0;
    }
  }
  if (indexed) {
    Match exact;
    return lookExact(exact) ? exact : match;
  }
  if (lookExact(match)) {
    // A watched folder keeps the names met in it, with their types: an opener of one of
    // them later needs no look before its open (whose own status it reads).
    if (remembering) {
      RememberName(held, name, match.status, watch, seen);
    } else if (held != nullptr && folder == nullptr) {
      StartRememberingNames(held);
    }
    return match;
  }
  if (errno != ENOENT) return Match{};

  DIR *dir = nullptr;
  if (held != nullptr) {
    int listing = openat(held->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing >= 0 && (dir = fdopendir(listing)) == nullptr) close(listing);
  } else {
    dir = opendir(directory.c_str());
  }
  if (dir == nullptr) return match;
  FolderIndex index;
  index.device = device;
  index.inode = inode;
  // Watched, or its status taken, before the reading, so that a change during it shows.
  uint64_t watchSeen = 0;
  {
    std::lock_guard lock(indexes.mutex);
    if (held != nullptr) {
      char path[64];
      std::snprintf(path, sizeof path, "/proc/self/fd/%d", held->fd);
      index.watch = indexes.Watch(path, kIndexEvents, true, watchSeen);
    } else {
      index.watch = indexes.Watch(directory.c_str(), kIndexEvents, false, watchSeen);
    }
  }
  if (folder != nullptr) {
    index.seen = *folder;
  } else if ((held != nullptr ? fstat(held->fd, &index.seen)
                              : stat(directory.c_str(), &index.seen)) != 0) {
    std::lock_guard lock(indexes.mutex);
    indexes.Release(index.watch);
    closedir(dir);
    return match;
  }
  while (dirent *entry = readdir(dir)) {
    std::string_view candidate = entry->d_name;
    if (candidate == "." || candidate == "..") continue;
    Keep(index.names, candidate, entry->d_type);
  }
  closedir(dir);
  auto found = index.names.find(upper);
  if (found != index.names.end()) {
    match.exists = true;
    match.name = found->second.name;
    match.link = found->second.type == DT_LNK || found->second.type == DT_UNKNOWN;
  }
  std::lock_guard lock(indexes.mutex);
  if (index.watch >= 0 && !indexes.Quiet(index.watch, watchSeen)) {
    indexes.Release(index.watch);  // changed while it was read: read again next time
  } else {
    indexes.Store(directory, std::move(index));
  }
  return match;
}

bool Beneath(const std::string &path, const std::string &root) {
  if (root == "/") return true;
  return path == root ||
         (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
          path[root.size()] == '/');
}

// Whether a link (or an entry the folder did not say the type of) at `hostPath` stays in
// the drive's folder `root`, wherever it leads.
bool StaysInside(const std::string &hostPath, const std::string &root, Match &match) {
  if (!match.statusKnown) {
    if (lstat(hostPath.c_str(), &match.status) != 0) return true;  // gone: nothing to follow
    match.statusKnown = true;
  }
  match.link = S_ISLNK(match.status.st_mode);
  if (!match.link) return true;
  // Where it leads, link by link: a dangling one leads where a new file would be made.
  std::string at = hostPath;
  for (int hop = 0; hop < 40; ++hop) {
    char target[PATH_MAX];
    ssize_t length = readlink(at.c_str(), target, sizeof target);
    if (length < 0) return Beneath(CanonicalHostPath(at), root);
    std::string next(target, static_cast<size_t>(length));
    if (next.empty() || next[0] != '/') next = at.substr(0, at.find_last_of('/') + 1) + next;
    at = CanonicalHostPath(next);
  }
  return true;  // a loop leads nowhere: the host refuses to follow it
}

// Opens the folder a walk reached. What the descriptor holds is where the host says it is,
// whatever happened to the path since the walk looked at it, so the folder is refused
// (access denied) when it lies outside the drive's folder.
DWORD HoldFolder(const std::string &folder, const std::string &root, Walked &held) {
  int fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                         : Win32ErrorFromErrno(errno);
  struct stat st;
  if (fstat(fd, &st) != 0 || (root != "/" && !Beneath(WhereIs(fd), root))) {
    close(fd);
    return ERROR_ACCESS_DENIED;
  }
  held = std::make_shared<const Machine::HostFolder>(fd, folder, root, st);
  return ERROR_SUCCESS;
}

}  // namespace

Machine::HostFolder::~HostFolder() { close(fd); }

std::string WhereIs(int fd) {
  char link[64], name[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link, name, sizeof name - 1);
  return length > 0 ? std::string(name, static_cast<size_t>(length)) : std::string();
}

namespace {

// The drive's folder and the key of the kept walks, made anew by every lookup in buffers of
// the thread's own. Found once per lookup: each use of a thread_local of a shared library
// asks the loader for its address again.
struct LookupBuffers {
  std::string root, asked;
};
[[gnu::noinline]] LookupBuffers &ThreadLookupBuffers() {
  thread_local LookupBuffers buffers;
  return buffers;
}

}  // namespace

bool LiesInside(int fd, const std::string &root) {
  return root == "/" || Beneath(WhereIs(fd), root);
}

DWORD Machine::HostPath(const Win32Path &path, std::string &host, HostEntry *entry) const {
  if (entry != nullptr) entry->exists = entry->statusKnown = false;
  if (!usable_) return ERROR_PATH_NOT_FOUND;
  LookupBuffers &buffers = ThreadLookupBuffers();
  std::string &root = buffers.root;
  if (!DriveRoot(path.drive, root)) return ERROR_PATH_NOT_FOUND;
  const bool anyLinkStays = root == "/";  // Z:'s links lead nowhere outside the host

  if (path.components.empty()) {
    if (entry != nullptr) {
      entry->exists = lstat(root.c_str(), &entry->status) == 0;
      entry->statusKnown = entry->exists;
    }
    host = root;
    return ERROR_SUCCESS;
  }
  size_t length = root.size();
  for (const auto &c : path.components) length += c.size() + 1;
  if (length >= NTCOMPAT_HOST_PATH_SIZE) return ERROR_FILENAME_EXCED_RANGE;

  // 1. The folder: kept from an earlier walk while it is still the one there (no event in
  // the watch queue, or else a stat of it that finds the same file), else walked to from the
  // drive's folder, component by component, and held open.
  FolderIndexes &indexes = Indexes();
  std::string &asked = buffers.asked;
  asked = root;
  for (size_t i = 0; i + 1 < path.components.size(); ++i) {
    if (asked.back() != '/') asked += '/';  // only the host's root ends in one
    asked += path.components[i];
  }
  Walked held;
  std::string folder;
  struct stat folderStatus;
  const struct stat *seen = &folderStatus;  // null where the walk is watched instead
  bool folderExists = false;
  {
    Walked kept;
    bool watched = false;
    indexes.CatchUp();
    {
      std::lock_guard lock(indexes.mutex);
      auto it = indexes.walks.find(asked);
      if (it != indexes.walks.end()) {
        it->second.used = ++indexes.clock;
        kept = it->second.folder;
        watched = !it->second.chain.empty();
      }
    }
    if (kept && (watched || (stat(kept->host.c_str(), &folderStatus) == 0 &&
                             S_ISDIR(folderStatus.st_mode) && folderStatus.st_dev == kept->device &&
                             folderStatus.st_ino == kept->inode))) {
      held = std::move(kept);
      folderExists = true;
      if (watched) seen = nullptr;
    }
  }
  if (!folderExists) {
    // The watches are taken before each folder is looked into, so that a change after its
    // look shows in the queue. Those of a walk that is not kept are given back.
    struct Chain {
      std::vector<int> watches;
      std::vector<uint64_t> seen;
      bool usable;
      ~Chain() {
        if (watches.empty()) return;
        FolderIndexes &indexes = Indexes();
        std::lock_guard lock(indexes.mutex);
        for (int watch : watches) indexes.Release(watch);
      }
      void Add(const char *folder) {
        if (!usable) return;
        FolderIndexes &indexes = Indexes();
        std::lock_guard lock(indexes.mutex);
        uint64_t count;
        int watch = indexes.Watch(folder, kWalkEvents, false, count);
        usable = watch >= 0;
        if (usable) {
          watches.push_back(watch);
          seen.push_back(count);
        }
      }
      bool Quiet(const FolderIndexes &indexes) const {
        for (size_t i = 0; i < watches.size(); ++i) {
          if (!indexes.Quiet(watches[i], seen[i])) return false;
        }
        return true;
      }
    } chain{{}, {}, true};
    // The host's root and every folder down to the drive's: a move of any of them changes
    // where the drive's folder is.
    for (size_t slash = 0; chain.usable && slash != std::string::npos;
         slash = root.find('/', slash + 1)) {
      chain.Add(slash == 0 ? "/" : root.substr(0, slash).c_str());
    }
    if (root != "/") chain.Add(root.c_str());
    folder = root;
    folderExists = stat(root.c_str(), &folderStatus) == 0 && S_ISDIR(folderStatus.st_mode);
    for (size_t i = 0; i + 1 < path.components.size(); ++i) {
      const std::string &c = path.components[i];
      if (!folderExists) {
        // Once a folder is missing the rest cannot exist and keeps its case, as a new
        // file's name does.
        folder = Child(folder, c);
        continue;
      }
      Match match = FindInFolder(folder, &folderStatus, folderStatus.st_dev, folderStatus.st_ino, c);
      if (!match.exists) {
        folderExists = false;
        folder = Child(folder, c);
        continue;
      }
      std::string next = Child(folder, match.name);
      if (!anyLinkStays && match.link && !StaysInside(next, root, match)) {
        return ERROR_ACCESS_DENIED;
      }
      folder = std::move(next);
      // A link is not watched (what a walk through it depends on lies elsewhere): such a
      // walk is proven by a stat at every use.
      chain.Add(folder.c_str());
      folderExists = stat(folder.c_str(), &folderStatus) == 0 && S_ISDIR(folderStatus.st_mode);
    }
    if (folderExists) {
      // The folder's own folder is watched for its name going before the folder is opened,
      // so that a removal or replacement after the opening shows. The folder held must be the
      // one looked at after its watch was taken, and its own folder the one on the way.
      int parentWatch = -1;
      std::string name;
      size_t count = chain.watches.size();
      if (chain.usable && count >= 2) {
        size_t slash = folder.find_last_of('/');
        std::string parent = slash == 0 ? "/" : folder.substr(0, slash);
        name = folder.substr(slash + 1);
        std::lock_guard lock(indexes.mutex);
        uint64_t ignored;
        parentWatch = indexes.Watch(parent.c_str(), kNameGoneEvents, false, ignored);
      }
      DWORD error = HoldFolder(folder, root, held);
      std::lock_guard lock(indexes.mutex);
      folderExists = error == ERROR_SUCCESS;
      KeptWalk walk{held, {}, -1, {}};
      if (folderExists && parentWatch >= 0 && parentWatch == chain.watches[count - 2] &&
          held->device == folderStatus.st_dev && held->inode == folderStatus.st_ino &&
          chain.Quiet(indexes)) {
        walk.chain = std::move(chain.watches);
        chain.watches.clear();
        walk.parentWatch = parentWatch;
        walk.name = std::move(name);
      } else {
        indexes.Release(parentWatch);
      }
      if (folderExists) indexes.KeepWalk(asked, std::move(walk));
      if (error == ERROR_ACCESS_DENIED) return error;  // swapped for a link since the look
    }
  }

  // 2. The name in it, looked at through the folder's descriptor.
  const std::string &reached = held ? held->host : folder;
  const std::string &last = path.components.back();
  Match match;
  if (folderExists && (entry == nullptr || entry->nameWanted)) {
    match = FindInFolder(reached, seen, held->device, held->inode, last, held.get());
  }
  std::string result = Child(reached, match.exists ? match.name : last);
  if (match.exists && !anyLinkStays && match.link && !StaysInside(result, root, match)) {
    return ERROR_ACCESS_DENIED;
  }
  if (result.size() >= NTCOMPAT_HOST_PATH_SIZE) return ERROR_FILENAME_EXCED_RANGE;
  if (entry != nullptr) {
    entry->folder = held;
    entry->name = match.exists ? match.name : last;
  }
  if (entry != nullptr && match.exists) {
    if (match.statusKnown) {
      entry->exists = entry->statusKnown = true;
      entry->status = match.status;
    } else if (!entry->statusWanted && match.type == DT_REG && !match.link) {
      // The opener reads the opened file's own status: a look now would repeat it.
      entry->exists = true;
      entry->status = {};
      entry->status.st_mode = S_IFREG;
    } else {
      entry->exists = entry->statusKnown =
          fstatat(held->fd, entry->name.c_str(), &entry->status, AT_SYMLINK_NOFOLLOW) == 0;
    }
  }
  host = std::move(result);
  return ERROR_SUCCESS;
}

DWORD Machine::Win32Name(const std::string &hostPath, Win32Path &out) const {
  if (!usable_) return ERROR_PATH_NOT_FOUND;
  if (hostPath.empty()) return ERROR_PATH_NOT_FOUND;
  std::string canonical = CanonicalHostPath(hostPath);

  const NtcompatDrive *best = nullptr;
  size_t bestLength = 0;
  std::lock_guard lock(mutex_);
  for (const auto &d : drives_) {
    std::string_view root = d.hostRoot;
    size_t length = root == "/" ? 0 : root.size();
    bool holds = root == "/" || canonical == root ||
                 (canonical.size() > root.size() && canonical.compare(0, root.size(), root) == 0 &&
                  canonical[root.size()] == '/');
    if (holds && (best == nullptr || length > bestLength)) {
      best = &d;
      bestLength = length;
    }
  }
  if (best == nullptr) return ERROR_PATH_NOT_FOUND;

  Win32Path result;
  result.drive = best->letter;
  std::string_view rest = std::string_view(canonical).substr(bestLength);
  size_t length = 3;
  while (!rest.empty()) {
    rest.remove_prefix(1);  // the '/'
    size_t end = rest.find('/');
    std::string_view name = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    if (name.empty()) continue;
    // A host name that Win32 could not spell (or would spell as another name) has no
    // Win32 name at all.
    bool spellable = name.back() != '.' && name.back() != ' ';
    for (char c : name) {
      if (c == '\\' || c == '/' || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' ||
          c == '*' || c == '?' || static_cast<unsigned char>(c) < 32) {
        spellable = false;
      }
    }
    if (!spellable) return ERROR_INVALID_NAME;
    if (name.size() > kMaxComponent) return ERROR_FILENAME_EXCED_RANGE;
    length += name.size() + (result.components.empty() ? 0 : 1);
    result.components.emplace_back(name);
  }
  if (length > kMaxFullPath) return ERROR_FILENAME_EXCED_RANGE;
  out = std::move(result);
  return ERROR_SUCCESS;
}

namespace {

// The folder of a host path, or empty when the path names none.
std::string FolderOf(const std::string &hostPath) {
  size_t slash = hostPath.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : hostPath.substr(0, slash);
}

}  // namespace

Machine::Creating::Creating(const std::string &hostPath) : directory_(FolderOf(hostPath)) {
  Indexes().creating[FolderIndexes::CreatingSlot(directory_)].fetch_add(1);
}

Machine::Creating::~Creating() {
  Indexes().creating[FolderIndexes::CreatingSlot(directory_)].fetch_sub(1);
}

void Machine::NoteCreated(const std::string &hostPath, int folder) const {
  std::string directory = FolderOf(hostPath);
  if (directory.empty()) return;
  // The index takes the folder's times after the change, by which it says what is not there.
  // They are read before the mutex is taken, which every lookup of every thread waits for;
  // of two creations told out of order, the later times stand.
  struct stat now;
  bool timed = (folder >= 0 ? fstat(folder, &now) : stat(directory.c_str(), &now)) == 0;
  FolderIndexes &indexes = Indexes();
  std::lock_guard lock(indexes.mutex);
  auto it = indexes.folders.find(directory);
  if (it == indexes.folders.end()) return;
  FolderIndex &index = it->second;
  if (!timed) {
    indexes.Drop(directory);
    return;
  }
  // Of unknown type: a look at the name, when next asked, tells whether it is a link.
  Keep(index.names, std::string_view(hostPath).substr(hostPath.find_last_of('/') + 1),
       DT_UNKNOWN);
  if (!Later(index.seen, now)) index.seen = now;
  if (!index.large && index.names.size() >= kLargeFolderSize) {
    // Grown large by the stand-in's own creations: it moves to the pool of large folders.
    FolderIndex grown = std::move(index);
    index.watch = -1;  // the watch's use goes with the index
    indexes.Store(directory, std::move(grown));
  }
}

void Machine::NoteRemoved(const std::string &hostPath) const {
  // Names that differ only in case may remain; reading the folder again settles it.
  std::string directory = FolderOf(hostPath);
  if (directory.empty()) return;
  FolderIndexes &indexes = Indexes();
  std::lock_guard lock(indexes.mutex);
  indexes.Drop(directory);
}

}  // namespace ntcompat
