/* MSVCRT20's <stdio.h>: the host's declarations, and what the Win32 run time adds to them.
 * Product code includes <stdio.h> by that name, so that this header is the one it meets.
 * Calls whose Win32 behaviour differs from the host's keep their standard names here and
 * reach MSVCRT20.DLL through the link (see cmake/NtModule.cmake). */
#ifndef NTCOMPAT_CRT_STDIO_H
#define NTCOMPAT_CRT_STDIO_H

#include_next <stdio.h>

/* Files */
/* rename(oldname, newname) takes Win32 paths, moves within one volume, and fails with
 * EEXIST (not replacing) when newname exists, as the Win32 run time does. */

/* Streams */
/* fopen takes a Win32 path. A stream opened in text mode (no "b" in the mode) reads a
 * carriage return and line feed pair as one line feed and ends at a CTRL+Z, and writes each
 * line feed as a pair; its positions are the file's own byte offsets. fgets, rewind and
 * fclose work on it as on any stream. */

#endif
