// _beginthread: a Win32 thread whose handle the run time closes when the thread ends, so the
// value returned is only good while the thread runs, as on Win32.
#include <errno.h>
#include <pthread.h>
#include <stdint.h>

#include <windows.h>

#include <atomic>

namespace {

struct Start {
  void (*routine)(void *);
  void *argument;
  std::atomic<HANDLE> handle{nullptr};  // published by the starter once CreateThread returns
};

// Closes the thread's handle when the thread ends, by returning or by _endthread.
struct HandleCloser {
  Start *start = nullptr;
  ~HandleCloser() {
    if (!start) return;
    start->handle.wait(nullptr);
    CloseHandle(start->handle.load());
    delete start;
  }
};
thread_local HandleCloser handleCloser;

DWORD WINAPI RunThread(LPVOID parameter) {
  auto *start = static_cast<Start *>(parameter);
  handleCloser.start = start;
  start->routine(start->argument);
  return 0;
}

}  // namespace

extern "C" NTCOMPAT_DLLEXPORT uintptr_t _beginthread(void (*start_address)(void *),
                                                    unsigned stack_size, void *arglist) {
  if (!start_address) {
    errno = EINVAL;
    return static_cast<uintptr_t>(-1);
  }
  auto *start = new Start{start_address, arglist};
  HANDLE handle = CreateThread(nullptr, stack_size, RunThread, start, 0, nullptr);
  if (!handle) {
    errno = GetLastError() == ERROR_INVALID_PARAMETER ? EINVAL : EAGAIN;
    delete start;
    return static_cast<uintptr_t>(-1);
  }
  start->handle.store(handle);
  start->handle.notify_one();
  return reinterpret_cast<uintptr_t>(handle);
}

extern "C" NTCOMPAT_DLLEXPORT void _endthread(void) { pthread_exit(nullptr); }
