/* MSVCRT20's <process.h>: threads of the run time. The host has no such header. */
#ifndef NTCOMPAT_CRT_PROCESS_H
#define NTCOMPAT_CRT_PROCESS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Starts a thread at start_address(arglist) with a stack of stack_size bytes (0: the
 * default). Returns the thread's handle, or (uintptr_t)-1 with errno set on failure. The
 * handle is closed by the thread's end, as the run time does for this call. */
uintptr_t _beginthread(void (*start_address)(void *), unsigned stack_size, void *arglist);

/* Ends the calling thread started by _beginthread. */
__attribute__((noreturn)) void _endthread(void);

#ifdef __cplusplus
}
#endif

#endif
