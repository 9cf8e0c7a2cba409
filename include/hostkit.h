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

/* Every key lives under HKEY_LOCAL_MACHINE; a key name is a path below it with a backslash
 * between components, at most OS_REG_KEY_NAME_SIZE - 1 characters.
 *
 * Failures are reported twice: as a status, and, when the create or open call was given a
 * message function, as a fixed multi-line text handed to it once, before the failing call
 * returns. The text begins with "label: " when the key's source label is neither null nor
 * empty, and lives only for the duration of the call. With a null message function the
 * statuses are the same and nothing is called.
 *
 * Statuses of the family: OS_ERR_REG_DELETE, OS_ERR_REG_KEY_CLOSE, OS_ERR_REG_KEY_CREATE,
 * OS_ERR_REG_KEY_OPEN, OS_ERR_REG_VALUE_GET (includes a value that is missing or does not
 * fit), OS_ERR_REG_VALUE_SET, OS_ERR_REG_TYPE (the stored type is not the one asked for)
 * and OS_ERR_NO_MEMORY.
 *
 * Threads: the family keeps no global state and takes no locks. Different keys may be used
 * from different threads at once; one key must not be used by two threads at once, nor
 * closed while another call on it runs. */

#define OS_REG_KEY_NAME_SIZE 256 /* a key name's field in the key, its NUL included */
#define OS_REG_MESSAGE_SIZE 1024 /* the longest message, its NUL included */

/* An open key: allocated by OsRegKeyCreate or OsRegKeyOpen, released only by a successful
 * OsRegKeyClose. Opaque. */
typedef struct OsRegKey OsRegKey;

/* Receives a failure message. */
typedef void (*OsRegMessageFn)(const char *text);

/* A list of strings: the items of a multi-string value, or the names of sub-keys. A list
 * that OsRegMultiSzGet or OsRegEnumerateSubKeys filled holds blocks of the library (the
 * array, and one block of length + 1 bytes per item): release it only with the matching
 * free function. A list given to OsRegMultiSzSet stays the caller's. */
typedef struct OsRegStringList {
  char **items;   /* count pointers, each to a NUL-terminated string; null when count is 0 */
  uint32_t count;
} OsRegStringList;

/* Keys. */

/* Creates the key, or opens it with its values unchanged when it exists, with all access
 * rights. `label` is borrowed, not copied: it must stay valid until the key is closed.
 * On success *key receives the new key; on failure *key is not written.
 * OS_ERR_REG_KEY_CREATE (also for a name longer than OS_REG_KEY_NAME_SIZE - 1),
 * OS_ERR_NO_MEMORY (without a message). */
HOSTKIT_API OsStatus OsRegKeyCreate(const char *keyName, OsRegMessageFn messageFn,
                                    const char *label, OsRegKey **key);

/* Opens an existing key with all access rights; otherwise as OsRegKeyCreate.
 * OS_ERR_REG_KEY_OPEN, OS_ERR_NO_MEMORY (without a message). */
HOSTKIT_API OsStatus OsRegKeyOpen(const char *keyName, OsRegMessageFn messageFn,
                                  const char *label, OsRegKey **key);

/* Closes the key and frees it. On OS_ERR_REG_KEY_CLOSE the key stays open and valid and
 * may be closed again. */
HOSTKIT_API OsStatus OsRegKeyClose(OsRegKey *key);

/* Deletes the key by name. A key that still has sub-keys is refused by the platform.
 * OS_ERR_REG_DELETE. */
HOSTKIT_API OsStatus OsRegKeyDelete(const char *keyName, OsRegMessageFn messageFn,
                                    const char *label);

/* 1 when the key can be opened for reading, else 0. Sends no message. */
HOSTKIT_API int OsRegKeyExists(const char *keyName);

/* The names of the key's sub-keys, in the platform's order (sorted without regard to
 * case). On success the list is overwritten, not freed, and holds null and 0 when there
 * are none; on failure it is left as it was. OS_ERR_NO_MEMORY, OS_ERR_REG_VALUE_GET (the
 * platform failed during the walk). */
HOSTKIT_API OsStatus OsRegEnumerateSubKeys(OsRegKey *key, OsRegStringList *list);

/* Frees what OsRegEnumerateSubKeys filled in; the list is empty afterwards. */
HOSTKIT_API void OsRegEnumerateSubKeysFree(OsRegStringList *list);

