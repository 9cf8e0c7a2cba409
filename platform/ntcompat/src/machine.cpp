#include "machine.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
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

void Complain(const std::string &text) { std::fprintf(stderr, "ntcompat: %s\n", text.c_str()); }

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

bool Machine::Drive(char letter, NtcompatDrive &out) const {
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  std::lock_guard lock(mutex_);
  for (const auto &d : drives_) {
    if (d.letter == letter) {
      out = d;
      return true;
    }
  }
  return false;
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

// The entry of `directory` whose name equals `name` without regard to case: the exact name
// when it exists, else the first such entry in byte order, so that the choice is stable.
// Looking up a name that does not exist as written means reading the whole folder, which
// costs far more than the file operation itself (a new file's name is such a name; on ext4
// the reading of a folder of 200 entries costs more than copying 100 KiB into it). Folders
// therefore keep an index of their names by upper case, valid while the folder's change
// times stay as they were when it was read; the stand-in's own creations are added to it as
// they happen, so that filling a folder reads it once, not once per new name. Large folders
// and small ones are kept apart, so that a walk through many small folders never pushes out
// the index of a large one, which costs much more to build again.
constexpr size_t kLargeFolderSize = 512;
constexpr size_t kIndexedLargeFolders = 16;
constexpr size_t kIndexedSmallFolders = 64;  // at most 64 x 511 names

struct FolderIndex {
  struct stat seen;
  bool large = false;
  std::unordered_map<std::string, std::string> names;  // upper case -> name on disk
};

struct FolderIndexes {
  std::mutex mutex;
  std::unordered_map<std::string, FolderIndex> folders;
  size_t large = 0;  // how many of them are large

  // Keeps `index` for `directory`, making room in its pool first. Called with the mutex.
  void Store(const std::string &directory, FolderIndex index) {
    Drop(directory);
    index.large = index.names.size() >= kLargeFolderSize;
    size_t limit = index.large ? kIndexedLargeFolders : kIndexedSmallFolders;
    size_t inPool = index.large ? large : folders.size() - large;
    if (inPool >= limit) {
      for (auto it = folders.begin(); it != folders.end(); ++it) {
        if (it->second.large == index.large) {
          Drop(it->first);
          break;
        }
      }
    }
    if (index.large) ++large;
    folders.emplace(directory, std::move(index));
  }

  void Drop(const std::string &directory) {
    auto it = folders.find(directory);
    if (it == folders.end()) return;
    if (it->second.large) --large;
    folders.erase(it);
  }
};

FolderIndexes &Indexes() {
  static auto *indexes = new FolderIndexes;
  return *indexes;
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

// Of several names that differ only in case, the smallest is the one found.
void Keep(std::unordered_map<std::string, std::string> &names, std::string_view name) {
  auto [it, added] = names.try_emplace(UpperCase(name), name);
  if (!added && name < it->second) it->second = name;
}

// `folder`, when given, is the folder's status, taken just now.
bool FindEntryIgnoringCase(const std::string &directory, const std::string &name,
                           std::string &found, const struct stat *folder = nullptr) {
  struct stat before;
  if (folder != nullptr) {
    before = *folder;
  } else if (stat(directory.c_str(), &before) != 0) {
    return false;
  }
  FolderIndexes &indexes = Indexes();
  {
    std::lock_guard lock(indexes.mutex);
    auto it = indexes.folders.find(directory);
    if (it != indexes.folders.end() && Unchanged(it->second.seen, before)) {
      auto match = it->second.names.find(UpperCase(name));
      if (match == it->second.names.end()) return false;
      found = match->second;
      return true;
    }
  }

  DIR *dir = opendir(directory.c_str());
  if (dir == nullptr) return false;
  FolderIndex index;
  index.seen = before;  // taken before the reading, so a change during it shows next time
  while (dirent *entry = readdir(dir)) {
    std::string_view candidate = entry->d_name;
    if (candidate == "." || candidate == "..") continue;
    Keep(index.names, candidate);
  }
  closedir(dir);
  auto match = index.names.find(UpperCase(name));
  bool any = match != index.names.end();
  if (any) found = match->second;
  std::lock_guard lock(indexes.mutex);
  indexes.Store(directory, std::move(index));
  return any;
}

enum class IndexAnswer { kNone, kAbsent, kFound };

// What a folder's index, when it holds, says of a name, with no look at the name itself: a
// name made anew in a folder already indexed then costs one look at the folder alone.
IndexAnswer AskIndex(const std::string &directory, const std::string &name, std::string &found) {
  FolderIndexes &indexes = Indexes();
  {
    std::lock_guard lock(indexes.mutex);
    if (indexes.folders.find(directory) == indexes.folders.end()) return IndexAnswer::kNone;
  }
  struct stat now;
  if (stat(directory.c_str(), &now) != 0) return IndexAnswer::kNone;
  std::lock_guard lock(indexes.mutex);
  auto it = indexes.folders.find(directory);
  if (it == indexes.folders.end() || !Unchanged(it->second.seen, now)) return IndexAnswer::kNone;
  auto match = it->second.names.find(UpperCase(name));
  if (match == it->second.names.end()) return IndexAnswer::kAbsent;
  found = match->second;
  return IndexAnswer::kFound;
}

}  // namespace

DWORD Machine::HostPath(const Win32Path &path, std::string &host, HostEntry *entry) const {
  if (entry != nullptr) entry->exists = false;
  if (!usable_) return ERROR_PATH_NOT_FOUND;
  NtcompatDrive drive;
  if (!Drive(path.drive, drive)) return ERROR_PATH_NOT_FOUND;

  std::string result = drive.hostRoot;
  if (result == "/") result.clear();
  size_t rootLength = result.size();
  for (const auto &c : path.components) result += "/" + c;
  if (result.empty()) result = "/";

  // The status of the entry found, for callers that ask for it.
  auto found = [&](const struct stat *known) {
    if (entry == nullptr) return;
    if (known != nullptr) {
      entry->exists = true;
      entry->status = *known;
    } else {
      entry->exists = lstat(result.c_str(), &entry->status) == 0;
    }
  };

  struct stat st;
  if (path.components.empty()) {
    found(nullptr);
    host = std::move(result);
    return ERROR_SUCCESS;
  }
  size_t lastSlash = result.find_last_of('/');
  if (path.components.size() > 1) {
    std::string name;
    switch (AskIndex(result.substr(0, lastSlash), path.components.back(), name)) {
      case IndexAnswer::kAbsent:
        if (result.size() >= NTCOMPAT_HOST_PATH_SIZE) return ERROR_FILENAME_EXCED_RANGE;
        host = std::move(result);
        return ERROR_SUCCESS;
      case IndexAnswer::kFound:
        // The index keeps the smallest of names that differ in case; the exact one wins.
        if (name != path.components.back() && lstat(result.c_str(), &st) == 0) {
          found(&st);
        } else {
          result.replace(lastSlash + 1, std::string::npos, name);
          found(nullptr);
        }
        if (result.size() >= NTCOMPAT_HOST_PATH_SIZE) return ERROR_FILENAME_EXCED_RANGE;
        host = std::move(result);
        return ERROR_SUCCESS;
      case IndexAnswer::kNone:
        break;
    }
  }
  if (lstat(result.c_str(), &st) == 0) {
    found(&st);
    host = std::move(result);
    return ERROR_SUCCESS;
  }

  // Not there under the case given. When its folder is (the usual case: a new name in an
  // existing folder), only the last name is looked for, and the folder's status, taken on
  // the way, tells whether its index still holds.
  if (path.components.size() > 1) {
    std::string parent = result.substr(0, lastSlash);
    if (stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      std::string name;
      if (FindEntryIgnoringCase(parent, path.components.back(), name, &st)) {
        result.replace(lastSlash + 1, std::string::npos, name);
        found(nullptr);
      }
      if (result.size() >= NTCOMPAT_HOST_PATH_SIZE) return ERROR_FILENAME_EXCED_RANGE;
      host = std::move(result);
      return ERROR_SUCCESS;
    }
  }

  // Else match component by component. Once one is missing, the rest cannot exist and
  // keeps its case, as a new file's name does.
  result.resize(rootLength);
  bool exists = true;
  for (const auto &c : path.components) {
    std::string folder = result.empty() ? "/" : result;
    std::string candidate = result + "/" + c;
    std::string name;
    if (exists && lstat(candidate.c_str(), &st) != 0) {
      if (FindEntryIgnoringCase(folder, c, name)) {
        candidate = result + "/" + name;
      } else {
        exists = false;
      }
    }
    result = std::move(candidate);
  }
  if (exists) found(nullptr);
  if (result.size() >= NTCOMPAT_HOST_PATH_SIZE) return ERROR_FILENAME_EXCED_RANGE;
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

void Machine::NoteCreated(const std::string &hostPath) const {
  std::string directory = FolderOf(hostPath);
  if (directory.empty()) return;
  FolderIndexes &indexes = Indexes();
  std::lock_guard lock(indexes.mutex);
  auto it = indexes.folders.find(directory);
  if (it == indexes.folders.end()) return;
  struct stat now;
  if (stat(directory.c_str(), &now) != 0) {
    indexes.Drop(directory);
    return;
  }
  FolderIndex &index = it->second;
  Keep(index.names, std::string_view(hostPath).substr(hostPath.find_last_of('/') + 1));
  index.seen = now;
  if (!index.large && index.names.size() >= kLargeFolderSize) {
    // Grown large by the stand-in's own creations: it moves to the pool of large folders.
    FolderIndex grown = std::move(index);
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
