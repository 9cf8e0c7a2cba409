/* KERNEL32: semaphores, critical sections and sleeping. */
#ifndef NTCOMPAT_SYNCHAPI_H
#define NTCOMPAT_SYNCHAPI_H

#include <windef.h>
#include <winbase.h>

NTCOMPAT_BEGIN_DECLS

/* Access rights; the standard ones are shared with other object kinds' headers, so whichever
 * header comes first defines them. */
#ifndef SYNCHRONIZE
#define SYNCHRONIZE 0x00100000
#endif
#ifndef STANDARD_RIGHTS_REQUIRED
#define STANDARD_RIGHTS_REQUIRED 0x000F0000
#endif
#define SEMAPHORE_MODIFY_STATE 0x0002
#define SEMAPHORE_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x3)

/* Semaphores. A named one lives in the machine's namespace while any process holds a
 * handle to it; creating an existing name opens it and reports ERROR_ALREADY_EXISTS. */
HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount,
                               LONG lMaximumCount, LPCSTR lpName);
HANDLE WINAPI OpenSemaphoreA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount);

/* Mutexes. A named one lives in the machine's namespace as a semaphore does. A thread that
 * owns it may wait on it again and releases it as often; a process that ends while one of its
 * threads owns it leaves it abandoned, and the next wait to get it returns WAIT_ABANDONED. */
#define MUTEX_MODIFY_STATE 0x0001
#define MUTEX_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | MUTEX_MODIFY_STATE)
HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner,
                           LPCSTR lpName);
HANDLE WINAPI OpenMutexA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
BOOL WINAPI ReleaseMutex(HANDLE hMutex);

/* Critical sections: re-entrant for the owning thread, one leave per enter. The layout is
 * Win32's; what the fields hold is the stand-in's own. */
typedef struct _RTL_CRITICAL_SECTION {
  PVOID DebugInfo;
  LONG LockCount;      /* 0 free, 1 taken, 2 taken with waiters */
  LONG RecursionCount; /* entries of the owner not yet left */
  HANDLE OwningThread; /* the owner's thread identifier, 0 when free */
  HANDLE LockSemaphore;
  ULONG_PTR SpinCount;
} RTL_CRITICAL_SECTION, *PRTL_CRITICAL_SECTION;
typedef RTL_CRITICAL_SECTION CRITICAL_SECTION;
typedef PRTL_CRITICAL_SECTION PCRITICAL_SECTION, LPCRITICAL_SECTION;

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

void WINAPI Sleep(DWORD dwMilliseconds);

NTCOMPAT_END_DECLS

#endif
