// What the setup driver and the removal program start and end alike: the registry library,
// the frame's title, the privilege and server-running tests, the tear-down and the fatal exit.
#include <setupstf.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "instmain.h"

SetupRun setupRun;

namespace {

constexpr const char *kNoPrivilegeText =
    "You do not have the necessary privileges to install Tessaly.  Please run setup from a "
    "privileged user account.";
// A write that failed rather than being refused: another account would meet the same disk.
// NT keeps the registry's hives in the system directory, so the disk is the system drive.
constexpr const char *kRegistryDiskFullText =
    "The system registry cannot be written: the disk that holds it, %s, is full.  Nothing was "
    "changed.  Free some space on %s and start again.";
constexpr const char *kRegistryWriteFailedText =
    "The system registry cannot be written: error %lu on the disk that holds it, %s.  Nothing "
    "was changed.  Check that disk and start again.";

constexpr const char *kProductName = "Rovanta";
constexpr const char *kPrivilegeTestKey = "System\\CurrentControlSet\\Services\\PrivTest";
constexpr const char *kServerSemaphore = "TsSystemSemaphore";
constexpr const char *kRegistryLibrary = "ADVAPI32.DLL";
// The entry points whose presence proves the registry library, in the order looked up.
constexpr const char *kRegistryEntryPoints[] = {"RegCloseKey",  "RegCreateKeyA",   "RegDeleteKeyA",
                                                "RegOpenKeyA",  "RegQueryValueA",  "RegSetValueA"};

constexpr const char *kSetupLock = "RovantaSetupOrRemoval";
constexpr const char *kAnotherRunningText =
    "Another setup or removal of Rovanta is running on this machine.  Nothing was changed; "
    "run %s again once it has ended.";

constexpr const char *kFatalText =
    "An unrecoverable setup error has occurred.\nSetup will exit, all software was not instaled!";

// The fatal exit starts again when closing the toolkit's dialogs fails or a quit is met while
// draining; a toolkit that never closes its dialogs, or a stream of quits, must not keep setup
// from ending. Three passes let each kind of restart show the message once more; a fourth
// would add nothing the administrator has not read.
constexpr int kFatalExitPasses = 3;

// Creating a key under HKEY_LOCAL_MACHINE is what installing and removing need; a key of that
// name that was there before goes as well. The create's own error comes back.
LONG TryMachineRegistryWrite() {
  HKEY key;
  LONG error = RegCreateKeyA(HKEY_LOCAL_MACHINE, kPrivilegeTestKey, &key);
  if (error != ERROR_SUCCESS) return error;
  RegCloseKey(key);
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kPrivilegeTestKey);
  return ERROR_SUCCESS;
}

// Only a refused write is a missing privilege; a full disk or a failing one is said as such,
// since running from another account would not mend it.
void ShowWhyTheRegistryCannotBeWritten(LONG error) {
  if (error == ERROR_ACCESS_DENIED) {
    MessageBoxA(nullptr, kNoPrivilegeText, nullptr, MB_OK | MB_ICONERROR);
    return;
  }
  char drive[3] = "C:";
  char system[MAX_PATH];
  UINT length = GetSystemDirectoryA(system, sizeof system);
  if (length >= 2 && length < sizeof system && system[1] == ':') drive[0] = system[0];
  char text[512];
  if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) {
    snprintf(text, sizeof text, kRegistryDiskFullText, drive, drive);
  } else {
    snprintf(text, sizeof text, kRegistryWriteFailedText, static_cast<unsigned long>(error), drive);
  }
  MessageBoxA(nullptr, text, nullptr, MB_OK | MB_ICONERROR);
}

// The server holds its system semaphore while it runs.
bool ServerIsRunning() {
  void *semaphore = nullptr;
  if (OsSemOpen(kServerSemaphore, &semaphore) != 0) return false;
  OsSemClose(semaphore);
  return true;
}

}  // namespace

void SetOutcome(UINT status, const std::string &text) {
  setupRun.outcome = status;
  setupRun.unattended = FSetRunOutcome(status, text.c_str()) != FALSE;
}

void SetStoppedOutcome() {
  SetOutcome(SETUP_EXIT_STOPPED, setupRun.notDone + ": the script and the screens disagree");
}

[[noreturn]] void EndSetup() {
  UINT status = setupRun.outcome;
  bool fatal = status == SETUP_EXIT_TOOLKIT_FAILED || status == SETUP_EXIT_INTERRUPTED;
  if (!setupRun.unattended && !fatal) status = SETUP_EXIT_DONE;
  if (setupRun.setupLock != nullptr) {
    ReleaseMutex(setupRun.setupLock);
    CloseHandle(setupRun.setupLock);
    setupRun.setupLock = nullptr;
  }
  exit(static_cast<int>(status));
}

