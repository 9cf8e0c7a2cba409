/* MSVCRT20's <stdlib.h>: the host's declarations, and what the Win32 run time adds to them.
 * Product code includes <stdlib.h> by that name, so that this header is the one it meets.
 * Calls whose Win32 behaviour differs from the host's keep their standard names here and
 * reach MSVCRT20.DLL through the link (see cmake/NtModule.cmake). */
#ifndef NTCOMPAT_CRT_STDLIB_H
#define NTCOMPAT_CRT_STDLIB_H

#include_next <stdlib.h>

/* The run time's limits for the parts of a path. */
#define _MAX_PATH 260
#define _MAX_DRIVE 3
#define _MAX_DIR 256
#define _MAX_FNAME 256
#define _MAX_EXT 256

/* Paths */
#ifdef __cplusplus
extern "C" {
#endif

/* The full path of relPath (the current directory when null or empty), "." and ".."
 * resolved, into absPath of maxLength bytes; with a null absPath into a new malloc'd
 * buffer of _MAX_PATH bytes. Null when the result does not fit or the path is invalid. */
char *_fullpath(char *absPath, const char *relPath, size_t maxLength);

/* The drive, directory, file name and extension of path, each into its output when that
 * is not null, cut to _MAX_DRIVE, _MAX_DIR, _MAX_FNAME and _MAX_EXT bytes. */
void _splitpath(const char *path, char *drive, char *dir, char *fname, char *ext);

/* The reverse of _splitpath, into path, which must hold the result. */
void _makepath(char *path, const char *drive, const char *dir, const char *fname,
               const char *ext);
#ifdef __cplusplus
}
#endif

/* The environment: the run time's own copy, which getenv and _tzset read. "NAME=VALUE" sets
 * NAME and "NAME=" removes it; 0, or -1 for text without a name and "=". */
#ifdef __cplusplus
extern "C" {
#endif
int _putenv(const char *assignment);
#ifdef __cplusplus
}
#endif

/* Numbers */
/* strtoul converts to the run time's 32-bit unsigned long: a value past 32 bits gives
 * 4294967295 with errno ERANGE, and a minus sign negates in 32-bit arithmetic. */


#endif
