/* SVCBASE: the product's system services (setup record, registration record and the
 * supported-hardware list).
 *
 * Every export has a fixed ordinal as well as its name; the setup driver binds by ordinal,
 * so the ordinals below never change. Status codes are 0 for success, a SYS_ERR_* code,
 * or a HOSTKIT registry code passed through where a function says so.
 *
 * Records are the caller's: the library only reads or fills them during a call. Every
 * pointer argument is required unless its function says otherwise. Text fields are
 * NUL-terminated 8-bit text; each field's width includes its NUL.
 *
 * The library binds HOSTKIT.DLL by ordinal when it is loaded; when HOSTKIT.DLL or one of
 * the ordinals it needs is missing, the load fails (see docs/svcbase.md). */
#ifndef SVCBASE_H
#define SVCBASE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(SVCBASE_BUILDING)
#define SVCBASE_API __attribute__((visibility("default")))
#else
#define SVCBASE_API
#endif

typedef uint32_t SysStatus;

#define SVCBASE_ORDINALS(X)                                                                   \
  /* hardware device list, 1 to 3 */                                                          \
  X(1, SysHdwRegisterDrive)                                                                   \
  X(2, SysHdwRegisterJuke)                                                                    \
  X(3, SysHdwSetDevFileCheckSum)                                                              \
  /* registration record, 10 to 13 */                                                         \
  X(10, SysRegGet)                                                                            \
  X(11, SysRegGetDefault)                                                                     \
  X(12, SysRegInstall)                                                                        \
  X(13, SysRegSetDescription)                                                                 \
  /* setup record, 40 and 41 */                                                               \
  X(40, SysSetupGet)                                                                          \
  X(41, SysSetupSet)

#define SVCBASE_ORDINAL_ENUMERATOR(ordinal, name) SVCBASE_ORDINAL_##name = ordinal,
enum SvcbaseOrdinal { SVCBASE_ORDINALS(SVCBASE_ORDINAL_ENUMERATOR) };
#undef SVCBASE_ORDINAL_ENUMERATOR

/* Status codes. */
enum {
  SYS_ERR_DEVFILE_CHECKSUM = 7001, /* the hardware list's checksum is unreadable, wrong or unwritable */
  SYS_ERR_DEVFILE_OPEN = 7002,     /* the hardware list cannot be opened */
  SYS_ERR_DEVICE_NOTFOUND = 7003,  /* the device is not in the hardware list, or the list is unusable */
  SYS_ERR_CFG_KEYCREATE = 7007,    /* the Setup key cannot be created */
  SYS_ERR_CFG_KEYOPEN = 7008,      /* the Setup or the Registration key cannot be opened */
  SYS_ERR_CFG_VALUEGET = 7009      /* a value of the Registration key cannot be read */
};

#ifdef __cplusplus
#define SVCBASE_STATIC_ASSERT(condition, text) static_assert(condition, text)
#else
#define SVCBASE_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif

/* ---- Setup record -------------------------------------------------------------------- */

/* The registry key of the record, below HKEY_LOCAL_MACHINE; text values InstallPath and
 * Version. */
#define SYS_SETUP_KEY "Software\\Zandrel\\Rovanta\\Setup"

#define SYS_SETUP_INSTALL_PATH_SIZE 257
#define SYS_SETUP_VERSION_SIZE 9

/* Where the product is installed and which version: 266 bytes, the fields directly one
 * after the other. */
typedef struct SysSetupRecord {
  char InstallPath[SYS_SETUP_INSTALL_PATH_SIZE]; /* at most 256 characters, no trailing backslash */
  char Version[SYS_SETUP_VERSION_SIZE];          /* at most 8 characters, such as "1.00.18" */
} SysSetupRecord;

SVCBASE_STATIC_ASSERT(sizeof(SysSetupRecord) == 266, "the setup record is 266 bytes");

/* Reads the record; one trailing backslash of the stored InstallPath is dropped.
 * SYS_ERR_CFG_KEYOPEN when the Setup key cannot be opened (the product is not installed);
 * else the first read's HOSTKIT code unchanged: OS_ERR_REG_VALUE_GET (9964) for a missing
 * value or one that does not fit its field, OS_ERR_REG_TYPE (9966) for a value that is not
 * text. After a failure the record's contents are undefined (InstallPath may be filled). */
SVCBASE_API SysStatus SysSetupGet(SysSetupRecord *record);

/* Stores the record, creating the Setup key and the keys above it when missing. One
 * trailing backslash of the caller's InstallPath is removed in the caller's record first.
 * A field without its NUL inside its width is refused with OS_ERR_REG_VALUE_SET (9965)
 * before anything is created or changed. SYS_ERR_CFG_KEYCREATE when the key cannot be
 * created; OS_ERR_REG_VALUE_SET when a write fails, which may leave the new InstallPath
 * beside the old Version (nothing is rolled back). */
SVCBASE_API SysStatus SysSetupSet(SysSetupRecord *record);

/* ---- Registration record ------------------------------------------------------------- */

/* The registry key of the record, below HKEY_LOCAL_MACHINE; text values CustomerName and
 * Organization. */
