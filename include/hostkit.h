/* HOSTKIT: the OS utility library of the product.
 *
 * Every export has a fixed ordinal as well as its name; the product's programs and
 * SVCBASE bind by ordinal, so the ordinals below are part of the interface and never
 * change. Functions are declared family by family further down, each with its ownership
 * rules and status codes.
 *
 * Status codes: unsigned 32-bit, 0 for success. The library's own codes lie between 9901
 * and 9992 (OS_ERR_*). A platform error number that no translation lists is passed back
 * unchanged, so small numbers (17 for a name that exists, from the run time; 80 or 183
 * from Win32) can meet a caller beside the codes below. */
#ifndef HOSTKIT_H
#define HOSTKIT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(HOSTKIT_BUILDING)
#define HOSTKIT_API __attribute__((visibility("default")))
#else
#define HOSTKIT_API
#endif

typedef uint32_t OsStatus;

/* Every export with its ordinal, family by family. */
#define HOSTKIT_ORDINALS(X)                                                                   \
  /* argument lists, 1 and 2 */                                                               \
  X(1, OsArgListParse)                                                                        \
  X(2, OsArgValidate)                                                                         \
  /* configuration files, 10 to 22 */                                                         \
  X(10, OsCfgClose)                                                                           \
  X(11, OsCfgGets)                                                                            \
  X(12, OsCfgKeyCount)                                                                        \
  X(13, OsCfgKeyRead)                                                                         \
  X(14, OsCfgKeySearch)                                                                       \
  X(15, OsCfgLineNumberGet)                                                                   \
  X(16, OsCfgLineNumberSet)                                                                   \
  X(17, OsCfgOpen)                                                                            \
  X(18, OsCfgParseBoolean)                                                                    \
  X(19, OsCfgParseString)                                                                     \
  X(20, OsCfgParseUint2)                                                                      \
  X(21, OsCfgParseUint4)                                                                      \
  X(22, OsCfgParseWord)                                                                       \
  /* directories, 30 to 35 */                                                                 \
  X(30, OsDirDelete)                                                                          \
  X(31, OsDirExist)                                                                           \
  X(32, OsDirPurge)                                                                           \
  X(33, OsDirQuery)                                                                           \
  X(34, OsDirRemove)                                                                          \
  X(35, OsDirRename)                                                                          \
  /* drives, 40 and 41 */                                                                     \
  X(40, OsDriveGetSerialNumber)                                                               \
  X(41, OsDriveGetSpaceInfo)                                                                  \
  /* environment, 50 to 53 */                                                                 \
  X(50, OsEnvGetCmdLine)                                                                      \
  X(51, OsEnvGetExecName)                                                                     \
  X(52, OsEnvVarGet)                                                                          \
  X(53, OsEnvVarSet)                                                                          \
  /* files, 60 to 85 */                                                                       \
  X(60, OsFileChangeExt)                                                                      \
  X(61, OsFileClose)                                                                          \
  X(62, OsFileCompare)                                                                        \
  X(63, OsFileCopy)                                                                           \
  X(64, OsFileCreate)                                                                         \
  X(65, OsFileDelete)                                                                         \
  X(66, OsFileExist)                                                                          \
  X(67, OsFileFlush)                                                                          \
  X(68, OsFileInfoGet)                                                                        \
  X(69, OsFileInfoSet)                                                                        \
  X(70, OsFileOpen)                                                                           \
  X(71, OsFilePathExpand)                                                                     \
  X(72, OsFilePathMake)                                                                       \
  X(73, OsFilePathSplit)                                                                      \
  X(74, OsFilePosition)                                                                       \
  X(75, OsFileQuery)                                                                          \
  X(76, OsFileRead)                                                                           \
  X(77, OsFileReadv)                                                                          \
  X(78, OsFileRename)                                                                         \
  X(79, OsFileSeek)                                                                           \
  X(80, OsFileSetEndOfFile)                                                                   \
  X(81, OsFileSize)                                                                           \
  X(82, OsFileWrite)                                                                          \
  X(83, OsFileWritev)                                                                         \
  X(84, OsFileLockClear)                                                                      \
  X(85, OsFileLockSet)                                                                        \
  /* search, 90 to 95 */                                                                      \
  X(90, OsFindAll)                                                                            \
  X(91, OsFindAllFree)                                                                        \
  X(92, OsFindClose)                                                                          \
  X(93, OsFindFiles)                                                                          \
  X(94, OsFindFirst)                                                                          \
  X(95, OsFindNext)                                                                           \
  /* shared memory, 100 to 102 */                                                             \
  X(100, OsMemSharedClose)                                                                    \
  X(101, OsMemSharedCreate)                                                                   \
  X(102, OsMemSharedOpen)                                                                     \
  /* registry, 110 to 129 */                                                                  \
  X(110, OsRegBinaryGet)                                                                      \
  X(111, OsRegBinarySet)                                                                      \
  X(112, OsRegBooleanGet)                                                                     \
  X(113, OsRegBooleanSet)                                                                     \
  X(114, OsRegEnumerateSubKeys)                                                               \
  X(115, OsRegEnumerateSubKeysFree)                                                           \
  X(116, OsRegKeyClose)                                                                       \
  X(117, OsRegKeyCreate)                                                                      \
  X(118, OsRegKeyDelete)                                                                      \
  X(119, OsRegKeyExists)                                                                      \
  X(120, OsRegKeyOpen)                                                                        \
  X(121, OsRegMultiSzGet)                                                                     \
  X(122, OsRegMultiSzGetFree)                                                                 \
  X(123, OsRegMultiSzSet)                                                                     \
  X(124, OsRegStringGet)                                                                      \
  X(125, OsRegStringSet)                                                                      \
  X(126, OsRegUintGet)                                                                        \
  X(127, OsRegUintSet)                                                                        \
  X(128, OsRegValueDelete)                                                                    \
  X(129, OsRegValueExists)                                                                    \
  /* semaphores, 130 to 134 */                                                                \
  X(130, OsSemClose)                                                                          \
  X(131, OsSemCreate)                                                                         \
  X(132, OsSemOpen)                                                                           \
  X(133, OsSemRelease)                                                                        \
  X(134, OsSemReserve)                                                                        \
  /* threads, 140 to 145 */                                                                   \
  X(140, OsThreadBegin)                                                                       \
  X(141, OsThreadCriticalSectionEnter)                                                        \
  X(142, OsThreadCriticalSectionExit)                                                         \
  X(143, OsThreadGetId)                                                                       \
  X(144, OsThreadPrioritySet)                                                                 \
  X(145, OsThreadSleep)                                                                       \
  /* time, 150 to 158 */                                                                      \
  X(150, OsTimeConvertToDateTime)                                                             \
  X(151, OsTimeConvertToLong)                                                                 \
  X(152, OsTimeDaysInMonth)                                                                   \
  X(153, OsTimeDayNum)                                                                        \
  X(154, OsTimeDayStr)                                                                        \
  X(155, OsTimeGet)                                                                           \
  X(156, OsTimeGetDayOfWeek)                                                                  \
  X(157, OsTimeMonthNum)                                                                      \
  X(158, OsTimeMonthStr)

