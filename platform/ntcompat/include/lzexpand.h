/* LZ32: expansion of files compressed in the LZ (SZDD) format, as setup programs use it. The
 * handles are LZ32's own: LZOpenFileA makes them, LZClose frees them. */
#ifndef NTCOMPAT_LZEXPAND_H
#define NTCOMPAT_LZEXPAND_H

#include <windef.h>
#include <fileapi.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LZERROR_BADINHANDLE (-1)
#define LZERROR_BADOUTHANDLE (-2)
#define LZERROR_READ (-3)
#define LZERROR_WRITE (-4)
#define LZERROR_GLOBALLOC (-5)
#define LZERROR_GLOBLOCK (-6)
#define LZERROR_BADVALUE (-7)
#define LZERROR_UNKNOWNALG (-8)

/* Nothing to prepare: positive always. LZDone ends nothing. Kept because setup programs call
 * them around a series of copies. */
INT WINAPI LZStart(void);
void WINAPI LZDone(void);

/* Opens a file as OpenFile does (the same styles, and `lpReOpenBuf` filled as OpenFile fills
 * it) and returns an LZ32 handle, or LZERROR_BADINHANDLE with the last error set.
 * OF_CREATE makes a target that receives its name only when an LZCopy into it succeeds, so a
 * failed expansion never leaves a partial file under the name (whatever held the name before
 * stays as it was); closed without a copy, it becomes the empty file OF_CREATE makes. */
INT WINAPI LZOpenFileA(LPSTR lpFileName, LPOFSTRUCT lpReOpenBuf, WORD wStyle);

/* Copies the source to the target: an SZDD file is expanded, any other file is copied
 * unchanged. Either argument may also be a file handle from OpenFile. Returns the number of
 * bytes written, or an LZERROR_* value. An SZDD file expands to the length its header gives;
 * data past that length is left unread.
 *   LZERROR_BADINHANDLE / LZERROR_BADOUTHANDLE  not a handle open for reading / writing
 *   LZERROR_READ        the source could not be read, or it ends early: a header cut short,
 *                       or less data than its header's length
 *   LZERROR_WRITE       the target could not be written or named
 *   LZERROR_BADVALUE    an SZDD signature that is damaged, or a result too large for the
 *                       return value
 *   LZERROR_UNKNOWNALG  an SZDD file of another compression than LZ ('A')
 * Whatever fails, the target of an OF_CREATE open is left without a name. */
LONG WINAPI LZCopy(INT hfSource, INT hfDest);

/* Closes an LZ32 handle, or a file handle from OpenFile. */
void WINAPI LZClose(INT hFile);

#ifdef __cplusplus
}
#endif

#endif
