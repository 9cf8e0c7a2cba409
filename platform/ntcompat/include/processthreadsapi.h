/* KERNEL32: threads, their priorities and the environment. */
#ifndef NTCOMPAT_PROCESSTHREADSAPI_H
#define NTCOMPAT_PROCESSTHREADSAPI_H

#include <windef.h>
#include <winbase.h>

NTCOMPAT_BEGIN_DECLS

/* Thread priorities, relative to the process's class */
#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

typedef DWORD(WINAPI *PTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;

/* Threads. A thread's handle is signalled when the thread ends; dwStackSize 0 takes the
 * default, and a size the host cannot give fails with ERROR_INVALID_PARAMETER. Only
 * CREATE_SUSPENDED-free creation (flags 0) is offered. */
HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                           LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                           DWORD dwCreationFlags, LPDWORD lpThreadId);
BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);

/* The calling thread's pseudo handle, valid only in that thread. */
HANDLE WINAPI GetCurrentThread(void);
DWORD WINAPI GetCurrentThreadId(void);
BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority);
int WINAPI GetThreadPriority(HANDLE hThread);

/* The process's environment, which the C run time and child processes share. Get returns
 * the length copied without the NUL, or the size needed with the NUL when the buffer is too
 * small, or 0 with ERROR_ENVVAR_NOT_FOUND when the variable is not set. A null value removes
 * the variable. */
DWORD WINAPI GetEnvironmentVariableA(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize);
BOOL WINAPI SetEnvironmentVariableA(LPCSTR lpName, LPCSTR lpValue);

NTCOMPAT_END_DECLS

#endif