/* HOSTKIT_ORDINAL_OsDirExist and so on: the ordinal to bind by. */
#define HOSTKIT_ORDINAL_ENUMERATOR(ordinal, name) HOSTKIT_ORDINAL_##name = ordinal,
enum HostkitOrdinal { HOSTKIT_ORDINALS(HOSTKIT_ORDINAL_ENUMERATOR) };
#undef HOSTKIT_ORDINAL_ENUMERATOR

/* Status codes. */
enum {
  OS_OK = 0,
  OS_ERR_ARG_AMBIGUOUS = 9901,    /* a name matches more than one keyword */
  OS_ERR_ARG_TOO_MANY = 9902,     /* more arguments than records */
  OS_ERR_ARG_UNKNOWN = 9903,      /* a name matches no keyword */
  OS_ERR_ARG_TOO_LONG = 9904,     /* an argument, or its name or value, is too long */
  OS_ERR_CFG_FORM = 9910,         /* a configuration value is not of the expected form */
  OS_ERR_CFG_TOO_LONG = 9911,     /* a configuration word or string is longer than allowed */
  OS_ERR_CFG_EOF = 9912,          /* end of the configuration file */
  OS_ERR_CFG_OTHER_KEY = 9913,    /* the next configuration line carries another key */
  OS_ERR_CFG_MISSING = 9914,      /* a configuration value is missing */
  OS_ERR_NOT_DIR = 9920,          /* not a directory, or no such drive */
  OS_ERR_PATH_NOT_FOUND = 9921,   /* path not found, or (from OsDirExist) not a directory */
  OS_ERR_DISK_FULL = 9930,        /* disk full */
  OS_ERR_NO_DEVICE = 9931,        /* no such device */
  OS_ERR_ENV_NO_VALUE = 9941,     /* an environment variable has no value */
  OS_ERR_FILES_DIFFER = 9950,     /* the two files differ */
  OS_ERR_LOCKED = 9951,           /* the byte range is locked by another handle */
  OS_ERR_NOT_LOCKED = 9952,       /* the byte range was not locked */
  OS_ERR_FILE_NOT_FOUND = 9954,   /* file not found */
  OS_ERR_SHORT_READ = 9955,       /* fewer bytes were read than asked for */
  OS_ERR_SHORT_WRITE = 9956,      /* fewer bytes were written than asked for */
  OS_ERR_NO_MORE_FILES = 9957,    /* no more files: a search is exhausted */
  OS_ERR_REG_DELETE = 9960,       /* deleting a registry key or value failed */
  OS_ERR_REG_KEY_CLOSE = 9961,    /* closing a registry key failed */
  OS_ERR_REG_KEY_CREATE = 9962,   /* creating a registry key failed */
  OS_ERR_REG_KEY_OPEN = 9963,     /* opening a registry key failed */
  OS_ERR_REG_VALUE_GET = 9964,    /* reading a registry value failed */
  OS_ERR_REG_VALUE_SET = 9965,    /* writing a registry value failed */
  OS_ERR_REG_TYPE = 9966,         /* a registry value has another data type than expected */
  OS_ERR_TIMEOUT = 9972,          /* a wait timed out */
  OS_ERR_SEM_OVERFLOW = 9973,     /* a semaphore was released beyond its maximum */
  OS_ERR_ACCESS = 9980,           /* access denied */
  OS_ERR_HANDLE = 9981,           /* invalid handle */
  OS_ERR_INVALID = 9982,          /* invalid argument or data */
  OS_ERR_NOT_SAME_DEVICE = 9984,  /* not the same device */
  OS_ERR_TOO_MANY_FILES = 9986,   /* too many open files */
  OS_ERR_NO_MEMORY = 9987,        /* memory exhausted */
  OS_ERR_TABLE_FULL = 9988,       /* the shared-region table is full, or a wait was abandoned */
  OS_ERR_SHARING = 9989,          /* sharing violation */
  OS_ERR_DAY_RANGE = 9990,        /* day number out of range */
  OS_ERR_MONTH_RANGE = 9992       /* month number out of range */
};

