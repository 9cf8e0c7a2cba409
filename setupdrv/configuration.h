// The server configuration's records and writers (config.cpp) and the SCSI driver service's
// (scsi.cpp): what the two share, and what the configuration step calls. Internal to setup.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "instmain.h"

// ---- Status codes -----------------------------------------------------------------------
// The server configuration's range, 9300 to 9499.
#define CONFIG_STATUS_FIRST 9300
#define CONFIG_STATUS_LAST 9499
#define CONFIG_ERR_SMB_RANGE 9321        // an SMB setting lies outside its accepted range
#define CONFIG_ERR_SMB_KEY 9323          // the SMB key cannot be created
#define CONFIG_ERR_KEY 9324              // a key cannot be created or opened
#define CONFIG_ERR_VALUE_READ 9325       // a value cannot be read
#define CONFIG_ERR_VALUE_WRITE 9326      // a value cannot be written
#define CONFIG_ERR_VALUE_TYPE 9327       // a value has an unexpected data type
#define CONFIG_ERR_DATABASE 9341         // the database key or one of its values cannot be written
#define CONFIG_ERR_DATABASE_SIZE 9349    // the database size is below its minimum
#define CONFIG_ERR_OTHER 9469            // any other failure
#define CONFIG_ERR_NO_MEMORY 9475        // memory ran out
// What WriteRpcConfig returns for any failure: it has no code of the range.
#define CONFIG_RPC_FAILED 1

// The SCSI driver configuration's range, 9800 to 9899.
#define SCSI_STATUS_FIRST 9800
#define SCSI_STATUS_LAST 9899
#define SCSI_ERR_OTHER 9811        // any other failure, a key that cannot be created included
#define SCSI_ERR_NO_MEMORY 9814    // memory ran out
#define SCSI_ERR_KEY_OPEN 9816     // a key cannot be opened
#define SCSI_ERR_VALUE 9820        // a value cannot be read or written, or has another type

// A status table: a code of the registry family and the one of a range it stands for. A
// mapper gives 0 for 0, keeps a code of its own range, looks the rest up in its table and
// gives `other` for what the table lacks.
struct StatusMapping {
  OsStatus received;
  OsStatus result;
};

OsStatus MapStatusIntoRange(OsStatus status, OsStatus first, OsStatus last,
                            const StatusMapping *table, size_t count, OsStatus other);

// ---- Value tables -------------------------------------------------------------------------
// A writer stores its record through a table of rows, one a value in writing order, read by
// one loop: the HOSTKIT family's (WriteValueRows) or the Win32 calls' (config.cpp).
enum class ValueKind {
  Text,        // a NUL-terminated text field, REG_SZ with its NUL
  ExpandText,  // likewise, REG_EXPAND_SZ
  Directory,   // a text field whose one trailing backslash is removed from the record first
  Flag,        // a one-byte flag, the REG_SZ "YES" (4 bytes) or "NO" (3 bytes)
  Number,      // an unsigned field of 1, 2 or 4 bytes, a 4-byte REG_DWORD of the same value
  TextList,    // a text field, a REG_MULTI_SZ of that one item
};

struct ValueRow {
  const char *valueName;
  ValueKind kind;
  size_t offset;  // of the field in its record
  size_t size;    // of the field, in bytes
};

#define VALUE_ROW(name, kind, Record, field) \
  { name, ValueKind::kind, offsetof(Record, field), sizeof(Record::field) }

// A value as a writer stores it: its registry type and bytes.
#define CONFIG_VALUE_DATA_SIZE 512
struct StoredValue {
  DWORD type;
  DWORD size;
  BYTE data[CONFIG_VALUE_DATA_SIZE];
};

// The value a row stores from `record`: flags as "YES" or "NO", numbers as 4-byte REG_DWORDs,
// texts with their NUL, a text list as a one-item REG_MULTI_SZ. FALSE for a text field without
// its NUL. A directory loses its trailing backslash in the record first.
BOOL RenderValue(void *record, const ValueRow &row, StoredValue *value);
// The value of the row named `valueName` (without regard to case) rendered from `record`;
// FALSE when no row has that name.
BOOL FindRowValue(void *record, const ValueRow *rows, size_t count, const char *valueName,
                  StoredValue *value);

// Writes `rows` in order from `record` under `key` with the HOSTKIT family, stopping at the
// first failure, whose status is returned unchanged; what was written before it stays.
OsStatus WriteValueRows(OsRegKey *key, void *record, const ValueRow *rows, size_t count);

// The one backslash a text may end in, removed in place.
void RemoveTrailingBackslash(char *text);