/* Values. The value name is handed to the platform unchanged; null or "" is the key's
 * default value. Each reader checks the stored type first: another type gives
 * OS_ERR_REG_TYPE, a missing value or one that does not fit OS_ERR_REG_VALUE_GET, and a
 * writer's failure OS_ERR_REG_VALUE_SET. After a failed read the destination's contents
 * are undefined (except the flag's, which is written only on success). */

/* Text, stored as REG_SZ with its NUL. The whole text with its NUL must fit `size`
 * bytes; a stored text without its NUL is given one when there is room. */
HOSTKIT_API OsStatus OsRegStringGet(OsRegKey *key, const char *valueName, char *buffer,
                                    uint32_t size);
HOSTKIT_API OsStatus OsRegStringSet(OsRegKey *key, const char *valueName, const char *text);

/* Unsigned 32-bit number, stored as a 4-byte REG_DWORD in the machine's byte order. */
HOSTKIT_API OsStatus OsRegUintGet(OsRegKey *key, const char *valueName, uint32_t *value);
HOSTKIT_API OsStatus OsRegUintSet(OsRegKey *key, const char *valueName, uint32_t value);

/* Yes/no flag, stored as the REG_SZ "YES" or "NO". Reads 1 when the stored text begins
 * with y or Y, else 0; a stored text of more than 16 bytes gives OS_ERR_REG_VALUE_GET.
 * *flag is written only on success. Any non-zero flag is stored as "YES". */
HOSTKIT_API OsStatus OsRegBooleanGet(OsRegKey *key, const char *valueName, uint8_t *flag);
HOSTKIT_API OsStatus OsRegBooleanSet(OsRegKey *key, const char *valueName, uint8_t flag);

/* Byte block, stored as REG_BINARY exactly as given. The value must fit `size` bytes; how
 * many bytes were read is not reported. */
HOSTKIT_API OsStatus OsRegBinaryGet(OsRegKey *key, const char *valueName, void *buffer,
                                    uint32_t size);
HOSTKIT_API OsStatus OsRegBinarySet(OsRegKey *key, const char *valueName, const void *data,
                                    uint32_t size);

/* List of strings, stored as REG_MULTI_SZ: each item with its NUL, then one more NUL; a
 * list without items is a value of zero bytes. The reader sets the list empty first, fills
 * it on success (release it with OsRegMultiSzGetFree) and leaves it empty on failure;
 * empty items before the end are items. A stored value that lacks its final NUL is read to
 * its end. OS_ERR_NO_MEMORY besides the readers' and writers' statuses. */
HOSTKIT_API OsStatus OsRegMultiSzGet(OsRegKey *key, const char *valueName, OsRegStringList *list);
HOSTKIT_API void OsRegMultiSzGetFree(OsRegStringList *list);
HOSTKIT_API OsStatus OsRegMultiSzSet(OsRegKey *key, const char *valueName,
                                     const OsRegStringList *list);

/* Deletes the value. OS_ERR_REG_DELETE. */
HOSTKIT_API OsStatus OsRegValueDelete(OsRegKey *key, const char *valueName);

/* 1 when the value can be queried, else 0. Sends no message. */
HOSTKIT_API int OsRegValueExists(OsRegKey *key, const char *valueName);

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
 * for a range that was not locked. While locked, the range is kept from other handles'
 * reads and writes, which fail with OS_ERR_LOCKED. */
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

/* Argument lists (1, 2). Neither function keeps state; any thread may call them.
 *
 * A text is cut at blanks and tabs; an argument that starts with '/' or '-' is a switch, and
 * either character inside an argument ends it and starts the next (a switch). Each argument
 * is split at its first '=' into a name and a value. */
#define OS_ARG_TEXT_MAX 65 /* characters of one argument, its switch character not counted */
#define OS_ARG_NAME_SIZE 33  /* 32 characters and the NUL */
#define OS_ARG_VALUE_SIZE 33

enum { OS_ARG_SWITCH = 0, OS_ARG_PLAIN = 1 };

typedef struct OsArgEntry {
  uint16_t type;                  /* OS_ARG_SWITCH or OS_ARG_PLAIN */
  char name[OS_ARG_NAME_SIZE];    /* up to the first '=', or the whole argument */
  char value[OS_ARG_VALUE_SIZE];  /* after the first '='; empty without one */
} OsArgEntry;