/* A calendar date and time without a time zone: local time wherever the library fills one. */
typedef struct OsDateTime {
  uint8_t hour;          /* 0 to 23 */
  uint8_t minute;        /* 0 to 59 */
  uint8_t second;        /* 0 to 59 */
  uint16_t milliseconds; /* 0 to 999 */
  uint8_t day;           /* day of the month, from 1 */
  uint8_t month;         /* 1 = January to 12 */
  uint16_t year;         /* the full year, such as 1995 */
  uint8_t dayOfWeek;     /* 0 = Sunday to 6 = Saturday */
} OsDateTime;

/* ---- Registry ---------------------------------------------------------------------- */

/* ---- Files, directories and drives, search, file information ----------------------- */

/* Paths are Win32 paths: drive letters, backslashes (a slash counts as one), names compared
 * without regard to case. A path or pattern that does not fit the buffer a call works in
 * is refused with 206, the platform's number for a name that is too long, passed back as
 * it is; nothing is cut silently. A null path gives OS_ERR_INVALID. */

/* An open file: the platform's own handle carried as an opaque 32-bit value (Win32 handle
 * values fit 32 bits). Valid from a successful OsFileOpen or OsFileCreate until
 * OsFileClose, which ends it whatever its status. Its position, locks and buffers are the
 * platform's. */
