// Mutexes. Within a process, one record per mutex says which thread owns it and how often it
// has waited on it, however many handles name it. Across processes, the owner of a named
// mutex holds an exclusive open-file-description lock on one byte of the object's file,
// through a descriptor of its own that lives as long as the ownership rather than as any
// handle: the kernel drops the lock when the owning process ends, kill -9 included. A word of
// the file says whether the mutex is owned; an owner that finds it set took a mutex whose
// last owner ended without releasing it, which is what WAIT_ABANDONED reports.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "error.h"
#include "handles.h"
#include "namedobjects.h"

namespace ntcompat {

namespace {

constexpr off_t kOwnedWordOffset = 4096;  // 1 while owned, 0 once released
constexpr off_t kOwnerByte = 8192;        // locked exclusively by the owner
constexpr uint64_t kFileSize = 8192 + 1;
// How often a waiter looks again while another process owns the mutex.
constexpr auto kCrossProcessPoll = std::chrono::milliseconds(2);

// One mutex as this process sees it.
struct Ownership {
  std::mutex lock;
  std::condition_variable released;
  DWORD owner = 0;   // the owning thread of this process, 0 for none
  DWORD count = 0;   // its waits not yet released
  int ownerFd = -1;  // a named mutex owned here: the descriptor that holds the owner byte
  std::string path;  // the object's file; empty for an unnamed mutex

  // The last handle gone takes the ownership with it, as the object goes on NT.
  ~Ownership() {
    if (ownerFd >= 0) close(ownerFd);
  }
};

// Named mutexes by file, so that every handle of this process to one shares one record.
std::mutex &TableLock() {
  static auto *lock = new std::mutex;
  return *lock;
}
std::map<std::string, std::weak_ptr<Ownership>> &Table() {
  static auto *table = new std::map<std::string, std::weak_ptr<Ownership>>;
  return *table;
}

std::shared_ptr<Ownership> OwnershipOf(const std::string &path) {
  std::lock_guard guard(TableLock());
  std::shared_ptr<Ownership> ownership = Table()[path].lock();
  if (!ownership) {
    ownership = std::make_shared<Ownership>();
    ownership->path = path;
    Table()[path] = ownership;
  }
  return ownership;
}

enum class Take { Taken, Abandoned, OwnedElsewhere };

// Takes the owner byte of the mutex in `path` through a description of its own, without
// waiting; `fd` is that description once taken.
DWORD TakeOwnerByteOf(const std::string &path, Take &result, int &fd) {
  fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return Win32ErrorFromErrno(errno);
  struct flock byte {};
  byte.l_type = F_WRLCK;
  byte.l_whence = SEEK_SET;
  byte.l_start = kOwnerByte;
  byte.l_len = 1;
  if (fcntl(fd, F_OFD_SETLK, &byte) != 0) {
    int error = errno;
    close(fd);
    fd = -1;
    if (error == EAGAIN || error == EACCES) {
      result = Take::OwnedElsewhere;
      return ERROR_SUCCESS;
    }
    return Win32ErrorFromErrno(error);
  }
  uint32_t owned = 0;
  const uint32_t now = 1;
  if (pread(fd, &owned, sizeof owned, kOwnedWordOffset) != static_cast<ssize_t>(sizeof owned) ||
      pwrite(fd, &now, sizeof now, kOwnedWordOffset) != static_cast<ssize_t>(sizeof now)) {
    int error = errno;
    close(fd);
    fd = -1;
    return Win32ErrorFromErrno(error);
  }
  result = owned != 0 ? Take::Abandoned : Take::Taken;
  return ERROR_SUCCESS;
}

DWORD TakeOwnerByte(Ownership &o, Take &result) {
  int fd = -1;
  DWORD error = TakeOwnerByteOf(o.path, result, fd);
  if (error == ERROR_SUCCESS && fd >= 0) o.ownerFd = fd;
  return error;
}

class MutexObject : public KernelObject {
 public:
  MutexObject(std::shared_ptr<Ownership> ownership, std::unique_ptr<NamedObjectHold> hold,
              DWORD access)
      : ownership_(std::move(ownership)), hold_(std::move(hold)), access_(access) {}

  DWORD Wait(DWORD milliseconds) override {
    if (!(access_ & SYNCHRONIZE)) return Fail<DWORD>(ERROR_ACCESS_DENIED, WAIT_FAILED);
    return Acquire(*ownership_, milliseconds);
  }

  BOOL Release() {
    if (!(access_ & MUTEX_MODIFY_STATE)) return Fail(ERROR_ACCESS_DENIED);
    Ownership &o = *ownership_;
    std::lock_guard guard(o.lock);
    if (o.owner != GetCurrentThreadId()) return Fail(ERROR_NOT_OWNER);
    if (--o.count > 0) return TRUE;
    if (o.ownerFd >= 0) {
      // Should the word stay set, the next owner is told of an abandoned mutex: the safe side.
      const uint32_t free = 0;
      (void)!pwrite(o.ownerFd, &free, sizeof free, kOwnedWordOffset);
      close(o.ownerFd);  // drops the owner byte
      o.ownerFd = -1;
    }
    o.owner = 0;
    o.released.notify_all();
    return TRUE;
  }

