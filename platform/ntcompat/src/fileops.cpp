// Whole files and directories by name: copy, delete, move, and making and removing
// directories.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <unordered_map>

#include "error.h"
#include "file.h"
#include "machine.h"
#include "process.h"

namespace ntcompat {

namespace {

bool SameFile(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// CopyFileA opens its two files as handles would, with the same refusals and the same
// sharing announced while the copy runs, but without making handles: a copy is dominated by
// its host calls per file, and this way each fact is looked at once (the status the name's
// lookup took, one query of the sharing bytes, the self-copy test on the opened target).
// NT's copy reads the source shared for reading and writing and writes the target shared
// for reading and writing, so a source another handle is writing (while it lets others
// read) can be copied, and so can a target that another handle holds while sharing what
// the copy does.
constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY;
constexpr DWORD kCopySharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The status of what a path leads to, from the lookup's status of the path itself.
bool Follow(const std::string &host, const Machine::HostEntry &entry, struct stat &st) {
  if (!entry.exists) {
    errno = ENOENT;
    return false;
  }
  st = entry.status;
  return !S_ISLNK(st.st_mode) || StatEntry(host, &entry, st, true) == 0;
}

DWORD OpenSource(const std::string &host, const Machine::HostEntry &entry, int &fd,
                 struct stat &st, std::atomic<uint32_t> **joined) {
  if (!Follow(host, entry, st)) return PathError(host, errno);
  if (IsDeletePending(st)) return MeetPendingDelete(host);
  if (!S_ISREG(st.st_mode)) return ERROR_ACCESS_DENIED;
  // Not blocking, should the name have become a pipe since the look.
  fd = OpenEntry(host, &entry, kOpenFlags | O_RDONLY | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? PathError(host, errno) : Win32ErrorFromErrno(errno);
  DWORD error = fstat(fd, &st) != 0   ? Win32ErrorFromErrno(errno)
                : !S_ISREG(st.st_mode) ? ERROR_ACCESS_DENIED
                : IsDeletePending(st)  ? ERROR_ACCESS_DENIED
                                       : JoinSharing(fd, &st, GENERIC_READ, kCopySharing, joined);
  if (error != ERROR_SUCCESS) close(fd);
  return error;
}

// Opens an existing target, or makes a new one, as CreateFileA with CREATE_NEW or
// CREATE_ALWAYS and `attributes` would, emptying an existing one only once the file opened
// is known not to be the source.
DWORD OpenTarget(const std::string &host, Machine::HostEntry entry, bool failIfExists,
                 DWORD attributes, const struct stat &source, int &fd,
                 std::atomic<uint32_t> **joined) {
  Machine &machine = Machine::Current();
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (attempt > 0) entry.exists = StatEntry(host, &entry, entry.status, false) == 0;
    struct stat st;
    bool found = Follow(host, entry, st);
    if (found && IsDeletePending(st)) {
      DWORD error = MeetPendingDelete(host);
      if (error != ERROR_FILE_NOT_FOUND) return error;
      found = false;  // a leftover, gone now
      errno = ENOENT;
    }
    if (!found) {
      if (errno != ENOENT) {
        return errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno);
      }
      Machine::Creating creating(host);
      fd = OpenEntry(host, &entry, kOpenFlags | O_RDWR | O_CREAT | O_EXCL, 0666);
      if (fd < 0 && errno == EEXIST) {
        if (failIfExists) return ERROR_FILE_EXISTS;
        continue;  // made by someone else since the look: replace it as an existing one
      }
      if (fd < 0) {
        return errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                   : Win32ErrorFromErrno(errno);
      }
      machine.NoteCreated(host);
      // Nobody holds a name that did not exist: a new target is held exclusively while it
      // is written, one host call where the shared announcement takes four, and an opener
      // that meets a half-written copy is refused rather than let in.
      DWORD error = JoinSharing(fd, nullptr, GENERIC_WRITE, 0);
      if (error != ERROR_SUCCESS) {
        close(fd);
        if (UnlinkEntry(host, &entry) == 0) machine.NoteRemoved(host);
      }
      return error;
    }
    // A file copied onto itself would be emptied first.
    if (SameFile(st, source)) return ERROR_SHARING_VIOLATION;
    if (failIfExists) return ERROR_FILE_EXISTS;
    // Read-only is the write bits, which stop nothing for root: enforced here.
    if (!S_ISREG(st.st_mode) || IsReadOnlyMode(st.st_mode)) return ERROR_ACCESS_DENIED;
    fd = OpenEntry(host, &entry, kOpenFlags | O_RDWR);
    if (fd < 0 && errno == ENOENT) continue;  // gone since the look: make it
    if (fd < 0) return Win32ErrorFromErrno(errno);
    // The name may lead elsewhere since the look: the file opened is the one that counts.
    DWORD error = ERROR_SUCCESS;
    if (fstat(fd, &st) != 0) {
      error = Win32ErrorFromErrno(errno);
    } else if (SameFile(st, source)) {
      error = ERROR_SHARING_VIOLATION;
    } else if (!S_ISREG(st.st_mode) || IsReadOnlyMode(st.st_mode) || IsDeletePending(st) ||
               // As on NT, a hidden or system file is replaced only by one that is so too.
               (ReadStoredAttributesFd(fd) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM) &
                ~attributes) != 0) {
      error = ERROR_ACCESS_DENIED;
    } else {
      error = JoinSharing(fd, &st, GENERIC_WRITE, kCopySharing, joined);
    }
    if (error == ERROR_SUCCESS && ftruncate(fd, 0) != 0) error = Win32ErrorFromErrno(errno);
    if (error != ERROR_SUCCESS) {
      close(fd);
      LeaveSharing(*joined);
      *joined = nullptr;
    }
    return error;
  }
  return ERROR_SHARING_VIOLATION;
}

// Copies the data of a source whose status is `st`, then its last write time.
DWORD CopyData(int from, int to, const struct stat &st) {
  off_t remaining = st.st_size;
  while (remaining > 0) {
    ssize_t n = copy_file_range(from, nullptr, to, nullptr, static_cast<size_t>(remaining), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
      // Across file systems the host may refuse the kernel copy: plain reads and writes.
      char buffer[64 * 1024];
      for (;;) {
        ssize_t r = read(from, buffer, sizeof buffer);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return Win32ErrorFromErrno(errno);
        if (r == 0) break;
        for (ssize_t done = 0; done < r;) {
          ssize_t w = write(to, buffer + done, static_cast<size_t>(r - done));
          if (w < 0 && errno == EINTR) continue;
          if (w <= 0) return w < 0 ? Win32ErrorFromErrno(errno) : ERROR_DISK_FULL;
          done += w;
        }
      }
      break;
    }
    if (n < 0) return Win32ErrorFromErrno(errno);
    if (n == 0) break;  // the source shrank while being copied
    remaining -= n;
  }
  struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
  futimens(to, times);
  return ERROR_SUCCESS;
}

}  // namespace

}  // namespace ntcompat

