// What the setup driver and the removal program start and end alike: the registry library,
// the frame's title, the privilege and server-running tests, the tear-down and the fatal exit.
#include <setupstf.h>
#include <stdio.h>
#include <stdlib.h>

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

[[noreturn]] void EndSetup(UINT status) {
  exit(static_cast<int>(status));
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
  EndSetup(SETUP_EXIT_DONE);
}

void SetFrameTitle(const char *role) {
  char title[64];
  snprintf(title, sizeof title, "%s %s", kProductName, role);
  SetWindowTextA(HwndFrame(), title);
}

void EndUnlessPrivileged() {
  LONG error = TryMachineRegistryWrite();
  if (error == ERROR_SUCCESS) return;
  ShowWhyTheRegistryCannotBeWritten(error);
  TearDownSetup();
  EndSetup(SETUP_EXIT_DONE);
}

void EndIfServerRuns() {
  if (!ServerIsRunning()) return;
  ShowMessageDialog(setupRun.frame, IDD_SERVER_RUNNING);
  TearDownSetup();
  EndSetup(SETUP_EXIT_DONE);
}

// ---- The fatal exit ------------------------------------------------------------------

void SetupFatalExit(UINT status) {
  for (int pass = 1;; ++pass) {
    bool lastPass = pass == kFatalExitPasses;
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
    EndSetup(status);
  }
}
