// The run state of setup's programs (the setup driver and the removal program) and the
// operations their sources offer each other. Everything runs on the program's one thread;
// dialogs are modal except the please-wait pop-ups.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "exit_status.h"
#include "hostkit.h"
#include "resource.h"
#include "svcbase.h"

// The working buffer of the command line and the source directory's field, each with its NUL.
#define SETUP_COMMAND_LINE_SIZE 2048
#define SETUP_SOURCE_DIRECTORY_SIZE 256
// Paths built by the file copy and the configuration writers, with the NUL.
#define SETUP_PATH_SIZE 256

// Held for the life of the process.
struct SetupRun {
  char sourceDirectory[SETUP_SOURCE_DIRECTORY_SIZE];  // upper case, ends in a backslash
  HWND frame;            // the toolkit's frame: owner of setup's dialogs
  HINSTANCE instance;    // the templates come from this module's resources
  SysSetupRecord setup;  // installation directory (no trailing backslash) and version
  SysRegRecord registration;
  HMODULE registryLibrary;   // loaded by name at start, released at the end
  int maintenanceSelection;  // IDC_UPGRADE_FILES or IDC_EDIT_REGISTRATION
  // The installation directory as the Directory step made it, when it was not there before
  // (empty otherwise): the removal may take away only a folder setup made.
  char madeDirectory[SYS_SETUP_INSTALL_PATH_SIZE];
  // How many folders above madeDirectory the Directory step made with it (1 its parent, 2
  // that one's too, ...): missing just before, so empty and setup's.
  unsigned madeParents;
  // How the run ends (exit_status.h): the status and the outcome line as things stand, what
  // an outcome that did not get there begins with ("ended without installing"), and the
  // program's name in advice ("setup", "the removal").
  UINT outcome;
  std::string notDone;
  const char *role;
  bool unattended;  // a run with a script: its statuses and outcome line are read
  HANDLE setupLock; // the machine's one setup or removal at a time, held for the whole run
};

extern SetupRun setupRun;

// ---- Start-up and the ways out (startup.cpp) -------------------------------------------

// The outcome as it stands: the status the run ends with if it ends now, by the program's
// exit or by a script that stops it, and its outcome line.
void SetOutcome(UINT status, const std::string &text);
// The outcome of a run stopped by a script that disagrees with the screens, as things stand.
void SetStoppedOutcome();
// Ends the process with the outcome as it stands; a run a person watches ends with
// SETUP_EXIT_DONE, or with the fatal exit's status.
[[noreturn]] void EndSetup();
[[noreturn]] void EndSetup(UINT status, const std::string &text);
// Loads the registry library by name and proves it by its entry points; false, with
// nothing held, when it or one of them is missing.
bool BindRegistryLibrary();
void ReleaseRegistryLibrary();
// The registry library released, the frame and the install state torn down.
void TearDownSetup();
// The frame and the install state torn down before the registry library was bound; ends
// with the outcome as it stands.
[[noreturn]] void EndWithoutRegistryLibrary();
// The frame's title: the product's name and `role` ("Setup").
void SetFrameTitle(const char *role);
// The privilege test: unless HKEY_LOCAL_MACHINE may be written, what stopped the write (a
// missing privilege, a full disk, another failure of the disk), the tear-down and the end
// with SETUP_EXIT_NO_PRIVILEGE.
void EndUnlessPrivileged();
// The server-running test: while the server runs, its notice (IDD_SERVER_RUNNING), the
// tear-down and the end with SETUP_EXIT_SERVER_RUNNING.
void EndIfServerRuns();
// The machine's one setup or removal at a time: unless this run gets the lock, which it then
// holds to its end, the message that another runs, the tear-down and the end with
// SETUP_EXIT_ANOTHER_RUNNING, nothing changed.
void EndUnlessAlone();

// Ends setup after a toolkit failure (SETUP_EXIT_TOOLKIT_FAILED) or an interruption
// (SETUP_EXIT_INTERRUPTED): the fatal message, the toolkit's dialogs closed, the queue
// drained, the toolkit torn down. Never returns.
[[noreturn]] void SetupFatalExit(UINT status);

