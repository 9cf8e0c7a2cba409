// The server configuration's records with their fill routines and writers: cache and system
// through the HOSTKIT registry family, database, RPC and SMB through the Win32 registry calls;
// and what a fresh installation writes, value by value, for the removal to compare against.
#include <stdio.h>
#include <string.h>

#include <iterator>

#include "configuration.h"

// Builds, writes and reproduces the server's settings under five registry keys. A fill routine
// sets a record's defaults, and a table of rows ties registry value names to the record's fields.
// Cache and system records go out through WriteValueRows, the other three through RenderValue and
// RegSetValueExA. GetConfigDefault fills a fresh record and renders one row of the same tables, so
// the expected value follows the defaults without a second list. The constants below pick keys by
// position, so the order of this array matters.
const char *const kServerConfigKeys[CONFIG_KEY_COUNT] = {
    "Software\\Zandrel\\Rovanta\\Cache", "Software\\Zandrel\\Rovanta\\System",
    "Software\\Zandrel\\Rovanta\\DB",    "Software\\Zandrel\\Rovanta\\RPC",
    "Software\\Zandrel\\Rovanta\\SMB",
};

namespace {

// ---- Keys and status mapping ------------------------------------------------------------

const char *const kCacheKey = kServerConfigKeys[0];
const char *const kSystemKey = kServerConfigKeys[1];
const char *const kDatabaseKey = kServerConfigKeys[2];
const char *const kRpcKey = kServerConfigKeys[3];
const char *const kSmbKey = kServerConfigKeys[4];

// Failing to create a key and failing to open one are reported alike. A status not listed here,
// and not already in the configuration's own range, becomes CONFIG_ERR_OTHER in MapConfigStatus.
const StatusMapping kConfigStatusMap[] = {
    {OS_ERR_REG_KEY_CREATE, CONFIG_ERR_KEY},
    {OS_ERR_REG_KEY_OPEN, CONFIG_ERR_KEY},
    {OS_ERR_REG_VALUE_GET, CONFIG_ERR_VALUE_READ},
    {OS_ERR_REG_VALUE_SET, CONFIG_ERR_VALUE_WRITE},
    {OS_ERR_REG_TYPE, CONFIG_ERR_VALUE_TYPE},
    {OS_ERR_NO_MEMORY, CONFIG_ERR_NO_MEMORY},
};

// ---- The value tables, in writing order ---------------------------------------------------

const ValueRow kCacheRows[] = {
    VALUE_ROW("DataDirectory", Directory, CacheConfig, dataDirectory),
    VALUE_ROW("GarbageCollectBackground", Flag, CacheConfig, garbageCollectBackground),
    VALUE_ROW("MoveMinFileAgeInMinutes", Number, CacheConfig, moveMinFileAgeInMinutes),
    VALUE_ROW("SizeInMb", Number, CacheConfig, sizeInMb),
    VALUE_ROW("WaterMarkForceMovePercent", Number, CacheConfig, waterMarkForceMovePercent),
    VALUE_ROW("WaterMarkHighPercent", Number, CacheConfig, waterMarkHighPercent),
    VALUE_ROW("WaterMarkLowPercent", Number, CacheConfig, waterMarkLowPercent),
};

// The writer and GetConfigDefault both walk this table, so a row added here is written and can be
// looked up. Its field also needs a default in FillSystemConfig, or it goes out as the zero left
// by memset.
const ValueRow kSystemRows[] = {
    VALUE_ROW("AllocGroupClean", Flag, SystemConfig, allocGroupClean),
    VALUE_ROW("ForceMoveOnCacheFull", Flag, SystemConfig, forceMoveOnCacheFull),
    VALUE_ROW("IdleMinutesBeforeMove", Number, SystemConfig, idleMinutesBeforeMove),
    VALUE_ROW("IdleMinutesBeforeCompact", Number, SystemConfig, idleMinutesBeforeCompact),
    VALUE_ROW("IdleMinutesBeforeCopy", Number, SystemConfig, idleMinutesBeforeCopy),
    VALUE_ROW("MaxAllocGroups", Number, SystemConfig, maxAllocGroups),
    VALUE_ROW("MaxMedia", Number, SystemConfig, maxMedia),
    VALUE_ROW("MaxOpenFiles", Number, SystemConfig, maxOpenFiles),
    VALUE_ROW("MaxOpenFinds", Number, SystemConfig, maxOpenFinds),
    VALUE_ROW("MaxPartitions", Number, SystemConfig, maxPartitions),
};

// The directory's backslash goes only once the two values before it are written.
const ValueRow kDatabaseRows[] = {
    VALUE_ROW("DatabaseDriverType", Text, DatabaseConfig, databaseDriverType),
    VALUE_ROW("DatabaseSizeInMb", Number, DatabaseConfig, databaseSizeInMb),
    VALUE_ROW("DataDirectory", Directory, DatabaseConfig, dataDirectory),
};

// WriteRpcConfig stops at the first row that fails, so the order decides which values are already
// stored by then.
const ValueRow kRpcRows[] = {
    VALUE_ROW("MaxUsers", Number, RpcConfig, maxUsers),
    VALUE_ROW("NetBiosEnabled", Flag, RpcConfig, netBiosEnabled),
    VALUE_ROW("NetBiosEndPoint", Text, RpcConfig, netBiosEndPoint),
    VALUE_ROW("TcpIpEnabled", Flag, RpcConfig, tcpIpEnabled),
    VALUE_ROW("TcpIpEndPoint", Text, RpcConfig, tcpIpEndPoint),
    VALUE_ROW("SpxEnabled", Flag, RpcConfig, spxEnabled),
    VALUE_ROW("SpxEndPoint", Text, RpcConfig, spxEndPoint),
    VALUE_ROW("NamedPipesEnabled", Flag, RpcConfig, namedPipesEnabled),
    VALUE_ROW("NamedPipesPipeName", Text, RpcConfig, namedPipesPipeName),
};

// ServerName is an ExpandText row, so RenderValue gives it the type REG_EXPAND_SZ instead of
// REG_SZ.
const ValueRow kSmbRows[] = {
    VALUE_ROW("ServerName", ExpandText, SmbConfig, serverName),
    VALUE_ROW("MaxConnections", Number, SmbConfig, maxConnections),
    VALUE_ROW("ReadTimeOut", Number, SmbConfig, readTimeOut),
    VALUE_ROW("ReadRetryCount", Number, SmbConfig, readRetryCount),
    VALUE_ROW("WriteTimeOut", Number, SmbConfig, writeTimeOut),
    VALUE_ROW("WriteRetryCount", Number, SmbConfig, writeRetryCount),
    VALUE_ROW("SectorsPerCluster", Number, SmbConfig, sectorsPerCluster),
    VALUE_ROW("BytesPerSector", Number, SmbConfig, bytesPerSector),
    VALUE_ROW("MaxOpenFinds", Number, SmbConfig, maxOpenFinds),
    VALUE_ROW("MaxOpenFiles", Number, SmbConfig, maxOpenFiles),
    VALUE_ROW("MaxSmbSize", Number, SmbConfig, maxSmbSize),
    VALUE_ROW("MaxTree", Number, SmbConfig, maxTree),
};

// The SMB settings' accepted ranges, both ends included, in the order they are checked.
struct SmbRange {
  // Offset of the field in SmbConfig. WriteSmbConfig reads four bytes there, so a field listed in
  // kSmbRanges has to be 32 bits wide.
  size_t offset;
  uint32_t lowest, highest;
};

// For `maxConnections`, 16 and 255 pass while 15 and 256 are refused. The two retry counts and the
// server name have no entry and are written unchecked.
const SmbRange kSmbRanges[] = {
    {offsetof(SmbConfig, maxConnections), 16, 255},
    {offsetof(SmbConfig, readTimeOut), 1, 255},
    {offsetof(SmbConfig, writeTimeOut), 1, 255},
    {offsetof(SmbConfig, sectorsPerCluster), 2, 256},
    {offsetof(SmbConfig, bytesPerSector), 512, 8196},
    {offsetof(SmbConfig, maxOpenFinds), 8, 256},
    {offsetof(SmbConfig, maxOpenFiles), 8, 256},
    {offsetof(SmbConfig, maxSmbSize), 512, 16384},
    {offsetof(SmbConfig, maxTree), 1, 256},
};

// ---- Reading a row's field ------------------------------------------------------------------

char *FieldText(void *record, const ValueRow &row) {
  // The pointer is writable because directory rows have their trailing backslash removed in the
  // record itself.
  return static_cast<char *>(record) + row.offset;
}

// The row's size picks how many bytes are read, and the result is widened to 32 bits. Sizes other
// than 1 and 2 take the four-byte branch, so a Number field must not have 3 bytes. memcpy avoids
// reading through a pointer of another type.
uint32_t FieldNumber(const void *record, const ValueRow &row) {
  const unsigned char *field = static_cast<const unsigned char *>(record) + row.offset;
  switch (row.size) {
    case sizeof(uint8_t):
      return *field;
    case sizeof(uint16_t): {
      uint16_t number;
      memcpy(&number, field, sizeof number);
      return number;
    }
    default: {
      uint32_t number;
      memcpy(&number, field, sizeof number);
      return number;
    }
  }
}

// Any nonzero byte counts as "YES". RenderValue uses this text, while WriteValueRows hands the
// byte itself to OsRegBooleanSet.
const char *FlagText(const void *record, const ValueRow &row) {
  return static_cast<const unsigned char *>(record)[row.offset] != 0 ? "YES" : "NO";
}

// A text with its NUL inside its field; a field without one is never read past its end, and
// never written (the fill routines and the fixed formats always leave a NUL).
bool FieldHoldsText(const void *record, const ValueRow &row) {
  return memchr(static_cast<const char *>(record) + row.offset, '\0', row.size) != nullptr;
}

// Defined by exclusion: a new ValueKind counts as text, and is checked for its NUL, unless it is
// named here.
bool IsTextKind(ValueKind kind) { return kind != ValueKind::Flag && kind != ValueKind::Number; }

// ---- The Win32 writers' loop -----------------------------------------------------------------

LONG SetWin32Value(HKEY key, void *record, const ValueRow &row) {
  StoredValue value;
  // A row that cannot be rendered is reported like a failed registry call, and nothing is written
  // for it.
  if (!RenderValue(record, row, &value)) return ERROR_INVALID_DATA;
  return RegSetValueExA(key, row.valueName, 0, value.type, value.data, value.size);
}

// The database and RPC writers use Stop; the SMB writer uses GoOn.
enum class OnFailure { Stop, GoOn };

// ERROR_SUCCESS, or the first failure.
LONG WriteWin32Rows(HKEY key, void *record, const ValueRow *rows, size_t count, OnFailure onFailure) {
  LONG first = ERROR_SUCCESS;
  for (size_t i = 0; i < count; ++i) {
    LONG result = SetWin32Value(key, record, rows[i]);
    if (result == ERROR_SUCCESS) continue;
    // Under GoOn a later failure does not replace the first one, and a later success does not
    // clear it.
    if (first == ERROR_SUCCESS) first = result;
    if (onFailure == OnFailure::Stop) break;
  }
  return first;
}

// ---- The HOSTKIT writers' pattern ------------------------------------------------------------

// Create the key without a message function or label, write the rows, close the key whatever
// that says.
OsStatus WriteHostkitKey(const char *keyName, void *record, const ValueRow *rows, size_t count) {
  OsRegKey *key = nullptr;
  OsStatus status = OsRegKeyCreate(keyName, nullptr, nullptr, &key);
  // No key was opened, so there is nothing to close on this path.
  if (status != OS_OK) return MapConfigStatus(status);
  status = WriteValueRows(key, record, rows, count);
  OsRegKeyClose(key);
  // The status of the rows is what counts; the result of closing is not looked at.
  return MapConfigStatus(status);
}

BOOL FormatDirectory(char *directory, const char *installPath, const char *folder) {
  // `directory` must have room for CONFIG_DIRECTORY_SIZE bytes. snprintf returns the length the
  // full path would need, so a result equal to the size already means that the last character was
  // cut off, and the path is refused.
  int length = snprintf(directory, CONFIG_DIRECTORY_SIZE, "%s\\%s", installPath, folder);
  return length >= 0 && length < CONFIG_DIRECTORY_SIZE;
}

}  // namespace

