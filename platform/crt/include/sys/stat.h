/* MSVCRT20's <sys/stat.h>: the host's declarations, and the run time's _stat on Win32
 * paths. The _S_ mode bits have the same values as the host's S_ ones. */
#ifndef NTCOMPAT_CRT_SYS_STAT_H
#define NTCOMPAT_CRT_SYS_STAT_H

#include <sys/types.h>
#include <time.h>
#include_next <sys/stat.h>

#define _S_IFMT 0xF000
#define _S_IFDIR 0x4000
#define _S_IFCHR 0x2000
#define _S_IFREG 0x8000
#define _S_IREAD 0x0100
#define _S_IWRITE 0x0080
#define _S_IEXEC 0x0040

struct _stat {
  _dev_t st_dev;
  _ino_t st_ino;
  unsigned short st_mode;
  short st_nlink;
  short st_uid;
  short st_gid;
  _dev_t st_rdev;
  _off_t st_size;
#ifdef st_atime
  /* The host's headers name the times through macros on these members, so st_atime and
   * its kin read the seconds as on Win32. */
  struct timespec st_atim;
  struct timespec st_mtim;
  struct timespec st_ctim;
#else
  time_t st_atime;
  time_t st_mtime;
  time_t st_ctime;
#endif
};

#ifdef __cplusplus
extern "C" {
#endif

/* 0 and the facts of path, or -1 with errno (ENOENT for a missing file or directory). */
int _stat(const char *path, struct _stat *buffer);

#ifdef __cplusplus
}
#endif

#endif
