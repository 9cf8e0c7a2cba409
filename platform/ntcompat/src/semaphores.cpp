// Semaphores. The count lives in memory that every holder maps (a page of the object's file
// in the machine's namespace, or an anonymous page for an unnamed one), and waiters sleep on
// it with a futex, which works across processes on shared pages. A waiter that dies costs
// nothing: the count is only ever changed by a successful decrement or a release.
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <memory>

#include "error.h"
#include "handles.h"
#include "namedobjects.h"

namespace ntcompat {

namespace {

constexpr size_t kStateOffset = 64;
constexpr size_t kPageSize = 4096;

struct SemaphoreState {
  std::atomic<int32_t> count;
  int32_t maximum;
  std::atomic<uint32_t> waiters;
};
static_assert(std::atomic<int32_t>::is_always_lock_free && sizeof(std::atomic<int32_t>) == 4,
              "the count must be a plain 32-bit word to serve as a futex");

int32_t *FutexWord(SemaphoreState *state) { return reinterpret_cast<int32_t *>(&state->count); }

// The mapped state of one hold.
class SemaphoreCore {
 public:
  ~SemaphoreCore() {
    if (page_) munmap(page_, kPageSize);
  }

  DWORD CreateUnnamed(LONG initial, LONG maximum) {
    void *page =
        mmap(nullptr, kPageSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return Win32ErrorFromErrno(errno);
    page_ = page;
    Initialise(State(), initial, maximum);
    return ERROR_SUCCESS;
  }

  DWORD CreateNamed(const char *name, LONG initial, LONG maximum, bool &existed) {
    struct Counts {
      LONG initial, maximum;
    } counts{initial, maximum};
    DWORD error = hold_.Create(
        name, NamedObjectKind::Semaphore, kPageSize,
        [](int fd, void *context) -> DWORD {
          auto *c = static_cast<Counts *>(context);
          void *page = mmap(nullptr, kPageSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
          if (page == MAP_FAILED) return Win32ErrorFromErrno(errno);
          Initialise(reinterpret_cast<SemaphoreState *>(static_cast<char *>(page) + kStateOffset),
                     c->initial, c->maximum);
          munmap(page, kPageSize);
          return ERROR_SUCCESS;
        },
        &counts, existed);
    return error ? error : Map();
  }

  DWORD OpenNamed(const char *name) {
    DWORD error = hold_.Open(name, NamedObjectKind::Semaphore);
    return error ? error : Map();
  }

  // Takes one unit, waiting at most `milliseconds` (INFINITE: without limit).
  DWORD Wait(DWORD milliseconds) {
    SemaphoreState *state = State();
    if (TryTake(state)) return WAIT_OBJECT_0;
    if (milliseconds == 0) return WAIT_TIMEOUT;
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000;
    if (deadline.tv_nsec >= 1000000000) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000;
    }
    state->waiters.fetch_add(1);
    DWORD result = WAIT_TIMEOUT;
    for (;;) {
      if (TryTake(state)) {
        result = WAIT_OBJECT_0;
        break;
      }
      timespec remaining{}, *timeout = nullptr;
      if (milliseconds != INFINITE) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        remaining.tv_sec = deadline.tv_sec - now.tv_sec;
        remaining.tv_nsec = deadline.tv_nsec - now.tv_nsec;
        if (remaining.tv_nsec < 0) {
          remaining.tv_sec -= 1;
          remaining.tv_nsec += 1000000000;
        }
        if (remaining.tv_sec < 0) break;
        timeout = &remaining;
      }
      // Sleeps only while the count is still 0; a release in between makes it return at once.
      if (syscall(SYS_futex, FutexWord(state), FUTEX_WAIT, 0, timeout, nullptr, 0) != 0 &&
          errno != EAGAIN && errno != EINTR && errno != ETIMEDOUT) {
        state->waiters.fetch_sub(1);
        return Fail<DWORD>(Win32ErrorFromErrno(errno), WAIT_FAILED);
      }
    }
    state->waiters.fetch_sub(1);
    return result;
  }