[[noreturn]] void EndSetup(UINT status, const std::string &text) {
  SetOutcome(status, text);
  EndSetup();
}

bool BindRegistryLibrary() {
  setupRun.registryLibrary = LoadLibraryA(kRegistryLibrary);
  if (setupRun.registryLibrary == nullptr) return false;
  for (const char *entry : kRegistryEntryPoints) {
    if (GetProcAddress(setupRun.registryLibrary, entry) == nullptr) {
      ReleaseRegistryLibrary();
      return false;
    }
  }
  return true;
}

void ReleaseRegistryLibrary() {
  if (setupRun.registryLibrary == nullptr) return;
  FreeLibrary(setupRun.registryLibrary);
  setupRun.registryLibrary = nullptr;
}

void TearDownSetup() {
  ReleaseRegistryLibrary();
  TerminateFrame();
  TerminateInstall();
}

[[noreturn]] void EndWithoutRegistryLibrary() {
  TerminateFrame();
  TerminateInstall();
  EndSetup();
}

void SetFrameTitle(const char *role) {
  char title[64];
  snprintf(title, sizeof title, "%s %s", kProductName, role);
  SetWindowTextA(HwndFrame(), title);
}

void EndUnlessPrivileged() {
  LONG error = TryMachineRegistryWrite();
  if (error == ERROR_SUCCESS) return;
  // The outcome comes first, so that a script that stops at the message ends with it too.
  bool full = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
  if (error == ERROR_ACCESS_DENIED) {
    SetOutcome(SETUP_EXIT_NO_PRIVILEGE, setupRun.notDone +
                                            ": this account may not write the machine's registry; "
                                            "run " + setupRun.role + " from a privileged user account");
  } else {
    SetOutcome(SETUP_EXIT_NOT_STARTED, setupRun.notDone + ": the machine's registry cannot be written (" +
                                           (full ? std::string("the disk is full") : "error " + std::to_string(error)) + ")");
  }
  ShowWhyTheRegistryCannotBeWritten(error);
  TearDownSetup();
  EndSetup();
}

void EndIfServerRuns() {
  if (!ServerIsRunning()) return;
  SetOutcome(SETUP_EXIT_SERVER_RUNNING,
             setupRun.notDone + ": the server is running; stop it, then run " + setupRun.role + " again");
  ShowMessageDialog(setupRun.frame, IDD_SERVER_RUNNING);
  TearDownSetup();
  EndSetup();
}

// A lock the stand-in or the system cannot make leaves nothing to keep runs apart with; the run
// goes on as it would have without one.
void EndUnlessAlone() {
  HANDLE lock = CreateMutexA(nullptr, FALSE, kSetupLock);
  if (lock == nullptr) return;
  DWORD waited = WaitForSingleObject(lock, 0);
  // An abandoned lock is one whose holder ended without letting go: it is this run's now.
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
    setupRun.setupLock = lock;
    return;
  }
  CloseHandle(lock);
  char text[256];
  snprintf(text, sizeof text, kAnotherRunningText, setupRun.role);
  SetOutcome(SETUP_EXIT_ANOTHER_RUNNING,
             setupRun.notDone + ": another setup or removal of Rovanta is running on this machine");
  MessageBoxA(setupRun.frame, text, nullptr, MB_OK | MB_ICONERROR);
  TearDownSetup();
  EndSetup();
}

// ---- The fatal exit ------------------------------------------------------------------

namespace {

std::string FatalOutcome(UINT status) {
  return setupRun.notDone + (status == SETUP_EXIT_TOOLKIT_FAILED
                                 ? ": a call of the Setup Toolkit failed (status 1024)"
                                 : ": it was interrupted (status 1025)");
}

}  // namespace

void SetupFatalExit(UINT status) {
  for (int pass = 1;; ++pass) {
    bool lastPass = pass == kFatalExitPasses;
    SetOutcome(status, FatalOutcome(status));  // also for a script that stops at the message
    // 1. The fatal message.
    MessageBoxA(nullptr, kFatalText, "System Error", MB_OK | MB_ICONERROR);
    // 2. Every dialog the toolkit has open.
    if (!FKillNDialogs(-1)) {
      status = SETUP_EXIT_TOOLKIT_FAILED;
      if (!lastPass) continue;
    }
    // 3. The queue, to the last message; a quit asks for the exit once more.
    bool quitMet = false;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        status = SETUP_EXIT_INTERRUPTED;
        if (!lastPass) {
          quitMet = true;
          break;
        }
        continue;
      }
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    if (quitMet) continue;
    // 4. The toolkit and the registry library.
    TerminateFrame();
    TerminateInstall();
    ReleaseRegistryLibrary();
    // 5. The end.
    EndSetup(status, FatalOutcome(status));
  }
}