using namespace ntcompat;

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName,
                                                    BOOL bFailIfExists) {
  Win32Path fromPath, toPath;
  std::string fromHost, toHost;
  Machine::HostEntry fromEntry, toEntry;
  DWORD error = ResolveCallerPath(lpExistingFileName, fromPath, fromHost, fromEntry);
  if (error == ERROR_SUCCESS) error = ResolveCallerPath(lpNewFileName, toPath, toHost, toEntry);
  if (error != ERROR_SUCCESS) return Fail(error);

  if (IsReadOnlyDrive(toPath.drive)) return Fail(ERROR_WRITE_PROTECT);
  int from = -1, to = -1;
  std::atomic<uint32_t> *fromJoined = nullptr, *toJoined = nullptr;
  struct stat fromStat;
  error = OpenSource(fromHost, fromEntry, from, fromStat, &fromJoined);
  if (error != ERROR_SUCCESS) return Fail(error);
  DWORD attributes = ReadStoredAttributesFd(from) | FILE_ATTRIBUTE_ARCHIVE;
  error = OpenTarget(toHost, toEntry, bFailIfExists, attributes, fromStat, to, &toJoined);
  if (error != ERROR_SUCCESS) {
    close(from);
    LeaveSharing(fromJoined);
    return Fail(error);
  }
  // The new file takes the source's hidden, system and temporary bits, and archive.
  WriteStoredAttributesFd(to, attributes & kStoredAttributes);
  error = CopyData(from, to, fromStat);
  if (error == ERROR_SUCCESS && IsReadOnlyMode(fromStat.st_mode)) {
    struct stat st;
    if (fstat(to, &st) == 0) fchmod(to, st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH));
  }
  close(to);  // ends the sharing of both
  close(from);
  LeaveSharing(toJoined);
  LeaveSharing(fromJoined);
  if (error == ERROR_SUCCESS) return TRUE;
  // No half copy is left behind, as on NT.
  if (UnlinkEntry(toHost, &toEntry) == 0) Machine::Current().NoteRemoved(toHost);
  return Fail(error);
}