typedef uint32_t OsFileHandle;

/* Mode flags of OsFileOpen and OsFileCreate; bits not listed are ignored. */
enum {
  OS_FILE_READ = 0x0001,       /* read access */
  OS_FILE_WRITE = 0x0002,      /* write access; with OS_FILE_READ, read and write */
  OS_FILE_READWRITE = 0x0004,  /* read and write access */
  OS_FILE_MAKE_DIRS = 0x0010,  /* OsFileCreate: make the missing directories of the path */
  OS_FILE_NEW = 0x0020,        /* OsFileCreate: fail (80) when the file exists, else empty it */
  OS_FILE_DENY_READ = 0x0100,  /* others may not read */
  OS_FILE_DENY_WRITE = 0x0200, /* others may not write */
  OS_FILE_EXCLUSIVE = 0x0400   /* OsFileOpen: others may not open the file at all */
};

/* The attribute word: the library's own bits, whatever the platform's values are. */
enum {
  OS_FILE_ATTR_ARCHIVE = 0x0001,
  OS_FILE_ATTR_DIRECTORY = 0x0002,
  OS_FILE_ATTR_HIDDEN = 0x0004,
  OS_FILE_ATTR_NORMAL = 0x0008, /* no other attribute */
  OS_FILE_ATTR_READONLY = 0x0010,
  OS_FILE_ATTR_SYSTEM = 0x0020
};

/* The description of one file, by OsFileInfoGet and for every search entry. The volume
 * keeps no short (8.3) names, so for a name of more than 12 characters `name` holds its
 * first 12 only; `path` always holds the whole name, and is what to build further paths
 * from. Times are local. */
typedef struct OsFileInfo {
  char name[13];
  char path[257];
  uint16_t attributes; /* the attribute word */
  uint32_t size;       /* the lower 32 bits of the size */
  uint32_t reserved;   /* always 0 */
  OsDateTime created;
  OsDateTime accessed;
  OsDateTime written;
} OsFileInfo;

/* A search in progress, from OsFindFirst (status 0) to OsFindClose. */
typedef struct OsFindContext *OsFindHandle;

/* Called by OsFindFiles for each entry; 0 goes on, any other status stops the walk and
 * becomes its result. The entry lives only during the call. The listing of the entry's
 * directory is complete before the first call, so the callback may delete, rename or
 * change the entry on disk. */
typedef OsStatus (*OsFindCallback)(const OsFileInfo *entry, void *data);

/* File handles. Every failure is the platform's error translated; OsFileOpen and
 * OsFileCreate write *handle only on success. */

/* Opens an existing file (never creates one). The platform keeps the path in a record of
 * 128 bytes, so paths of up to 127 characters can be opened; a bare file name is looked
 * for along the platform's search order for OpenFile. Without a deny bit the sharing is
 * the platform's compatibility mode. OS_ERR_FILE_NOT_FOUND for a missing file. */
HOSTKIT_API OsStatus OsFileOpen(const char *path, uint16_t mode, OsFileHandle *handle);