  // Adds `units`, refusing to pass the maximum (the count then stays as it was).
  DWORD Release(LONG units, LONG &previous) {
    SemaphoreState *state = State();
    int32_t count = state->count.load();
    do {
      if (units > state->maximum - count) return ERROR_TOO_MANY_POSTS;
    } while (!state->count.compare_exchange_weak(count, count + units));
    previous = count;
    if (state->waiters.load() != 0)
      syscall(SYS_futex, FutexWord(state), FUTEX_WAKE, units, nullptr, nullptr, 0);
    return ERROR_SUCCESS;
  }

 private:
  static void Initialise(SemaphoreState *state, LONG initial, LONG maximum) {
    state->count.store(initial);
    state->maximum = maximum;
    state->waiters.store(0);
  }

  static bool TryTake(SemaphoreState *state) {
    int32_t count = state->count.load();
    while (count > 0) {
      if (state->count.compare_exchange_weak(count, count - 1)) return true;
    }
    return false;
  }

  DWORD Map() {
    void *page =
        mmap(nullptr, kPageSize, PROT_READ | PROT_WRITE, MAP_SHARED, hold_.Descriptor(), 0);
    if (page == MAP_FAILED) return Win32ErrorFromErrno(errno);
    page_ = page;
    return ERROR_SUCCESS;
  }

  SemaphoreState *State() {
    return reinterpret_cast<SemaphoreState *>(static_cast<char *>(page_) + kStateOffset);
  }

  NamedObjectHold hold_;
  void *page_ = nullptr;
};

// A handle: one hold and the access it was opened with.
class SemaphoreObject : public KernelObject {
 public:
  SemaphoreObject(std::unique_ptr<SemaphoreCore> core, DWORD access)
      : core_(std::move(core)), access_(access) {}

  DWORD Wait(DWORD milliseconds) override {
    if (!(access_ & SYNCHRONIZE)) return Fail<DWORD>(ERROR_ACCESS_DENIED, WAIT_FAILED);
    return core_->Wait(milliseconds);
  }

  BOOL Release(LONG units, LPLONG previous) {
    if (!(access_ & SEMAPHORE_MODIFY_STATE)) return Fail(ERROR_ACCESS_DENIED);
    LONG before = 0;
    if (DWORD error = core_->Release(units, before)) return Fail(error);
    if (previous) *previous = before;
    return TRUE;
  }

 private:
  std::unique_ptr<SemaphoreCore> core_;
  DWORD access_;
};

}  // namespace

}  // namespace ntcompat

using namespace ntcompat;

extern "C" NTCOMPAT_DLLEXPORT HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES,
                                                             LONG lInitialCount, LONG lMaximumCount,
                                                             LPCSTR lpName) {
  if (lMaximumCount <= 0 || lInitialCount < 0 || lInitialCount > lMaximumCount)
    return Fail<HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
  auto core = std::make_unique<SemaphoreCore>();
  bool existed = false;
  DWORD error = lpName && *lpName ? core->CreateNamed(lpName, lInitialCount, lMaximumCount, existed)
                                  : core->CreateUnnamed(lInitialCount, lMaximumCount);
  if (error) return Fail<HANDLE>(error, nullptr);
  // An existing semaphore keeps its counts; the caller learns of it from the last error.
  return InsertObjectHandle<SemaphoreObject>(std::move(core), SEMAPHORE_ALL_ACCESS,
                                             existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
}

extern "C" NTCOMPAT_DLLEXPORT HANDLE WINAPI OpenSemaphoreA(DWORD dwDesiredAccess, BOOL,
                                                          LPCSTR lpName) {
  if (DWORD error = CheckNameToOpen(lpName)) return Fail<HANDLE>(error, nullptr);
  auto core = std::make_unique<SemaphoreCore>();
  if (DWORD error = core->OpenNamed(lpName)) return Fail<HANDLE>(error, nullptr);
  return InsertObjectHandle<SemaphoreObject>(std::move(core), dwDesiredAccess, ERROR_SUCCESS);
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount,
                                                          LPLONG lpPreviousCount) {
  auto semaphore = LookupHandleAs<SemaphoreObject>(hSemaphore);
  if (!semaphore) return Fail(ERROR_INVALID_HANDLE);
  if (lReleaseCount <= 0) return Fail(ERROR_INVALID_PARAMETER);
  return semaphore->Release(lReleaseCount, lpPreviousCount);
}
