// File attributes: read-only as the write permission bits, the other DOS bits in the
// user.DOSATTRIB extended attribute, as Samba keeps them, so that host tools see them.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "error.h"
#include "file.h"

namespace ntcompat {

namespace {

constexpr const char *kDosAttribute = "user.DOSATTRIB";

// Samba writes the attributes as hexadecimal text, "0x" and the digits, and in its later
// binary form still begins the value with that same text; both read alike here. Written
// is the text form alone.
DWORD ParseStored(const char *value, ssize_t length) {
  if (length < 3 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return 0;
  DWORD bits = 0;
  for (ssize_t i = 2; i < length; ++i) {
    char c = value[i];
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) break;
    bits = bits << 4 | static_cast<DWORD>(digit);
  }
  return bits & kStoredAttributes;
}

DWORD StoreError(int error) {
  return error == ENOTSUP || error == EOPNOTSUPP ? ERROR_NOT_SUPPORTED : Win32ErrorFromErrno(error);
}

}  // namespace

DWORD ReadStoredAttributes(const char *hostPath) {
  char value[256];
  ssize_t length = getxattr(hostPath, kDosAttribute, value, sizeof value);
  return ParseStored(value, length);
}

DWORD ReadStoredAttributesFd(int fd) {
  char value[256];
  ssize_t length = fgetxattr(fd, kDosAttribute, value, sizeof value);
  return ParseStored(value, length);
}

DWORD ReadStoredAttributesAt(int folderFd, const char *name, const char *hostPath) {
  // getxattrat (Linux 6.13) spares the walk of the whole path for every entry of a search.
#if defined(__x86_64__) || defined(__aarch64__)
  constexpr long kGetXattrAt = 464;
  struct XattrArgs {
    uint64_t value;
    uint32_t size;
    uint32_t flags;
  };
  static std::atomic<bool> missing{false};
  if (!missing.load(std::memory_order_relaxed)) {
    char value[256];
    XattrArgs args{reinterpret_cast<uintptr_t>(value), sizeof value, 0};
    // Never through a link: a link carries no DOS bits, and one put in place of the entry
    // since it was looked at must not lead the read out of the drive.
    long length = syscall(kGetXattrAt, folderFd, name, AT_SYMLINK_NOFOLLOW, kDosAttribute, &args,
                          sizeof args);
    if (length >= 0 || errno != ENOSYS) return ParseStored(value, length);
    missing.store(true, std::memory_order_relaxed);
  }
#else
  (void)folderFd;
  (void)name;
#endif
  char value[256];
  return ParseStored(value, lgetxattr(hostPath, kDosAttribute, value, sizeof value));
}

namespace {

// The bits last read of a few files, by the file and its change time. Every change of an
// extended attribute (by any process) gives the file a new change time, so bits kept with the
// time the file still has are the bits it holds, and asking again costs no read. Only bits
// read after the file's change time had passed on the clock are kept: the host takes a
// change's time from that clock (its coarse tick, or finer), so any later change has a time
// past the one kept, even on a host whose times are as coarse as the tick. A second more
// leaves room for a file system whose times come from another clock (a file server's).
// Each slot is a sequence lock, so a reader never waits and a fork never leaves a lock held.
struct KnownBits {
  std::atomic<uint32_t> sequence{0};  // odd while a writer fills the slot
  std::atomic<uint64_t> device{0}, inode{0}, seconds{0}, nanoseconds{0}, bits{0};
};
constexpr size_t kKnownFiles = 256;
KnownBits gKnown[kKnownFiles];
constexpr time_t kChangeMargin = 1;  // seconds

KnownBits &SlotFor(const struct stat &st) {
  uint64_t key = (static_cast<uint64_t>(st.st_ino) ^ static_cast<uint64_t>(st.st_dev) << 48) *
                 0x9E3779B97F4A7C15ull;
  return gKnown[key >> 56];
}

bool LookUpKnown(const struct stat &st, DWORD &bits) {
  KnownBits &slot = SlotFor(st);
  uint32_t before = slot.sequence.load(std::memory_order_acquire);
  if (before & 1) return false;
  bool same = slot.device.load(std::memory_order_relaxed) == static_cast<uint64_t>(st.st_dev) &&
              slot.inode.load(std::memory_order_relaxed) == static_cast<uint64_t>(st.st_ino) &&
              slot.seconds.load(std::memory_order_relaxed) ==
                  static_cast<uint64_t>(st.st_ctim.tv_sec) &&
              slot.nanoseconds.load(std::memory_order_relaxed) ==
                  static_cast<uint64_t>(st.st_ctim.tv_nsec);
  DWORD kept = static_cast<DWORD>(slot.bits.load(std::memory_order_relaxed));
  std::atomic_thread_fence(std::memory_order_acquire);
  if (!same || slot.sequence.load(std::memory_order_relaxed) != before) return false;
  bits = kept;
  return true;
}

void Remember(const struct stat &st, DWORD bits) {
  KnownBits &slot = SlotFor(st);
  uint32_t before = slot.sequence.load(std::memory_order_relaxed);
  if ((before & 1) || !slot.sequence.compare_exchange_strong(before, before + 1,
                                                             std::memory_order_acquire)) {
    return;  // another thread fills it
  }
  std::atomic_thread_fence(std::memory_order_release);
  slot.device.store(static_cast<uint64_t>(st.st_dev), std::memory_order_relaxed);
  slot.inode.store(static_cast<uint64_t>(st.st_ino), std::memory_order_relaxed);
  slot.seconds.store(static_cast<uint64_t>(st.st_ctim.tv_sec), std::memory_order_relaxed);
  slot.nanoseconds.store(static_cast<uint64_t>(st.st_ctim.tv_nsec), std::memory_order_relaxed);
  slot.bits.store(bits, std::memory_order_relaxed);
  slot.sequence.store(before + 2, std::memory_order_release);
}

}  // namespace

DWORD KnownStoredAttributesAt(const struct stat &st, int folderFd, const char *name,
                              const char *hostPath) {
  DWORD bits;
  if (LookUpKnown(st, bits)) return bits;
  // The clock before the read: a change after it has a later time than the one the status
  // gave, so bits read from now on can be kept with that time.
  struct timespec now;
  bool keep = clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 &&
              st.st_ctim.tv_sec + kChangeMargin < now.tv_sec;
  // Kept only as the file's answer: bits read, no attribute, or a file system without them;
  // not a read that failed for a passing reason.
  errno = 0;
  bits = ReadStoredAttributesAt(folderFd, name, hostPath);
  keep &= errno == 0 || errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP;
  if (keep) Remember(st, bits);
  return bits;
}

DWORD WriteStoredAttributes(const char *hostPath, DWORD attributes) {
  char value[16];
  int length = std::snprintf(value, sizeof value, "0x%x", attributes & kStoredAttributes);
  return setxattr(hostPath, kDosAttribute, value, static_cast<size_t>(length), 0) == 0
             ? ERROR_SUCCESS
             : StoreError(errno);
}

DWORD WriteStoredAttributesFd(int fd, DWORD attributes) {
  char value[16];
  int length = std::snprintf(value, sizeof value, "0x%x", attributes & kStoredAttributes);
  return fsetxattr(fd, kDosAttribute, value, static_cast<size_t>(length), 0) == 0
             ? ERROR_SUCCESS
             : StoreError(errno);
}

DWORD AttributesFrom(const struct stat &st, DWORD stored, bool isLink) {
  DWORD attributes = stored;
  if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (IsReadOnlyMode(st.st_mode)) attributes |= FILE_ATTRIBUTE_READONLY;
  if (isLink) attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

}  // namespace ntcompat

using namespace ntcompat;

extern "C" NTCOMPAT_DLLEXPORT DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName) {
  // The lookup's own status of the name is the answer's, so a name costs its lookup and
  // one attribute read.
  Win32Path full;
  std::string host;
  Machine::HostEntry entry;
  DWORD error = ResolveCallerPath(lpFileName, full, host, entry);
  if (error != ERROR_SUCCESS) return Fail<DWORD>(error, INVALID_FILE_ATTRIBUTES);
  if (!entry.exists) return Fail<DWORD>(PathError(host, ENOENT), INVALID_FILE_ATTRIBUTES);
  struct stat st = entry.status;
  bool isLink = S_ISLNK(st.st_mode);
  if (isLink) {
    struct stat target;
    if (StatEntry(host, &entry, target, true) == 0) st = target;
  }
  // "NAME\" names a folder; a file of that name is not found by it.
  if (EndsInSeparator(lpFileName) && !S_ISDIR(st.st_mode))
    return Fail<DWORD>(ERROR_PATH_NOT_FOUND, INVALID_FILE_ATTRIBUTES);
  if (!isLink && IsDeletePending(st))
    return Fail<DWORD>(MeetPendingDelete(host), INVALID_FILE_ATTRIBUTES);
  // A link carries no DOS bits of its own; the host keeps user attributes off links.
  DWORD stored = isLink        ? 0
                 : entry.folder ? KnownStoredAttributesAt(st, entry.folder->fd,
                                                          entry.name.c_str(), host.c_str())
                                : ReadStoredAttributes(host.c_str());
  return AttributesFrom(st, stored, isLink);
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI SetFileAttributesA(LPCSTR lpFileName,
                                                             DWORD dwFileAttributes) {
  Win32Path full;
  std::string host;
  Machine::HostEntry entry;
  DWORD error = ResolveCallerPath(lpFileName, full, host, entry);
  if (error != ERROR_SUCCESS) return Fail(error);
  struct stat st;
  if (StatEntry(host, &entry, st, true) != 0) return Fail(PathError(host, errno));
  if (IsReadOnlyDrive(full.drive)) return Fail(ERROR_WRITE_PROTECT);
  if (IsDeletePending(st)) return Fail(MeetPendingDelete(host));
  // Changed through a descriptor of the file the name leads to, so that nothing put in its
  // place since the look is changed; a device or pipe is changed by name, never opened.
  int fd = -1;
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
    fd = OpenEntry(host, &entry, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return Fail(PathError(host, errno));
  }
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) close(fd);
    }
  } closer{fd};
  // The stored bits first: where they cannot be kept, nothing is changed.
  DWORD stored = dwFileAttributes & kStoredAttributes;
  if (stored != (fd >= 0 ? ReadStoredAttributesFd(fd) : ReadStoredAttributes(host.c_str()))) {
    error = fd >= 0 ? WriteStoredAttributesFd(fd, stored)
                    : WriteStoredAttributes(host.c_str(), stored);
    if (error != ERROR_SUCCESS) return Fail(error);
  }
  bool readOnly = (dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (readOnly != IsReadOnlyMode(st.st_mode)) {
    // Clearing read-only gives the owner the write permission back, and no one else.
    mode_t mode = readOnly ? st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH) : st.st_mode | S_IWUSR;
    int changed = fd >= 0 ? fchmod(fd, mode & 07777) : chmod(host.c_str(), mode & 07777);
    if (changed != 0) return FailFromErrno(errno);
  }
  return TRUE;
}
