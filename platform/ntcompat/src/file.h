// Files of the emulated machine: the kernel object behind a file handle, and the facts of a
// file that several calls share (attributes, times, sharing).
#pragma once

#include <windows.h>
#include <pthread.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "handles.h"
#include "machine.h"
#include "win32path.h"

namespace ntcompat {

// Whether an open of the host file by a process of the machine has announced write access
// (or denies others all sharing, which keeps a program from starting as well).
bool AnyOpenWrites(const std::string &hostPath);

// An open file or, with FILE_FLAG_BACKUP_SEMANTICS, directory. What every read and write
// looks at comes first, beside the object's table pointer, in one cache line: a 4 KiB
// transfer pushes much of the cache out between two calls.
class alignas(64) FileObject final : public KernelObject {
 private:
  int fd_;
  DWORD access_;
  char drive_;
  bool directory_;
  std::atomic<bool> changed_{false};

 public:
  // The file's count of held locks, shared by every process of the machine (null when the
  // machine cannot hold the table: then every read and write asks the host).
  std::atomic<uint32_t> *lockCount = nullptr;

  FileObject(int fd, DWORD access, char drive, bool directory)
      : fd_(fd), access_(access), drive_(drive), directory_(directory) {}
  ~FileObject() override;

  int Fd() const { return fd_; }
  bool CanRead() const { return (access_ & GENERIC_READ) != 0; }
  bool CanWrite() const { return (access_ & GENERIC_WRITE) != 0; }
  DWORD Access() const { return access_; }
  bool IsDirectory() const { return directory_; }
  char Drive() const { return drive_; }

  // The archive bit is set by the first change through the handle, not by every write.
  void MarkChanged();
  void ArchiveAlreadySet() { changed_.store(true, std::memory_order_relaxed); }

