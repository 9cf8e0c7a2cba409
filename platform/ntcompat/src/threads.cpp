// Threads, their priorities, critical sections and sleeping.
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "error.h"
#include "handles.h"

namespace ntcompat {

namespace {

DWORD CurrentThreadId() {
  thread_local const DWORD id = static_cast<DWORD>(syscall(SYS_gettid));
  return id;
}

HANDLE CurrentThreadPseudoHandle() { return reinterpret_cast<HANDLE>(LONG_PTR{-2}); }

// Linux gives each thread a nice value (-20 to 19, lower runs sooner) and, without the right
// to raise it, lets a thread only lower its own standing. Win32's levels are relative to the
// process's class, so they map onto offsets from the nice value the process started with;
// the idle and time-critical levels are the ends of the scale whatever the class.
const int kProcessNice = getpriority(PRIO_PROCESS, 0);

bool NiceForPriority(int priority, int &nice) {
  int wanted;
  switch (priority) {
    case THREAD_PRIORITY_IDLE: nice = 19; return true;
    case THREAD_PRIORITY_LOWEST: wanted = kProcessNice + 10; break;
    case THREAD_PRIORITY_BELOW_NORMAL: wanted = kProcessNice + 5; break;
    case THREAD_PRIORITY_NORMAL: wanted = kProcessNice; break;
    case THREAD_PRIORITY_ABOVE_NORMAL: wanted = kProcessNice - 5; break;
    case THREAD_PRIORITY_HIGHEST: wanted = kProcessNice - 10; break;
    case THREAD_PRIORITY_TIME_CRITICAL: nice = -20; return true;
    default: return false;
  }
  nice = wanted < -20 ? -20 : wanted > 19 ? 19 : wanted;
  return true;
}

int PriorityForNice(int nice) {
  if (nice >= 19 && kProcessNice + 10 < 19) return THREAD_PRIORITY_IDLE;
  if (nice <= -20 && kProcessNice - 10 > -20) return THREAD_PRIORITY_TIME_CRITICAL;
  int delta = nice - kProcessNice;
  if (delta >= 10) return THREAD_PRIORITY_LOWEST;
  if (delta >= 5) return THREAD_PRIORITY_BELOW_NORMAL;
  if (delta > -5) return THREAD_PRIORITY_NORMAL;
  if (delta > -10) return THREAD_PRIORITY_ABOVE_NORMAL;
  return THREAD_PRIORITY_HIGHEST;
}

class ThreadObject : public KernelObject {
 public:
  DWORD Wait(DWORD milliseconds) override {
    std::unique_lock lock(mutex_);
    auto ended = [this] { return ended_; };
    if (milliseconds == INFINITE) {
      changed_.wait(lock, ended);
      return WAIT_OBJECT_0;
    }
    return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), ended) ? WAIT_OBJECT_0
                                                                                   : WAIT_TIMEOUT;
  }

  DWORD ExitCode() {
    std::lock_guard lock(mutex_);
    return ended_ ? exitCode_ : STILL_ACTIVE;
  }

  DWORD Id() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return id_ != 0; });
    return id_;
  }

  void Started() {
    std::lock_guard lock(mutex_);
    id_ = CurrentThreadId();
    changed_.notify_all();
  }

  void Ended(DWORD exitCode) {
    std::lock_guard lock(mutex_);
    ended_ = true;
    exitCode_ = exitCode;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  DWORD id_ = 0;
  bool ended_ = false;
  DWORD exitCode_ = 0;
};

struct ThreadStart {
  std::shared_ptr<ThreadObject> thread;
  LPTHREAD_START_ROUTINE routine;
  LPVOID parameter;
};

// Signals the thread's handle when the thread ends, by returning or by the host's thread
// exit: thread-local objects are destroyed either way.
struct ThreadEnd {
  std::shared_ptr<ThreadObject> thread;
  DWORD exitCode = 0;
  ~ThreadEnd() {
    if (thread) thread->Ended(exitCode);
  }
};
thread_local ThreadEnd threadEnd;

void *RunThread(void *raw) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart *>(raw));
  threadEnd.thread = start->thread;
  // A new Win32 thread runs at the normal level, whatever its creator's level was; without
  // the right to raise it again, it keeps the level it inherited.
  int nice;
  NiceForPriority(THREAD_PRIORITY_NORMAL, nice);
  setpriority(PRIO_PROCESS, 0, nice);
  start->thread->Started();
  threadEnd.exitCode = start->routine(start->parameter);
  return nullptr;
}

DWORD SetNice(pid_t thread, int priority) {
  int nice;
  if (!NiceForPriority(priority, nice)) return ERROR_INVALID_PARAMETER;
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(thread), nice) != 0)
    return errno == EPERM || errno == EACCES ? ERROR_PRIVILEGE_NOT_HELD
                                             : Win32ErrorFromErrno(errno);
  return ERROR_SUCCESS;
}

// The host thread behind a handle: the caller's for its pseudo handle.
bool ThreadOfHandle(HANDLE handle, pid_t &thread) {
  if (handle == CurrentThreadPseudoHandle()) {
    thread = 0;
    return true;
  }
  auto object = LookupHandleAs<ThreadObject>(handle);
  if (!object || object->ExitCode() != STILL_ACTIVE) return false;
  thread = static_cast<pid_t>(object->Id());
  return true;
}

// Critical sections: a futex word (0 free, 1 taken, 2 taken with waiters) in LockCount, the
// owner's thread identifier in OwningThread for re-entry.
long Futex(LONG *word, int operation, LONG value) {
  return syscall(SYS_futex, word, operation, value, nullptr, nullptr, 0);
}

}  // namespace

}  // namespace ntcompat

using namespace ntcompat;