  static DWORD Acquire(Ownership &o, DWORD milliseconds) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    const DWORD self = GetCurrentThreadId();
    std::unique_lock guard(o.lock);
    if (o.owner == self) {
      ++o.count;
      return WAIT_OBJECT_0;
    }
    for (;;) {
      bool elsewhere = false;
      if (o.owner == 0) {
        Take result = Take::Taken;
        if (!o.path.empty()) {
          if (DWORD error = TakeOwnerByte(o, result)) return Fail<DWORD>(error, WAIT_FAILED);
        }
        if (result != Take::OwnedElsewhere) {
          o.owner = self;
          o.count = 1;
          return result == Take::Abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
        }
        elsewhere = true;
      }
      if (milliseconds == 0) return WAIT_TIMEOUT;
      // Another thread of this process is told by notify; another process is looked at again.
      if (milliseconds == INFINITE) {
        if (elsewhere) {
          o.released.wait_for(guard, kCrossProcessPoll);
        } else {
          o.released.wait(guard);
        }
        continue;
      }
      auto now = Clock::now();
      if (now >= deadline) return WAIT_TIMEOUT;
      auto until = elsewhere ? std::min(deadline, now + kCrossProcessPoll) : deadline;
      o.released.wait_until(guard, until);
    }
  }

 private:
  std::shared_ptr<Ownership> ownership_;
  std::unique_ptr<NamedObjectHold> hold_;  // null for an unnamed mutex
  DWORD access_;
};

HANDLE InsertMutex(std::shared_ptr<Ownership> ownership, std::unique_ptr<NamedObjectHold> hold,
                   DWORD access, DWORD lastError) {
  HANDLE handle =
      InsertHandle(std::make_shared<MutexObject>(std::move(ownership), std::move(hold), access));
  if (handle) SetLastError(lastError);
  return handle;
}

}  // namespace

}  // namespace ntcompat

using namespace ntcompat;

extern "C" NTCOMPAT_DLLEXPORT HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner,
                                                         LPCSTR lpName) {
  std::shared_ptr<Ownership> ownership;
  std::unique_ptr<NamedObjectHold> hold;
  bool existed = false;
  if (lpName != nullptr && *lpName != '\0') {
    // The creator of a new mutex owns it before anyone can open the name.
    struct First {
      bool own;
      int ownerFd = -1;
    } first{bInitialOwner != FALSE};
    hold = std::make_unique<NamedObjectHold>();
    DWORD error = hold->Create(
        lpName, NamedObjectKind::Mutex, kFileSize, [](int, void *) -> DWORD { return ERROR_SUCCESS; },
        &first, existed, [](int fd, void *context) -> DWORD {
          auto *f = static_cast<First *>(context);
          if (!f->own) return ERROR_SUCCESS;
          Take result = Take::Taken;
          DWORD taken = TakeOwnerByteOf("/proc/self/fd/" + std::to_string(fd), result, f->ownerFd);
          return taken != ERROR_SUCCESS ? taken : result == Take::OwnedElsewhere ? ERROR_BUSY : ERROR_SUCCESS;
        });
    if (error) return Fail<HANDLE>(error, nullptr);
    ownership = OwnershipOf(hold->Path());
    if (first.ownerFd >= 0) {
      std::lock_guard guard(ownership->lock);
      ownership->ownerFd = first.ownerFd;
      ownership->owner = GetCurrentThreadId();
      ownership->count = 1;
    }
  } else {
    ownership = std::make_shared<Ownership>();
    if (bInitialOwner) MutexObject::Acquire(*ownership, 0);
  }
  return InsertMutex(std::move(ownership), std::move(hold), MUTEX_ALL_ACCESS,
                     existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
}

extern "C" NTCOMPAT_DLLEXPORT HANDLE WINAPI OpenMutexA(DWORD dwDesiredAccess, BOOL, LPCSTR lpName) {
  if (DWORD error = CheckNameToOpen(lpName)) return Fail<HANDLE>(error, nullptr);
  auto hold = std::make_unique<NamedObjectHold>();
  if (DWORD error = hold->Open(lpName, NamedObjectKind::Mutex)) return Fail<HANDLE>(error, nullptr);
  std::shared_ptr<Ownership> ownership = OwnershipOf(hold->Path());
  return InsertMutex(std::move(ownership), std::move(hold), dwDesiredAccess, ERROR_SUCCESS);
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI ReleaseMutex(HANDLE hMutex) {
  auto mutex = LookupHandleAs<MutexObject>(hMutex);
  if (!mutex) return Fail(ERROR_INVALID_HANDLE);
  return mutex->Release();
}