/* Creates a file, emptying an existing one unless OS_FILE_NEW (then 80 when it exists).
 * Without an access bit the file is opened for reading and writing. With
 * OS_FILE_MAKE_DIRS a missing directory (OS_ERR_PATH_NOT_FOUND) is made with its parents
 * and the create tried once more. `path` must be writable: it is cut at its last
 * backslash during the call and reads the same afterwards. */
HOSTKIT_API OsStatus OsFileCreate(char *path, uint16_t mode, OsFileHandle *handle);

/* Reads or writes exactly `count` bytes in one call: OS_ERR_SHORT_READ (end of file came
 * first) or OS_ERR_SHORT_WRITE when fewer moved; those bytes stay moved. */
HOSTKIT_API OsStatus OsFileRead(OsFileHandle handle, void *buffer, uint32_t count);
HOSTKIT_API OsStatus OsFileWrite(OsFileHandle handle, const void *data, uint32_t count);

/* Reads up to `count` bytes; *read (required) receives the number read in every case, 0
 * at the end of the file with status 0. */
HOSTKIT_API OsStatus OsFileReadv(OsFileHandle handle, void *buffer, uint32_t count,
                                 uint32_t *read);

/* Writes `count` bytes; *written (required) receives the number written, on success only. */
HOSTKIT_API OsStatus OsFileWritev(OsFileHandle handle, const void *data, uint32_t count,
                                  uint32_t *written);

/* Moves the position: origin 0 from the start, 1 from the current position, 2 from the
 * end; any other origin is OS_ERR_INVALID and changes nothing. *position (may be null)
 * receives the new position, all ones after a failed move. */
HOSTKIT_API OsStatus OsFileSeek(OsFileHandle handle, int32_t distance, uint8_t origin,
                                uint32_t *position);

/* The current position into *position (may be null), written only on success. */
HOSTKIT_API OsStatus OsFilePosition(OsFileHandle handle, uint32_t *position);

/* The lower 32 bits of the size into *size (required), written only on success. */
HOSTKIT_API OsStatus OsFileSize(OsFileHandle handle, uint32_t *size);

/* Cuts or extends the file to `length` bytes; the position is then at the new end. */
HOSTKIT_API OsStatus OsFileSetEndOfFile(OsFileHandle handle, uint32_t length);

HOSTKIT_API OsStatus OsFileFlush(OsFileHandle handle);

/* Locks or unlocks a byte range of 64-bit offset and length, lower halves first. A range
 * is unlocked with exactly the offset and length it was locked with; locks end with the
 * handle. OS_ERR_LOCKED when another handle holds an overlapping lock, OS_ERR_NOT_LOCKED
 * for a range that was not locked. */
HOSTKIT_API OsStatus OsFileLockSet(OsFileHandle handle, uint32_t offsetLow, uint32_t offsetHigh,
                                   uint32_t lengthLow, uint32_t lengthHigh);
HOSTKIT_API OsStatus OsFileLockClear(OsFileHandle handle, uint32_t offsetLow,
                                     uint32_t offsetHigh, uint32_t lengthLow,
                                     uint32_t lengthHigh);

/* Ends the handle, whatever the status. */
HOSTKIT_API OsStatus OsFileClose(OsFileHandle handle);

/* File information and whole files. */

/* Describes a file (not a directory: use OsFileQuery for those): name and path from the
 * caller's path, attributes, size, times. A failure may leave *info partly filled. A final
 * component of more than 12 characters keeps its first 12 in `name`; a path of more than
 * 256 characters is refused with 206. */
HOSTKIT_API OsStatus OsFileInfoGet(const char *path, OsFileInfo *info);

/* Changes attributes and times; each pointer may be null, which keeps that part. The
 * word must be non-zero with no bit above OS_FILE_ATTR_SYSTEM, else OS_ERR_INVALID and
 * nothing changes. A read-only file gets its times too and stays read-only; the file ends
 * with the attributes it had, or those the word gives, whatever failed in between. */