// ---- The toolkit's calls (toolkit.cpp) -----------------------------------------------

// A toolkit flag of FALSE ends setup through SetupFatalExit(SETUP_EXIT_TOOLKIT_FAILED).
void RequireToolkit(BOOL flag);
// FRestoreCursor with the handle HShowWaitCursor returned; a failure ends setup likewise.
void RestoreCursor(HCURSOR previous);

// ---- The wizard (instmain.cpp) -----------------------------------------------------------

// The Directory step refused `entry` for `why` (its message): the outcome while it is shown.
void NoteDirectoryRefused(const char *entry, const char *why);

// ---- Dialogs (dialogs.cpp, steps.cpp) -------------------------------------------------
// Every dialog is placed by CenterOnFrame when it opens. The step dialogs return 1 for
// Continue (or OK) and 2 otherwise; a template that cannot be shown says "Unable to display
// dialog" and counts as 2, except where said.

// A modal dialog of the program's templates with `state` as its creation parameter; -1,
// after "Unable to display dialog" over the owner, when it could not be shown.
INT_PTR ShowModal(HWND owner, int templateNumber, DLGPROC procedure, LPARAM state);
// A step's result: 1 for Continue (or OK), 2 for everything else.
INT_PTR StepResult(INT_PTR shown);

// The state a procedure was given when its dialog opened, kept in DWLP_USER.
template <typename State>
State *StateOf(HWND dialog) {
  return reinterpret_cast<State *>(GetWindowLongPtrA(dialog, DWLP_USER));
}
inline void KeepState(HWND dialog, LPARAM state) { SetWindowLongPtrA(dialog, DWLP_USER, state); }

// A notice or confirmation with the generic procedure: 1 or 2 as it ended, -1 when it could
// not be shown.
INT_PTR ShowMessageDialog(HWND owner, int templateNumber);
// The prerequisite checklist (IDD_WELCOME): its boxes start unchecked when firstShowing is
// TRUE and checked otherwise. 1 Continue; 2 Exit confirmed, or not shown.
INT_PTR ShowWelcomeStep(HWND owner, BOOL firstShowing);
// The names, in the wizard's form (IDD_REGISTRATION) or the maintenance edit
// (IDD_REGISTRATION_EDIT). On 1 the two names are copied into *record; on anything else
// *record is untouched.
INT_PTR ShowRegistrationStep(HWND owner, int form, SysRegRecord *record);
// The installation directory (IDD_DIRECTORY), working on a copy of `installPath`, the
// setup record's field of SYS_SETUP_INSTALL_PATH_SIZE bytes. On 1 the accepted directory,
// which exists on disk by then, is copied back upper-cased; otherwise it is untouched.
INT_PTR ShowDirectoryStep(HWND owner, char *installPath);
// The summary (IDD_VERIFY): 1 Continue, 2 otherwise.
INT_PTR ShowVerifyStep(HWND owner, const SysRegRecord *record, const char *installPath);
// The maintenance menu (IDD_MAINTENANCE), opened with *selection checked; *selection is the
// option checked at OK, whatever the result. 1 OK; 2 Exit confirmed; -1 not shown.
INT_PTR ShowMaintenanceMenu(HWND owner, int *selection);

// Centres the dialog on the frame, 10 pixels low.
void CenterOnFrame(HWND dialog);

// A modeless please-wait pop-up; popup is null when it could not be made.
struct PleaseWaitPopup {
  HWND owner;
  HWND popup;
  int templateNumber;
};
// Shows a please-wait template (IDD_UPGRADING_CONFIG, IDD_INSTALLING_CONFIG, IDD_REMOVING);
// always succeeds, with or without a pop-up.
BOOL OpenPleaseWait(HWND owner, int templateNumber, PleaseWaitPopup *record);
void ClosePleaseWait(PleaseWaitPopup *record);
// Removes, translates and dispatches every waiting message; a WM_QUIT is dispatched like any
// other.
void PumpMessages();

