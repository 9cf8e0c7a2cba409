#include "registry_hive.h"

#include <ntcompat.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

constexpr const char *kKeyTable =
    "CREATE TABLE key ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER REFERENCES key (id),"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " UNIQUE (parent, name))";
constexpr const char *kValueTable =
    "CREATE TABLE value ("
    " key INTEGER NOT NULL REFERENCES key (id) ON DELETE CASCADE,"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " PRIMARY KEY (key, name)) WITHOUT ROWID";
// What a new hive holds besides its tables: the two roots, and the keys every NT machine has
// before anything is installed, which programs create keys below (a program that proves it
// may write the machine's part by making and deleting a key under Services must leave the
// registry as it found it). NT spells SOFTWARE and SYSTEM in capitals; case means nothing to
// the registry's calls, and these keep the spelling the product's own key paths use, so an
// export reads as the product's documents name its keys.
constexpr const char *kNewHive =
    "INSERT INTO key (id, parent, name) VALUES (1, NULL, 'HKEY_LOCAL_MACHINE');"
    "INSERT INTO key (id, parent, name) VALUES (2, NULL, 'HKEY_CURRENT_USER');"
    "INSERT INTO key (id, parent, name) VALUES (3, 1, 'Software');"
    "INSERT INTO key (id, parent, name) VALUES (4, 1, 'System');"
    "INSERT INTO key (id, parent, name) VALUES (5, 4, 'CurrentControlSet');"
    "INSERT INTO key (id, parent, name) VALUES (6, 5, 'Services');"
    "INSERT INTO key (id, parent, name) VALUES (7, 2, 'Software');"
    "PRAGMA application_id = 1314148935;"
    "PRAGMA user_version = 1;";

// What a hive's schema holds, exactly: SQLite keeps each statement's text as it was given,
// and makes the unique index and the table of AUTOINCREMENT's counters itself. Anything
// more (a trigger, a view, another index) or less is not a hive of ours.
struct SchemaObject {
  const char *type, *name, *table, *sql;
};
constexpr SchemaObject kSchemaObjects[] = {
    {"table", "key", "key", kKeyTable},
    {"index", "sqlite_autoindex_key_1", "key", nullptr},
    {"table", "sqlite_sequence", "sqlite_sequence", "CREATE TABLE sqlite_sequence(name,seq)"},
    {"table", "value", "value", kValueTable},
};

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
    "SAVEPOINT inner",
    "RELEASE inner",
    "ROLLBACK TO inner",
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

// No write bit for anyone, or none for this user: the stand-in holds to the bits as it does
// for a Win32 file, also for root, whom the host would let write.
bool ReadOnlyFile(const std::string &path, const struct stat &st) {
  return (st.st_mode & 0222) == 0 || access(path.c_str(), W_OK) != 0;
}

// What a connection must know before it opens the hive's files: none of them may be a link
// (a planted one would have SQLite write wherever it leads; SQLite itself opens the hive with
// SQLITE_OPEN_NOFOLLOW and the others with O_NOFOLLOW, so this only gives the refusal its
// words), and a hive whose file is read-only is opened for reading only. The log and its
// index are made with the hive's permissions; once the hive is writable again, ones left
// read-only by a read-only time would keep every write failing, so they get the hive's
// permissions back.
DWORD InspectFiles(Hive &hive, bool &readOnly) {
  readOnly = false;
  struct stat st;
  // The hive, its log, the log's shared index, and the journal of a hive in rollback mode.
  for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
    std::string path = hive.Path() + suffix;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      hive.MarkDamaged(path + " is a symbolic link, and the machine's own files are never "
                              "reached through links");
      return ERROR_REGISTRY_CORRUPT;
    }
  }
  if (stat(hive.Path().c_str(), &st) != 0) return ERROR_SUCCESS;  // a new hive
  readOnly = ReadOnlyFile(hive.Path(), st);
  if (readOnly) return ERROR_SUCCESS;
  for (const char *suffix : {"-wal", "-shm"}) {
    std::string path = hive.Path() + suffix;
    struct stat side;
    if (stat(path.c_str(), &side) != 0 || !ReadOnlyFile(path, side)) continue;
    if (chmod(path.c_str(), st.st_mode & 07777) != 0) {
      hive.ReportReadOnly(path + " is read-only and cannot be given the hive's permissions (" +
                          std::strerror(errno) + ")");
    }
  }
  return ERROR_SUCCESS;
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

void Hive::ReportReadOnly(const std::string &reason) {
  std::call_once(readOnlyReported_, [&] {
    std::fprintf(stderr,
                 "%s: the registry hive %s cannot be written (%s); registry changes fail "
                 "with ERROR_ACCESS_DENIED\n",
                 NtcompatProgramName(), path_.c_str(), reason.c_str());
  });
}

