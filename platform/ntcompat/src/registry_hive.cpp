#include "registry_hive.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>

#include "machine.h"

namespace ntcompat {

namespace {

constexpr const char *kHiveFile = "registry.hive";
// "NTRG" in the database header marks a file as a hive of this stand-in.
constexpr int64_t kApplicationId = 0x4E545247;
constexpr int64_t kFormatVersion = 1;
// Long enough to ride out any writer, short enough that a stuck one shows.
constexpr int kBusyTimeoutMilliseconds = 10000;
constexpr int kJournalModeRetryMilliseconds = 5;
constexpr size_t kConnectionsPerThread = 4;

constexpr const char *kSchema =
    "CREATE TABLE key ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER REFERENCES key (id),"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " UNIQUE (parent, name));"
    "CREATE TABLE value ("
    " key INTEGER NOT NULL REFERENCES key (id) ON DELETE CASCADE,"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " PRIMARY KEY (key, name)) WITHOUT ROWID;"
    "INSERT INTO key (id, parent, name) VALUES (1, NULL, 'HKEY_LOCAL_MACHINE');"
    "INSERT INTO key (id, parent, name) VALUES (2, NULL, 'HKEY_CURRENT_USER');"
    "PRAGMA application_id = 1314148935;"
    "PRAGMA user_version = 1;";

// AUTOINCREMENT keeps a deleted key's id from coming back, so a handle left open on it
// can never reach a newer key that happens to take its place.

constexpr const char *kStatementText[] = {
    "SELECT id FROM key WHERE parent = ?1 AND name = ?2",
    "INSERT INTO key (parent, name) VALUES (?1, ?2)",
    "SELECT 1 FROM key WHERE id = ?1",
    "SELECT 1 FROM key WHERE parent = ?1 LIMIT 1",
    "DELETE FROM key WHERE id = ?1",
    "SELECT type, data FROM value WHERE key = ?1 AND name = ?2",
    ("INSERT INTO value (key, name, type, data) VALUES (?1, ?2, ?3, ?4)"
     " ON CONFLICT (key, name) DO UPDATE SET type = excluded.type, data = excluded.data"),
    "DELETE FROM value WHERE key = ?1 AND name = ?2",
    "SELECT name FROM key WHERE parent = ?1 ORDER BY name LIMIT 1 OFFSET ?2",
    "SELECT name, type, data FROM value WHERE key = ?1 ORDER BY name LIMIT 1 OFFSET ?2",
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
};

// Resets a statement when a step is done with it: a statement left unreset would hold
// its read snapshot and keep the WAL from being checkpointed.
class Use {
 public:
  explicit Use(sqlite3_stmt *statement) : statement_(statement) {}
  ~Use() { sqlite3_reset(statement_); }
  Use(const Use &) = delete;
  Use &operator=(const Use &) = delete;

