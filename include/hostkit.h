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
 * with y or Y, else 0; a stored text of 16 bytes or more gives OS_ERR_REG_VALUE_GET.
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

/* ---- Argument lists, configuration files, time, process services ------------------- */


#ifdef __cplusplus
}

static_assert(sizeof(OsDateTime) == 12 && offsetof(OsDateTime, milliseconds) == 4 &&
                  offsetof(OsDateTime, year) == 8 && offsetof(OsDateTime, dayOfWeek) == 10,
              "OsDateTime keeps its natural layout");
#endif

#endif