extern "C" NTCOMPAT_DLLEXPORT HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize,
                                                        LPTHREAD_START_ROUTINE lpStartAddress,
                                                        LPVOID lpParameter, DWORD dwCreationFlags,
                                                        LPDWORD lpThreadId) {
  if (!lpStartAddress) return Fail<HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
  if (dwCreationFlags != 0) return Fail<HANDLE>(ERROR_NOT_SUPPORTED, nullptr);
  auto thread = std::make_shared<ThreadObject>();
  HANDLE handle = InsertHandle(thread);
  if (!handle) return nullptr;

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  int error = 0;
  if (dwStackSize != 0) {
    // Win32 rounds a small stack up; so does the stand-in, to the host's least.
    auto least = static_cast<SIZE_T>(PTHREAD_STACK_MIN);
    SIZE_T size = dwStackSize < least ? least : dwStackSize;
    error = pthread_attr_setstacksize(&attributes, size);
  }
  auto *start = new ThreadStart{thread, lpStartAddress, lpParameter};
  pthread_t host;
  if (error == 0) error = pthread_create(&host, &attributes, RunThread, start);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    delete start;
    CloseHandle(handle);
    return Fail<HANDLE>(error == EINVAL ? ERROR_INVALID_PARAMETER : ERROR_NOT_ENOUGH_MEMORY,
                        nullptr);
  }
  if (lpThreadId) *lpThreadId = thread->Id();
  return handle;
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  auto thread = LookupHandleAs<ThreadObject>(hThread);
  if (!thread) return Fail(ERROR_INVALID_HANDLE);
  if (!lpExitCode) return Fail(ERROR_INVALID_PARAMETER);
  *lpExitCode = thread->ExitCode();
  return TRUE;
}

extern "C" NTCOMPAT_DLLEXPORT HANDLE WINAPI GetCurrentThread(void) {
  return CurrentThreadPseudoHandle();
}

extern "C" NTCOMPAT_DLLEXPORT DWORD WINAPI GetCurrentThreadId(void) { return CurrentThreadId(); }

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority) {
  pid_t thread;
  if (!ThreadOfHandle(hThread, thread)) return Fail(ERROR_INVALID_HANDLE);
  if (DWORD error = SetNice(thread, nPriority)) return Fail(error);
  return TRUE;
}

extern "C" NTCOMPAT_DLLEXPORT int WINAPI GetThreadPriority(HANDLE hThread) {
  pid_t thread;
  if (!ThreadOfHandle(hThread, thread))
    return Fail<int>(ERROR_INVALID_HANDLE, THREAD_PRIORITY_ERROR_RETURN);
  errno = 0;
  int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
  if (nice == -1 && errno != 0)
    return Fail<int>(Win32ErrorFromErrno(errno), THREAD_PRIORITY_ERROR_RETURN);
  return PriorityForNice(nice);
}

extern "C" NTCOMPAT_DLLEXPORT void WINAPI Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == 0) {
    sched_yield();  // gives up the rest of the time slice, as Sleep(0) does
    return;
  }
  if (dwMilliseconds == INFINITE) {
    for (;;) pause();
  }
  timespec remaining{static_cast<time_t>(dwMilliseconds / 1000),
                     static_cast<long>(dwMilliseconds % 1000) * 1000000};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

extern "C" NTCOMPAT_DLLEXPORT void WINAPI
InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  *lpCriticalSection = CRITICAL_SECTION{};
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  auto self = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(CurrentThreadId()));
  if (__atomic_load_n(&section->OwningThread, __ATOMIC_RELAXED) == self) {
    ++section->RecursionCount;
    return TRUE;
  }
  LONG expected = 0;
  if (!__atomic_compare_exchange_n(&section->LockCount, &expected, 1, false, __ATOMIC_ACQUIRE,
                                   __ATOMIC_RELAXED))
    return FALSE;
  __atomic_store_n(&section->OwningThread, self, __ATOMIC_RELAXED);
  section->RecursionCount = 1;
  return TRUE;
}

extern "C" NTCOMPAT_DLLEXPORT void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section) {
  auto self = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(CurrentThreadId()));
  // Only the owner can find itself here, so a relaxed read cannot be fooled by another thread.
  if (__atomic_load_n(&section->OwningThread, __ATOMIC_RELAXED) == self) {
    ++section->RecursionCount;
    return;
  }
  LONG state = 0;
  if (!__atomic_compare_exchange_n(&section->LockCount, &state, 1, false, __ATOMIC_ACQUIRE,
                                   __ATOMIC_RELAXED)) {
    if (state != 2) state = __atomic_exchange_n(&section->LockCount, 2, __ATOMIC_ACQUIRE);
    while (state != 0) {
      Futex(&section->LockCount, FUTEX_WAIT_PRIVATE, 2);
      state = __atomic_exchange_n(&section->LockCount, 2, __ATOMIC_ACQUIRE);
    }
  }
  __atomic_store_n(&section->OwningThread, self, __ATOMIC_RELAXED);
  section->RecursionCount = 1;
}

extern "C" NTCOMPAT_DLLEXPORT void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section) {
  if (--section->RecursionCount > 0) return;
  __atomic_store_n(&section->OwningThread, nullptr, __ATOMIC_RELAXED);
  if (__atomic_fetch_sub(&section->LockCount, 1, __ATOMIC_RELEASE) != 1) {
    __atomic_store_n(&section->LockCount, 0, __ATOMIC_RELEASE);
    Futex(&section->LockCount, FUTEX_WAKE_PRIVATE, 1);
  }
}

extern "C" NTCOMPAT_DLLEXPORT void WINAPI
DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  *lpCriticalSection = CRITICAL_SECTION{};
}