 private:
  sqlite3_stmt *statement_;
};

void BindName(sqlite3_stmt *statement, int index, std::string_view name) {
  sqlite3_bind_text(statement, index, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
}

// The connections of one thread, most recently used last, closed when the thread ends.
thread_local std::vector<std::unique_ptr<HiveConnection>> threadConnections;

}  // namespace

Hive &Hive::Of(const Machine &machine) {
  // The same machine asks again and again; remember the last answer per thread.
  thread_local const Machine *lastMachine = nullptr;
  thread_local Hive *lastHive = nullptr;
  if (lastMachine == &machine) return *lastHive;

  static std::mutex mutex;
  static auto *hives = new std::map<const Machine *, Hive *>;
  std::lock_guard lock(mutex);
  Hive *&hive = (*hives)[&machine];
  if (hive == nullptr) {
    hive = new Hive(machine.Root() + "/" + kHiveFile, machine.IsAdministrator());
  }
  lastMachine = &machine;
  lastHive = hive;
  return *hive;
}

void Hive::MarkDamaged(const std::string &reason) {
  damaged_.store(true, std::memory_order_relaxed);
  std::call_once(reported_, [&] {
    std::fprintf(stderr,
                 "ntcompat: the registry hive %s is damaged or is not a hive (%s); it is left "
                 "as it is, and every registry call fails with ERROR_REGISTRY_CORRUPT\n",
                 path_.c_str(), reason.c_str());
  });
}

HiveConnection *HiveConnection::For(Hive &hive, DWORD &error) {
  auto &open = threadConnections;
  if (!open.empty() && &open.back()->hive_ == &hive) return open.back().get();
  // A thread that goes through many machines (a test program makes one per test) keeps
  // only the last few connections; the others reopen on demand.
  auto found = std::find_if(open.begin(), open.end(),
                            [&](const auto &connection) { return &connection->hive_ == &hive; });
  if (found != open.end()) {
    std::rotate(found, found + 1, open.end());
  } else {
    sqlite3 *db = nullptr;
    int result =
        sqlite3_open_v2(hive.Path().c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    std::unique_ptr<HiveConnection> connection(new HiveConnection(hive, db));
    error = result == SQLITE_OK ? connection->Open() : connection->Translate(result);
    if (error != ERROR_SUCCESS) return nullptr;
    if (open.size() >= kConnectionsPerThread) open.erase(open.begin());
    open.push_back(std::move(connection));
  }
  return open.back().get();
}

HiveConnection::~HiveConnection() {
  for (sqlite3_stmt *statement : statements_) sqlite3_finalize(statement);
  // The last connection to close would copy the log into a damaged file; leave it be.
  if (db_ != nullptr && hive_.Damage() != ERROR_SUCCESS) {
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  }
  sqlite3_close(db_);
}

DWORD HiveConnection::Open() {
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, kBusyTimeoutMilliseconds);
  // FULL makes every commit durable, also against a power cut; with WAL it costs one sync
  // of the log per change.
  int result = sqlite3_exec(db_, "PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL", nullptr,
                            nullptr, nullptr);
  if (result != SQLITE_OK) return Translate(result);

  // The header is read before anything is written: a file that is not a hive of ours
  // is never touched.
  auto query = [&](const char *sql, int64_t &answer) {
    sqlite3_stmt *statement = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr);
    if (rc == SQLITE_OK) {
      rc = sqlite3_step(statement);
      if (rc == SQLITE_ROW) {
        answer = sqlite3_column_int64(statement, 0);
        rc = SQLITE_OK;
      }
    }
    sqlite3_finalize(statement);
    return rc;
  };
  int64_t application = 0, version = 0, objects = 0;
  // Both in one snapshot: another process may be making the hive between the two reads.
  auto readHeader = [&] {
    int rc = query("PRAGMA application_id", application);
    if (rc == SQLITE_OK && application == 0)
      rc = query("SELECT count(*) FROM sqlite_master", objects);
    return rc;
  };
  result = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
  if (result == SQLITE_OK) result = readHeader();
  sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (result != SQLITE_OK) return Translate(result);
  if (application == 0 && objects == 0) {
    // A new hive. Two processes may get here at once: the write lock lets one make it
    // and the other find it made. Changing the journal mode does not wait on the busy
    // handler when another process is at the same step; wait here instead.
    for (int waited = 0;; waited += kJournalModeRetryMilliseconds) {
      result = sqlite3_exec(db_, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
      if ((result & 0xFF) != SQLITE_BUSY || waited >= kBusyTimeoutMilliseconds) break;
      sqlite3_sleep(kJournalModeRetryMilliseconds);
    }
    if (result == SQLITE_OK)
      result = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (result != SQLITE_OK) return Translate(result);
    result = readHeader();
    if (result == SQLITE_OK && application == 0 && objects == 0) {
      result = sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr);
      application = kApplicationId;
    }
    if (result == SQLITE_OK) result = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (result != SQLITE_OK) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      return Translate(result);
    }
  }
  if (application != kApplicationId) {
    hive_.MarkDamaged("the file belongs to some other program");
    return ERROR_REGISTRY_CORRUPT;
  }
  if ((result = query("PRAGMA user_version", version)) != SQLITE_OK) return Translate(result);
  if (version != kFormatVersion) {
    hive_.MarkDamaged("format " + std::to_string(version) + " of the hive is not known here");
    return ERROR_REGISTRY_CORRUPT;
  }
  return ERROR_SUCCESS;
}

