// Kernel objects: holding a named semaphore of the machine, so that "the server is running"
// can be shown for real to whatever opens the name.
#include <signal.h>

#include <cstdio>

#include "ntmachine.h"

namespace ntmachine {

int RunSemHold(const Arguments &arguments) {
  if (arguments.size() != 1 || arguments[0].empty())
    return ReportUsageError("sem hold takes one semaphore name");
  const std::string &name = arguments[0];

  // Ending signals are taken by sigwait rather than by their default action, so the handle
  // is closed before the tool ends; a kill -9 ends it all the same, and the hold with it.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);

  HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 1, name.c_str());
  if (semaphore == nullptr) return ReportWin32Failure("hold the semaphore " + name);
  bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  std::printf("holding semaphore %s%s until ended\n", name.c_str(),
              existed ? " (already held by another process)" : "");
  std::fflush(stdout);

  int signal = 0;
  sigwait(&ending, &signal);
  CloseHandle(semaphore);
  return kSucceeded;
}

}  // namespace ntmachine