// ---- Shared with the SCSI writers and the removal --------------------------------------------------------------

OsStatus MapStatusIntoRange(OsStatus status, OsStatus first, OsStatus last,
                            const StatusMapping *table, size_t count, OsStatus other) {
  // The order of the tests matters: success and statuses already between `first` and `last` pass
  // through unchanged, and only the rest are looked up in the table, where the first match wins.
  if (status == OS_OK) return OS_OK;
  if (status >= first && status <= last) return status;
  for (size_t i = 0; i < count; ++i) {
    if (table[i].received == status) return table[i].result;
  }
  return other;
}

// Turns one field into the type, bytes and size that the registry stores. The record is not const,
// since a directory row is shortened in place. Use `value` only after TRUE: the type may be set
// already when the function fails.
BOOL RenderValue(void *record, const ValueRow &row, StoredValue *value) {
  if (IsTextKind(row.kind) && !FieldHoldsText(record, row)) return FALSE;
  const void *data;
  size_t size;
  // Declared outside the switch because `data` points at it until the copy at the end.
  uint32_t number;
  value->type = REG_SZ;
  switch (row.kind) {
    case ValueKind::Number:
      number = FieldNumber(record, row);
      value->type = REG_DWORD;
      data = &number;
      size = sizeof number;
      break;
    case ValueKind::Flag:
      data = FlagText(record, row);
      // The size counts the closing NUL, as the registry expects for strings: "YES" is 4 bytes and
      // "NO" is 3.
      size = strlen(FlagText(record, row)) + 1;
      break;
    case ValueKind::TextList:
      // The one item and the NUL that ends the list.
      value->type = REG_MULTI_SZ;
      data = FieldText(record, row);
      size = strlen(FieldText(record, row)) + 2;
      break;
    case ValueKind::Directory:
      RemoveTrailingBackslash(FieldText(record, row));
      [[fallthrough]];
    default:
      if (row.kind == ValueKind::ExpandText) value->type = REG_EXPAND_SZ;
      data = FieldText(record, row);
      size = strlen(FieldText(record, row)) + 1;
      break;
  }
  // A value too large for the buffer is refused rather than cut.
  if (size > sizeof value->data) return FALSE;
  memset(value->data, 0, sizeof value->data);
  // A list's second NUL is not in the record, so it is not copied but comes from the memset. For
  // "ab" the size is 4: three bytes are copied, and the fourth is already zero.
  memcpy(value->data, data, row.kind == ValueKind::TextList ? size - 1 : size);
  value->size = static_cast<DWORD>(size);
  return TRUE;
}

