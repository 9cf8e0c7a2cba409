/* MSVCRT20's <io.h>: searching for files by a Win32 pattern. */
#ifndef NTCOMPAT_CRT_IO_H
#define NTCOMPAT_CRT_IO_H

#include <stdint.h>
#include <time.h>

#define _A_NORMAL 0x00
#define _A_RDONLY 0x01
#define _A_HIDDEN 0x02
#define _A_SYSTEM 0x04
#define _A_SUBDIR 0x10
#define _A_ARCH 0x20

/* A file size as the 32-bit run time reports it: the low 32 bits of a larger one. */
typedef unsigned int _fsize_t;

struct _finddata_t {
  unsigned attrib;     /* _A_ bits */
  time_t time_create;  /* seconds since 1970 (UTC), -1 where the file system keeps none */
  time_t time_access;
  time_t time_write;
  _fsize_t size;
  char name[260];
};

#ifdef __cplusplus
extern "C" {
#endif

/* Starts a search of `filespec` (wildcards as FindFirstFileA reads them) and fills
 * `fileinfo` with the first match. Returns a handle for _findnext and _findclose, or -1
 * with errno: ENOENT when nothing matches or the folder is missing, EINVAL for a null
 * argument or a bad pattern. */
intptr_t _findfirst(const char *filespec, struct _finddata_t *fileinfo);
/* The next match: 0, or -1 with errno ENOENT when there is none, EINVAL for a bad handle
 * or a null record. */
int _findnext(intptr_t handle, struct _finddata_t *fileinfo);
/* Ends the search and frees its handle: 0, or -1 with errno ENOENT for a bad handle. */
int _findclose(intptr_t handle);

#ifdef __cplusplus
}
#endif

#endif
