/* Calls of the stand-in itself, beyond Win32: choosing the emulated machine and naming
 * host paths in it. Tools and tests use them; the product never does.
 *
 * Buffers follow Win32's convention: on success the length copied without the NUL is
 * returned; when the buffer is too small, nothing is copied and the size needed with the
 * NUL is returned; 0 means failure, with the reason in GetLastError. */
#ifndef NTCOMPAT_NTCOMPAT_H
#define NTCOMPAT_NTCOMPAT_H

#include <windows.h>

NTCOMPAT_BEGIN_DECLS

/* Selects the machine whose folder is hostRoot (made with its default layout when
 * missing), or with null the one named by NTCOMPAT_ROOT again. The process's current
 * directory is worked out anew for that machine. */
BOOL NtcompatUseMachine(LPCSTR hostRoot);

/* The host folder of the current machine. */
DWORD NtcompatGetMachineRoot(LPSTR buffer, DWORD size);

/* The host path of the running program's file, also when the host's dynamic loader was
 * started by name to run it (as CreateProcessA does for a file without execute bits). Needs
 * no machine. */
DWORD NtcompatGetProgramHostPath(LPSTR buffer, DWORD size);

/* Win32 path (relative ones against the current directory) to the host path that holds
 * it; each component is matched without regard to case, and the part that does not exist
 * yet keeps the case given. */
DWORD NtcompatGetHostPath(LPCSTR win32Path, LPSTR buffer, DWORD size);

/* A file written whole or not at all. NtcompatCreateStagedFile makes a file without a name in
 * the folder of `target` (which must exist), with the DOS attributes given (and archive), and
 * returns a handle with write access that no one else can open; its data and times are
 * written through the handle. NtcompatCommitStagedFile gives it the name `target` as CopyFileA
 * would name a copy of `source` (null: no source to tell apart), a read-only one read-only
 * at that moment: an existing file is replaced with CopyFileA's refusals, and also refused
 * while any handle holds it, since its name is replaced rather than its data. The commit
 * always closes the handle. A handle closed without a commit, or the end of the process
 * (also by a kill), leaves nothing under the name. */
HANDLE NtcompatCreateStagedFile(LPCSTR target, DWORD attributes);
BOOL NtcompatCommitStagedFile(HANDLE staged, LPCSTR target, LPCSTR source, BOOL failIfExists);
/* Writes the rest of `source` (a handle with read access), from its position to its end, to
 * the staged file at its position, within the host's kernel where it can, as CopyFileA copies
 * data: the bytes are not copied through the caller's memory. Both positions move past them;
 * *copied (if not null) receives their count, also after a failure. A source that another
 * handle may hold a byte-range lock on is refused with ERROR_NOT_SUPPORTED, before anything
 * is written: ReadFile honours those locks. The staged handle must stay open for the call. */
BOOL NtcompatWriteStagedFileFrom(HANDLE staged, HANDLE source, ULONGLONG *copied);

/* Host path to its Win32 name, through the drive whose host folder holds it most closely. */
DWORD NtcompatGetWin32Name(LPCSTR hostPath, LPSTR buffer, DWORD size);

/* Runs body(context) with every registry call of this thread on the machine of `key` inside
 * one write transaction: other writers of the machine wait until it ends, readers and a
 * crash see all of its changes or none, and what the body reads cannot change under it.
 * The body's result decides: ERROR_SUCCESS commits, any other error undoes the body's
 * changes and is returned. A change of HKEY_LOCAL_MACHINE needs the administrator, as every
 * write does. Returns a Win32 error. */
LONG NtcompatRegTransact(HKEY key, LONG (*body)(void *context), void *context);

/* The name of the program the user ran, for the first word of a message ("setup: ..."): the
 * lower-case file name without its extension of the first program of the machine in this
 * line of processes, so that a program started by another speaks with its starter's name.
 * NtcompatNameProgram, which a program's start-up calls, keeps the name in the environment
 * for the programs it starts; a host tool, which does not call it, hands on none. */
LPCSTR NtcompatProgramName(void);
void NtcompatNameProgram(void);

/* Drive types, as GetDriveTypeA reports them. */
#define NTCOMPAT_DRIVE_REMOVABLE 2
#define NTCOMPAT_DRIVE_FIXED 3
#define NTCOMPAT_DRIVE_REMOTE 4
#define NTCOMPAT_DRIVE_CDROM 5
#define NTCOMPAT_DRIVE_RAMDISK 6

/* The name of a drive type as the drive map writes it ("fixed", "cdrom", ...), or null for
 * a type the machine does not know; and back, without regard to case. */
LPCSTR NtcompatDriveTypeName(UINT type);
BOOL NtcompatDriveTypeFromName(LPCSTR name, UINT *type);

#define NTCOMPAT_LABEL_SIZE 33
#define NTCOMPAT_HOST_PATH_SIZE 4096

typedef struct NtcompatDrive {
  char letter;                          /* 'A' to 'Z' */
  UINT type;                            /* NTCOMPAT_DRIVE_* */
  DWORD serialNumber;                   /* as GetVolumeInformationA reports it */
  char label[NTCOMPAT_LABEL_SIZE];      /* volume label, may be empty */
  char hostRoot[NTCOMPAT_HOST_PATH_SIZE]; /* absolute host folder of the drive's root */
} NtcompatDrive;

/* The drive map of the current machine, in letter order. Returns the number of drives
 * and copies at most `capacity` of them. */
DWORD NtcompatGetDrives(NtcompatDrive *drives, DWORD capacity);
BOOL NtcompatGetDrive(char letter, NtcompatDrive *drive);

/* Adds or replaces one drive in the machine's map, or removes it. The map is written
 * atomically; other processes see it the next time they select the machine. */
BOOL NtcompatMapDrive(const NtcompatDrive *drive);
BOOL NtcompatUnmapDrive(char letter);

NTCOMPAT_END_DECLS

#endif