#define SYS_REG_KEY "Software\\Zandrel\\Rovanta\\Registration"

#define SYS_REG_NAME_SIZE 65

/* For whom the product is installed: 130 bytes, customer name then organization. */
typedef struct SysRegRecord {
  char CustomerName[SYS_REG_NAME_SIZE]; /* at most 64 characters */
  char Organization[SYS_REG_NAME_SIZE]; /* at most 64 characters */
} SysRegRecord;

SVCBASE_STATIC_ASSERT(sizeof(SysRegRecord) == 130, "the registration record is 130 bytes");

/* Reads the record. SYS_ERR_CFG_KEYOPEN when the Registration key cannot be opened (the
 * record is not touched); SYS_ERR_CFG_VALUEGET when a value is missing, is not text or has
 * more than 64 characters (CustomerName may be filled when Organization failed). */
SVCBASE_API SysStatus SysRegGet(SysRegRecord *record);

/* The record a fresh installation starts from: every byte zero, both names empty. Cannot
 * fail and touches no registry. */
SVCBASE_API void SysRegGetDefault(SysRegRecord *record);

/* Stores the whole record, creating the Registration key when missing. A field without
 * its NUL inside its width is refused with OS_ERR_REG_VALUE_SET (9965) before anything is
 * created or changed. The create's HOSTKIT code unchanged (OS_ERR_REG_KEY_CREATE 9962,
 * OS_ERR_NO_MEMORY 9987); OS_ERR_REG_VALUE_SET when a write fails, which may leave the new
 * customer name beside the old organization. */
SVCBASE_API SysStatus SysRegInstall(const SysRegRecord *record);

/* Stores a new customer name and organization, as SysRegInstall stores a record. A text
 * that is null or longer than 64 characters would make the record unreadable for
 * SysRegGet, so it is refused with OS_ERR_REG_VALUE_SET (9965) and nothing is changed. */
SVCBASE_API SysStatus SysRegSetDescription(const char *customerName, const char *organization);

/* ---- Supported-hardware list --------------------------------------------------------- */

/* The list is the file HARDWARE.DEV beside SVCBASE.DLL: a 4-byte little-endian checksum,
 * then 38-byte device records up to the end of the file; a trailing piece of fewer than 38
 * bytes is ignored. The checksum is the start value below multiplied by every byte of every
 * record, modulo 2^32. It only tells a list that the product sealed from one it did not: it
 * is 0 for any list with a zero byte in a record (every name shorter than 32 characters
 * ends in one), and is no protection against changes made on purpose. */

#define SYS_HDW_LIST_FILE_NAME "HARDWARE.DEV"
#define SYS_HDW_LIST_PATH_SIZE 256
#define SYS_HDW_DEVICE_NAME_SIZE 33
#define SYS_HDW_RECORD_SIZE 38
#define SYS_HDW_CHECKSUM_START 0x9E3779B1u

/* One device record as the list's file holds it (its 16-bit values little-endian there). */
typedef struct SysHdwDeviceRecord {
  char DeviceName[SYS_HDW_DEVICE_NAME_SIZE]; /* at most 32 characters and a NUL */
  uint8_t TypeCode;                          /* not interpreted by the library */
  uint16_t ValueA;                           /* not interpreted by the library */
  uint16_t ValueB;                           /* not interpreted by the library */
} SysHdwDeviceRecord;

#ifdef __cplusplus
SVCBASE_STATIC_ASSERT(sizeof(SysHdwDeviceRecord) == SYS_HDW_RECORD_SIZE, "a device record is 38 bytes");
SVCBASE_STATIC_ASSERT(offsetof(SysHdwDeviceRecord, TypeCode) == 33, "type code at 33");
SVCBASE_STATIC_ASSERT(offsetof(SysHdwDeviceRecord, ValueA) == 34, "first value at 34");
SVCBASE_STATIC_ASSERT(offsetof(SysHdwDeviceRecord, ValueB) == 36, "second value at 36");
#endif

/* 0 when the list is usable and a record's name is a prefix of deviceName (ASCII letters
 * without regard to case; the first such record decides). SYS_ERR_DEVICE_NOTFOUND when no
 * record matches, and also when the list is missing, cannot be read, or fails its checksum,
 * or when deviceName is null. A record whose name has no NUL inside its 33 bytes is
 * compared over those 33 bytes. The list is read anew on every call. */
SVCBASE_API SysStatus SysHdwRegisterDrive(const char *deviceName);

/* The same lookup as SysHdwRegisterDrive; `count` is not used. */
SVCBASE_API SysStatus SysHdwRegisterJuke(const char *deviceName, uint16_t count);

/* Computes the checksum of the list file at `path` (any path, not the library's own list)
 * and writes it into the file's first 4 bytes; the records are not changed. A file that
 * cannot be read is sealed with the start value. SYS_ERR_DEVFILE_OPEN when the file cannot
 * be opened for reading and writing (a missing file is not created); SYS_ERR_DEVFILE_CHECKSUM
 * when the checksum cannot be computed or written. */
SVCBASE_API SysStatus SysHdwSetDevFileCheckSum(const char *path);

#ifdef __cplusplus
}
#endif

#endif