// ---- Configuration (config.cpp, scsi.cpp) ----------------------------------------------

// The configuration step of a fresh installation: the default settings of every server
// component, the registration and setup records, then the program group. False when a
// writer or a record failed (its message was shown).
bool InstallConfiguration();

// ---- Files and the program group (files.cpp) ------------------------------------------

enum class CopyVariant { FreshInstall, Upgrade };

// The INF sections to their destinations with the variant's billboards, then the driver file.
void CopyServerFiles(CopyVariant variant);
// The driver file from BIN into the system's DRIVERS folder; a failure is not reported.
void InstallDriverFile();
// The group "Rovanta" and its nine items.
void CreateProgramGroup();

// ---- Where an installation may be (installdir.cpp) ------------------------------------

// Why no installation may be in `given` (a directory as typed or recorded, without a
// trailing backslash), as words that finish "the directory is ..."; or null, with the one
// full path it names, "." and doubled backslashes resolved, in *directory. The Directory
// step refuses what the removal would, so setup never installs where it cannot be removed.
const char *RefusalOfInstallDirectory(const char *given, std::string *directory);

// ---- The installed-file list (installed.cpp) ------------------------------------------
// What setup put into the installation directory, kept there as INSTALL.LST while the copy
// proceeds, so that the removal never depends on the media and also finds what an
// interrupted installation left.

#define INSTALLED_LIST_NAME "INSTALL.LST"
// The name the list is written under before it takes its own name, whole: one left under
// this name was cut short by a kill, and is setup's too.
#define INSTALLED_LIST_STAGED_NAME "INSTALL.NEW"
// The driver file in the system's DRIVERS folder, and the name it is copied to first, which
// then takes the driver's place in one step: a kill during the copy can leave the staged
// file, never a half driver under the name the system loads. Both are setup's when the list
// names the driver.
#define DRIVER_FILE_NAME "DEVCLAIM.SYS"
#define DRIVER_STAGED_NAME "DEVCLAIM.NEW"
// A list is a few dozen lines; one past this size is no list of setup's.
#define INSTALLED_LIST_SIZE_LIMIT (1u << 20)

// Starts keeping the list for the copy to come: the folders of `folders` (names inside the
// installation directory) that are not there yet are the copy's to make, and the list is
// made whole with its header and folders before the copy's first file (a list a kill cut
// short is made whole again, the folders counted as setup's); each file the copy names from
// now on inside the directory is added as it is named.
void KeepInstalledList(const char *const *folders, size_t count);
// Stops following the copy.
void StopInstalledList();
// Adds the driver file, before it is placed in the system's DRIVERS folder.
void AddDriverToInstalledList();

// The most folders above an installation directory a list may say setup made: more than a
// full path of SETUP_PATH_SIZE can have.
#define INSTALLED_LIST_PARENTS_LIMIT (SETUP_PATH_SIZE / 2)

struct InstalledList {
  std::vector<std::string> folders;  // inside the directory, "." for the directory itself
  // The folders above the directory that setup made, as levels up: 1 to `parents`.
  unsigned parents = 0;
  std::vector<std::string> files;    // inside the directory
  bool driver = false;               // the driver file in the system's DRIVERS folder
};

// Reads the list kept in `directory`: ERROR_SUCCESS; ERROR_FILE_NOT_FOUND when there is
// none; otherwise why the list that is there cannot be read (ERROR_FILE_TOO_LARGE past
// INSTALLED_LIST_SIZE_LIMIT, ERROR_SHARING_VIOLATION, ...), with *list left empty. Only
// entries that stay inside the directory are taken: no drive, no root, no "." or ".."
// component, no wildcard.
DWORD ReadInstalledList(const char *directory, InstalledList *list);
// Whether `folder` is there and holds nothing.
bool IsEmptyFolder(const std::string &folder);
// The list's path in `directory`, and the path it is staged under.
std::string InstalledListPath(const char *directory);
std::string StagedInstalledListPath(const char *directory);