DWORD HiveConnection::Translate(int result) {
  switch (result & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return ERROR_SUCCESS;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      hive_.MarkDamaged(db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(result));
      return ERROR_REGISTRY_CORRUPT;
    case SQLITE_NOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_FULL:
      return ERROR_DISK_FULL;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return ERROR_ACCESS_DENIED;
    case SQLITE_TOOBIG:
      return ERROR_INVALID_PARAMETER;
    case SQLITE_CONSTRAINT:
      // The only constraint a call can meet is a key deleted under an open handle.
      return result == SQLITE_CONSTRAINT_FOREIGNKEY ? ERROR_KEY_DELETED : ERROR_REGISTRY_IO_FAILED;
    default:
      return ERROR_REGISTRY_IO_FAILED;
  }
}

sqlite3_stmt *HiveConnection::Prepared(Statement which, DWORD &error) {
  static_assert(std::size(kStatementText) == kStatementCount);
  sqlite3_stmt *&statement = statements_[which];
  if (statement == nullptr) {
    int result = sqlite3_prepare_v3(db_, kStatementText[which], -1, SQLITE_PREPARE_PERSISTENT,
                                    &statement, nullptr);
    if (result != SQLITE_OK) {
      error = Translate(result);
      return nullptr;
    }
  }
  error = ERROR_SUCCESS;
  return statement;
}

sqlite3_stmt *HiveConnection::Start(Statement which, int64_t first, DWORD &error) {
  sqlite3_stmt *statement = Prepared(which, error);
  if (statement != nullptr) sqlite3_bind_int64(statement, 1, first);
  return statement;
}

DWORD HiveConnection::RunSimple(Statement which) {
  DWORD error;
  sqlite3_stmt *statement = Prepared(which, error);
  if (statement == nullptr) return error;
  Use use(statement);
  return Translate(sqlite3_step(statement));
}

DWORD HiveConnection::Begin() { return RunSimple(kBegin); }

DWORD HiveConnection::Commit() {
  DWORD error = RunSimple(kCommit);
  if (error != ERROR_SUCCESS) Rollback();
  return error;
}

void HiveConnection::Rollback() {
  if (!sqlite3_get_autocommit(db_)) RunSimple(kRollback);
}

DWORD HiveConnection::FindKey(int64_t parent, std::string_view name, int64_t &id) {
  DWORD error;
  sqlite3_stmt *statement = Start(kFindKey, parent, error);
  if (statement == nullptr) return error;
  Use use(statement);
  BindName(statement, 2, name);
  int result = sqlite3_step(statement);
  if (result == SQLITE_ROW) {
    id = sqlite3_column_int64(statement, 0);
    return ERROR_SUCCESS;
  }
  return result == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : Translate(result);
}

DWORD HiveConnection::InsertKey(int64_t parent, std::string_view name, int64_t &id) {
  DWORD error;
  sqlite3_stmt *statement = Start(kInsertKey, parent, error);
  if (statement == nullptr) return error;
  Use use(statement);
  BindName(statement, 2, name);
  int result = sqlite3_step(statement);
  if (result != SQLITE_DONE) return Translate(result);
  id = sqlite3_last_insert_rowid(db_);
  return ERROR_SUCCESS;
}

DWORD HiveConnection::HasRow(Statement which, int64_t id, bool &any) {
  DWORD error;
  sqlite3_stmt *statement = Start(which, id, error);
  if (statement == nullptr) return error;
  Use use(statement);
  int result = sqlite3_step(statement);
  any = result == SQLITE_ROW;
  return any || result == SQLITE_DONE ? ERROR_SUCCESS : Translate(result);
}

DWORD HiveConnection::KeyExists(int64_t id, bool &exists) { return HasRow(kKeyExists, id, exists); }

