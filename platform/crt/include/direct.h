/* MSVCRT20's <direct.h>: directories by Win32 path. */
#ifndef NTCOMPAT_CRT_DIRECT_H
#define NTCOMPAT_CRT_DIRECT_H

#ifdef __cplusplus
extern "C" {
#endif

/* 0 on success; -1 with errno (EEXIST, ENOENT, EACCES, ENOTEMPTY, ...) on failure. */
int _mkdir(const char *dirname);
int _rmdir(const char *dirname);
/* Makes dirname (and its drive) current: 0, or -1 with errno (ENOENT for a missing one,
 * EINVAL for a null one). */
int _chdir(const char *dirname);
/* The current directory ("C:\DIR"). With a buffer: at most maxlen bytes with the NUL, else
 * null with errno ERANGE. With a null buffer: a new malloc buffer of maxlen bytes or the
 * length needed, whichever is larger, freed by the caller. maxlen <= 0 gives null and
 * EINVAL. */
char *_getcwd(char *buffer, int maxlen);

#ifdef __cplusplus
}
#endif

#endif
