// The machine's registry hive: an SQLite database in the machine's folder. Each thread
// talks to a hive through a connection of its own, so handles used from several threads
// never share SQLite state; SQLite's locks and WAL keep processes apart.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace ntcompat {

class Machine;

// Row ids of the two roots; every other key has a parent.
inline constexpr int64_t kLocalMachineKey = 1;
inline constexpr int64_t kCurrentUserKey = 2;

class Hive {
 public:
  // The hive of a machine, made on first use. Hives live as long as the process, like
  // the machines they belong to.
  static Hive &Of(const Machine &machine);

  const std::string &Path() const { return path_; }
  bool Administrator() const { return administrator_; }

  // ERROR_REGISTRY_CORRUPT once the file proved damaged or foreign, else ERROR_SUCCESS.
  DWORD Damage() const {
    return damaged_.load(std::memory_order_relaxed) ? ERROR_REGISTRY_CORRUPT : ERROR_SUCCESS;
  }
  // Marks the hive damaged for good and says so on the standard error, once.
  void MarkDamaged(const std::string &reason);
  // Says on the standard error, once, that the hive cannot be written and why.
  void ReportReadOnly(const std::string &reason);

 private:
  Hive(std::string path, bool administrator)
      : path_(std::move(path)), administrator_(administrator) {}

  std::string path_;
  bool administrator_;
  std::atomic<bool> damaged_{false};
  std::once_flag reported_;
  std::once_flag readOnlyReported_;
};

// One thread's connection to one hive, with its statements prepared once.
class HiveConnection {
 public:
  // The calling thread's connection to `hive`, opened on first use. Null with `error` set
  // when the hive cannot be opened or is damaged.
  static HiveConnection *For(Hive &hive, DWORD &error);

  ~HiveConnection();
  HiveConnection(const HiveConnection &) = delete;
  HiveConnection &operator=(const HiveConnection &) = delete;

  // The steps of the calls. Each returns a Win32 error; ERROR_SUCCESS when done.
  DWORD FindKey(int64_t parent, std::string_view name, int64_t &id);
  DWORD InsertKey(int64_t parent, std::string_view name, int64_t &id);
  DWORD KeyExists(int64_t id, bool &exists);
  DWORD HasSubKeys(int64_t id, bool &any);
  DWORD DeleteKey(int64_t id);
  // A value as a query sees it. The bytes are copied into `buffer` only when they fit
  // its capacity; `size` is the stored size either way.
  struct ValueRead {
    BYTE *buffer = nullptr;
    DWORD capacity = 0;
    bool found = false;
    DWORD type = REG_NONE;
    DWORD size = 0;
    bool copied = false;
  };
  DWORD GetValue(int64_t key, std::string_view name, ValueRead &value);
  DWORD SetValue(int64_t key, std::string_view name, DWORD type, const BYTE *data, DWORD size);
  DWORD DeleteValue(int64_t key, std::string_view name, bool &found);
  DWORD SubKeyAt(int64_t key, DWORD index, bool &found, std::string &name);
  DWORD ValueAt(int64_t key, DWORD index, std::string &name, ValueRead &value);

  // A write transaction, for changes of more than one statement. BEGIN IMMEDIATE takes
  // the write lock at once, so two writers never deadlock upgrading a read. Transactions
  // nest: one begun inside another commits into it or is undone alone.
  DWORD Begin();
  DWORD Commit();
  void Rollback();
  bool InTransaction() const { return depth_ > 0; }

 private:
  enum Statement {
    kFindKey,
    kInsertKey,
    kKeyExists,
    kHasSubKeys,
    kDeleteKey,
    kGetValue,
    kSetValue,
    kDeleteValue,
    kSubKeyAt,
    kValueAt,
    kBegin,
    kCommit,
    kRollback,
    kSavepoint,
    kRelease,
    kRollbackTo,
    kStatementCount
  };

  HiveConnection(Hive &hive, sqlite3 *db, bool readOnly)
      : hive_(hive), db_(db), readOnly_(readOnly) {}
  DWORD Open();
  // Steps of Open, each an SQLite result; what makes the file no hive of ours goes to
  // `damage`.
  int QueryNumber(const char *sql, int64_t &answer);
  int CheckSchema(std::string &damage);
  int CheckLength(std::string &damage);
  sqlite3_stmt *Prepared(Statement which, DWORD &error);
  // The statement prepared, with ?1 bound to the key or row id it is about.
  sqlite3_stmt *Start(Statement which, int64_t first, DWORD &error);
  // Whether the statement finds a row for `id`.
  DWORD HasRow(Statement which, int64_t id, bool &any);
  DWORD ReadValue(sqlite3_stmt *statement, int typeColumn, ValueRead &value);
  // The Win32 error for an SQLite result; a damaged file marks the hive.
  DWORD Translate(int result);
  DWORD RunSimple(Statement which);

  Hive &hive_;
  sqlite3 *db_;
  bool readOnly_;  // opened for reading only: the hive's file is read-only
  int depth_ = 0;  // transactions begun and not yet ended
  sqlite3_stmt *statements_[kStatementCount] = {};
};

}  // namespace ntcompat