HOSTKIT_API OsStatus OsFileInfoSet(const char *path, const uint16_t *attributes,
                                   const OsDateTime *created, const OsDateTime *accessed,
                                   const OsDateTime *written);

/* Copies a file, overwriting an existing copy. */
HOSTKIT_API OsStatus OsFileCopy(const char *existing, const char *copy);

HOSTKIT_API OsStatus OsFileDelete(const char *path);

/* Renames or moves a file; 183 (unchanged) when the new name exists. */
HOSTKIT_API OsStatus OsFileRename(const char *oldPath, const char *newPath);

/* Compares two files byte by byte in passes of size / 2 bytes per file, in `buffer` (the
 * caller's, so one buffer serves many comparisons) or, when it is null, in one of `size`
 * bytes allocated for the call (OS_ERR_NO_MEMORY when that fails). A size below 2 leaves
 * no room to compare in and is OS_ERR_INVALID. 0: equal. OS_ERR_FILES_DIFFER: a byte
 * differs, its offset into *offset, or the second file is longer (no offset stored).
 * OS_ERR_SHORT_READ: the second file is shorter. *offset is written for a differing byte
 * only. */
HOSTKIT_API OsStatus OsFileCompare(const char *first, const char *second, void *buffer,
                                   uint32_t size, uint32_t *offset);

/* Search. A pattern is a path whose final component may hold * and ?, at most 240
 * characters (longer ones are refused with 206). Entries come in the platform's order,
 * "." and ".." included where the pattern matches them. An entry whose whole path would
 * not fit `path` is refused with 206 rather than cut. */

/* Starts a search and fills the first entry. OS_ERR_FILE_NOT_FOUND when nothing matches,
 * OS_ERR_PATH_NOT_FOUND for a missing directory; *handle is written only on success and is
 * then released with OsFindClose. */
HOSTKIT_API OsStatus OsFindFirst(const char *pattern, OsFileInfo *entry, OsFindHandle *handle);

/* The next entry; OS_ERR_NO_MORE_FILES when the search is exhausted (entry untouched). */
HOSTKIT_API OsStatus OsFindNext(OsFindHandle handle, OsFileInfo *entry);

HOSTKIT_API void OsFindClose(OsFindHandle handle);

/* Lists every match into one array of *count entries, in the platform's order, allocated
 * here and released once with OsFindAllFree. *count (entries gathered) is written in every
 * case. *list receives the list on status 0; a failed start leaves it alone, a failure
 * after the first entry releases what was gathered and sets it to null. */
HOSTKIT_API OsStatus OsFindAll(const char *pattern, uint32_t *count, OsFileInfo **list);
HOSTKIT_API void OsFindAllFree(OsFileInfo *list);

/* Hands every match of the pattern to the callback, then, when `recurse` is non-zero and
 * the pattern has a directory part, walks each subdirectory (matching or not) with the
 * same name part. *visited (may be null) receives the number of entries handed over. A
 * directory that does not exist or matches nothing is an empty walk. Directory symbolic
 * links are handed over as entries but not entered, so a walk stays inside its tree.
 * Returns 0, the callback's status that stopped the walk, or the failure that stopped a
 * listing (OS_ERR_NO_MEMORY, 206 for a path grown too long). */
HOSTKIT_API OsStatus OsFindFiles(const char *pattern, uint32_t recurse, OsFindCallback callback,
                                 void *data, uint32_t *visited);

/* Deletes every file that matches (OsFileDelete); the first failure, a directory among
 * the matches included, stops it and is returned. */
HOSTKIT_API OsStatus OsDirDelete(const char *pattern, uint32_t recurse);

/* Empties a directory: read-only, hidden and system bits are cleared, files deleted,
 * subdirectories emptied and removed; with `remove` the directory itself goes at the end.
 * A directory symbolic link is removed, never emptied. The first failure stops it. */
HOSTKIT_API OsStatus OsDirPurge(const char *path, uint32_t remove);