namespace ntcompat {

namespace {

// Staged files: a target written whole under no name and named in one step, so that no half
// of it is ever seen under its name, also when the writer is killed. The host makes a file
// without a name in a folder (O_TMPFILE) and names it later by linking its descriptor; where
// the file system cannot, a file under a temporary name of the same folder stands in, which
// the handle's close removes when it was never named (a kill leaves that name behind, whole
// or not, never the target's).
struct StagedFile {
  int fd;
  std::string temporary;  // the stand-in name, where the host makes no unnamed files
  DWORD attributes;       // stored bits, and read-only
};

std::mutex stagedMutex;
std::unordered_map<HANDLE, StagedFile> &StagedFiles() {
  static auto *files = new std::unordered_map<HANDLE, StagedFile>;
  return *files;
}

std::string TemporaryBeside(const std::string &host) {
  static std::atomic<unsigned> counter{0};
  return host + ".~stage" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

// Whether `name` is a temporary name of TemporaryBeside whose process has ended: a kill
// between its naming and its rename left it. A live process's, this one's among them, may
// be about to be renamed.
bool IsStaleTemporary(const char *name) {
  const char *at = strstr(name, ".~stage");
  if (at == nullptr || at[7] < '0' || at[7] > '9') return false;  // strtol would skip a blank or sign
  char *end = nullptr;
  errno = 0;
  long pid = strtol(at + 7, &end, 10);
  if (end == at + 7 || errno != 0 || pid <= 0 || pid == getpid() || *end != '-') return false;
  const char *counter = end + 1;
  size_t digits = strspn(counter, "0123456789");
  return digits > 0 && counter[digits] == '\0' && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Removes the temporary names that killed processes left in `folder`, once a process for each
// folder it commits into, so a rerun of an interrupted copy leaves none of them.
void RemoveStaleTemporaries(int folder, const std::string &folderHost) {
  static std::mutex sweptMutex;
  static auto *swept = new std::unordered_set<std::string>;
  {
    std::lock_guard lock(sweptMutex);
    if (!swept->insert(folderHost).second) return;
  }
  int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR *entries = fdopendir(listing);
  if (entries == nullptr) {
    close(listing);
    return;
  }
  while (const dirent *entry = readdir(entries)) {
    if (IsStaleTemporary(entry->d_name) && unlinkat(listing, entry->d_name, 0) == 0) {
      Machine::Current().NoteRemoved(folderHost + "/" + entry->d_name);
    }
  }
  closedir(entries);
}

// Gives the staged file the name `name` in the folder open on `folder`; the name must not
// exist.
int NameStaged(const StagedFile &staged, int folder, const std::string &name) {
  if (!staged.temporary.empty()) {
    return renameat2(AT_FDCWD, staged.temporary.c_str(), folder, name.c_str(), RENAME_NOREPLACE);
  }
  // An unnamed file is named through its descriptor: by the descriptor itself where the
  // process may (AT_EMPTY_PATH asks for CAP_DAC_READ_SEARCH), which spares a walk through
  // /proc for every file; else through its entry in /proc, which needs no privilege. Once the
  // entry in /proc named a file the descriptor was refused for, it is the way from then on.
  static std::atomic<bool> byDescriptor{true};
  if (byDescriptor.load(std::memory_order_relaxed)) {
    if (linkat(staged.fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM) return -1;
  }
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", staged.fd);
  int named = linkat(AT_FDCWD, self, folder, name.c_str(), AT_SYMLINK_FOLLOW);
  if (named == 0) byDescriptor.store(false, std::memory_order_relaxed);
  return named;
}

// Replaces the existing file at `host` by the staged one, with CopyFileA's refusals: the
// source itself, anything but a regular file, a read-only or delete-pending file, a hidden
// or system file the new one does not claim to be. The name is replaced, not the data under
// open handles, so a file that any handle holds is refused: its sharing is taken exclusively
// for the moment of the rename.
DWORD ReplaceWithStaged(const StagedFile &staged, std::string host, const Machine::HostEntry &entry,
                        const char *source) {
  int existing = OpenEntry(host, &entry, kOpenFlags | O_RDWR | O_NONBLOCK);
  if (existing < 0) {
    return errno == ENOENT ? ERROR_FILE_NOT_FOUND
           : errno == ELOOP || errno == EISDIR || errno == EACCES ? ERROR_ACCESS_DENIED
                                                                  : Win32ErrorFromErrno(errno);
  }
  struct stat st, sourceStatus;
  Win32Path sourcePath;
  std::string sourceHost;
  DWORD error = ERROR_SUCCESS;
  if (fstat(existing, &st) != 0) {
    error = Win32ErrorFromErrno(errno);
  } else if (source != nullptr &&
             ResolveCallerPath(source, sourcePath, sourceHost) == ERROR_SUCCESS &&
             stat(sourceHost.c_str(), &sourceStatus) == 0 && SameFile(st, sourceStatus)) {
    error = ERROR_SHARING_VIOLATION;
  } else if (!S_ISREG(st.st_mode) || IsReadOnlyMode(st.st_mode) || IsDeletePending(st) ||
             (ReadStoredAttributesFd(existing) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM) &
              ~staged.attributes) != 0) {
    error = ERROR_ACCESS_DENIED;
  } else {
    error = JoinSharing(existing, &st, GENERIC_WRITE | DELETE, 0);
  }
  // Through a link (one that stays inside its drive, as the open found), the file it leads
  // to is replaced; else the name in its folder.
  int folder = entry.folder->fd;
  std::string name = entry.name;
  if (error == ERROR_SUCCESS && S_ISLNK(entry.status.st_mode)) {
    char resolved[PATH_MAX];
    if (realpath(host.c_str(), resolved) == nullptr) {
      error = Win32ErrorFromErrno(errno);
    } else {
      host = resolved;
      folder = AT_FDCWD;
      name = host;
    }
  }
  if (error == ERROR_SUCCESS) {
    std::string temporary = staged.temporary;
    if (temporary.empty()) {
      temporary = TemporaryBeside(host);
      if (NameStaged(staged, AT_FDCWD, temporary) != 0) error = Win32ErrorFromErrno(errno);
    }
    if (error == ERROR_SUCCESS &&
        renameat(AT_FDCWD, temporary.c_str(), folder, name.c_str()) != 0) {
      error = Win32ErrorFromErrno(errno);
      if (staged.temporary.empty()) unlink(temporary.c_str());
    }
  }
  close(existing);
  if (error == ERROR_SUCCESS) Machine::Current().NoteRemoved(host);
  return error;
}

}  // namespace

}  // namespace ntcompat

extern "C" NTCOMPAT_DLLEXPORT HANDLE NtcompatCreateStagedFile(LPCSTR target, DWORD attributes) {
  Win32Path full;
  std::string host;
  Machine::HostEntry entry;
  // The file is made in the target's folder under no name: what the name holds now is the
  // commit's to find (a look now would read a folder whose times the naming of other staged
  // files keeps changing).
  entry.nameWanted = false;
  DWORD error = ResolveCallerPath(target, full, host, entry);
  if (error != ERROR_SUCCESS) return Fail<HANDLE>(error, INVALID_HANDLE_VALUE);
  if (full.components.empty()) return Fail<HANDLE>(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
  if (!entry.folder) return Fail<HANDLE>(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
  if (IsReadOnlyDrive(full.drive)) return Fail<HANDLE>(ERROR_WRITE_PROTECT, INVALID_HANDLE_VALUE);
  StagedFile staged{-1, {}, (attributes & (kStoredAttributes | FILE_ATTRIBUTE_READONLY)) |
                                FILE_ATTRIBUTE_ARCHIVE};
  staged.fd = openat(entry.folder->fd, ".", kOpenFlags | O_TMPFILE | O_RDWR, 0666);
  if (staged.fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    staged.temporary = TemporaryBeside(host);
    std::string name = staged.temporary.substr(staged.temporary.find_last_of('/') + 1);
    staged.fd =
        openat(entry.folder->fd, name.c_str(), kOpenFlags | O_CREAT | O_EXCL | O_RDWR, 0666);
  }
  if (staged.fd < 0) {
    error = errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno);
    return Fail<HANDLE>(error, INVALID_HANDLE_VALUE);
  }
  WriteStoredAttributesFd(staged.fd, staged.attributes & kStoredAttributes);
  auto object = NewFileObject(staged.fd, GENERIC_WRITE, full.drive, false);
  object->ArchiveAlreadySet();
  // No one else can open a file without a name, so no one else's lock needs asking about.
  static std::atomic<uint32_t> noLocksOfOthers{0};
  if (staged.temporary.empty()) object->lockCount = &noLocksOfOthers;
  if (!staged.temporary.empty()) object->deleteOnClose = staged.temporary;
  std::lock_guard lock(stagedMutex);
  HANDLE handle = InsertHandle(std::move(object));
  if (handle == nullptr) return INVALID_HANDLE_VALUE;
  StagedFiles()[handle] = std::move(staged);
  return handle;
}

extern "C" NTCOMPAT_DLLEXPORT BOOL NtcompatCommitStagedFile(HANDLE staged, LPCSTR target,
                                                            LPCSTR source, BOOL failIfExists) {
  StagedFile file;
  {
    std::lock_guard lock(stagedMutex);
    auto it = StagedFiles().find(staged);
    if (it == StagedFiles().end()) return Fail(ERROR_INVALID_HANDLE);
    file = std::move(it->second);
    StagedFiles().erase(it);
  }
  // The handle goes whatever happens: a file never named vanishes with it.
  struct Closer {
    HANDLE handle;
    ~Closer() { CloseHandle(handle); }
  } closer{staged};

  Win32Path full;
  std::string host;
  Machine::HostEntry entry;
  DWORD error = ResolveCallerPath(target, full, host, entry);
  if (error != ERROR_SUCCESS) return Fail(error);
  if (IsReadOnlyDrive(full.drive)) return Fail(ERROR_WRITE_PROTECT);
  if (!entry.folder) return Fail(ERROR_PATH_NOT_FOUND);
  if (file.attributes & FILE_ATTRIBUTE_READONLY) {
    struct stat st;
    if (fstat(file.fd, &st) == 0) fchmod(file.fd, st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH));
  }
  RemoveStaleTemporaries(entry.folder->fd, host.substr(0, host.find_last_of('/')));
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (attempt > 0 || !entry.exists) {
      Machine::Creating creating(host);
      if (NameStaged(file, entry.folder->fd, entry.name) == 0) {
        Machine::Current().NoteCreated(host, entry.folder->fd);
        return TRUE;
      }
      if (errno != EEXIST) {
        return Fail(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                        : Win32ErrorFromErrno(errno));
      }
    } else if (IsDeletePending(entry.status)) {
      error = MeetPendingDelete(host);
      if (error != ERROR_FILE_NOT_FOUND) return Fail(error);
      continue;  // a leftover, gone now: name it
    }
    if (failIfExists) return Fail(ERROR_FILE_EXISTS);
    error = ReplaceWithStaged(file, host, entry, source);
    if (error != ERROR_FILE_NOT_FOUND) break;  // gone since the look: name it again
    entry.status.st_mode = S_IFREG;  // whatever it was, the name is made anew
  }
  return error == ERROR_SUCCESS ? TRUE : Fail(error);
}

extern "C" NTCOMPAT_DLLEXPORT BOOL NtcompatWriteStagedFileFrom(HANDLE staged, HANDLE source,
                                                               ULONGLONG *copied) {
  if (copied != nullptr) *copied = 0;
  // The staged file is written through its descriptor, under no pin of its handle: a thread
  // that holds two pins makes every other thread's close wait for it, and the copy of a
  // large file takes long. The handle is the caller's and stays open for the call.
  int toFd;
  {
    std::lock_guard lock(stagedMutex);
    auto it = StagedFiles().find(staged);
    if (it == StagedFiles().end()) return Fail(ERROR_INVALID_HANDLE);
    toFd = it->second.fd;
  }
  FileBorrow from = LookupFile(source);
  if (!from) return FALSE;
  if (!from->CanRead() || from->IsDirectory()) return Fail(ERROR_ACCESS_DENIED);
  if (from->MayBeLockedByOthers()) return Fail(ERROR_NOT_SUPPORTED);
  ULONGLONG done = 0;
  DWORD error = ERROR_SUCCESS;
  bool inKernel = true;
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n;
    if (inKernel) {
      n = copy_file_range(from->Fd(), nullptr, toFd, nullptr, size_t{1} << 30, 0);
      // Across file systems the host may refuse the kernel copy: plain reads and writes.
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        inKernel = false;
        continue;
      }
    } else {
      n = read(from->Fd(), buffer, sizeof buffer);
      for (ssize_t written = 0; n > 0 && written < n;) {
        ssize_t w = write(toFd, buffer + written, static_cast<size_t>(n - written));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          error = w < 0 ? Win32ErrorFromErrno(errno) : ERROR_DISK_FULL;
          done += static_cast<ULONGLONG>(written);
          n = 0;
          break;
        }
        written += w;
      }
      if (error != ERROR_SUCCESS) break;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = Win32ErrorFromErrno(errno);
      break;
    }
    if (n == 0) break;
    done += static_cast<ULONGLONG>(n);
  }
  if (copied != nullptr) *copied = done;
  return error == ERROR_SUCCESS ? TRUE : Fail(error);
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI DeleteFileA(LPCSTR lpFileName) {
  Win32Path full;
  std::string host;
  Machine::HostEntry entry;
  DWORD error = ResolveCallerPath(lpFileName, full, host, entry);
  if (error != ERROR_SUCCESS) return Fail(error);
  if (!entry.exists) return Fail(PathError(host, ENOENT));
  const struct stat &st = entry.status;
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (IsReadOnlyDrive(full.drive)) return Fail(ERROR_WRITE_PROTECT);
  if (!S_ISLNK(st.st_mode)) {
    // Read-only is enforced by the stand-in, since root is never stopped by the bits.
    if (IsReadOnlyMode(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (S_ISREG(st.st_mode)) {
      error = DeleteRegularFile(host, entry);
      return error == ERROR_SUCCESS ? TRUE : Fail(error);
    }
  }
  if (UnlinkEntry(host, &entry) != 0) return Fail(PathError(host, errno));
  Machine::Current().NoteRemoved(host);
  return TRUE;
}

namespace ntcompat {

namespace {

// A rename is on the disk once the folder that holds the new name is.
void SyncFolder(const Machine::HostEntry &entry) {
  int fd = openat(entry.folder->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Whether the existing target `to` may be replaced by a file, as NT decides it: only a file,
// not read-only, not held without delete sharing; ERROR_FILE_NOT_FOUND when a pending delete
// took it away meanwhile, so that the name is free.
DWORD CheckReplaceable(const std::string &toHost, const struct stat &toStat, const struct stat &fromStat) {
  if (S_ISDIR(toStat.st_mode) || S_ISDIR(fromStat.st_mode)) return ERROR_ACCESS_DENIED;
  if (IsReadOnlyMode(toStat.st_mode)) return ERROR_ACCESS_DENIED;
  if (IsDeletePending(toStat)) return MeetPendingDelete(toHost);
  return S_ISREG(toStat.st_mode) ? CheckDeleteSharing(toHost.c_str(), true) : ERROR_SUCCESS;
}

}  // namespace

}  // namespace ntcompat

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName,
                                                      DWORD dwFlags) {
  // The stand-in's machine is never restarted, so a move put off until then would never come.
  if (dwFlags & MOVEFILE_DELAY_UNTIL_REBOOT) return Fail(ERROR_NOT_SUPPORTED);
  if (lpExistingFileName == nullptr || lpNewFileName == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  Win32Path fromPath, toPath;
  std::string fromHost, toHost;
  Machine::HostEntry fromEntry, toEntry;
  DWORD error = ResolveCallerPath(lpExistingFileName, fromPath, fromHost, fromEntry);
  if (error == ERROR_SUCCESS) error = ResolveCallerPath(lpNewFileName, toPath, toHost, toEntry);
  if (error != ERROR_SUCCESS) return Fail(error);
  struct stat fromStat, toStat;
  if (!fromEntry.exists) return Fail(PathError(fromHost, ENOENT));
  fromStat = fromEntry.status;
  if (fromPath.components.empty()) return Fail(ERROR_ACCESS_DENIED);
  if (IsReadOnlyDrive(fromPath.drive) || IsReadOnlyDrive(toPath.drive)) {
    return Fail(ERROR_WRITE_PROTECT);
  }
  if (IsDeletePending(fromStat)) return Fail(MeetPendingDelete(fromHost));
  bool copyAllowed = (dwFlags & MOVEFILE_COPY_ALLOWED) != 0;
  // Each drive is a volume of its own to NT, whatever host file system holds it.
  if (fromPath.drive != toPath.drive && !copyAllowed) return Fail(ERROR_NOT_SAME_DEVICE);

  std::string toName = toEntry.name;
  bool replacing = false;
  if (toEntry.exists) {
    toStat = toEntry.status;
    if (SameFile(fromStat, toStat)) {
      // The same file under another case: a change of the name's case, kept as given.
      toName = toPath.components.back();
      toHost = toHost.substr(0, toHost.find_last_of('/') + 1) + toName;
      if (toHost == fromHost) return TRUE;
    } else if (!(dwFlags & MOVEFILE_REPLACE_EXISTING)) {
      return Fail(ERROR_ALREADY_EXISTS);
    } else {
      error = CheckReplaceable(toHost, toStat, fromStat);
      if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND) return Fail(error);
      replacing = error == ERROR_SUCCESS;
    }
  }
  if (S_ISREG(fromStat.st_mode)) {
    error = CheckDeleteSharing(fromHost.c_str());
    if (error != ERROR_SUCCESS) return Fail(error);
  }
  Machine::Creating creating(toHost);
  // A replacing rename is one step on the host, so the old file or the new one always has the
  // name; the name keeps the case it had on disk.
  if (!fromEntry.folder || !toEntry.folder) {
    errno = ENOENT;  // the target's folder is missing: a drive's root has a folder of its own
  } else if (replacing ? renameat(fromEntry.folder->fd, fromEntry.name.c_str(), toEntry.folder->fd, toName.c_str()) == 0
                       : renameat2(fromEntry.folder->fd, fromEntry.name.c_str(), toEntry.folder->fd,
                                   toName.c_str(), RENAME_NOREPLACE) == 0) {
    Machine::Current().NoteRemoved(fromHost);
    Machine::Current().NoteCreated(toHost);
    if (dwFlags & MOVEFILE_WRITE_THROUGH) SyncFolder(toEntry);
    return TRUE;
  }
  int reason = errno;
  if (reason == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
  if (reason == EXDEV && S_ISREG(fromStat.st_mode)) {
    // Another host file system: a file is copied and the original deleted; a directory cannot.
    if (!copyAllowed) return Fail(ERROR_NOT_SAME_DEVICE);
    if (!CopyFileA(lpExistingFileName, lpNewFileName, replacing ? FALSE : TRUE)) return FALSE;
    if (IsReadOnlyMode(fromStat.st_mode)) chmod(fromHost.c_str(), fromStat.st_mode | S_IWUSR);
    return DeleteFileA(lpExistingFileName);
  }
  if (reason == ENOENT || reason == ENOTDIR)
    return Fail(ERROR_PATH_NOT_FOUND);                     // the target's folder
  if (reason == EINVAL) return Fail(ERROR_ACCESS_DENIED);  // a directory into itself
  return FailFromErrno(reason);
}

// MoveFileA is MoveFileExA with a copy between volumes allowed, never replacing.
extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) {
  return MoveFileExA(lpExistingFileName, lpNewFileName, MOVEFILE_COPY_ALLOWED);
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName,
                                                           LPSECURITY_ATTRIBUTES) {
  Win32Path full;
  std::string host;
  Machine::HostEntry entry;
  DWORD error = ResolveCallerPath(lpPathName, full, host, entry);
  if (error != ERROR_SUCCESS) return Fail(error);
  if (IsReadOnlyDrive(full.drive)) {
    struct stat st;
    return Fail(lstat(host.c_str(), &st) == 0 ? ERROR_ALREADY_EXISTS : ERROR_WRITE_PROTECT);
  }
  Machine::Creating creating(host);
  int made = entry.folder    ? mkdirat(entry.folder->fd, entry.name.c_str(), 0777)
             : full.components.empty() ? mkdir(host.c_str(), 0777)
                                       : (errno = ENOENT, -1);
  if (made == 0) {
    Machine::Current().NoteCreated(host);
    return TRUE;
  }
  if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
  return Fail(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                  : Win32ErrorFromErrno(errno));
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI RemoveDirectoryA(LPCSTR lpPathName) {
  Win32Path full;
  std::string host;
  Machine::HostEntry entry;
  DWORD error = ResolveCallerPath(lpPathName, full, host, entry);
  if (error != ERROR_SUCCESS) return Fail(error);
  struct stat st;
  if (StatEntry(host, &entry, st, false) != 0) return Fail(PathError(host, errno));
  if (IsReadOnlyDrive(full.drive)) return Fail(ERROR_WRITE_PROTECT);
  if (S_ISLNK(st.st_mode)) {
    // A link to a directory goes by itself; what it points at stays.
    struct stat target;
    if (StatEntry(host, &entry, target, true) != 0 || !S_ISDIR(target.st_mode)) {
      return Fail(ERROR_DIRECTORY);
    }
    if (UnlinkEntry(host, &entry) != 0) return FailFromErrno(errno);
    Machine::Current().NoteRemoved(host);
    return TRUE;
  }
  if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
  if (full.components.empty()) return Fail(ERROR_ACCESS_DENIED);  // a drive's root stays
  if (IsReadOnlyMode(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  Win32Path current = CurrentDirectory();
  if (current.drive == full.drive && current.components.size() >= full.components.size()) {
    bool inside = true;
    for (size_t i = 0; i < full.components.size() && inside; ++i) {
      inside = EqualsIgnoringCase(current.components[i], full.components[i]);
    }
    if (inside) return Fail(ERROR_SHARING_VIOLATION);  // the process's current directory
  }
  if (UnlinkEntry(host, &entry, AT_REMOVEDIR) == 0) {
    Machine::Current().NoteRemoved(host);
    return TRUE;
  }
  return Fail(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY
                                                    : Win32ErrorFromErrno(errno));
}