#ifdef __cplusplus
static_assert(sizeof(OsArgEntry) == 68 && offsetof(OsArgEntry, name) == 2 &&
                  offsetof(OsArgEntry, value) == 35,
              "OsArgEntry keeps its natural layout");
#endif

/* Fills entries[0..capacity) in the order of the text (null or empty: no arguments), after
 * zeroing all of them. *found always receives the number of arguments met, including the one
 * at which the parse stopped. 0; OS_ERR_ARG_TOO_MANY when the text has more arguments than
 * capacity (*found is then capacity + 1, in 16 bits); OS_ERR_ARG_TOO_LONG for an argument over 65
 * characters or a name or value over 32 (its record may hold its type and name). The text is
 * only read. */
HOSTKIT_API OsStatus OsArgListParse(const char *text, OsArgEntry *entries, uint16_t capacity,
                                    uint16_t *found);

/* Resolves a possibly abbreviated name against keywords[0..count): a keyword matches when it
 * begins with the name, letter case aside; an exact keyword gets no preference. 0 with
 * *position set; OS_ERR_ARG_AMBIGUOUS at the second match (*position holds the first);
 * OS_ERR_ARG_UNKNOWN without a match (*position untouched). */
HOSTKIT_API OsStatus OsArgValidate(const char *name, const char *const *keywords, uint16_t count,
                                   uint16_t *position);

/* Configuration files (10 to 22): keyword files of "Key: value" lines, with blank lines and
 * ';' comment lines between them. A handle belongs to one thread at a time.
 *
 * Lines are read into the caller's buffer of at least OS_CFG_LINE_SIZE bytes, at most 127
 * characters a read: a longer physical line arrives in pieces, and each piece counts as a
 * line. A line feed that ends a read is removed; a NUL byte ends the line where it stands.
 * The key functions pass the start of the value text back through *value, a pointer into
 * the caller's buffer; the parsers pass back where the next value begins through *next
 * (null allowed), a pointer into the text they were given. */
#define OS_CFG_LINE_SIZE 128

typedef struct OsCfgFile OsCfgFile; /* opened by OsCfgOpen, released by OsCfgClose only */

/* Opens path (a Win32 path) for reading in text mode. 0 with *file set; OS_ERR_NO_MEMORY;
 * OS_ERR_FILE_NOT_FOUND when the file cannot be opened, whatever the reason. */
HOSTKIT_API OsStatus OsCfgOpen(const char *path, OsCfgFile **file);
/* Closes the file and frees the handle. Always 0. */
HOSTKIT_API OsStatus OsCfgClose(OsCfgFile *file);
/* Reads the next line. 0; OS_ERR_CFG_EOF at the end of the file or on a read error. */
HOSTKIT_API OsStatus OsCfgGets(OsCfgFile *file, char *line);
/* Reads the next line that is neither blank nor a comment and matches it against key, once.
 * The line is consumed either way. 0; OS_ERR_CFG_OTHER_KEY; OS_ERR_CFG_EOF. */
HOSTKIT_API OsStatus OsCfgKeyRead(OsCfgFile *file, const char *key, char *line,
                                  const char **value);
/* Reads on until a line carries key, passing over lines with other keys. 0; OS_ERR_CFG_EOF. */
HOSTKIT_API OsStatus OsCfgKeySearch(OsCfgFile *file, const char *key, char *line,
                                    const char **value);
/* Counts the lines of the file at path that carry key; the count wraps after 65535. 0;
 * OS_ERR_FILE_NOT_FOUND when the file cannot be opened (*count is then 0). */
HOSTKIT_API OsStatus OsCfgKeyCount(const char *path, const char *key, uint16_t *count);
/* The number of lines read since the start (or since OsCfgLineNumberSet). */
HOSTKIT_API uint32_t OsCfgLineNumberGet(const OsCfgFile *file);
/* Rewinds and skips lines lines, so that the next read is the one after them. 0;
 * OS_ERR_CFG_EOF when the file has fewer (the line number tells how many it has); the run
 * time's error, translated, when the file cannot be rewound. */
HOSTKIT_API OsStatus OsCfgLineNumberSet(OsCfgFile *file, uint32_t lines);

/* YES or NO, letter case aside, as a word of at most 32 characters: *flag 1 or 0. 0;
 * OS_ERR_CFG_FORM for another word (*flag untouched); the word's errors as below. */
