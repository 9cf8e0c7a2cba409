// HOSTKIT's process services, configuration reader and time conversions beside the bare
// platform and run-time calls they rest on, in one run.
#include <benchmark/benchmark.h>
#include <ntcompat.h>
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "hostkit.h"

namespace {

const char kConfig[] = "C:\\bench.cfg";

// A machine of its own and a configuration file of 2000 settings behind comments.
struct Setup {
  Setup() {
    char pattern[] = "/tmp/ntbench-XXXXXX";
    if (mkdtemp(pattern) == nullptr || !NtcompatUseMachine((std::string(pattern) + "/m").c_str()))
      abort();
    folder = pattern;
    char host[NTCOMPAT_HOST_PATH_SIZE];
    if (NtcompatGetHostPath(kConfig, host, sizeof host) == 0) abort();
    std::ofstream out(host, std::ios::binary);
    for (int i = 0; i < 2000; ++i)
      out << "; setting " << i << "\r\nKey" << i << ": " << i << "\r\n";
    out << "Last: 1\r\n";
  }
  ~Setup() { std::filesystem::remove_all(folder); }
  std::string folder;
};

void EnsureSetup() { static Setup setup; }

void BM_SemReserveRelease(benchmark::State &state) {
  EnsureSetup();
  void *semaphore = nullptr;
  OsSemCreate(nullptr, 1, 0, &semaphore);
  for (auto _ : state) {
    OsSemReserve(semaphore, 0);
    OsSemRelease(semaphore);
  }
  OsSemClose(semaphore);
}
BENCHMARK(BM_SemReserveRelease);

void BM_WaitReleaseSemaphore(benchmark::State &state) {
  EnsureSetup();
  HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 1, nullptr);
  for (auto _ : state) {
    WaitForSingleObject(semaphore, 0);
    ReleaseSemaphore(semaphore, 1, nullptr);
  }
  CloseHandle(semaphore);
}
BENCHMARK(BM_WaitReleaseSemaphore);

// A search for the last key reads the whole file.
void BM_CfgKeySearch(benchmark::State &state) {
  EnsureSetup();
  OsCfgFile *file = nullptr;
  OsCfgOpen(kConfig, &file);
  char line[OS_CFG_LINE_SIZE];
  const char *value = nullptr;
  for (auto _ : state) {
    OsCfgLineNumberSet(file, 0);
    if (OsCfgKeySearch(file, "last", line, &value) != OS_OK) abort();
  }
  OsCfgClose(file);
}
BENCHMARK(BM_CfgKeySearch);

void BM_Fgets(benchmark::State &state) {
  EnsureSetup();
  FILE *stream = fopen(kConfig, "r");
  char line[OS_CFG_LINE_SIZE];
  for (auto _ : state) {
    rewind(stream);
    while (fgets(line, sizeof line, stream) != nullptr) benchmark::DoNotOptimize(line);
  }
  fclose(stream);
}
BENCHMARK(BM_Fgets);

void BM_TimeConvertToLong(benchmark::State &state) {
  OsDateTime record = {};
  record.hour = 12;
  record.day = 27;
  record.month = 4;
  record.year = 1995;
  for (auto _ : state) benchmark::DoNotOptimize(OsTimeConvertToLong(&record));
}
BENCHMARK(BM_TimeConvertToLong);

void BM_Mktime(benchmark::State &state) {
  for (auto _ : state) {
    struct tm fields = {};
    fields.tm_hour = 12;
    fields.tm_mday = 27;
    fields.tm_mon = 3;
    fields.tm_year = 95;
    benchmark::DoNotOptimize(mktime(&fields));
  }
}
BENCHMARK(BM_Mktime);

}  // namespace

BENCHMARK_MAIN();
