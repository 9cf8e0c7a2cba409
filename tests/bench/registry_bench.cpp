// The registry family beside the bare SQLite statements that the hive runs for the same
// work, on the same hive file, in one run:
//   build/default/bin/registry_bench --benchmark_counters_tabular=true
// Pairs to compare: OsRegUintGet with BareValueSelect, OsRegUintSet with BareValueUpsert
// (both commit one row in the hive's own journal mode), and each Lookup at 100 keys with
// itself at 100000 keys (tests/bench/files_ratios.py prints the ratios). The two lookup
// hives are made before any timing and only read, so both are in the same state; writes
// go to a third machine.
#include <benchmark/benchmark.h>
#include <ntcompat.h>
#include <sqlite3.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "hostkit.h"

namespace {

constexpr const char *kBenchKey = "Software\\Zandrel\\Rovanta\\Bench";
constexpr sqlite3_int64 kLocalMachineRow = 1;  // the hive's row of HKEY_LOCAL_MACHINE

[[noreturn]] void Die(const std::string &what) {
  fprintf(stderr, "registry_bench: %s\n", what.c_str());
  exit(1);
}

// A second connection to the machine's hive, opened as the stand-in opens its own.
class BareHive {
 public:
  explicit BareHive(const std::string &file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
      Die("cannot open " + file);
    }
    sqlite3_busy_timeout(db_, 10000);
    Exec("PRAGMA synchronous=FULL");
    Exec("PRAGMA foreign_keys=ON");
  }
  ~BareHive() { sqlite3_close(db_); }

  void Exec(const char *sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      Die(std::string(sql) + ": " + sqlite3_errmsg(db_));
    }
  }

  sqlite3_stmt *Prepare(const char *sql) {
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
        SQLITE_OK) {
      Die(std::string(sql) + ": " + sqlite3_errmsg(db_));
    }
    return statement;
  }

  // The row of a key path below HKEY_LOCAL_MACHINE, one component at a time.
  sqlite3_int64 KeyRow(const std::string &path) {
    sqlite3_stmt *child = Prepare("SELECT id FROM key WHERE parent = ?1 AND name = ?2");
    sqlite3_int64 row = kLocalMachineRow;
    size_t start = 0;
    while (start <= path.size()) {
      size_t end = path.find('\\', start);
      if (end == std::string::npos) end = path.size();
      std::string name = path.substr(start, end - start);
      sqlite3_bind_int64(child, 1, row);
      sqlite3_bind_text(child, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(child) != SQLITE_ROW) Die("no key " + path);
      row = sqlite3_column_int64(child, 0);
      sqlite3_reset(child);
      start = end + 1;
    }
    sqlite3_finalize(child);
    return row;
  }

  sqlite3 *db_ = nullptr;
};

struct Machine {
  std::string folder;  // the temporary folder that holds the machine
  std::string root;
  uint32_t keys = 0;
};

// Machines by their count of keys and whether benchmarks write to them.
enum class Use { kReads, kWrites };
std::map<std::pair<uint32_t, Use>, Machine> machines;

std::string KeyName(uint32_t i) {
  char name[16];
  snprintf(name, sizeof name, "K%06u", i);
  return name;
}

// A machine whose hive holds the bench key with a number, and `keys` further keys below
// it, each with a number of its own. The keys are added in one transaction of the bare
// connection: a commit per key would only time the disk.
const Machine &MachineWithKeys(uint32_t keys, Use use = Use::kReads) {
  auto found = machines.find({keys, use});
  if (found != machines.end()) {
    if (!NtcompatUseMachine(found->second.root.c_str())) Die("cannot select the machine");
    return found->second;
  }
  char pattern[] = "/tmp/ntbench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) Die("no temporary folder");
  Machine machine{pattern, std::string(pattern) + "/machine", keys};
  if (!NtcompatUseMachine(machine.root.c_str())) Die("cannot make the machine");
  OsRegKey *key = nullptr;
  if (OsRegKeyCreate(kBenchKey, nullptr, nullptr, &key) != OS_OK ||
      OsRegUintSet(key, "Number", 1) != OS_OK || OsRegKeyClose(key) != OS_OK) {
    Die("cannot write the bench key (is this process the machine's administrator?)");
  }

  BareHive hive(machine.root + "/registry.hive");
  sqlite3_int64 parent = hive.KeyRow(kBenchKey);
  sqlite3_stmt *addKey = hive.Prepare("INSERT INTO key (parent, name) VALUES (?1, ?2)");
  sqlite3_stmt *addValue =
      hive.Prepare("INSERT INTO value (key, name, type, data) VALUES (?1, 'Number', 4, ?2)");
  hive.Exec("BEGIN");
  for (uint32_t i = 0; i < keys; ++i) {
    std::string name = KeyName(i);
    sqlite3_bind_int64(addKey, 1, parent);
    sqlite3_bind_text(addKey, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(addKey) != SQLITE_DONE) Die("cannot add " + name);
    sqlite3_reset(addKey);
    sqlite3_bind_int64(addValue, 1, sqlite3_last_insert_rowid(hive.db_));
    sqlite3_bind_blob(addValue, 2, &i, sizeof i, SQLITE_TRANSIENT);
    if (sqlite3_step(addValue) != SQLITE_DONE) Die("cannot add a value to " + name);
    sqlite3_reset(addValue);
  }
  hive.Exec("COMMIT");
  sqlite3_finalize(addKey);
  sqlite3_finalize(addValue);
  // Every machine starts its runs with an empty log, so that no benchmark pays for
  // copying the fill into the hive and hives of any size are read alike.
  hive.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  return machines.emplace(std::make_pair(keys, use), machine).first->second;
}