// ---- Records of the server configuration (config.cpp) ------------------------------------
// Every record is zero-filled by its fill routine before its defaults are set. Flags are one
// byte, 0 for false.

#define CONFIG_DIRECTORY_SIZE 256
#define CONFIG_DRIVER_TYPE_SIZE 16  // holds "SQL" and its NUL with room to spare
#define CONFIG_END_POINT_SIZE 16
#define CONFIG_TCP_END_POINT_SIZE 64
#define CONFIG_PIPE_NAME_SIZE 256
#define CONFIG_SERVER_NAME_SIZE 36
#define CONFIG_DATABASE_MIN_SIZE_MB 10

struct CacheConfig {
  char dataDirectory[CONFIG_DIRECTORY_SIZE];
  uint8_t garbageCollectBackground;
  uint16_t sizeInMb;
  uint32_t moveMinFileAgeInMinutes;
  uint8_t waterMarkForceMovePercent;
  uint8_t waterMarkLowPercent;
  uint8_t waterMarkHighPercent;
};
static_assert(offsetof(CacheConfig, sizeInMb) == 258 && offsetof(CacheConfig, waterMarkHighPercent) == 266 &&
              sizeof(CacheConfig) == 268, "the cache record's layout");

struct SystemConfig {
  uint8_t allocGroupClean;
  uint8_t forceMoveOnCacheFull;
  uint16_t idleMinutesBeforeMove;
  uint16_t idleMinutesBeforeCompact;
  uint16_t idleMinutesBeforeCopy;
  uint16_t maxAllocGroups;
  uint16_t maxMedia;
  uint16_t maxOpenFiles;
  uint16_t maxOpenFinds;
  uint16_t maxPartitions;
};
static_assert(offsetof(SystemConfig, maxPartitions) == 16 && sizeof(SystemConfig) == 18,
              "the system record's layout");

struct DatabaseConfig {
  uint32_t databaseSizeInMb;
  char dataDirectory[CONFIG_DIRECTORY_SIZE];
  char databaseDriverType[CONFIG_DRIVER_TYPE_SIZE];
};
static_assert(offsetof(DatabaseConfig, databaseDriverType) == 260 && sizeof(DatabaseConfig) == 276,
              "the database record's layout");

struct RpcConfig {
  uint32_t maxUsers;
  uint8_t netBiosEnabled;
  char netBiosEndPoint[CONFIG_END_POINT_SIZE];
  uint8_t tcpIpEnabled;
  char tcpIpEndPoint[CONFIG_TCP_END_POINT_SIZE];
  uint8_t spxEnabled;
  char spxEndPoint[CONFIG_END_POINT_SIZE];
  uint8_t namedPipesEnabled;
  char namedPipesPipeName[CONFIG_PIPE_NAME_SIZE];
};
static_assert(offsetof(RpcConfig, tcpIpEndPoint) == 22 && offsetof(RpcConfig, namedPipesPipeName) == 104 &&
              sizeof(RpcConfig) == 360, "the RPC record's layout");

struct SmbConfig {
  char serverName[CONFIG_SERVER_NAME_SIZE];
  uint32_t maxConnections;
  uint32_t readTimeOut;
  uint32_t readRetryCount;
  uint32_t writeTimeOut;
  uint32_t writeRetryCount;
  uint32_t bytesPerSector;
  uint32_t sectorsPerCluster;
  uint32_t maxTree;
  uint32_t maxOpenFinds;
  uint32_t maxOpenFiles;
  uint32_t maxSmbSize;
};
static_assert(offsetof(SmbConfig, maxConnections) == 36 && sizeof(SmbConfig) == 80,
              "the SMB record's layout");

void FillCacheConfig(CacheConfig *config);
void FillSystemConfig(SystemConfig *config);
void FillRpcConfig(RpcConfig *config);
void FillSmbConfig(SmbConfig *config);
// The database's settings as the configuration step gives them, for an installation
// directory; FALSE, with nothing written into *config, when its data directory would not fit.
BOOL FillDatabaseConfig(DatabaseConfig *config, const char *installPath);
// The cache's data directory inside the installation directory; FALSE, with the record
// untouched, when it would not fit.
BOOL SetCacheDirectory(CacheConfig *config, const char *installPath);

