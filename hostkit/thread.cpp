// Threads: starting them through the run time, the library lock, priorities, identity and
// sleeping.
#include <windows.h>

#include <errno.h>
#include <process.h>

#include "hostkit.h"
#include "status.h"

namespace {

// Made on first use, under the compiler's guard for local statics, so that two threads
// racing to their first entry initialise it once and neither enters it half made. It is
// never deleted: it lives until the process ends.
CRITICAL_SECTION *LibraryLock() {
  static CRITICAL_SECTION *lock = [] {
    static CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    return &section;
  }();
  return lock;
}

int PriorityOfLevel(uint32_t level) {
  switch (level) {
    case 0:
      return THREAD_PRIORITY_IDLE;
    case 1:
      return THREAD_PRIORITY_LOWEST;
    case 3:
      return THREAD_PRIORITY_HIGHEST;
    case 4:
      return THREAD_PRIORITY_TIME_CRITICAL;
    default:
      return THREAD_PRIORITY_NORMAL;
  }
}

}  // namespace

extern "C" HOSTKIT_API OsStatus OsThreadBegin(void (*start)(void *), uint32_t stackSize,
                                              void *argument, uintptr_t *thread) {
  uintptr_t handle = _beginthread(start, stackSize, argument);
  *thread = handle;
  if (handle != static_cast<uintptr_t>(-1)) return OS_OK;
  return OsStatusFromErrno(errno);
}

extern "C" HOSTKIT_API void OsThreadCriticalSectionEnter(void) {
  EnterCriticalSection(LibraryLock());
}

extern "C" HOSTKIT_API void OsThreadCriticalSectionExit(void) {
  LeaveCriticalSection(LibraryLock());
}

extern "C" HOSTKIT_API uint32_t OsThreadGetId(void) { return GetCurrentThreadId(); }

extern "C" HOSTKIT_API int OsThreadPrioritySet(uint32_t level) {
  return SetThreadPriority(GetCurrentThread(), PriorityOfLevel(level));
}

extern "C" HOSTKIT_API void OsThreadSleep(uint32_t milliseconds) { Sleep(milliseconds); }