BOOL FindRowValue(void *record, const ValueRow *rows, size_t count, const char *valueName,
                  StoredValue *value) {
  for (size_t i = 0; i < count; ++i) {
    // Registry value names do not depend on case, so neither does the search.
    if (_stricmp(rows[i].valueName, valueName) == 0) return RenderValue(record, rows[i], value);
  }
  // An unknown name gives the same answer as a value that could not be rendered.
  return FALSE;
}

void RemoveTrailingBackslash(char *text) {
  // Takes off one backslash at most. The length test keeps an empty text from being read before
  // its start.
  size_t length = strlen(text);
  if (length > 0 && text[length - 1] == '\\') text[length - 1] = '\0';
}

// Writes the rows in table order and stops at the first failure; rows before it stay in the
// registry, as nothing is rolled back. The key stays open, and closing it is left to the caller.
OsStatus WriteValueRows(OsRegKey *key, void *record, const ValueRow *rows, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const ValueRow &row = rows[i];
    // A text without a NUL is reported as a failed write before any call is made for that row.
    // kConfigStatusMap lists this status as CONFIG_ERR_VALUE_WRITE.
    if (IsTextKind(row.kind) && !FieldHoldsText(record, row)) return OS_ERR_REG_VALUE_SET;
    OsStatus status;
    switch (row.kind) {
      case ValueKind::Flag:
        status = OsRegBooleanSet(key, row.valueName, static_cast<unsigned char *>(record)[row.offset]);
        break;
      case ValueKind::Number:
        status = OsRegUintSet(key, row.valueName, FieldNumber(record, row));
        break;
      case ValueKind::TextList: {
        char *item = FieldText(record, row);
        // A list with a single item; it points at the local `item`, which lives until the call
        // returns.
        OsRegStringList list = {&item, 1};
        status = OsRegMultiSzSet(key, row.valueName, &list);
        break;
      }
      case ValueKind::Directory:
        RemoveTrailingBackslash(FieldText(record, row));
        [[fallthrough]];
      default:
        status = OsRegStringSet(key, row.valueName, FieldText(record, row));
        break;
    }
    if (status != OS_OK) return status;
  }
  return OS_OK;
}