DWORD HiveConnection::HasSubKeys(int64_t id, bool &any) { return HasRow(kHasSubKeys, id, any); }

DWORD HiveConnection::DeleteKey(int64_t id) {
  DWORD error;
  sqlite3_stmt *statement = Start(kDeleteKey, id, error);
  if (statement == nullptr) return error;
  Use use(statement);
  return Translate(sqlite3_step(statement));
}

DWORD HiveConnection::ReadValue(sqlite3_stmt *statement, int typeColumn, ValueRead &value) {
  value.found = true;
  value.type = static_cast<DWORD>(sqlite3_column_int64(statement, typeColumn));
  const void *bytes = sqlite3_column_blob(statement, typeColumn + 1);
  value.size = static_cast<DWORD>(sqlite3_column_bytes(statement, typeColumn + 1));
  if (bytes == nullptr && value.size != 0) return ERROR_NOT_ENOUGH_MEMORY;
  value.copied = value.buffer != nullptr && value.size <= value.capacity;
  if (value.copied && value.size != 0) std::memcpy(value.buffer, bytes, value.size);
  return ERROR_SUCCESS;
}

DWORD HiveConnection::GetValue(int64_t key, std::string_view name, ValueRead &value) {
  DWORD error;
  sqlite3_stmt *statement = Start(kGetValue, key, error);
  if (statement == nullptr) return error;
  Use use(statement);
  BindName(statement, 2, name);
  int result = sqlite3_step(statement);
  if (result == SQLITE_ROW) return ReadValue(statement, 0, value);
  value.found = false;
  return Translate(result);
}

DWORD HiveConnection::SetValue(int64_t key, std::string_view name, DWORD type, const BYTE *data,
                               DWORD size) {
  DWORD error;
  sqlite3_stmt *statement = Start(kSetValue, key, error);
  if (statement == nullptr) return error;
  Use use(statement);
  BindName(statement, 2, name);
  sqlite3_bind_int64(statement, 3, type);
  // A zero-length blob, not NULL: the column holds bytes, possibly none.
  if (size == 0) {
    sqlite3_bind_zeroblob(statement, 4, 0);
  } else {
    sqlite3_bind_blob64(statement, 4, data, size, SQLITE_STATIC);
  }
  return Translate(sqlite3_step(statement));
}

DWORD HiveConnection::DeleteValue(int64_t key, std::string_view name, bool &found) {
  DWORD error;
  sqlite3_stmt *statement = Start(kDeleteValue, key, error);
  if (statement == nullptr) return error;
  Use use(statement);
  BindName(statement, 2, name);
  error = Translate(sqlite3_step(statement));
  found = error == ERROR_SUCCESS && sqlite3_changes(db_) > 0;
  return error;
}

DWORD HiveConnection::SubKeyAt(int64_t key, DWORD index, bool &found, std::string &name) {
  DWORD error;
  sqlite3_stmt *statement = Start(kSubKeyAt, key, error);
  if (statement == nullptr) return error;
  Use use(statement);
  sqlite3_bind_int64(statement, 2, index);
  int result = sqlite3_step(statement);
  found = result == SQLITE_ROW;
  if (!found) return Translate(result);
  name.assign(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)),
              static_cast<size_t>(sqlite3_column_bytes(statement, 0)));
  return ERROR_SUCCESS;
}

DWORD HiveConnection::ValueAt(int64_t key, DWORD index, std::string &name, ValueRead &value) {
  DWORD error;
  sqlite3_stmt *statement = Start(kValueAt, key, error);
  if (statement == nullptr) return error;
  Use use(statement);
  sqlite3_bind_int64(statement, 2, index);
  int result = sqlite3_step(statement);
  if (result != SQLITE_ROW) {
    value.found = false;
    return Translate(result);
  }
  name.assign(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)),
              static_cast<size_t>(sqlite3_column_bytes(statement, 0)));
  return ReadValue(statement, 1, value);
}

}  // namespace ntcompat
