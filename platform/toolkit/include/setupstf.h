/* The Setup Toolkit: the frame window, the symbol table, INF reading, copy lists with their
 * progress gauge and billboards, Program Manager groups, and the detection the copy uses.
 * Each call lives in one of the toolkit's DLLs, named above it; docs/toolkit.md describes
 * the frame arguments, the INF grammar and the formats.
 *
 * "Flag" results are non-zero for success. A call that fails says why on the standard
 * error, under the name of the program the user ran. Strings are the caller's and are only read. */
#ifndef SETUPSTF_H
#define SETUPSTF_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Results of GrcCopyFilesInCopyList. */
#define grcOkay 0
#define grcNotOkay 1          /* no install state (FInitializeInstall not called) */
#define grcFileNotCopied 2    /* a file could not be copied and the user chose Cancel */
#define grcNoRoom 3           /* a drive had too little room and the user chose Cancel */
#define grcUserQuit 48        /* the user stopped the copy; what was copied stays */

/* Limits of the symbol table (FSetSymbolValue), without the NUL. */
#define STF_SYMBOL_NAME_MAX 63
#define STF_SYMBOL_VALUE_MAX 1023
#define STF_SYMBOL_COUNT_MAX 256

/* Limits of Program Manager groups and items, without the NUL. */
#define STF_GROUP_NAME_MAX 255
#define STF_ITEM_TITLE_MAX 255
#define STF_ITEM_COMMAND_MAX 1023

/* MSSHLSTF: the frame. */

/* Parses the frame arguments and brings the frame up: positive when it is up, 0 when the
 * arguments asked for nothing to run (/?), -1 when setup cannot run (malformed arguments,
 * or no way to show windows); the reason is on the standard error. */
INT WINAPI InitializeFrame(LPSTR frameArguments);
HWND WINAPI HwndFrame(void);
HINSTANCE WINAPI HinstFrame(void);
/* Shows bitmap `bitmap` of the library `library` (loaded by name) in the frame. */
BOOL WINAPI FSetBitmap(LPCSTR library, UINT bitmap);
BOOL WINAPI FSetSymbolValue(LPCSTR name, LPCSTR value);
/* The value of a symbol, copied into `buffer` of `size` bytes; the length without the NUL,
 * 0 when the symbol is not set, or the size needed with the NUL when it does not fit (and
 * nothing is copied). */
DWORD WINAPI CbGetSymbolValue(LPCSTR name, LPSTR buffer, DWORD size);
/* Shows the wait cursor; the handle is the cursor it replaced, for FRestoreCursor. */
HCURSOR WINAPI HShowWaitCursor(void);
BOOL WINAPI FRestoreCursor(HCURSOR previous);
void WINAPI TerminateFrame(void);
/* How the run stands, for whoever started it unattended: if it ends now, by the program's exit
 * or by a front end that stops it, it ends with `status`, and `text`, one line, says how.
 * A run with a script (also one whose frame arguments were refused) writes "PROGRAM: TEXT" as
 * the last line on the standard error when the process ends, PROGRAM the program the user
 * ran; a stop by the script ends with `status` rather than the script's own. TRUE when the
 * outcome is written, FALSE when nobody is told (a person at the terminal watches). */
BOOL WINAPI FSetRunOutcome(UINT status, LPCSTR text);

/* MSINSSTF: the install state, copy list, copy, billboards and Program Manager groups. */

BOOL WINAPI FInitializeInstall(HINSTANCE instance, HWND frame);
void WINAPI ResetCopyList(void);
/* Adds dialog `dialog` of the library `library` with the procedure exported as `procedure`
 * to the billboards of the next copy; `ticks` is the share of the copy it is shown for. */
BOOL WINAPI FAddToBillboardList(LPCSTR library, WORD dialog, LPCSTR procedure, LONG ticks);
/* Where the progress gauge of the next copy stands, in pixels from the frame's client area. */
void WINAPI ProSetPos(INT x, INT y);
/* Called on the program's thread with a target's path each time a copy has given it the
 * whole file under its name, in list order; a file the copy leaves alone is not named. */
typedef void (WINAPI *STF_COPY_NOTIFY)(LPCSTR target, LPVOID context);
/* The notification of every copy from now on, with its context; null for none. */
void WINAPI FSetCopyNotify(STF_COPY_NOTIFY notify, LPVOID context);
/* Copies every file of the copy list; one of the grc values above. */
INT WINAPI GrcCopyFilesInCopyList(HINSTANCE instance);
BOOL WINAPI FCreateProgManGroup(LPCSTR group, LPCSTR path, INT cmo);
BOOL WINAPI FShowProgManGroup(LPCSTR group, LPCSTR show, INT cmo);
BOOL WINAPI FCreateProgManItem(LPCSTR group, LPCSTR item, LPCSTR command, INT cmo);
/* Removes the group with its items; TRUE also when there was no such group. */
BOOL WINAPI FRemoveProgManGroup(LPCSTR group, INT cmo);
void WINAPI TerminateInstall(void);

/* MSCOMSTF: the INF. */

/* Reads the INF at `path`; a malformed INF fails, naming the line on the standard error. */
BOOL WINAPI FOpenInf(LPCSTR path, BOOL check, BOOL symbols);
/* Adds the files of `section` of the open INF to the copy list, from the folder `source`
 * to the folder `destination`; all of them or, on failure, none. */
BOOL WINAPI FAddSectionFilesToCopyList(LPCSTR section, LPCSTR source, LPCSTR destination);
/* A setting of the open INF: the value of the line `key = value` of `section` (key compared
 * without regard to case, blanks around both trimmed), for field 1, copied into `buffer` of
 * `size` bytes. The length without the NUL; 0 when there is no such setting or field; the
 * size needed with the NUL when it does not fit (and nothing is copied). */
DWORD WINAPI CbGetInfSectionKeyField(LPCSTR section, LPCSTR key, INT field, LPSTR buffer, DWORD size);

/* MSUILSTF: the toolkit's dialogs. */

/* Destroys the last `count` dialogs the toolkit has open (gauge, billboards), or all of them
 * for -1. */
BOOL WINAPI FKillNDialogs(INT count);

/* MSDETSTF: detection. */

BOOL WINAPI FDirExists(LPCSTR path);
BOOL WINAPI FFileExists(LPCSTR path);
/* Makes the folder with every missing parent; true when it exists afterwards. */
BOOL WINAPI FCreateDirWithParents(LPCSTR path);
/* Bytes free for the caller on the drive holding `path`; FALSE when the drive is unknown. */
BOOL WINAPI FGetFreeSpace(LPCSTR path, ULONGLONG *bytes);

#ifdef __cplusplus
}
#endif

#endif