OsRegKey *OpenBenchKey() {
  OsRegKey *key = nullptr;
  if (OsRegKeyOpen(kBenchKey, nullptr, nullptr, &key) != OS_OK) Die("cannot open the bench key");
  return key;
}

// Reads the key's number over and over, then closes the key.
void ReadNumbers(benchmark::State &state, OsRegKey *key) {
  for (auto _ : state) {
    uint32_t value = 0;
    if (OsRegUintGet(key, "Number", &value) != OS_OK) Die("OsRegUintGet failed");
    benchmark::DoNotOptimize(value);
  }
  OsRegKeyClose(key);
}

void OsRegUintGet(benchmark::State &state) {
  MachineWithKeys(100);
  ReadNumbers(state, OpenBenchKey());
}

void BareValueSelect(benchmark::State &state) {
  const Machine &machine = MachineWithKeys(100);
  BareHive hive(machine.root + "/registry.hive");
  sqlite3_int64 row = hive.KeyRow(kBenchKey);
  sqlite3_stmt *select = hive.Prepare("SELECT type, data FROM value WHERE key = ?1 AND name = ?2");
  for (auto _ : state) {
    sqlite3_bind_int64(select, 1, row);
    sqlite3_bind_text(select, 2, "Number", -1, SQLITE_STATIC);
    if (sqlite3_step(select) != SQLITE_ROW) Die("the bare select found nothing");
    uint32_t value = 0;
    if (sqlite3_column_int(select, 0) == 4 && sqlite3_column_bytes(select, 1) == sizeof value) {
      memcpy(&value, sqlite3_column_blob(select, 1), sizeof value);
    }
    benchmark::DoNotOptimize(value);
    sqlite3_reset(select);
  }
  sqlite3_finalize(select);
}

void OsRegUintSet(benchmark::State &state) {
  MachineWithKeys(100, Use::kWrites);
  OsRegKey *key = OpenBenchKey();
  uint32_t value = 0;
  for (auto _ : state) {
    if (OsRegUintSet(key, "Written", ++value) != OS_OK) Die("OsRegUintSet failed");
  }
  OsRegKeyClose(key);
}

void BareValueUpsert(benchmark::State &state) {
  const Machine &machine = MachineWithKeys(100, Use::kWrites);
  BareHive hive(machine.root + "/registry.hive");
  sqlite3_int64 row = hive.KeyRow(kBenchKey);
  sqlite3_stmt *upsert = hive.Prepare(
      "INSERT INTO value (key, name, type, data) VALUES (?1, ?2, ?3, ?4) "
      "ON CONFLICT (key, name) DO UPDATE SET type = excluded.type, data = excluded.data");
  uint32_t value = 0;
  for (auto _ : state) {
    ++value;
    sqlite3_bind_int64(upsert, 1, row);
    sqlite3_bind_text(upsert, 2, "BareWritten", -1, SQLITE_STATIC);
    sqlite3_bind_int(upsert, 3, 4);
    sqlite3_bind_blob(upsert, 4, &value, sizeof value, SQLITE_STATIC);
    if (sqlite3_step(upsert) != SQLITE_DONE) Die("the bare upsert failed");
    sqlite3_reset(upsert);
  }
  sqlite3_finalize(upsert);
}

// A number read from an open key while the hive holds the given number of keys.
void LookupOnOpenKey(benchmark::State &state) {
  const Machine &machine = MachineWithKeys(static_cast<uint32_t>(state.range(0)));
  std::string name = std::string(kBenchKey) + "\\" + KeyName(machine.keys / 2);
  OsRegKey *key = nullptr;
  if (OsRegKeyOpen(name.c_str(), nullptr, nullptr, &key) != OS_OK) Die("cannot open " + name);
  ReadNumbers(state, key);
}

// The whole lookup by name that the product's callers make: open, read, close, over up to
// 4,096 keys spread evenly across the hive, visited in a scattered order, so that a large
// hive is not measured on a few pages that stay hot.
void LookupByName(benchmark::State &state) {
  const Machine &machine = MachineWithKeys(static_cast<uint32_t>(state.range(0)));
  const uint32_t spread = std::min<uint32_t>(4096, machine.keys);
  std::vector<std::string> names;
  for (uint32_t i = 0; i < spread; ++i) {
    uint32_t scattered = static_cast<uint32_t>((i * 2654435761ull) % spread);  // a permutation
    names.push_back(std::string(kBenchKey) + "\\" +
                    KeyName(static_cast<uint32_t>(scattered * uint64_t{machine.keys} / spread)));
  }
  uint32_t next = 0;
  for (auto _ : state) {
    OsRegKey *key = nullptr;
    uint32_t value = 0;
    if (OsRegKeyOpen(names[next++ % spread].c_str(), nullptr, nullptr, &key) != OS_OK ||
        OsRegUintGet(key, "Number", &value) != OS_OK || OsRegKeyClose(key) != OS_OK) {
      Die("lookup by name failed");
    }
    benchmark::DoNotOptimize(value);
  }
}

BENCHMARK(OsRegUintGet);
BENCHMARK(BareValueSelect);
BENCHMARK(OsRegUintSet);
BENCHMARK(BareValueUpsert);
BENCHMARK(LookupOnOpenKey)->Arg(100)->Arg(100000);
BENCHMARK(LookupByName)->Arg(100)->Arg(100000);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Both hives the lookups compare, made and checkpointed before anything is timed.
  MachineWithKeys(100);
  MachineWithKeys(100000);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  for (const auto &[use, machine] : machines) std::filesystem::remove_all(machine.folder, ignored);
  return 0;
}