// ---- Fill routines --------------------------------------------------------------------------

void FillCacheConfig(CacheConfig *config) {
  // This clears `dataDirectory` too, so SetCacheDirectory has to be called afterwards; the other
  // way round, the path would be lost.
  memset(config, 0, sizeof *config);
  config->garbageCollectBackground = 1;
  config->sizeInMb = 32;
  config->moveMinFileAgeInMinutes = 5;
  config->waterMarkForceMovePercent = 50;
  config->waterMarkLowPercent = 80;
  config->waterMarkHighPercent = 95;
}

BOOL SetCacheDirectory(CacheConfig *config, const char *installPath) {
  char directory[CONFIG_DIRECTORY_SIZE];
  // The path is built in a local buffer first, so one that is too long leaves the record as it
  // was.
  if (!FormatDirectory(directory, installPath, "CACHE")) return FALSE;
  memcpy(config->dataDirectory, directory, sizeof directory);
  return TRUE;
}

// Needs no install path and cannot fail, unlike the database's fill routine. The two zeros repeat
// what memset did and show that those flags are off by default.
void FillSystemConfig(SystemConfig *config) {
  memset(config, 0, sizeof *config);
  config->allocGroupClean = 0;
  config->forceMoveOnCacheFull = 0;
  config->idleMinutesBeforeMove = 5;
  config->idleMinutesBeforeCompact = 5;
  config->idleMinutesBeforeCopy = 5;
  config->maxAllocGroups = 16;
  config->maxMedia = 1024;
  config->maxOpenFiles = 256;
  config->maxOpenFinds = 2048;
  config->maxPartitions = 16;
}