HOSTKIT_API OsStatus OsCfgParseBoolean(const char *text, uint8_t *flag, const char **next);
/* A double-quoted string of at most maximum characters into destination (maximum + 1 bytes);
 * a string cannot hold a quote. 0; OS_ERR_CFG_FORM without the opening or closing quote;
 * OS_ERR_CFG_TOO_LONG; OS_ERR_CFG_MISSING for "" or a text that ends after the quote. On a
 * failure destination holds what was copied, without a NUL. */
HOSTKIT_API OsStatus OsCfgParseString(const char *text, char *destination, uint16_t maximum,
                                      const char **next);
/* A number as the run time's strtoul reads it in base 0 (0x hexadecimal, 0 octal, a sign
 * allowed; no digits read as 0). Uint4 stores 32 bits (too large: 4294967295), Uint2 the low
 * 16 bits with no range check. 0; OS_ERR_CFG_MISSING for a text of white space only. */
HOSTKIT_API OsStatus OsCfgParseUint2(const char *text, uint16_t *number, const char **next);
HOSTKIT_API OsStatus OsCfgParseUint4(const char *text, uint32_t *number, const char **next);
/* A word (ended by white space, a comma or the end of the text; the comma is not consumed)
 * of at most maximum characters into destination (maximum + 1 bytes). 0;
 * OS_ERR_CFG_TOO_LONG, *next at the character that did not fit; OS_ERR_CFG_MISSING for no
 * word, *next at the comma or the end. */
HOSTKIT_API OsStatus OsCfgParseWord(const char *text, char *destination, uint16_t maximum,
                                    const char **next);

/* Time (150 to 158). A seconds value counts seconds since 1 January 1970 00:00:00 of a clock
 * reading, with no zone attached; the conversions apply no offset and are exact inverses on
 * 0 to 2147483647. Local time is the zone's standard time: daylight saving is never applied.
 * Names are static text of the library: never modify or free them. */

/* The current local time. */
HOSTKIT_API int32_t OsTimeGet(void);
/* Fills every field (milliseconds 0). A negative value gives 00:00:00 on 1 January 1970
 * with day of the week 0, which tells it from the real 1 January 1970 (a Thursday). */
HOSTKIT_API void OsTimeConvertToDateTime(int32_t seconds, OsDateTime *dateTime);
/* Reads the record's hour, minute, second, day, month and year, carrying fields out of range
 * over (31 April is 1 May). A moment before 1970 or after 2038-01-19 03:14:07 gives -1. */
HOSTKIT_API int32_t OsTimeConvertToLong(const OsDateTime *dateTime);
/* 0; OS_ERR_MONTH_RANGE for a month of 0 or above 12. */
HOSTKIT_API OsStatus OsTimeDaysInMonth(uint8_t month, uint16_t year, uint16_t *days);
/* A day name or its beginning, letter case aside: 0 = Sunday. 0; OS_ERR_ARG_AMBIGUOUS;
 * OS_ERR_ARG_UNKNOWN. */
HOSTKIT_API OsStatus OsTimeDayNum(const char *name, uint8_t *day);
/* 0 with *name set; OS_ERR_DAY_RANGE above 6. */
HOSTKIT_API OsStatus OsTimeDayStr(uint8_t day, const char **name);
/* Gregorian day of the week, 0 = Sunday. Always 0; the date is not checked. */
HOSTKIT_API OsStatus OsTimeGetDayOfWeek(uint8_t day, uint8_t month, uint16_t year,
                                        uint8_t *dayOfWeek);
/* A month name or its beginning, letter case aside: 1 = January. 0; OS_ERR_ARG_AMBIGUOUS;
 * OS_ERR_ARG_UNKNOWN. */
HOSTKIT_API OsStatus OsTimeMonthNum(const char *name, uint8_t *month);
/* 0 with *name set; OS_ERR_MONTH_RANGE for 0 or above 12. */
HOSTKIT_API OsStatus OsTimeMonthStr(uint8_t month, const char **name);

/* Process services: shared memory (100 to 102), semaphores (130 to 134), threads (140 to
 * 145), environment (50 to 53). A failed Win32 call gives the translation of its last error
 * unless a function says otherwise. Handles are Win32 HANDLEs and belong to the caller. */

/* Shared regions, backed by the paging file. Up to OS_MEM_SHARED_REGIONS are mapped through
 * this family at once per process; the table that pairs each view with its mapping object
 * is not guarded, so these three must not run in two threads at once. */
#define OS_MEM_SHARED_REGIONS 32

