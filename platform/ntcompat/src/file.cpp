// File handles: CreateFileA and OpenFile, reading, writing, the file pointer, sizes,
// byte-range locks, and the facts of an open file.
#include "file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>

#include "error.h"
#include "machine.h"
#include "process.h"
#include "win32path.h"

namespace ntcompat {

namespace {

// Sharing modes must hold between processes and end with the handle or the process that
// set them, also when it crashes. Open file description locks do exactly that: each handle
// has its own open file description, its locks conflict with those of every other one (in
// this process or another), and the kernel drops them when the description closes. So a
// handle announces its access and the sharing it refuses by shared locks on bytes at the
// far end of the offset range, where no real data lives, and an opener tests those bytes
// for locks of others. A short exclusive flock (which does not interact with these locks)
// makes the test and the announcement one step. Byte-range locks of LockFile are locks of
// the same kind below that reserve. As on NT, DELETE access takes part like reading and
// writing. The order of the bytes saves host calls: any open is seen by one query over all
// six, and the usual reader's announcement (it reads and refuses writers and deleters) is
// the last three, side by side (one lock).
constexpr off_t kShareReserve = 0x7FFFFFFFFFFFFF00;
enum ShareByte : off_t {
  kHasDelete = 0,
  kHasWrite = 1,
  kDeniesRead = 2,
  kDeniesWrite = 3,
  kHasRead = 4,
  kDeniesDelete = 5,
  kShareBytes = 6,
  // Beyond the six: held by a process that maps the file as its program or a DLL (HoldImage).
  kMappedImage = 6,
};

// Takes shared locks on `count` bytes of the reserve from `byte`.
bool LockBytes(int fd, off_t byte, off_t count) {
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kShareReserve + byte;
  lock.l_len = count;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// True when another open file description holds a lock on any of `count` bytes of the
// reserve from `byte`.
bool OthersHold(int fd, off_t byte, off_t count = 1) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kShareReserve + byte;
  lock.l_len = count;
  if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
  return lock.l_type != F_UNLCK;
}

// True when any other open of the file takes part in sharing: every such open announces
// at least one byte.
bool OthersHoldTheFile(int fd) { return OthersHold(fd, 0, kShareBytes); }

constexpr DWORD kSharedAccess = GENERIC_READ | GENERIC_WRITE | DELETE;

}  // namespace

bool AnyOpenWrites(const std::string &hostPath) {
  int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  bool writes = OthersHold(fd, kHasWrite);
  close(fd);
  return writes;
}

namespace {

// A Win32 range as a host lock range, cut at the reserve: no file reaches it, so a lock
// "to the end of everything" keeps its meaning.
bool HostRange(ULONGLONG offset, ULONGLONG length, off_t &start, off_t &hostLength) {
  if (offset >= static_cast<ULONGLONG>(kShareReserve)) return false;
  ULONGLONG room = static_cast<ULONGLONG>(kShareReserve) - offset;
  start = static_cast<off_t>(offset);
  hostLength = static_cast<off_t>(length < room ? length : room);
  return true;
}

ULONGLONG Join(DWORD low, DWORD high) { return (static_cast<ULONGLONG>(high) << 32) | low; }

}  // namespace

// NT refuses a read or write over a range another handle has locked, but asking the host
// about others' locks on every call would cost as much as the transfer itself. So every
// process of a machine maps one small table of lock counts, a slot per file (by device and
// inode), which LockFile and UnlockFile keep; reads and writes ask the host only while their
// file's count is not 0. The host's locks stay the truth: files that share a slot, or a count
// left behind by a process that died holding locks, only make a transfer ask when it need not.
// A second row of the same slots counts the file's pending deletes, so a closing handle
// looks at its file only when one may be pending.
namespace {

// The third row: the sharing gates. The test of other opens and the announcement of a new
// one must be one step; a gate per slot makes them so. A process-shared robust mutex costs
// no host call while nobody else holds it (a flock on the file cost two), and one whose
// holder died is handed on by the kernel. Files sharing a slot only share their gate.
constexpr size_t kFileSlots = 4096;
constexpr uint32_t kGatesMade = 0x47415445;  // "GATE"
// The fourth row (added last, so that a table made by an earlier build only grows): how many
// opens of the slot's files announced their sharing through the gate and are still open. While
// it is 0 under the gate, no other open can have a shared announcement to test against (an
// exclusive one makes the new announcement fail by itself), so the test is skipped. A count
// left by a process that died only costs the test.
struct SharedCounts {
  std::atomic<uint32_t> locks[kFileSlots];
  std::atomic<uint32_t> pendingDeletes[kFileSlots];
  std::atomic<uint32_t> gatesMade;  // kGatesMade once every gate below is made
  alignas(64) pthread_mutex_t gates[kFileSlots];
  std::atomic<uint32_t> sharers[kFileSlots];
};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the table is shared memory");

// Makes the gates once per table, under a flock on the table's file (the machine's own lock
// may be held by the caller across the change it makes): a process that died making them
// left the mark unset, and nobody uses a gate before the mark.
void MakeGates(int tableFd, SharedCounts &counts) {
  if (counts.gatesMade.load(std::memory_order_acquire) == kGatesMade) return;
  while (flock(tableFd, LOCK_EX) != 0) {
    if (errno != EINTR) return;
  }
  if (counts.gatesMade.load(std::memory_order_acquire) != kGatesMade) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    bool made = true;
    for (auto &gate : counts.gates) made &= pthread_mutex_init(&gate, &attributes) == 0;
    pthread_mutexattr_destroy(&attributes);
    if (made) counts.gatesMade.store(kGatesMade, std::memory_order_release);
  }
  flock(tableFd, LOCK_UN);
}

SharedCounts *MapCounts(const std::string &root) {
  int fd = open((root + "/.filelocks").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  void *table = MAP_FAILED;
  // A page of a shared mapping gets its block when first touched, and a full disk answers that
  // touch with SIGBUS: the blocks are taken here, where a full disk is an answer (the table is
  // then not made). Allocating only grows the file, so two processes that make it at once agree.
  if (posix_fallocate(fd, 0, sizeof(SharedCounts)) == 0)
    table = mmap(nullptr, sizeof(SharedCounts), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (table != MAP_FAILED) MakeGates(fd, *static_cast<SharedCounts *>(table));
  close(fd);
  return table == MAP_FAILED ? nullptr : static_cast<SharedCounts *>(table);
}

// The table of the current machine, mapped once per selection of a machine (a machine
// folder made anew is selected anew, and gets its new table); a table left behind stays
// mapped, since open handles may still count in it.
SharedCounts *CountsOfCurrentMachine() {
  const Machine *machine = &Machine::Current();
  thread_local const Machine *lastMachine = nullptr;
  thread_local SharedCounts *lastCounts = nullptr;
  if (machine == lastMachine) return lastCounts;
  static std::mutex mutex;
  static std::map<const Machine *, SharedCounts *> tables;
  std::lock_guard guard(mutex);
  auto it = tables.find(machine);
  SharedCounts *counts = it != tables.end() ? it->second : MapCounts(machine->Root());
  if (counts != nullptr) tables[machine] = counts;
  lastMachine = machine;
  lastCounts = counts;
  return counts;
}

}  // namespace

FileSlot SlotOf(const struct stat &st) {
  SharedCounts *counts = CountsOfCurrentMachine();
  if (counts == nullptr) return {};
  uint64_t key = (static_cast<uint64_t>(st.st_dev) * 0x9E3779B97F4A7C15ull) ^ st.st_ino;
  key ^= key >> 29;
  size_t slot = (key * 0xBF58476D1CE4E5B9ull) >> 52;  // the top 12 bits: 4096 slots
  bool gated = counts->gatesMade.load(std::memory_order_acquire) == kGatesMade;
  return {&counts->locks[slot], &counts->pendingDeletes[slot],
          gated ? &counts->gates[slot] : nullptr, gated ? &counts->sharers[slot] : nullptr};
}

namespace {

// Holds the file's sharing gate: the slot's, or where the table has none a flock on the
// file itself (which does not interact with the sharing locks).
class SharingGate {
 public:
  SharingGate(int fd, pthread_mutex_t *gate) : fd_(fd), gate_(gate) {
    if (gate_ != nullptr) {
      int result = pthread_mutex_lock(gate_);
      // A holder that died left no half step behind: the sharing lives in the kernel's locks.
      if (result == EOWNERDEAD) result = pthread_mutex_consistent(gate_);
      if (result == 0) return;
      gate_ = nullptr;
    }
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~SharingGate() {
    if (gate_ != nullptr) {
      pthread_mutex_unlock(gate_);
    } else {
      flock(fd_, LOCK_UN);
    }
  }
  SharingGate(const SharingGate &) = delete;
  SharingGate &operator=(const SharingGate &) = delete;

 private:
  int fd_;
  pthread_mutex_t *gate_;
};

// The slot of the file open on `fd` whose status is `st` (no gate: a flock).
FileSlot SlotOfOpen(int fd, const struct stat *st) {
  struct stat own;
  if (st == nullptr) {
    if (fstat(fd, &own) != 0) return {};
    st = &own;
  }
  return SlotOf(*st);
}

}  // namespace

namespace {

// Announces what an open of `access` and `share` has and refuses as shared locks on the
// descriptor, in runs of adjacent bytes, one host call each; false (errno set) when another
// open holds one of them exclusively.
bool AnnounceSharing(int fd, DWORD access, DWORD share) {
  bool announce[kShareBytes];
  announce[kHasRead] = (access & GENERIC_READ) != 0;
  announce[kHasWrite] = (access & GENERIC_WRITE) != 0;
  announce[kHasDelete] = (access & DELETE) != 0;
  announce[kDeniesRead] = !(share & FILE_SHARE_READ);
  announce[kDeniesWrite] = !(share & FILE_SHARE_WRITE);
  announce[kDeniesDelete] = !(share & FILE_SHARE_DELETE);
  for (off_t byte = 0; byte < kShareBytes;) {
    off_t end = byte;
    while (end < kShareBytes && announce[end]) ++end;
    if (end > byte && !LockBytes(fd, byte, end - byte)) return false;
    byte = end + 1;
  }
  return true;
}

}  // namespace

// Tests the new open's access and sharing against every other open of the file and, when
// they agree, announces its own. An open without read, write or delete access takes part
// in no sharing, as on NT. Most files are open nowhere else, so one query over the bytes
// settles the usual case, and the bytes to announce are taken in runs, one host call each.
DWORD JoinSharing(int fd, const struct stat *st, DWORD access, DWORD share,
                  std::atomic<uint32_t> **joined) {
  if (access & GENERIC_ALL) access |= kSharedAccess;
  bool reads = (access & GENERIC_READ) != 0;
  bool writes = (access & GENERIC_WRITE) != 0;
  bool deletes = (access & DELETE) != 0;
  if (!reads && !writes && !deletes) return ERROR_SUCCESS;
  if (!(share & (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE))) {
    // Sharing nothing, the open conflicts with every other one (each of them has announced
    // some access), so it needs no test: exclusive locks on all the bytes are test and
    // announcement in one host call, failing exactly when another open holds one of them.
    // Holding bytes of access it lacks changes no other open's outcome: every open that
    // looks at them is refused by the denials already.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kShareReserve;
    lock.l_len = kShareBytes;
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return ERROR_SUCCESS;
    if (errno == EAGAIN || errno == EACCES) return ERROR_SHARING_VIOLATION;
    if (errno != EBADF) return Win32ErrorFromErrno(errno);
    // A descriptor the host let us open for reading only holds no exclusive lock: the test
    // and shared locks below.
  }
  FileSlot slot = SlotOfOpen(fd, st);
  SharingGate gate(fd, slot.gate);
  bool alone = slot.sharers != nullptr && slot.sharers->load(std::memory_order_acquire) == 0;
  if (!alone && OthersHoldTheFile(fd) &&
      ((reads && OthersHold(fd, kDeniesRead)) || (writes && OthersHold(fd, kDeniesWrite)) ||
       (deletes && OthersHold(fd, kDeniesDelete)) ||
       (!(share & FILE_SHARE_READ) && OthersHold(fd, kHasRead)) ||
       (!(share & FILE_SHARE_WRITE) && OthersHold(fd, kHasWrite)) ||
       (!(share & FILE_SHARE_DELETE) && OthersHold(fd, kHasDelete)))) {
    return ERROR_SHARING_VIOLATION;
  }
  if (!AnnounceSharing(fd, access, share)) {
    // An exclusive open took its bytes since the test (it takes no gate).
    return errno == EAGAIN || errno == EACCES ? ERROR_SHARING_VIOLATION
                                              : Win32ErrorFromErrno(errno);
  }
  if (slot.sharers != nullptr) {
    slot.sharers->fetch_add(1, std::memory_order_relaxed);
    // A caller that does not say when it closes leaves the count up: that only costs tests.
    if (joined != nullptr) *joined = slot.sharers;
  }
  return ERROR_SUCCESS;
}



namespace {

// True when another handle holds a lock over bytes [start, start + length) of the file; a
// start of -1 means the handle's position.
bool LockedByOthers(int fd, off_t start, DWORD length) {
  if (start < 0) start = lseek(fd, 0, SEEK_CUR);
  off_t hostStart, hostLength;
  if (length == 0 || start < 0 ||
      !HostRange(static_cast<ULONGLONG>(start), length, hostStart, hostLength)) {
    return false;
  }
  struct flock lock {};
  lock.l_type = F_WRLCK;  // LockFile's locks are exclusive: they keep out reads too
  lock.l_whence = SEEK_SET;
  lock.l_start = hostStart;
  lock.l_len = hostLength;
  return fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

int OpenFlags(DWORD flagsAndAttributes) {
  int flags = O_CLOEXEC | O_NOCTTY;
  if (flagsAndAttributes & FILE_FLAG_WRITE_THROUGH) flags |= O_DSYNC;
  return flags;
}

}  // namespace

namespace {

void CountDown(std::atomic<uint32_t> *count) {
  if (count == nullptr) return;
  uint32_t value = count->load(std::memory_order_relaxed);
  while (value > 0 && !count->compare_exchange_weak(value, value - 1)) {
  }
}

// The name an open descriptor's file has now, as the host tracks it through renames.
std::string NameOf(int fd) {
  char link[64], name[NTCOMPAT_HOST_PATH_SIZE];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link, name, sizeof name - 1);
  return length > 0 ? std::string(name, static_cast<size_t>(length)) : std::string();
}

// Removes the file whose status is `byHandle` by `host`, when that name still leads to it.
bool UnlinkIfSame(const std::string &host, const struct stat &byHandle) {
  struct stat byName;
  if (host.empty() || lstat(host.c_str(), &byName) != 0 || byName.st_dev != byHandle.st_dev ||
      byName.st_ino != byHandle.st_ino || unlink(host.c_str()) != 0) {
    return false;
  }
  Machine::Current().NoteRemoved(host);
  return true;
}

// Marks the file open on `fd` for deletion at its last holder's close.
DWORD MarkPending(int fd, const struct stat &st) {
  if (fchmod(fd, (st.st_mode & 07777) | S_ISVTX) != 0) return Win32ErrorFromErrno(errno);
  FileSlot slot = SlotOf(st);
  if (slot.pendingDeletes != nullptr) slot.pendingDeletes->fetch_add(1);
  return ERROR_SUCCESS;
}

// What a closing handle does when its file may be pending deletion, or when it was opened
// to be deleted on close: the last holder removes the file, an earlier one leaves the
// delete pending. Under the gate, so two last closers never both leave it to the other.
void EndHold(int fd, const std::string &deleteOnClose, pthread_mutex_t *slotGate) {
  SharingGate gate(fd, slotGate);
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_nlink == 0) return;
  bool pending = IsDeletePending(st);
  if (!pending && deleteOnClose.empty()) return;
  if (OthersHoldTheFile(fd)) {
    if (!pending) MarkPending(fd, st);
    return;
  }
  std::string host = pending ? NameOf(fd) : deleteOnClose;
  if (UnlinkIfSame(host, st) && pending) CountDown(SlotOf(st).pendingDeletes);
}

}  // namespace

void LeaveSharing(std::atomic<uint32_t> *joined) { CountDown(joined); }

FileObject::~FileObject() {
  if (!deleteOnClose.empty() ||
      (pendingDeletes != nullptr && pendingDeletes->load(std::memory_order_relaxed) != 0)) {
    EndHold(fd_, deleteOnClose, gate);
  }
  if (lockCount != nullptr && !locks.empty()) lockCount->fetch_sub(locks.size());
  close(fd_);  // ends the handle's sharing and locks with it
  LeaveSharing(sharers);  // only once the announcement is gone
}

namespace {

// Opens the file at `host` only to look at it, and decides on it under the sharing gate, so
// that no opener joins or leaves meanwhile.
template <typename Decide>
DWORD UnderGate(const std::string &host, Decide decide,
                const Machine::HostEntry *entry = nullptr) {
  int fd = OpenEntry(host, entry, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return PathError(host, errno);
  DWORD answer;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    answer = Win32ErrorFromErrno(errno);
  } else {
    SharingGate gate(fd, SlotOf(st).gate);
    // The file's facts again under the gate: a joining or leaving open may change them.
    answer = fstat(fd, &st) != 0 ? Win32ErrorFromErrno(errno) : decide(fd, st);
  }
  close(fd);
  return answer;
}

}  // namespace

DWORD MeetPendingDelete(const std::string &host) {
  return UnderGate(host, [&](int fd, const struct stat &st) -> DWORD {
    if (IsDeletePending(st) && !OthersHoldTheFile(fd) && UnlinkIfSame(host, st)) {
      CountDown(SlotOf(st).pendingDeletes);
      return ERROR_FILE_NOT_FOUND;
    }
    return ERROR_ACCESS_DENIED;
  });
}

DWORD DeleteRegularFile(const std::string &host, const Machine::HostEntry &entry) {
  return UnderGate(
      host,
      [&](int fd, const struct stat &st) -> DWORD {
        if (IsDeletePending(st)) return ERROR_ACCESS_DENIED;  // deleting again meets the delete
        if (OthersHold(fd, kDeniesDelete)) return ERROR_SHARING_VIOLATION;
        // A mapped image also refuses writers, so it is among the file's holders; NT refuses
        // its deletion outright rather than leaving it pending.
        if (OthersHoldTheFile(fd)) {
          return OthersHold(fd, kMappedImage) ? ERROR_ACCESS_DENIED : MarkPending(fd, st);
        }
        if (UnlinkEntry(host, &entry) != 0) return PathError(host, errno);
        Machine::Current().NoteRemoved(host);
        return ERROR_SUCCESS;
      },
      &entry);
}


void FileObject::MarkChanged() {
  if (changed_.exchange(true, std::memory_order_relaxed)) return;
  DWORD stored = ReadStoredAttributesFd(fd_);
  if (!(stored & FILE_ATTRIBUTE_ARCHIVE))
    WriteStoredAttributesFd(fd_, stored | FILE_ATTRIBUTE_ARCHIVE);
}

// Every read and write starts here: a borrow under a pin, the kind told by the exact type.
namespace {

[[gnu::always_inline]] inline FileBorrow BorrowFile(HANDLE handle) {
  FileBorrow file = BorrowHandle<FileObject>(handle);
  if (!file) SetLastError(ERROR_INVALID_HANDLE);
  return file;
}

}  // namespace

FileBorrow LookupFile(HANDLE handle) { return BorrowFile(handle); }

namespace {

// Places what holds a file object on a cache line of a plain allocation, a line more than
// it needs: the aligned operator new goes through memalign, which took more than the rest
// of an open's own work. The allocation's start is kept just before what it hands out.
constexpr uintptr_t kLine = alignof(FileObject);

template <typename T>
struct LineAllocator {
  static_assert(alignof(T) <= kLine);
  using value_type = T;
  LineAllocator() = default;
  template <typename U>
  LineAllocator(const LineAllocator<U> &) {}
  T *allocate(size_t count) {
    void *start = std::malloc(count * sizeof(T) + kLine + sizeof(void *));
    if (start == nullptr) throw std::bad_alloc();
    auto at = (reinterpret_cast<uintptr_t>(start) + sizeof(void *) + kLine - 1) & ~(kLine - 1);
    reinterpret_cast<void **>(at)[-1] = start;
    return reinterpret_cast<T *>(at);
  }
  void deallocate(T *object, size_t) { std::free(reinterpret_cast<void **>(object)[-1]); }
  template <typename U>
  bool operator==(const LineAllocator<U> &) const { return true; }
};

}  // namespace

std::shared_ptr<FileObject> NewFileObject(int fd, DWORD access, char drive, bool directory) {
  return std::allocate_shared<FileObject>(LineAllocator<FileObject>(), fd, access, drive,
                                          directory);
}

DWORD ResolveCallerPath(LPCSTR path, Win32Path &full, std::string &host) {
  if (path == nullptr || *path == '\0') return ERROR_PATH_NOT_FOUND;
  return ResolvePath(path, full, host);
}

DWORD ResolveCallerPath(LPCSTR path, Win32Path &full, std::string &host,
                        Machine::HostEntry &entry) {
  entry.exists = false;
  if (path == nullptr || *path == '\0') return ERROR_PATH_NOT_FOUND;
  // A full path ("C:\..." or "C:/...") needs no copy of the current directory.
  static const Win32Path kNoDirectory;
  bool absolute = path[1] == ':' && (path[2] == '\\' || path[2] == '/');
  DWORD error = ParseWin32Path(path, absolute ? kNoDirectory : CurrentDirectory(), full);
  if (error != ERROR_SUCCESS) return error;
  return Machine::Current().HostPath(full, host, &entry);
}

namespace {

bool UsesHostPath(const Machine::HostEntry *entry) {
  return entry == nullptr || (!entry->folder && entry->name.empty());
}

bool FollowsLink(const Machine::HostEntry *entry) {
  return entry->exists && S_ISLNK(entry->status.st_mode);
}

}  // namespace

int OpenEntry(const std::string &host, const Machine::HostEntry *entry, int flags, mode_t mode) {
  if (UsesHostPath(entry)) return open(host.c_str(), flags, mode);
  if (!entry->folder) {
    errno = ENOENT;
    return -1;
  }
  bool follows = FollowsLink(entry) && !(flags & O_EXCL);
  int fd = openat(entry->folder->fd, entry->name.c_str(), flags | (follows ? 0 : O_NOFOLLOW), mode);
  if (fd < 0 && errno == ELOOP && !follows) errno = EACCES;  // a link put there since the look
  if (fd >= 0 && follows && !LiesInside(fd, entry->folder->root)) {
    close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

int StatEntry(const std::string &host, const Machine::HostEntry *entry, struct stat &st,
              bool follow) {
  if (UsesHostPath(entry)) return follow ? stat(host.c_str(), &st) : lstat(host.c_str(), &st);
  if (!entry->folder) {
    errno = ENOENT;
    return -1;
  }
  // Following only the link the resolution let through: a link put there since is looked at.
  bool follows = follow && FollowsLink(entry);
  return fstatat(entry->folder->fd, entry->name.c_str(), &st, follows ? 0 : AT_SYMLINK_NOFOLLOW);
}

int UnlinkEntry(const std::string &host, const Machine::HostEntry *entry, int flags) {
  if (UsesHostPath(entry)) return flags & AT_REMOVEDIR ? rmdir(host.c_str()) : unlink(host.c_str());
  if (!entry->folder) {
    errno = ENOENT;
    return -1;
  }
  return unlinkat(entry->folder->fd, entry->name.c_str(), flags);
}

DWORD PathError(const std::string &host, int error) {
  if (error != ENOENT) return Win32ErrorFromErrno(error);
  size_t slash = host.find_last_of('/');
  std::string parent = slash == 0 || slash == std::string::npos ? "/" : host.substr(0, slash);
  struct stat st;
  return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND
                                                               : ERROR_PATH_NOT_FOUND;
}

bool IsReadOnlyDrive(char drive) {
  UINT type;
  return Machine::Current().DriveType(drive, type) && type == NTCOMPAT_DRIVE_CDROM;
}

bool WritesTo(DWORD access, DWORD disposition, bool exists) {
  if (access & (GENERIC_WRITE | GENERIC_ALL | DELETE)) return true;
  if (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) return true;
  return !exists && (disposition == CREATE_NEW || disposition == OPEN_ALWAYS);
}

bool EndsInSeparator(LPCSTR path) {
  size_t length = path != nullptr ? std::strlen(path) : 0;
  return length > 0 && (path[length - 1] == '\\' || path[length - 1] == '/');
}

HANDLE OpenFileObject(const std::string &host, char drive, DWORD access, DWORD share,
                      DWORD disposition, DWORD flagsAndAttributes,
                      const Machine::HostEntry *entry) {
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
    return Fail<HANDLE>(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  }
  if (access & GENERIC_ALL) access |= kSharedAccess;
  bool writes = (access & GENERIC_WRITE) != 0;
  bool truncates = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
  int flags = OpenFlags(flagsAndAttributes);

  // A handle that writes (or replaces the file) gets a descriptor for reading and writing,
  // any other one for reading only, which spares the open and the close the host's
  // accounting of writers: the handle's own access is checked here, and the first lock of
  // LockFile, which needs a writable descriptor whatever access the handle was given,
  // opens the file again for it (ReopenForWriting). The name's status is the
  // lookup's, when the caller has it; the facts that decide are the opened file's own.
  int fd = -1;
  bool created = false;
  bool existed = false;
  DWORD storedBefore = 0;  // the DOS bits of a file being replaced, once read
  bool storedKnown = false;
  struct stat st;
  // A name its folder's index knows as a regular file is opened at once when the open
  // neither makes nor replaces it: the opened file's own status decides, as it would after
  // a look at the name (which would only repeat it), and a refusal closes it again.
  if (entry != nullptr && entry->exists && !entry->statusKnown &&
      (disposition == OPEN_EXISTING || disposition == OPEN_ALWAYS) &&
      (access & (GENERIC_READ | GENERIC_WRITE)) != 0) {
    fd = OpenEntry(host, entry, flags | (writes ? O_RDWR : O_RDONLY));
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || IsDeletePending(st) ||
                    (writes && IsReadOnlyMode(st.st_mode)))) {
      close(fd);  // the usual path below looks and answers
      fd = -1;
    }
    existed = fd >= 0;
  }
  // The lookup's status still stands, where it has one.
  bool looked = entry != nullptr && (entry->statusKnown || !entry->exists);
  for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
    existed = false;
    bool found;
    if (looked) {
      looked = false;
      found = entry->exists;
      st = entry->status;
      if (found && S_ISLNK(st.st_mode)) found = StatEntry(host, entry, st, true) == 0;
      if (!found && entry->exists) {
        if (errno != ENOENT) return Fail<HANDLE>(Win32ErrorFromErrno(errno), INVALID_HANDLE_VALUE);
      } else if (!found) {
        errno = ENOENT;
      }
    } else {
      found = StatEntry(host, entry, st, true) == 0;
    }
    if (found) {
      existed = true;
      if (IsDeletePending(st)) {
        DWORD error = MeetPendingDelete(host);
        if (error == ERROR_FILE_NOT_FOUND) continue;  // a leftover, gone now
        return Fail<HANDLE>(error, INVALID_HANDLE_VALUE);
      }
      if (disposition == CREATE_NEW) return Fail<HANDLE>(ERROR_FILE_EXISTS, INVALID_HANDLE_VALUE);
      if (S_ISDIR(st.st_mode)) {
        if (!(flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) || writes || truncates) {
          return Fail<HANDLE>(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
        }
        fd = OpenEntry(host, entry, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return Fail<HANDLE>(Win32ErrorFromErrno(errno), INVALID_HANDLE_VALUE);
        auto object = NewFileObject(fd, access, drive, true);
        HANDLE handle = InsertHandle(std::move(object));
        return handle != nullptr ? handle : INVALID_HANDLE_VALUE;
      }
      if (!S_ISREG(st.st_mode)) return Fail<HANDLE>(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
      // Read-only is the write bits, which stop nothing for root: enforced here.
      if ((writes || truncates) && IsReadOnlyMode(st.st_mode)) {
        return Fail<HANDLE>(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
      }
      // As on NT, a hidden or system file is replaced only by one that says it is so too.
      if (disposition == CREATE_ALWAYS) {
        storedBefore = entry != nullptr && entry->folder
                           ? ReadStoredAttributesAt(entry->folder->fd, entry->name.c_str(),
                                                    host.c_str())
                           : ReadStoredAttributes(host.c_str());
        storedKnown = true;
        DWORD kept = storedBefore & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        if ((kept & ~flagsAndAttributes) != 0) {
          return Fail<HANDLE>(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
        }
      }
      fd = OpenEntry(host, entry, flags | (writes || truncates ? O_RDWR : O_RDONLY));
      if (fd < 0 && errno == ENOENT) continue;  // gone since the test: look again
      if (fd < 0) return Fail<HANDLE>(Win32ErrorFromErrno(errno), INVALID_HANDLE_VALUE);
      // The name may lead elsewhere since its look; the file opened is the one that counts.
      struct stat opened;
      if (fstat(fd, &opened) != 0) {
        DWORD error = Win32ErrorFromErrno(errno);
        close(fd);
        return Fail<HANDLE>(error, INVALID_HANDLE_VALUE);
      }
      if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino ||
          opened.st_mode != st.st_mode) {
        close(fd);
        fd = -1;
        continue;
      }
      st = opened;
    } else {
      if (errno != ENOENT) {
        return Fail<HANDLE>(errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno),
                            INVALID_HANDLE_VALUE);
      }
      if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) {
        return Fail<HANDLE>(PathError(host, ENOENT), INVALID_HANDLE_VALUE);
      }
      mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
      Machine::Creating creating(host);
      fd = OpenEntry(host, entry, flags | O_RDWR | O_CREAT | O_EXCL, mode);
      if (fd < 0 && errno == EEXIST) {
        if (disposition == CREATE_NEW) return Fail<HANDLE>(ERROR_FILE_EXISTS, INVALID_HANDLE_VALUE);
        continue;  // made by someone else since the test: open it as existing
      }
      if (fd < 0) {
        DWORD error =
            errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno);
        return Fail<HANDLE>(error, INVALID_HANDLE_VALUE);
      }
      if (fstat(fd, &st) != 0) {
        DWORD error = Win32ErrorFromErrno(errno);
        close(fd);
        if (UnlinkEntry(host, entry) == 0) Machine::Current().NoteRemoved(host);
        return Fail<HANDLE>(error, INVALID_HANDLE_VALUE);
      }
      created = true;
      Machine::Current().NoteCreated(host);
    }
  }
  if (fd < 0) return Fail<HANDLE>(ERROR_SHARING_VIOLATION, INVALID_HANDLE_VALUE);

  auto object = NewFileObject(fd, access, drive, false);
  object->share = share;
  DWORD error = JoinSharing(fd, &st, access, share, &object->sharers);
  if (error != ERROR_SUCCESS) {
    if (created && UnlinkEntry(host, entry) == 0) Machine::Current().NoteRemoved(host);
    return Fail<HANDLE>(error, INVALID_HANDLE_VALUE);
  }
  if (created || truncates) {
    // A new or replaced file takes the attributes asked for, and the archive bit.
    if (truncates && existed && st.st_size > 0 && ftruncate(fd, 0) != 0) {
      return Fail<HANDLE>(Win32ErrorFromErrno(errno), INVALID_HANDLE_VALUE);
    }
    DWORD stored = (flagsAndAttributes & kStoredAttributes) | FILE_ATTRIBUTE_ARCHIVE;
    if (!storedKnown || storedBefore != stored) WriteStoredAttributesFd(fd, stored);
    object->ArchiveAlreadySet();
    if (existed && (flagsAndAttributes & FILE_ATTRIBUTE_READONLY)) {
      fchmod(fd, st.st_mode & 07777 & ~(S_IWUSR | S_IWGRP | S_IWOTH));
    }
  }
  if (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) {
    // As NT's file systems refuse it at the open: a mapped image is never to be deleted.
    if (OthersHold(fd, kMappedImage)) return Fail<HANDLE>(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    object->deleteOnClose = host;
  }
  FileSlot slot = SlotOf(st);
  object->lockCount = slot.locks;
  object->pendingDeletes = slot.pendingDeletes;
  object->gate = slot.gate;
  HANDLE handle = InsertHandle(std::move(object));
  if (handle == nullptr) return INVALID_HANDLE_VALUE;
  // As on NT, the "open or make" dispositions tell which of the two happened.
  bool reportsExisting = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
  SetLastError(reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

DWORD CheckDeleteSharing(const char *hostPath, bool replacing) {
  int fd = open(hostPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return ERROR_SUCCESS;  // nothing this process could open is held open by us
  DWORD answer = OthersHold(fd, kDeniesDelete)                   ? ERROR_SHARING_VIOLATION
                 : replacing && OthersHold(fd, kMappedImage)      ? ERROR_ACCESS_DENIED
                                                                  : ERROR_SUCCESS;
  close(fd);
  return answer;
}

// A process's hold on an image it maps. NT keeps such a file from being written (an open
// for writing gives ERROR_SHARING_VIOLATION) or deleted or replaced (ERROR_ACCESS_DENIED),
// and lets it be renamed: so the hold refuses writers as a handle shared for reading and
// deleting would, which every writer already tests for, and marks the file as an image on
// a byte of its own, which only deleting and replacing look at. It takes no access of its
// own, so readers, also one that shares nothing else, are let in.
DWORD JoinAsImage(int fd, const struct stat &st, std::atomic<uint32_t> **joined) {
  FileSlot slot = SlotOf(st);
  SharingGate gate(fd, slot.gate);
  if (!LockBytes(fd, kDeniesWrite, 1) || !LockBytes(fd, kMappedImage, 1)) {
    return errno == EAGAIN || errno == EACCES ? ERROR_SHARING_VIOLATION : Win32ErrorFromErrno(errno);
  }
  if (slot.sharers != nullptr) {
    slot.sharers->fetch_add(1, std::memory_order_relaxed);
    *joined = slot.sharers;
  }
  return ERROR_SUCCESS;
}

}  // namespace ntcompat

using namespace ntcompat;

extern "C" NTCOMPAT_DLLEXPORT HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess,
                                                        DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                                                        DWORD dwCreationDisposition,
                                                        DWORD dwFlagsAndAttributes, HANDLE) {
  Win32Path full;
  std::string host;
  Machine::HostEntry entry;
  entry.statusWanted = false;  // the open reads the opened file's
  DWORD error = ResolveCallerPath(lpFileName, full, host, entry);
  if (error != ERROR_SUCCESS) return Fail<HANDLE>(error, INVALID_HANDLE_VALUE);
  if (EndsInSeparator(lpFileName) && !full.components.empty()) {
    // "NAME\" names a folder: a file of that name is not it, and no file is made by it.
    struct stat st;
    bool folder = entry.exists && stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (!folder) {
      bool makes = dwCreationDisposition != OPEN_EXISTING &&
                   dwCreationDisposition != TRUNCATE_EXISTING && !entry.exists;
      return Fail<HANDLE>(makes ? ERROR_INVALID_NAME : ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
    }
  }
  if (WritesTo(dwDesiredAccess, dwCreationDisposition, entry.exists) && IsReadOnlyDrive(full.drive)) {
    return Fail<HANDLE>(ERROR_WRITE_PROTECT, INVALID_HANDLE_VALUE);
  }
  return OpenFileObject(host, full.drive, dwDesiredAccess, dwShareMode, dwCreationDisposition,
                        dwFlagsAndAttributes, &entry);
}

namespace {

// Where OpenFile looks for a bare file name: the program's folder, the current directory,
// the system directory, the 16-bit system directory and the Windows directory. The
// directories of PATH are left out: the environment's PATH names host folders.
bool SearchBareName(const std::string &name, Win32Path &found) {
  Machine &machine = Machine::Current();
  std::vector<Win32Path> places;
  if (Win32Path program; ProgramDirectory(program)) places.push_back(program);
  places.push_back(CurrentDirectory());
  places.push_back(machine.SystemDirectory());
  Win32Path system16 = machine.WindowsDirectory();
  system16.components.push_back("SYSTEM");
  places.push_back(system16);
  places.push_back(machine.WindowsDirectory());
  for (const auto &place : places) {
    Win32Path candidate;
    std::string host;
    struct stat st;
    if (ParseWin32Path(name, place, candidate) == ERROR_SUCCESS &&
        machine.HostPath(candidate, host) == ERROR_SUCCESS && stat(host.c_str(), &st) == 0 &&
        S_ISREG(st.st_mode)) {
      found = candidate;
      return true;
    }
  }
  return false;
}

DWORD ShareFromStyle(UINT style) {
  switch (style & 0x70) {
    case OF_SHARE_EXCLUSIVE:
      return 0;
    case OF_SHARE_DENY_WRITE:
      return FILE_SHARE_READ;
    case OF_SHARE_DENY_READ:
      return FILE_SHARE_WRITE;
    default:
      return FILE_SHARE_READ | FILE_SHARE_WRITE;  // compatibility and deny-none
  }
}

HFILE OpenFileFails(LPOFSTRUCT record, DWORD error) {
  if (record != nullptr) record->nErrCode = static_cast<WORD>(error);
  return Fail<HFILE>(error, HFILE_ERROR);
}

}  // namespace

extern "C" NTCOMPAT_DLLEXPORT HFILE WINAPI OpenFile(LPCSTR lpFileName, LPOFSTRUCT lpReOpenBuff,
                                                    UINT uStyle) {
  if (lpReOpenBuff == nullptr) return Fail<HFILE>(ERROR_INVALID_PARAMETER, HFILE_ERROR);
  lpReOpenBuff->cBytes = sizeof(OFSTRUCT);
  lpReOpenBuff->nErrCode = 0;
  std::string name;
  if (uStyle & OF_REOPEN) {
    name.assign(lpReOpenBuff->szPathName, strnlen(lpReOpenBuff->szPathName, OFS_MAXPATHNAME));
  } else if (lpFileName != nullptr) {
    name = lpFileName;
  }
  if (name.empty()) return OpenFileFails(lpReOpenBuff, ERROR_PATH_NOT_FOUND);

  Machine &machine = Machine::Current();
  Win32Path full;
  bool bare = name.find_first_of("\\/:") == std::string::npos;
  if (!bare || (uStyle & (OF_CREATE | OF_PARSE)) || !SearchBareName(name, full)) {
    DWORD error = ParseWin32Path(name, CurrentDirectory(), full);
    if (error != ERROR_SUCCESS) return OpenFileFails(lpReOpenBuff, error);
  }

  // The record keeps the full path; one that does not fit it cannot be opened.
  std::string text = full.Format();
  if (text.size() >= OFS_MAXPATHNAME)
    return OpenFileFails(lpReOpenBuff, ERROR_FILENAME_EXCED_RANGE);
  std::memcpy(lpReOpenBuff->szPathName, text.c_str(), text.size() + 1);
  NtcompatDrive drive;
  lpReOpenBuff->fFixedDisk = machine.Drive(full.drive, drive) &&
                             drive.type != NTCOMPAT_DRIVE_REMOVABLE &&
                             drive.type != NTCOMPAT_DRIVE_CDROM;
  if (uStyle & OF_PARSE) return 0;

  if (uStyle & OF_DELETE) {
    if (!DeleteFileA(text.c_str())) return OpenFileFails(lpReOpenBuff, GetLastError());
    return 1;
  }
  DWORD access = (uStyle & OF_READWRITE) ? GENERIC_READ | GENERIC_WRITE
                 : (uStyle & OF_WRITE)   ? GENERIC_WRITE
                                         : GENERIC_READ;
  std::string host;
  Machine::HostEntry entry;
  DWORD error = machine.HostPath(full, host, &entry);
  if (error != ERROR_SUCCESS) return OpenFileFails(lpReOpenBuff, error);
  DWORD disposition = (uStyle & OF_CREATE) ? CREATE_ALWAYS : OPEN_EXISTING;
  if (WritesTo(access, disposition, entry.exists) && IsReadOnlyDrive(full.drive)) {
    return OpenFileFails(lpReOpenBuff, ERROR_WRITE_PROTECT);
  }
  HANDLE handle = OpenFileObject(host, full.drive, access, ShareFromStyle(uStyle), disposition,
                                 FILE_ATTRIBUTE_NORMAL, &entry);
  if (handle == INVALID_HANDLE_VALUE) return OpenFileFails(lpReOpenBuff, GetLastError());
  SetLastError(ERROR_SUCCESS);
  if (uStyle & OF_EXIST) {
    CloseHandle(handle);
    return 1;
  }
  return static_cast<HFILE>(reinterpret_cast<INT_PTR>(handle));
}

namespace {

// The host's read, made without the C library's frame around the system call: the kernel's
// own calls leave the processor's predictions of returns useless, so each frame between
// the system call and the program costs a mispredicted return (some 5 ns on the development
// VM), and a bare read has one.
[[gnu::always_inline]] inline ssize_t HostRead(int fd, void *buffer, size_t count) {
#if defined(__x86_64__) && defined(__linux__)
  long result;
  asm volatile("syscall"
               : "=a"(result)
               : "0"(static_cast<long>(SYS_read)), "D"(static_cast<long>(fd)), "S"(buffer),
                 "d"(count)
               : "rcx", "r11", "memory");
  if (result < 0) {
    errno = static_cast<int>(-result);
    return -1;
  }
  return result;
#else
  return read(fd, buffer, count);
#endif
}

// What a read and a write check before they move data: the handle, its access, and other
// handles' locks over the range. `offset` receives the overlapped offset, or -1 for the
// handle's position.
[[gnu::always_inline]] inline FileBorrow BeginTransfer(HANDLE handle, bool writes, DWORD count,
                                                       const OVERLAPPED *overlapped,
                                                       off_t &offset) {
  auto file = BorrowFile(handle);
  if (!file) return file;
  if (!(writes ? file->CanWrite() : file->CanRead()) || file->IsDirectory()) {
    return Fail<FileBorrow>(ERROR_ACCESS_DENIED);
  }
  offset = overlapped ? static_cast<off_t>(Join(overlapped->Offset, overlapped->OffsetHigh)) : -1;
  if (file->MayBeLockedByOthers() && LockedByOthers(file->Fd(), offset, count)) {
    return Fail<FileBorrow>(ERROR_LOCK_VIOLATION);
  }
  return file;
}

}  // namespace

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer,
                                                   DWORD nNumberOfBytesToRead,
                                                   LPDWORD lpNumberOfBytesRead,
                                                   LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = 0;
  off_t offset;
  auto file = BeginTransfer(hFile, false, nNumberOfBytesToRead, lpOverlapped, offset);
  if (!file) return FALSE;
  auto *out = static_cast<char *>(lpBuffer);
  size_t done = 0;
  while (done < nNumberOfBytesToRead) {
    ssize_t n = offset >= 0 ? pread(file->Fd(), out + done, nNumberOfBytesToRead - done,
                                    offset + static_cast<off_t>(done))
                            : HostRead(file->Fd(), out + done, nNumberOfBytesToRead - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FailFromErrno(errno);
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  if (offset >= 0) lseek(file->Fd(), offset + static_cast<off_t>(done), SEEK_SET);
  if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = static_cast<DWORD>(done);
  // As on NT, a read at an explicit offset at or past the end fails; at the handle's own
  // position it succeeds with nothing read.
  if (offset >= 0 && done == 0 && nNumberOfBytesToRead > 0) return Fail(ERROR_HANDLE_EOF);
  return TRUE;
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer,
                                                    DWORD nNumberOfBytesToWrite,
                                                    LPDWORD lpNumberOfBytesWritten,
                                                    LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = 0;
  off_t offset;
  auto file = BeginTransfer(hFile, true, nNumberOfBytesToWrite, lpOverlapped, offset);
  if (!file) return FALSE;
  const auto *in = static_cast<const char *>(lpBuffer);
  size_t done = 0;
  DWORD error = ERROR_SUCCESS;
  while (done < nNumberOfBytesToWrite) {
    ssize_t n = offset >= 0 ? pwrite(file->Fd(), in + done, nNumberOfBytesToWrite - done,
                                     offset + static_cast<off_t>(done))
                            : write(file->Fd(), in + done, nNumberOfBytesToWrite - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? Win32ErrorFromErrno(errno) : ERROR_DISK_FULL;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (offset >= 0) lseek(file->Fd(), offset + static_cast<off_t>(done), SEEK_SET);
  if (done > 0) file->MarkChanged();
  if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = static_cast<DWORD>(done);
  return error == ERROR_SUCCESS ? TRUE : Fail(error);
}

extern "C" NTCOMPAT_DLLEXPORT DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove,
                                                          PLONG lpDistanceToMoveHigh,
                                                          DWORD dwMoveMethod) {
  auto file = LookupFile(hFile);
  if (!file) return INVALID_SET_FILE_POINTER;
  int whence;
  switch (dwMoveMethod) {
    case FILE_BEGIN:
      whence = SEEK_SET;
      break;
    case FILE_CURRENT:
      whence = SEEK_CUR;
      break;
    case FILE_END:
      whence = SEEK_END;
      break;
    default:
      return Fail<DWORD>(ERROR_INVALID_PARAMETER, INVALID_SET_FILE_POINTER);
  }
  LONGLONG distance = lpDistanceToMoveHigh != nullptr
                          ? static_cast<LONGLONG>(Join(static_cast<DWORD>(lDistanceToMove),
                                                       static_cast<DWORD>(*lpDistanceToMoveHigh)))
                          : lDistanceToMove;
  off_t base = 0;
  if (whence != SEEK_SET) {
    struct stat st;
    if (whence == SEEK_END) {
      if (fstat(file->Fd(), &st) != 0)
        return Fail<DWORD>(Win32ErrorFromErrno(errno), INVALID_SET_FILE_POINTER);
      base = st.st_size;
    } else {
      base = lseek(file->Fd(), 0, SEEK_CUR);
    }
  }
  LONGLONG target = base + distance;
  if (target < 0) return Fail<DWORD>(ERROR_NEGATIVE_SEEK, INVALID_SET_FILE_POINTER);
  // Without the upper half the caller can only be told a position that fits 32 bits.
  if (lpDistanceToMoveHigh == nullptr && target > 0xFFFFFFFE) {
    return Fail<DWORD>(ERROR_INVALID_PARAMETER, INVALID_SET_FILE_POINTER);
  }
  if (lseek(file->Fd(), static_cast<off_t>(target), SEEK_SET) < 0) {
    return Fail<DWORD>(Win32ErrorFromErrno(errno), INVALID_SET_FILE_POINTER);
  }
  auto low = static_cast<DWORD>(target & 0xFFFFFFFF);
  if (lpDistanceToMoveHigh != nullptr) *lpDistanceToMoveHigh = static_cast<LONG>(target >> 32);
  if (low == INVALID_SET_FILE_POINTER) SetLastError(ERROR_SUCCESS);  // tells it from a failure
  return low;
}

extern "C" NTCOMPAT_DLLEXPORT DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  auto file = LookupFile(hFile);
  if (!file) return INVALID_FILE_SIZE;
  struct stat st;
  if (fstat(file->Fd(), &st) != 0)
    return Fail<DWORD>(Win32ErrorFromErrno(errno), INVALID_FILE_SIZE);
  auto size = static_cast<ULONGLONG>(file->IsDirectory() ? 0 : st.st_size);
  if (lpFileSizeHigh != nullptr) *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
  auto low = static_cast<DWORD>(size & 0xFFFFFFFF);
  if (low == INVALID_FILE_SIZE) SetLastError(ERROR_SUCCESS);
  return low;
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI SetEndOfFile(HANDLE hFile) {
  auto file = LookupFile(hFile);
  if (!file) return FALSE;
  if (!file->CanWrite()) return Fail(ERROR_ACCESS_DENIED);
  off_t position = lseek(file->Fd(), 0, SEEK_CUR);
  if (position < 0 || ftruncate(file->Fd(), position) != 0) return FailFromErrno(errno);
  file->MarkChanged();
  return TRUE;
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI FlushFileBuffers(HANDLE hFile) {
  auto file = LookupFile(hFile);
  if (!file) return FALSE;
  if (!file->CanWrite()) return Fail(ERROR_ACCESS_DENIED);
  return fsync(file->Fd()) == 0 ? TRUE : FailFromErrno(errno);
}

namespace {

// A handle that does not write holds a descriptor opened for reading only, which spares
// every open and close the host's accounting of writers; its first lock needs a writable
// one. It is opened again through the descriptor, the handle's sharing is announced on it
// and it takes the old one's place (whose announcement goes with it). False where the host
// refuses writing: such a handle's locks are shared ones. Called under the handle's locks
// mutex, before it holds any lock of its own.
bool ReopenForWriting(FileObject &file) {
  int fd = file.Fd();
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) != O_RDONLY) return false;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  int kept = flags & (O_APPEND | O_DSYNC | O_SYNC | O_NOATIME);
  int writable = open(path, kept | O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (writable < 0) return false;
  struct stat was, now;
  off_t position = lseek(fd, 0, SEEK_CUR);
  bool same = fstat(fd, &was) == 0 && fstat(writable, &now) == 0 &&
              was.st_dev == now.st_dev && was.st_ino == now.st_ino;
  bool moved = same && position >= 0 && lseek(writable, position, SEEK_SET) == position &&
               AnnounceSharing(writable, file.Access(), file.share) &&
               dup3(writable, fd, O_CLOEXEC) == fd;
  close(writable);
  return moved;
}

}  // namespace

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI LockFile(HANDLE hFile, DWORD dwFileOffsetLow,
                                                   DWORD dwFileOffsetHigh,
                                                   DWORD nNumberOfBytesToLockLow,
                                                   DWORD nNumberOfBytesToLockHigh) {
  auto file = LookupFile(hFile);
  if (!file) return FALSE;
  if (!file->CanRead() && !file->CanWrite()) return Fail(ERROR_ACCESS_DENIED);
  ULONGLONG offset = Join(dwFileOffsetLow, dwFileOffsetHigh);
  ULONGLONG length = Join(nNumberOfBytesToLockLow, nNumberOfBytesToLockHigh);
  off_t start, hostLength;
  if (!HostRange(offset, length, start, hostLength)) return Fail(ERROR_INVALID_PARAMETER);
  // Locks of one handle do not merge as host locks of one description do: an overlap with
  // the handle's own lock is refused as NT refuses it.
  std::lock_guard guard(file->locksMutex);
  for (const auto &held : file->locks) {
    if (length != 0 && held.length != 0 && offset < held.offset + held.length &&
        held.offset < offset + length) {
      return Fail(ERROR_LOCK_VIOLATION);
    }
  }
  if (hostLength > 0) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = hostLength;
    if (fcntl(file->Fd(), F_OFD_SETLK, &lock) != 0) {
      if (errno == EAGAIN || errno == EACCES) return Fail(ERROR_LOCK_VIOLATION);
      if (errno != EBADF) return FailFromErrno(errno);
      if (file->locks.empty() && ReopenForWriting(*file)) {
        if (fcntl(file->Fd(), F_OFD_SETLK, &lock) != 0) {
          return errno == EAGAIN || errno == EACCES ? Fail(ERROR_LOCK_VIOLATION)
                                                    : FailFromErrno(errno);
        }
      } else {
        // A descriptor the host lets us open for reading only holds a shared lock instead.
        lock.l_type = F_RDLCK;
        if (fcntl(file->Fd(), F_OFD_SETLK, &lock) != 0) {
          return errno == EAGAIN ? Fail(ERROR_LOCK_VIOLATION) : FailFromErrno(errno);
        }
      }
    }
  }
  file->locks.push_back({offset, length});
  if (file->lockCount != nullptr) file->lockCount->fetch_add(1);
  return TRUE;
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI UnlockFile(HANDLE hFile, DWORD dwFileOffsetLow,
                                                     DWORD dwFileOffsetHigh,
                                                     DWORD nNumberOfBytesToUnlockLow,
                                                     DWORD nNumberOfBytesToUnlockHigh) {
  auto file = LookupFile(hFile);
  if (!file) return FALSE;
  ULONGLONG offset = Join(dwFileOffsetLow, dwFileOffsetHigh);
  ULONGLONG length = Join(nNumberOfBytesToUnlockLow, nNumberOfBytesToUnlockHigh);
  std::lock_guard guard(file->locksMutex);
  for (auto it = file->locks.begin(); it != file->locks.end(); ++it) {
    if (it->offset != offset || it->length != length) continue;
    off_t start, hostLength;
    if (HostRange(offset, length, start, hostLength) && hostLength > 0) {
      struct flock lock {};
      lock.l_type = F_UNLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = start;
      lock.l_len = hostLength;
      if (fcntl(file->Fd(), F_OFD_SETLK, &lock) != 0) return FailFromErrno(errno);
    }
    file->locks.erase(it);
    if (file->lockCount != nullptr) file->lockCount->fetch_sub(1);
    return TRUE;
  }
  return Fail(ERROR_NOT_LOCKED);
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI
GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation) {
  auto file = LookupFile(hFile);
  if (!file) return FALSE;
  if (lpFileInformation == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  struct statx sx;
  if (statx(file->Fd(), "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    return FailFromErrno(errno);
  }
  struct stat st {};
  st.st_mode = sx.stx_mode;
  BY_HANDLE_FILE_INFORMATION info{};
  info.dwFileAttributes = AttributesFrom(st, ReadStoredAttributesFd(file->Fd()), false);
  struct timespec birth = {static_cast<time_t>(sx.stx_btime.tv_sec), sx.stx_btime.tv_nsec};
  struct timespec access = {static_cast<time_t>(sx.stx_atime.tv_sec), sx.stx_atime.tv_nsec};
  struct timespec write = {static_cast<time_t>(sx.stx_mtime.tv_sec), sx.stx_mtime.tv_nsec};
  info.ftCreationTime = FileTimeFromTimespec((sx.stx_mask & STATX_BTIME) ? birth : write);
  info.ftLastAccessTime = FileTimeFromTimespec(access);
  info.ftLastWriteTime = FileTimeFromTimespec(write);
  NtcompatDrive drive;
  if (Machine::Current().Drive(file->Drive(), drive))
    info.dwVolumeSerialNumber = drive.serialNumber;
  ULONGLONG size = file->IsDirectory() ? 0 : sx.stx_size;
  info.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  info.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFF);
  info.nNumberOfLinks = sx.stx_nlink;
  info.nFileIndexHigh = static_cast<DWORD>(sx.stx_ino >> 32);
  info.nFileIndexLow = static_cast<DWORD>(sx.stx_ino & 0xFFFFFFFF);
  *lpFileInformation = info;
  return TRUE;
}

// The name of the file a handle holds, where it is now: through whatever links the open
// followed, so a caller can tell whether a name led somewhere else. The host keeps one name
// of each file's (the opened one is that name, and there are no short names), and the
// machine's volumes have no GUID or device names, which NT's other forms would give.
extern "C" NTCOMPAT_DLLEXPORT DWORD WINAPI GetFinalPathNameByHandleA(HANDLE hFile,
                                                                    LPSTR lpszFilePath,
                                                                    DWORD cchFilePath,
                                                                    DWORD dwFlags) {
  auto file = LookupFile(hFile);
  if (!file) return 0;
  constexpr DWORD kVolumeForms = VOLUME_NAME_GUID | VOLUME_NAME_NT | VOLUME_NAME_NONE;
  if ((dwFlags & ~(kVolumeForms | FILE_NAME_OPENED)) != 0) return Fail<DWORD>(ERROR_INVALID_PARAMETER, 0);
  DWORD volume = dwFlags & kVolumeForms;
  if (volume != VOLUME_NAME_DOS && volume != VOLUME_NAME_NONE) return Fail<DWORD>(ERROR_NOT_SUPPORTED, 0);
  // A file the host has unlinked has no name left to give.
  struct stat st;
  if (fstat(file->Fd(), &st) != 0) return Fail<DWORD>(Win32ErrorFromErrno(errno), 0);
  if (!S_ISDIR(st.st_mode) && st.st_nlink == 0) return Fail<DWORD>(ERROR_FILE_NOT_FOUND, 0);
  std::string host = WhereIs(file->Fd());
  Win32Path name;
  if (host.empty()) return Fail<DWORD>(ERROR_PATH_NOT_FOUND, 0);
  DWORD error = Machine::Current().Win32Name(host, name);
  if (error != ERROR_SUCCESS) return Fail<DWORD>(error, 0);
  std::string text = name.Format();
  text = volume == VOLUME_NAME_DOS ? "\\\\?\\" + text : text.substr(2);
  // Too small a buffer is told the size it needs, its NUL counted; a fitting one the length.
  if (lpszFilePath == nullptr || cchFilePath <= text.size()) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(lpszFilePath, text.c_str(), text.size() + 1);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(text.size());
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime,
                                                      LPFILETIME lpLastAccessTime,
                                                      LPFILETIME lpLastWriteTime) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(hFile, &info)) return FALSE;
  if (lpCreationTime != nullptr) *lpCreationTime = info.ftCreationTime;
  if (lpLastAccessTime != nullptr) *lpLastAccessTime = info.ftLastAccessTime;
  if (lpLastWriteTime != nullptr) *lpLastWriteTime = info.ftLastWriteTime;
  return TRUE;
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI SetFileTime(HANDLE hFile, const FILETIME *,
                                                      const FILETIME *lpLastAccessTime,
                                                      const FILETIME *lpLastWriteTime) {
  auto file = LookupFile(hFile);
  if (!file) return FALSE;
  if (!file->CanWrite()) return Fail(ERROR_ACCESS_DENIED);
  // The host keeps a file's birth time itself and has no call to change it: a creation
  // time is accepted and left as the file system recorded it.
  struct timespec times[2];
  times[0] = lpLastAccessTime ? TimespecFromFileTime(*lpLastAccessTime) : timespec{0, UTIME_OMIT};
  times[1] = lpLastWriteTime ? TimespecFromFileTime(*lpLastWriteTime) : timespec{0, UTIME_OMIT};
  return futimens(file->Fd(), times) == 0 ? TRUE : FailFromErrno(errno);
}
