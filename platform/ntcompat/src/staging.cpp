// Staged files: a file written whole under no name, then named in one step, so that no half
// of it is ever seen under its name, also when the writer is killed. The toolkit's copy
// writes its targets so while it reads the next source.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>

#include "error.h"
#include "file.h"
#include "machine.h"

namespace ntcompat {

namespace {

struct Staged {
  int fd;
  std::string temporary;  // a named stand-in where the host cannot make unnamed files
  DWORD attributes;
};

std::mutex stagedMutex;
std::map<HANDLE, Staged> &StagedFiles() {
  static auto *files = new std::map<HANDLE, Staged>;
  return *files;
}

std::string FolderOf(const std::string &host) {
  size_t slash = host.find_last_of('/');
  return slash == 0 ? "/" : host.substr(0, slash);
}

std::string UniqueName(const std::string &host) {
  static std::atomic<unsigned> counter{0};
  return host + ".~stage" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

bool SameFile(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Gives the staged file the name `to`, which must not exist.
int LinkStaged(const Staged &staged, const std::string &to) {
  if (!staged.temporary.empty()) return link(staged.temporary.c_str(), to.c_str());
  // An unnamed file is named through its descriptor's entry in /proc, which needs no
  // privilege (AT_EMPTY_PATH does).
  std::string self = "/proc/self/fd/" + std::to_string(staged.fd);
  return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW);
}

// Replaces an existing target with the staged file, refusing what CopyFileA refuses: the
// source itself, a folder or device, a read-only file, a hidden or system file the new one
// does not claim to be, and a file that others have open (its sharing is taken, exclusive,
// for the moment of the rename).
DWORD ReplaceWithStaged(const Staged &staged, std::string host, const struct stat *source) {
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return Win32ErrorFromErrno(errno);
  // Through a link (one that stays inside its drive), the file it leads to is replaced.
  char resolved[PATH_MAX];
  if (realpath(host.c_str(), resolved) != nullptr) host = resolved;
  if (source != nullptr && SameFile(st, *source)) return ERROR_SHARING_VIOLATION;
  if (!S_ISREG(st.st_mode) || IsReadOnlyMode(st.st_mode)) return ERROR_ACCESS_DENIED;
  int existing = open(host.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (existing < 0) return Win32ErrorFromErrno(errno);
  DWORD error = fstat(existing, &st) != 0 ? Win32ErrorFromErrno(errno)
                : (ReadStoredAttributesFd(existing) &
                   (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM) & ~staged.attributes) != 0
                    ? ERROR_ACCESS_DENIED
                    : JoinSharing(existing, GENERIC_WRITE, 0);
  if (error == ERROR_SUCCESS) {
    std::string temporary = UniqueName(host);
    if (LinkStaged(staged, temporary) != 0) {
      error = Win32ErrorFromErrno(errno);
    } else if (rename(temporary.c_str(), host.c_str()) != 0) {
      error = Win32ErrorFromErrno(errno);
      unlink(temporary.c_str());
    }
  }
  close(existing);
  return error;
}

}  // namespace

}  // namespace ntcompat

using namespace ntcompat;

extern "C" NTCOMPAT_DLLEXPORT HANDLE NtcompatCreateStagedFile(LPCSTR target, DWORD attributes) {
  Win32Path full;
  std::string host;
  DWORD error = ResolveCallerPath(target, full, host);
  if (error != ERROR_SUCCESS) return Fail<HANDLE>(error, INVALID_HANDLE_VALUE);
  Staged staged{-1, {}, (attributes & (kStoredAttributes | FILE_ATTRIBUTE_READONLY)) |
                            FILE_ATTRIBUTE_ARCHIVE};
  staged.fd = open(FolderOf(host).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (staged.fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // Where the file system makes no unnamed files: a named one, removed by its handle's
    // close when it is never committed (not after a kill, there).
    staged.temporary = UniqueName(host);
    staged.fd = open(staged.temporary.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
  }
  if (staged.fd < 0) {
    DWORD failure = errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                        : Win32ErrorFromErrno(errno);
    return Fail<HANDLE>(failure, INVALID_HANDLE_VALUE);
  }
  WriteStoredAttributesFd(staged.fd, staged.attributes & kStoredAttributes);
  auto object = std::make_shared<FileObject>(staged.fd, GENERIC_WRITE, full.drive, false);
  object->ArchiveAlreadySet();
  if (!staged.temporary.empty()) object->deleteOnClose = staged.temporary;
  std::lock_guard lock(stagedMutex);
  HANDLE handle = InsertHandle(std::move(object));
  if (handle == nullptr) return INVALID_HANDLE_VALUE;
  StagedFiles()[handle] = staged;
  return handle;
}

extern "C" NTCOMPAT_DLLEXPORT BOOL NtcompatCommitStagedFile(HANDLE staged, LPCSTR target,
                                                            LPCSTR source, BOOL failIfExists) {
  Staged file;
  {
    std::lock_guard lock(stagedMutex);
    auto it = StagedFiles().find(staged);
    if (it == StagedFiles().end()) return Fail(ERROR_INVALID_HANDLE);
    file = it->second;
    StagedFiles().erase(it);
  }
  // The handle goes whatever happens: an uncommitted file vanishes with it.
  struct Closer {
    HANDLE handle;
    ~Closer() { CloseHandle(handle); }
  } closer{staged};

  Win32Path full;
  std::string host;
  DWORD error = ResolveCallerPath(target, full, host);
  if (error != ERROR_SUCCESS) return Fail(error);
  struct stat sourceStatus;
  bool sourceKnown = false;
  if (source != nullptr) {
    Win32Path sourcePath;
    std::string sourceHost;
    sourceKnown = ResolveCallerPath(source, sourcePath, sourceHost) == ERROR_SUCCESS &&
                  stat(sourceHost.c_str(), &sourceStatus) == 0;
  }
  if (file.attributes & FILE_ATTRIBUTE_READONLY) {
    struct stat st;
    if (fstat(file.fd, &st) == 0) fchmod(file.fd, st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH));
  }
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (LinkStaged(file, host) == 0) {
      Machine::Current().NoteCreated(host);
      if (!file.temporary.empty() && unlink(file.temporary.c_str()) == 0) {
        Machine::Current().NoteRemoved(file.temporary);
      }
      return TRUE;
    }
    if (errno != EEXIST) {
      return Fail(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                       : Win32ErrorFromErrno(errno));
    }
    if (failIfExists) return Fail(ERROR_FILE_EXISTS);
    error = ReplaceWithStaged(file, host, sourceKnown ? &sourceStatus : nullptr);
    if (error != ERROR_FILE_NOT_FOUND) break;  // gone since the link: name it again
  }
  if (error != ERROR_SUCCESS) return Fail(error);
  if (!file.temporary.empty() && unlink(file.temporary.c_str()) == 0) {
    Machine::Current().NoteRemoved(file.temporary);
  }
  return TRUE;
}