/* Adds up the sizes of the matching entries into *total (required; a 32-bit sum that wraps),
 * and their number into *visited (may be null). 0, or the failure that stopped the walk. */
HOSTKIT_API OsStatus OsDirQuery(const char *pattern, uint32_t recurse, uint32_t *visited,
                                uint32_t *total);

/* Describes the first match of a path or pattern (a directory as well as a file). */
HOSTKIT_API OsStatus OsFileQuery(const char *path, OsFileInfo *info);

/* 0 when a file or directory matches, else OS_ERR_FILE_NOT_FOUND or OS_ERR_PATH_NOT_FOUND. */
HOSTKIT_API OsStatus OsFileExist(const char *path);

/* Directories, drives and paths. */

/* 0 when the path is a directory (a trailing backslash is allowed), OS_ERR_PATH_NOT_FOUND
 * when it is missing or not a directory. With a non-zero `create`, a missing directory is
 * made with all its missing parents; roots and drives are never made. `path` must be
 * writable: it is cut during the call and reads the same afterwards. */
HOSTKIT_API OsStatus OsDirExist(char *path, uint32_t create);

/* Removes an empty directory. */
HOSTKIT_API OsStatus OsDirRemove(const char *path);

/* Renames or moves a directory within its volume; fails when the new name exists. */
HOSTKIT_API OsStatus OsDirRename(const char *oldPath, const char *newPath);

/* The serial number of the volume whose root is given, into *serial (required). */
HOSTKIT_API OsStatus OsDriveGetSerialNumber(const char *root, uint32_t *serial);

/* The volume's bytes per cluster, total and free clusters, each into its output when not
 * null; a null root is the current drive's. Nothing is written on failure. */
HOSTKIT_API OsStatus OsDriveGetSpaceInfo(const char *root, uint32_t *bytesPerCluster,
                                         uint32_t *totalClusters, uint32_t *freeClusters);

/* Renames an existing file to the same name with another extension (given with or without
 * its "."; a name without one gets it added). Only the final component's "." counts. The
 * new name is composed in 256 bytes: a longer one is refused with 206. */
HOSTKIT_API OsStatus OsFileChangeExt(const char *path, const char *extension);

/* The full path of `path` (the current directory when null or empty) into `buffer` of at
 * least 255 bytes; returns `buffer`, or null when the result does not fit 255 bytes or
 * the path is invalid. */
HOSTKIT_API char *OsFilePathExpand(char *buffer, const char *path);

/* Composes drive, directory, name and extension (each may be null or empty) into `out`.
 * The length is not bounded: `out` must hold the result (the parts' lengths plus 4). */
HOSTKIT_API void OsFilePathMake(const char *drive, const char *directory, const char *name,
                                const char *extension, char *out);

/* Splits a path into drive (3 bytes), directory, name and extension (256 bytes each), each
 * into its output when not null, each cut to its size. */
HOSTKIT_API void OsFilePathSplit(const char *path, char *drive, char *directory, char *name,
                                 char *extension);

#ifdef __cplusplus
static_assert(sizeof(OsFileInfo) == 316 && offsetof(OsFileInfo, path) == 13 &&
                  offsetof(OsFileInfo, attributes) == 270 && offsetof(OsFileInfo, size) == 272 &&
                  offsetof(OsFileInfo, reserved) == 276 && offsetof(OsFileInfo, created) == 280 &&
                  offsetof(OsFileInfo, accessed) == 292 && offsetof(OsFileInfo, written) == 304,
              "OsFileInfo keeps its natural layout");
#endif

/* ---- Argument lists, configuration files, time, process services ------------------- */


#ifdef __cplusplus
}

static_assert(sizeof(OsDateTime) == 12 && offsetof(OsDateTime, milliseconds) == 4 &&
                  offsetof(OsDateTime, year) == 8 && offsetof(OsDateTime, dayOfWeek) == 10,
              "OsDateTime keeps its natural layout");
#endif

#endif
