/* MSVCRT20's <time.h>: the host's declarations, and what the Win32 run time adds to them.
 * Product code includes <time.h> by that name, so that this header is the one it meets.
 * time, gmtime and mktime keep their standard names and reach MSVCRT20.DLL through the
 * link (see cmake/NtModule.cmake): they keep the Win32 run time's range, 1970 to 2038. */
#ifndef NTCOMPAT_CRT_TIME_H
#define NTCOMPAT_CRT_TIME_H

#include_next <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The zone's standard offset in seconds west of Coordinated Universal Time. It follows the
 * process's TZ: a zone set at run time is read at the next use after its text changed. */
long *__p__timezone(void);
#define _timezone (*__p__timezone())

/* Reads TZ again; the other time calls do so by themselves. */
void _tzset(void);

#ifdef __cplusplus
}
#endif

#endif