BOOL FillDatabaseConfig(DatabaseConfig *config, const char *installPath) {
  // Filled aside and copied over only at the end, so the caller's record is unchanged when the
  // path does not fit.
  DatabaseConfig filled;
  memset(&filled, 0, sizeof filled);
  filled.databaseSizeInMb = 128;
  if (!FormatDirectory(filled.dataDirectory, installPath, "DB")) return FALSE;
  strcpy(filled.databaseDriverType, "SQL");
  *config = filled;
  return TRUE;
}

// Every transport is off; its end point is written all the same.
void FillRpcConfig(RpcConfig *config) {
  // The end points are text even where they look like numbers, so they are stored as strings:
  // "1050" takes 5 bytes with its NUL.
  memset(config, 0, sizeof *config);
  config->maxUsers = 64;
  config->netBiosEnabled = 0;
  strcpy(config->netBiosEndPoint, "50");
  config->tcpIpEnabled = 0;
  strcpy(config->tcpIpEndPoint, "1050");
  config->spxEnabled = 0;
  strcpy(config->spxEndPoint, "50");
  config->namedPipesEnabled = 0;
  strcpy(config->namedPipesPipeName, "\\pipe\\tsyrpc");
}

// The defaults have to stay within kSmbRanges or WriteSmbConfig refuses them. Some sit right on a
// limit: both timeouts are at the highest value, 255, and `bytesPerSector` is at the lowest, 512.
void FillSmbConfig(SmbConfig *config) {
  memset(config, 0, sizeof *config);
  strcpy(config->serverName, "RVNSMB");
  config->maxConnections = 64;
  config->readTimeOut = 255;
  config->readRetryCount = 1;
  config->writeTimeOut = 255;
  config->writeRetryCount = 1;
  config->bytesPerSector = 512;
  config->sectorsPerCluster = 16;
  config->maxTree = 16;
  config->maxOpenFinds = 32;
  config->maxOpenFiles = 128;
  config->maxSmbSize = 8192;
}

// ---- Writers ----------------------------------------------------------------------------------

OsStatus WriteCacheConfig(CacheConfig *config) {
  // The record is not const because writing removes a trailing backslash from its directory.
  return WriteHostkitKey(kCacheKey, config, kCacheRows, std::size(kCacheRows));
}

OsStatus WriteSystemConfig(SystemConfig *config) {
  return WriteHostkitKey(kSystemKey, config, kSystemRows, std::size(kSystemRows));
}

OsStatus WriteDatabaseConfig(DatabaseConfig *config) {
  // Tested before the key is created, so a size below the minimum leaves the registry untouched.
  if (config->databaseSizeInMb < CONFIG_DATABASE_MIN_SIZE_MB) return CONFIG_ERR_DATABASE_SIZE;
  HKEY key;
  // RegCreateKeyA opens the key if it exists already, so writing over an earlier configuration
  // takes the same path.
  if (RegCreateKeyA(HKEY_LOCAL_MACHINE, kDatabaseKey, &key) != ERROR_SUCCESS) return CONFIG_ERR_DATABASE;
  LONG result = WriteWin32Rows(key, config, kDatabaseRows, std::size(kDatabaseRows), OnFailure::Stop);
  RegCloseKey(key);
  // One code covers both a key that could not be created and a value that could not be written;
  // values stored before the failure remain.
  return result == ERROR_SUCCESS ? OS_OK : CONFIG_ERR_DATABASE;
}

