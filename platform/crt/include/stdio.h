/* MSVCRT20's <stdio.h>: the host's declarations, and what the Win32 run time adds to them.
 * Calls that keep their standard names reach MSVCRT20.DLL through the link (see
 * cmake/NtModule.cmake), so the host's declarations serve them unchanged. */
#ifndef NTCOMPAT_CRT_STDIO_H
#define NTCOMPAT_CRT_STDIO_H

#include_next <stdio.h>

/* Files */

/* rename(oldname, newname) takes Win32 paths, moves within one volume, and fails with
 * EEXIST (not replacing) when newname exists, as the Win32 run time does. */

/* Streams */


#endif
