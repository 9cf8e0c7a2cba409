// The stand-in's semaphores and critical sections beside the host's own primitives: what a
// Win32 call costs over the POSIX call a native port would make.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <ntcompat.h>

namespace {

// One temporary machine for the whole run, removed at the end.
struct BenchMachine {
  BenchMachine() {
    char pattern[] = "/tmp/ntbench-XXXXXX";
    folder = mkdtemp(pattern);
    NtcompatUseMachine((folder + "/machine").c_str());
  }
  ~BenchMachine() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::string folder;
};
BenchMachine machine;

void SemaphoreWaitRelease(benchmark::State &state, const char *name) {
  HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 1, name);
  for (auto _ : state) {
    WaitForSingleObject(semaphore, INFINITE);
    ReleaseSemaphore(semaphore, 1, nullptr);
  }
  CloseHandle(semaphore);
}
BENCHMARK_CAPTURE(SemaphoreWaitRelease, unnamed, nullptr);
BENCHMARK_CAPTURE(SemaphoreWaitRelease, named, "BenchSemaphore");

void HostSemWaitPost(benchmark::State &state) {
  sem_t semaphore;
  sem_init(&semaphore, 1, 1);
  for (auto _ : state) {
    sem_wait(&semaphore);
    sem_post(&semaphore);
  }
  sem_destroy(&semaphore);
}
BENCHMARK(HostSemWaitPost);

// What OsSemOpen and OsSemClose cost when the server runs: open a live name, close it.
void SemaphoreOpenClose(benchmark::State &state) {
  HANDLE holder = CreateSemaphoreA(nullptr, 1, 1, "BenchServer");
  for (auto _ : state) CloseHandle(OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, "BenchServer"));
  CloseHandle(holder);
}
BENCHMARK(SemaphoreOpenClose);

void HostSemOpenClose(benchmark::State &state) {
  sem_t *holder = sem_open("/ntbench-server", O_CREAT, 0600, 1);
  for (auto _ : state) sem_close(sem_open("/ntbench-server", 0));
  sem_close(holder);
  sem_unlink("/ntbench-server");
}
BENCHMARK(HostSemOpenClose);

void CriticalSectionEnterLeave(benchmark::State &state) {
  static CRITICAL_SECTION section;  // zero-filled: a free section, shared by the threads
  for (auto _ : state) {
    EnterCriticalSection(&section);
    LeaveCriticalSection(&section);
  }
}
BENCHMARK(CriticalSectionEnterLeave)->Threads(1)->Threads(4);

void HostRecursiveMutex(benchmark::State &state) {
  static pthread_mutex_t mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
  for (auto _ : state) {
    pthread_mutex_lock(&mutex);
    pthread_mutex_unlock(&mutex);
  }
}
BENCHMARK(HostRecursiveMutex)->Threads(1)->Threads(4);

}  // namespace

BENCHMARK_MAIN();