void Hive::MarkDamaged(const std::string &reason) {
  damaged_.store(true, std::memory_order_relaxed);
  std::call_once(reported_, [&] {
    std::fprintf(stderr,
                 "%s: the registry hive %s is damaged or is not a hive (%s); it is left "
                 "as it is, and every registry call fails with ERROR_REGISTRY_CORRUPT\n",
                 NtcompatProgramName(), path_.c_str(), reason.c_str());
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
    bool readOnly = false;
    if ((error = InspectFiles(hive, readOnly)) != ERROR_SUCCESS) return nullptr;
    int flags = SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX |
                (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    sqlite3 *db = nullptr;
    int result = sqlite3_open_v2(hive.Path().c_str(), &db, flags, nullptr);
    std::unique_ptr<HiveConnection> connection(new HiveConnection(hive, db, readOnly));
    error = result == SQLITE_OK ? connection->Open() : connection->Translate(result);
    if (error != ERROR_SUCCESS) return nullptr;
    if (open.size() >= kConnectionsPerThread) {
      // Never one inside a transaction: the caller of NtcompatRegTransact still uses it.
      auto idle = std::find_if(open.begin(), open.end(),
                               [](const auto &connection) { return connection->depth_ == 0; });
      if (idle != open.end()) open.erase(idle);
    }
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
  int64_t application = 0, version = 0, objects = 0;
  // Both in one snapshot: another process may be making the hive between the two reads.
  auto readHeader = [&] {
    int rc = QueryNumber("PRAGMA application_id", application);
    if (rc == SQLITE_OK && application == 0)
      rc = QueryNumber("SELECT count(*) FROM sqlite_master", objects);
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
      std::string schema = std::string(kKeyTable) + ";" + kValueTable + ";" + kNewHive;
      result = sqlite3_exec(db_, schema.c_str(), nullptr, nullptr, nullptr);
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
  if ((result = QueryNumber("PRAGMA user_version", version)) != SQLITE_OK) return Translate(result);
  if (version != kFormatVersion) {
    hive_.MarkDamaged("format " + std::to_string(version) + " of the hive is not known here");
    return ERROR_REGISTRY_CORRUPT;
  }

  // What the header promises, in one snapshot: the tables of a hive, exactly, and a file as
  // long as its pages. A hive cut short by less than a page passes SQLite's own checks and
  // reads as zeros where its end was; one with other tables would fail at the first call.
  std::string damage;
  result = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
  if (result == SQLITE_OK) result = CheckSchema(damage);
  if (result == SQLITE_OK && damage.empty()) result = CheckLength(damage);
  sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (result != SQLITE_OK) return Translate(result);
  if (!damage.empty()) {
    hive_.MarkDamaged(damage);
    return ERROR_REGISTRY_CORRUPT;
  }
  return ERROR_SUCCESS;
}

int HiveConnection::QueryNumber(const char *sql, int64_t &answer) {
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
}

int HiveConnection::CheckSchema(std::string &damage) {
  sqlite3_stmt *statement = nullptr;
  int rc = sqlite3_prepare_v2(db_,
                              "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY name",
                              -1, &statement, nullptr);
  if (rc != SQLITE_OK) return rc;
  auto text = [&](int column) {
    auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return bytes != nullptr ? std::string(bytes) : std::string();
  };
  const SchemaObject *want = std::begin(kSchemaObjects), *end = std::end(kSchemaObjects);
  // Both lists are in order of their names (ours are all ASCII, where SQLite's order is
  // strcmp's), so one pass finds what is missing, what is extra and what differs.
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    std::string type = text(0), name = text(1);
    if (want != end && std::strcmp(want->name, name.c_str()) < 0) break;  // missing
    bool same = want != end && name == want->name && type == want->type &&
                text(2) == want->table &&
                (sqlite3_column_type(statement, 3) == SQLITE_NULL
                     ? want->sql == nullptr
                     : want->sql != nullptr && text(3) == want->sql);
    if (!same) {
      damage = want != end && name == want->name
                   ? "its " + type + " " + name + " is not the one of a hive"
                   : "it has a " + type + " " + name + ", which a hive has not";
      break;
    }
    ++want;
  }
  sqlite3_finalize(statement);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return rc;
  if (damage.empty() && want != end)
    damage = std::string("it has no ") + want->type + " " + want->name + ", which a hive has";
  return SQLITE_OK;
}

int HiveConnection::CheckLength(std::string &damage) {
  int64_t pageSize = 0, pages = 0;
  int rc = QueryNumber("PRAGMA page_size", pageSize);
  if (rc == SQLITE_OK) rc = QueryNumber("PRAGMA page_count", pages);
  if (rc != SQLITE_OK) return rc;
  // Pages may live in the log until a checkpoint copies them, so the file is measured only
  // when the log is empty. Then this read, which holds the log's first read lock, keeps every
  // checkpoint out until it ends: the file cannot change under the measurement.
  struct stat hive, log;
  bool logEmpty = stat((hive_.Path() + "-wal").c_str(), &log) != 0 || log.st_size == 0;
  if (!logEmpty || stat(hive_.Path().c_str(), &hive) != 0) return SQLITE_OK;
  if (hive.st_size != pageSize * pages) {
    damage = "the file is " + std::to_string(hive.st_size) +
             " bytes long, where its header counts " + std::to_string(pages) + " pages of " +
             std::to_string(pageSize) + " bytes";
  }
  return SQLITE_OK;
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
      hive_.ReportReadOnly(readOnly_ ? "its file is read-only"
                           : db_ != nullptr ? sqlite3_errmsg(db_)
                                            : sqlite3_errstr(result));
      return ERROR_ACCESS_DENIED;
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

// A transaction begun inside another is a savepoint of it: its changes are kept or undone
// on their own, and made durable only with the outer one.
DWORD HiveConnection::Begin() {
  DWORD error = RunSimple(depth_ == 0 ? kBegin : kSavepoint);
  if (error == ERROR_SUCCESS) ++depth_;
  return error;
}

DWORD HiveConnection::Commit() {
  DWORD error = RunSimple(depth_ <= 1 ? kCommit : kRelease);
  if (error != ERROR_SUCCESS) {
    Rollback();
    return error;
  }
  --depth_;
  return ERROR_SUCCESS;
}

void HiveConnection::Rollback() {
  if (depth_ == 0) return;
  // SQLite ends the whole transaction by itself after some failures (a full disk, an I/O
  // error); then there is nothing left to undo at any depth.
  if (!sqlite3_get_autocommit(db_)) {
    if (depth_ == 1) {
      RunSimple(kRollback);
    } else if (RunSimple(kRollbackTo) == ERROR_SUCCESS) {
      RunSimple(kRelease);
    }
  }
  --depth_;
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
