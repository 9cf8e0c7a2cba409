/* MSVCRT20's <direct.h>: directories by Win32 path. */
#ifndef NTCOMPAT_CRT_DIRECT_H
#define NTCOMPAT_CRT_DIRECT_H

#ifdef __cplusplus
extern "C" {
#endif

/* 0 on success; -1 with errno (EEXIST, ENOENT, EACCES, ENOTEMPTY, ...) on failure. */
int _mkdir(const char *dirname);
int _rmdir(const char *dirname);

#ifdef __cplusplus
}
#endif

#endif