/* Creates a region of size bytes (name null: unnamed) and maps it writable. 0 with *base
 * set; OS_ERR_TABLE_FULL; 183 when the name exists already (nothing mapped). With zeroFill
 * non-zero the first size bytes are cleared. */
HOSTKIT_API OsStatus OsMemSharedCreate(const char *name, uint32_t size, int zeroFill, void **base);
/* Maps an existing region writable; opening one name twice gives two views. 0 with *base;
 * OS_ERR_TABLE_FULL; OS_ERR_FILE_NOT_FOUND for a name nobody holds. */
HOSTKIT_API OsStatus OsMemSharedOpen(const char *name, void **base);
/* Unmaps the view at base and closes its mapping object when this family mapped it. 0, also
 * for a view mapped elsewhere; the translated error when the unmap fails. */
HOSTKIT_API OsStatus OsMemSharedClose(void *base);

/* Creates a counting semaphore (name null: unnamed; an existing name gives a handle to it,
 * counts unchanged) of which the creator holds held units. 0 with *semaphore set. */
HOSTKIT_API OsStatus OsSemCreate(const char *name, int32_t maximum, int32_t held, void **semaphore);
/* Opens a named semaphore; OS_ERR_FILE_NOT_FOUND (and *semaphore null) when none exists. */
HOSTKIT_API OsStatus OsSemOpen(const char *name, void **semaphore);
/* Gives back one unit; OS_ERR_SEM_OVERFLOW beyond the maximum. */
HOSTKIT_API OsStatus OsSemRelease(void *semaphore);
/* Waits for one unit, timeout in milliseconds (0xFFFFFFFF: no limit). 0; OS_ERR_TIMEOUT;
 * OS_ERR_TABLE_FULL when the wait reports an abandoned object. */
HOSTKIT_API OsStatus OsSemReserve(void *semaphore, uint32_t timeout);
HOSTKIT_API OsStatus OsSemClose(void *semaphore);

/* Starts start(argument) on a thread of the run time (stackSize 0: the default). *thread
 * receives what the run time returns, its failure value (uintptr_t)-1 included; a failure
 * gives the translation of the run time's error number. */
HOSTKIT_API OsStatus OsThreadBegin(void (*start)(void *), uint32_t stackSize, void *argument,
                                   uintptr_t *thread);
/* The library lock: one re-entrant lock per process for the callers' own use (the library
 * never takes it); each enter needs its exit. Safe from the first call on any thread. */
HOSTKIT_API void OsThreadCriticalSectionEnter(void);
HOSTKIT_API void OsThreadCriticalSectionExit(void);
HOSTKIT_API uint32_t OsThreadGetId(void);
/* Levels 0 idle, 1 lowest, 2 normal, 3 highest, 4 time critical; any other: normal. Non-zero
 * when the platform set it: a flag, not a status. */
HOSTKIT_API int OsThreadPrioritySet(uint32_t level);
HOSTKIT_API void OsThreadSleep(uint32_t milliseconds);

/* The command line: a buffer of OS_ENV_CMD_LINE_SIZE bytes always holds it; a longer one
 * (never made on NT) is cut to fit that size. */
#define OS_ENV_CMD_LINE_SIZE 32768
HOSTKIT_API void OsEnvGetCmdLine(char *buffer);
/* The program file's full Win32 path into a buffer of OS_ENV_EXEC_NAME_SIZE bytes: the
 * number of characters stored; 0 (and an empty buffer) on failure and for a path that does
 * not fit, which is never cut. */
#define OS_ENV_EXEC_NAME_SIZE 255
HOSTKIT_API uint32_t OsEnvGetExecName(char *buffer);
/* The value of variable name into buffer; only the low 16 bits of size count. 0;
 * OS_ERR_ENV_NO_VALUE when unset or empty; 122 (the platform's "buffer too small") when the
 * value does not fit, the buffer then left as the platform left it. */
HOSTKIT_API OsStatus OsEnvVarGet(const char *name, char *buffer, uint32_t size);
/* Sets variable name for this process and the programs it starts; value null removes it. */
HOSTKIT_API OsStatus OsEnvVarSet(const char *name, const char *value);


#ifdef __cplusplus
}

static_assert(sizeof(OsDateTime) == 12 && offsetof(OsDateTime, milliseconds) == 4 &&
                  offsetof(OsDateTime, year) == 8 && offsetof(OsDateTime, dayOfWeek) == 10,
              "OsDateTime keeps its natural layout");
#endif

#endif