  // Byte-range locks held through this handle, to refuse overlaps and to unlock exactly.
  struct Range {
    ULONGLONG offset;
    ULONGLONG length;
  };
  std::mutex locksMutex;  // threads sharing a handle may lock through it at once
  std::vector<Range> locks;
  bool MayBeLockedByOthers() const {
    return lockCount == nullptr || lockCount->load(std::memory_order_relaxed) != 0;
  }
  DWORD share = 0;  // as opened, announced again by a descriptor opened anew for a lock
  // The count of pending deletes of the file's slot (null: the closing handle looks).
  std::atomic<uint32_t> *pendingDeletes = nullptr;
  // The count of the slot's open announcements that this handle's counts in (JoinSharing).
  std::atomic<uint32_t> *sharers = nullptr;
  std::string deleteOnClose;  // host path, when FILE_FLAG_DELETE_ON_CLOSE was given
  // The file's sharing gate (null: a flock on the file), kept from the open so that a close
  // after another machine was selected still meets the file's other openers.
  pthread_mutex_t *gate = nullptr;
};

// The file object behind a handle, or empty with ERROR_INVALID_HANDLE set. The borrow pins
// the object (handles.h): keep it for the call, never across a wait.
using FileBorrow = HandleBorrow<FileObject>;
FileBorrow LookupFile(HANDLE handle);

// A new file object, at the start of a cache line as its class asks, for InsertHandle.
std::shared_ptr<FileObject> NewFileObject(int fd, DWORD access, char drive, bool directory);

// The DOS bits kept in the user.DOSATTRIB extended attribute: hidden, system, archive and
// temporary. Read-only is the write permission bits; the directory bit is the file's type.
inline constexpr DWORD kStoredAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                           FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY;

// Stored DOS bits of a host path or descriptor; a missing attribute is 0.
DWORD ReadStoredAttributes(const char *hostPath);
DWORD ReadStoredAttributesFd(int fd);
// The same for an entry of an open folder; hostPath names the same entry, for hosts whose
// kernel cannot read attributes relative to a folder.
DWORD ReadStoredAttributesAt(int folderFd, const char *name, const char *hostPath);
// The same for an entry whose status `st` the caller has just taken, without the read where
// the file has not changed since this process last read its bits (see fileattr.cpp).
DWORD KnownStoredAttributesAt(const struct stat &st, int folderFd, const char *name,
                              const char *hostPath);
// Writes them; 0 on success or the Win32 error (ERROR_NOT_SUPPORTED where the file system
// cannot hold the attribute).
DWORD WriteStoredAttributes(const char *hostPath, DWORD attributes);
DWORD WriteStoredAttributesFd(int fd, DWORD attributes);

// The Win32 attributes of a file from its status and stored bits.
DWORD AttributesFrom(const struct stat &st, DWORD stored, bool isLink);

inline bool IsReadOnlyMode(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// 0 when a file, given by host path, is not open anywhere without FILE_SHARE_DELETE, else
// ERROR_SHARING_VIOLATION; when it is to be replaced, ERROR_ACCESS_DENIED also while a
// process maps it as an image.
DWORD CheckDeleteSharing(const char *hostPath, bool replacing = false);

// Announces the file open on `fd` (status `st`) as an image this process maps, until the
// descriptor is closed; `joined` receives the count to give LeaveSharing after the close.
DWORD JoinAsImage(int fd, const struct stat &st, std::atomic<uint32_t> **joined);

// A file's counts in the table that every process of the machine maps: its held
// byte-range locks and its pending deletes (both null where the table cannot be made).
struct FileSlot {
  std::atomic<uint32_t> *locks = nullptr;
  std::atomic<uint32_t> *pendingDeletes = nullptr;
  pthread_mutex_t *gate = nullptr;  // the sharing gate of the slot's files
  std::atomic<uint32_t> *sharers = nullptr;  // its opens announced through the gate
};
FileSlot SlotOf(const struct stat &st);

// As on NT, a file deleted while other handles hold it open keeps its name until the last
// of them closes, and meanwhile nobody may open or make that name. The mark is the sticky
// bit, which the host gives no meaning on a file and which every lookup's status carries,
// so the usual open looks at nothing more.
inline bool IsDeletePending(const struct stat &st) {
  return S_ISREG(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
}

// For a name whose status shows a pending delete: ERROR_ACCESS_DENIED while some handle
// still holds the file, else (its last holder ended without closing it) the file is removed
// now and the answer is ERROR_FILE_NOT_FOUND.
DWORD MeetPendingDelete(const std::string &host);

// Deletes a regular file as DeleteFileA does once the name's other checks passed: refused
// with ERROR_SHARING_VIOLATION while a handle holds it without FILE_SHARE_DELETE, made
// pending while other handles hold it, removed at once otherwise.
DWORD DeleteRegularFile(const std::string &host, const Machine::HostEntry &entry);

// FILETIME from a host time and back.
FILETIME FileTimeFromTimespec(const struct timespec &ts);
struct timespec TimespecFromFileTime(const FILETIME &ft);

// A caller's Win32 path resolved onto the machine; an empty or missing one is a path not
// found, as the file calls report it.
DWORD ResolveCallerPath(LPCSTR path, Win32Path &full, std::string &host);
// The same, with what the lookup saw of the entry, to spare the caller another look.
DWORD ResolveCallerPath(LPCSTR path, Win32Path &full, std::string &host,
                        Machine::HostEntry &entry);

// Host calls on a resolved name, made through its folder's descriptor so that nothing swapped
// in since the resolution leads out of the drive: a name that was no link is used without
// following one (a link there now fails with EACCES, the access denied of a name that leads
// out), a link the resolution let through is followed and what it reaches must lie inside.
// Without an entry, or for a drive's root (no folder, no name), `host` is used; a name whose
// folder did not exist fails with ENOENT. They return what the host call returns, with errno.
int OpenEntry(const std::string &host, const Machine::HostEntry *entry, int flags,
              mode_t mode = 0);
int StatEntry(const std::string &host, const Machine::HostEntry *entry, struct stat &st,
              bool follow);
int UnlinkEntry(const std::string &host, const Machine::HostEntry *entry, int flags = 0);

// The error for a host call on a path that failed with `error`. A name that does not exist
// is ERROR_FILE_NOT_FOUND when its folder exists, ERROR_PATH_NOT_FOUND when that is missing
// too.
DWORD PathError(const std::string &host, int error);

// Joins a descriptor opened with `access` and `share` to the file's sharing exactly as a
// handle's is: 0 when the other opens agree and its own is announced (until the descriptor
// is closed), else ERROR_SHARING_VIOLATION or the host's error, after which the descriptor
// is to be closed. For calls that open files for their own duration without a handle.
// `st` is the opened file's status, when the caller has it. An announcement made through
// the gate is counted in the file's slot; `joined` receives that count, to be given to
// LeaveSharing once the descriptor is closed (without it the count stays, which only costs
// later opens of the slot's files a test).
DWORD JoinSharing(int fd, const struct stat *st, DWORD access, DWORD share,
                  std::atomic<uint32_t> **joined = nullptr);
void LeaveSharing(std::atomic<uint32_t> *joined);

// Opens a file as CreateFileA does, with the host path already resolved; `entry`, when
// given, is what the lookup saw of it.
HANDLE OpenFileObject(const std::string &host, char drive, DWORD access, DWORD share,
                      DWORD disposition, DWORD flagsAndAttributes,
                      const Machine::HostEntry *entry = nullptr);

// A cdrom drive is read-only, as a CD is under NT. Every call that would change it (opening
// for writing or deleting, making, replacing, deleting or renaming a name, changing
// attributes) fails before it touches the host with ERROR_WRITE_PROTECT, the error of a
// medium that cannot be written, whichever call meets the disc first.
bool IsReadOnlyDrive(char drive);
// Whether an open with this access and disposition would change the file or its folder.
bool WritesTo(DWORD access, DWORD disposition, bool exists);

// True when a caller's path ends in a separator: then only a folder may answer to it.
bool EndsInSeparator(LPCSTR path);

}  // namespace ntcompat