// Each writer creates (or opens) its key, writes its values in the order its row table gives
// and closes the key. A writer that stops at a failure keeps what it wrote before it.
// Under "Software\Zandrel\Rovanta\Cache"; stops at the first failure. 0 or a code of the
// range (MapConfigStatus). The directory loses one trailing backslash.
OsStatus WriteCacheConfig(CacheConfig *config);
// Under "Software\Zandrel\Rovanta\System"; likewise.
OsStatus WriteSystemConfig(SystemConfig *config);
// Under "Software\Zandrel\Rovanta\DB" with the Win32 calls. A size below the minimum is
// CONFIG_ERR_DATABASE_SIZE with nothing written; any registry failure CONFIG_ERR_DATABASE.
OsStatus WriteDatabaseConfig(DatabaseConfig *config);
// Under "Software\Zandrel\Rovanta\RPC" with the Win32 calls; stops at the first failure.
// 0, or CONFIG_RPC_FAILED.
OsStatus WriteRpcConfig(RpcConfig *config);
// Under "Software\Zandrel\Rovanta\SMB" with the Win32 calls. A setting outside its range is
// CONFIG_ERR_SMB_RANGE with nothing written; a key that cannot be made CONFIG_ERR_SMB_KEY.
// Every value is attempted and a failed one is not reported: 0 once the key is made.
OsStatus WriteSmbConfig(SmbConfig *config);

// A registry family status in the server configuration's range; 0 stays 0.
OsStatus MapConfigStatus(OsStatus status);

// The keys of the server configuration under HKEY_LOCAL_MACHINE: Cache, System, DB, RPC, SMB.
#define CONFIG_KEY_COUNT 5
extern const char *const kServerConfigKeys[CONFIG_KEY_COUNT];

// The value `valueName` of `keyName` (one of the server configuration's keys or of the
// driver service's) as a fresh installation into `installPath` writes it; FALSE when it
// writes no such value there.
BOOL GetConfigDefault(const char *keyName, const char *valueName, const char *installPath,
                      StoredValue *value);

// ---- The SCSI driver service (scsi.cpp) --------------------------------------------------

#define SCSI_GROUP_SIZE 256
// A name of the exclusion list: at most 8 characters and the NUL, slot after slot.
#define SCSI_EXCLUDE_SLOT_SIZE 9

struct ScsiServiceConfig {
  char dependOnGroup[SCSI_GROUP_SIZE];
  uint32_t errorControl;
  char group[SCSI_GROUP_SIZE];
  uint32_t start;
  uint32_t type;
};
static_assert(offsetof(ScsiServiceConfig, group) == 260 && sizeof(ScsiServiceConfig) == 524,
              "the service record's layout");

struct ScsiParameters {
  uint8_t rescanBusOnLoad;
  uint32_t loadDelayInSeconds;
  uint8_t claimCdRom;
  uint8_t claimDirectFixed;
  uint8_t claimDirectRemovable;
  uint8_t claimJukebox;
  uint8_t claimOptical;
  uint8_t claimWorm;
};
static_assert(offsetof(ScsiParameters, claimWorm) == 13 && sizeof(ScsiParameters) == 16,
              "the driver parameters' layout");

void FillScsiServiceConfig(ScsiServiceConfig *config);
void FillScsiParameters(ScsiParameters *parameters);

// The service key, then the Parameters key, then the empty exclusion list; stops at the
// first writer that fails. 0 or a code of the SCSI range (MapScsiStatus).
OsStatus WriteScsiDriverConfig(ScsiParameters *parameters);
// Under "System\CurrentControlSet\Services\Devclaim", label "SCSI"; stops at the first
// failure. 0 or the registry family's status unchanged.
OsStatus WriteScsiService(ScsiServiceConfig *config);
// Under the service's Parameters key; likewise.
OsStatus WriteScsiParameters(ScsiParameters *parameters);
// The value ExcludeDevices of the Parameters key: `count` names packed in slots of
// SCSI_EXCLUDE_SLOT_SIZE bytes (`names` may be null when count is 0), a multi-string value
// in slot order. A slot without its NUL is refused (SCSI_ERR_OTHER) and nothing is stored.
// 0 or a code of the SCSI range.
OsStatus WriteExcludeDevices(uint32_t count, const char *names);

// A registry family status in the SCSI driver configuration's range; 0 stays 0.
OsStatus MapScsiStatus(OsStatus status);

// The driver service's keys under HKEY_LOCAL_MACHINE, the Parameters key first.
#define SCSI_KEY_COUNT 2
extern const char *const kScsiServiceKeys[SCSI_KEY_COUNT];

// The value `valueName` of one of the service's keys as setup writes it; FALSE when it
// writes no such value there.
BOOL GetScsiDefault(const char *keyName, const char *valueName, StoredValue *value);