OsStatus WriteRpcConfig(RpcConfig *config) {
  HKEY key;
  if (RegCreateKeyA(HKEY_LOCAL_MACHINE, kRpcKey, &key) != ERROR_SUCCESS) return CONFIG_RPC_FAILED;
  // The flags and end points are written as they stand, with no check of one against the other.
  LONG result = WriteWin32Rows(key, config, kRpcRows, std::size(kRpcRows), OnFailure::Stop);
  RegCloseKey(key);
  return result == ERROR_SUCCESS ? OS_OK : CONFIG_RPC_FAILED;
}

OsStatus WriteSmbConfig(SmbConfig *config) {
  // 1. Every range first: a bad setting leaves the registry untouched.
  for (const SmbRange &range : kSmbRanges) {
    uint32_t value;
    // The field is compared as unsigned, so a negative number stored in it would look very large
    // and be refused. The first bad setting ends the check, and the status does not tell which one
    // it was.
    memcpy(&value, reinterpret_cast<const char *>(config) + range.offset, sizeof value);
    if (value < range.lowest || value > range.highest) return CONFIG_ERR_SMB_RANGE;
  }
  // 2. The key.
  HKEY key;
  if (RegCreateKeyA(HKEY_LOCAL_MACHINE, kSmbKey, &key) != ERROR_SUCCESS) return CONFIG_ERR_SMB_KEY;
  // 3. All twelve values, each attempted whatever the one before did; none is reported.
  WriteWin32Rows(key, config, kSmbRows, std::size(kSmbRows), OnFailure::GoOn);
  // 4. Done.
  RegCloseKey(key);
  return OS_OK;
}

// For example, OS_ERR_REG_TYPE becomes CONFIG_ERR_VALUE_TYPE, while a status that is already a
// configuration status comes back unchanged.
OsStatus MapConfigStatus(OsStatus status) {
  return MapStatusIntoRange(status, CONFIG_STATUS_FIRST, CONFIG_STATUS_LAST, kConfigStatusMap,
                            std::size(kConfigStatusMap), CONFIG_ERR_OTHER);
}

// ---- What a fresh installation writes ---------------------------------------------------------

BOOL GetConfigDefault(const char *keyName, const char *valueName, const char *installPath,
                      StoredValue *value) {
  // Each branch fills a local record and renders one row from it. The bytes are copied into
  // `value`, so nothing refers to the record afterwards. For the cache key, "SizeInMb" gives a
  // REG_DWORD of 32.
  if (_stricmp(keyName, kCacheKey) == 0) {
    CacheConfig config;
    FillCacheConfig(&config);
    // The directory has to be set before the lookup. If the path does not fit, the result is FALSE
    // for any value of this key, even one that does not depend on the path.
    return SetCacheDirectory(&config, installPath) &&
           FindRowValue(&config, kCacheRows, std::size(kCacheRows), valueName, value);
  }
  if (_stricmp(keyName, kSystemKey) == 0) {
    SystemConfig config;
    FillSystemConfig(&config);
    return FindRowValue(&config, kSystemRows, std::size(kSystemRows), valueName, value);
  }
  if (_stricmp(keyName, kDatabaseKey) == 0) {
    DatabaseConfig config;
    // When filling fails, `config` is still uninitialised; the && keeps it from being read.
    return FillDatabaseConfig(&config, installPath) &&
           FindRowValue(&config, kDatabaseRows, std::size(kDatabaseRows), valueName, value);
  }
  if (_stricmp(keyName, kRpcKey) == 0) {
    RpcConfig config;
    FillRpcConfig(&config);
    // "NetBiosEnabled" gives the REG_SZ text "NO" with a size of 3, the same bytes WriteRpcConfig
    // stores for the default record.
    return FindRowValue(&config, kRpcRows, std::size(kRpcRows), valueName, value);
  }
  if (_stricmp(keyName, kSmbKey) == 0) {
    SmbConfig config;
    FillSmbConfig(&config);
    // "ServerName" gives "RVNSMB" as REG_EXPAND_SZ with a size of 7.
    return FindRowValue(&config, kSmbRows, std::size(kSmbRows), valueName, value);
  }
  // A key that is none of the five is handed on, so the answer for an unknown key comes from
  // GetScsiDefault.
  return GetScsiDefault(keyName, valueName, value);
}
