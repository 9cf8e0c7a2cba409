/* MSVCRT20's <string.h>: the host's declarations, and what the Win32 run time adds to them.
 * Product code includes <string.h> by that name, so that this header is the one it meets. */
#ifndef NTCOMPAT_CRT_STRING_H
#define NTCOMPAT_CRT_STRING_H

#include_next <string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Comparisons without regard to case: the letters A to Z fold to a to z, every other byte
 * compares as itself (unsigned). The result's sign orders the texts as strcmp's does. */
int _stricmp(const char *string1, const char *string2);
int _strnicmp(const char *string1, const char *string2, size_t count);
/* A copy in a new malloc buffer, freed by the caller; null for a null string, or with errno
 * ENOMEM when no memory is left. */
char *_strdup(const char *source);

#ifdef __cplusplus
}
#endif

#endif
