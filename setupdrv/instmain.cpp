// The setup driver's start-up and flow: the command line, the frame, the registry library,
// the privilege and server-running tests, then the fresh-install wizard or the maintenance
// menu. The ways out (the tear-down and the fatal exit) are startup.cpp's, shared with the
// removal program.
#include <ctype.h>
#include <setupstf.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "instmain.h"

namespace {

constexpr const char *kProductVersion = "1.00.18";
constexpr const char *kAcceptedVersionPrefix = "1.0";
constexpr const char *kDefaultDirectoryName = "RVN";
constexpr const char *kInfFileName = "setup.inf";
constexpr const char *kSourceDirectorySymbol = "STF_SRCDIR";
constexpr const char *kCustomUiLibrary = "mscuistf.dll";
constexpr UINT kFrameBitmap = 2;

constexpr const char *kInvalidDirectoryText = "Installation directory is invalid";
constexpr const char *kLineTooLongText =
    "Setup cannot run: its command line is longer than 2047 characters.";
constexpr const char *kIncompleteCaption = "Server Installation Incomplete";
// The setup record decides what a new run of setup offers: the wizard again, or the menu,
// whose upgrade writes no configuration.
constexpr const char *kIncompleteUnrecordedText =
    "Setup could not write the server's configuration, so the installation in %s is "
    "incomplete.  Free disk space, then run setup again, or remove what was installed with "
    "%s\\BIN\\UNINST.EXE.";
constexpr const char *kIncompleteRecordedText =
    "Setup could not write the server's configuration, so the installation in %s is "
    "incomplete.  Free disk space, remove the installation with %s\\BIN\\UNINST.EXE, then run "
    "setup again.";
constexpr const char *kSourceTooLongText =
    "Setup cannot run: the name of its source directory has more than 255 characters with its "
    "closing backslash.";

// ---- Start-up ------------------------------------------------------------------------

// What the command line gives: the source directory (the text up to the first blank) and the
// frame arguments (the text after it, or the whole line when it has no blank). Neither is
// ever cut: a line or a directory that does not fit its buffer is refused once the frame can
// say so, and the frame then still gets its arguments whole from the process's own line.
struct CommandLine {
  char buffer[SETUP_COMMAND_LINE_SIZE];
  LPSTR frameArguments;
  const char *refusal;  // why setup cannot run with this line, or null
};

void SplitCommandLine(CommandLine &line) {
  LPSTR given = GetCommandLineA();
  line.refusal = nullptr;
  if (strlen(given) >= sizeof line.buffer) {
    line.refusal = kLineTooLongText;
    char *blank = strchr(given, ' ');
    line.frameArguments = blank != nullptr ? blank + 1 : given;
    line.buffer[0] = '\0';
    return;
  }
  strcpy(line.buffer, given);
  char *blank = strchr(line.buffer, ' ');
  if (blank == nullptr) {
    // The same whole text is both: the frame receives it before it is upper-cased.
    line.frameArguments = given;
    return;
  }
  *blank = '\0';
  line.frameArguments = blank + 1;
}

// Upper case, ending in one backslash; false when that does not fit the field.
bool StoreSourceDirectory(const char *word) {
  size_t length = strlen(word);
  bool needsBackslash = length == 0 || word[length - 1] != '\\';
  if (length + (needsBackslash ? 1 : 0) >= sizeof setupRun.sourceDirectory) return false;
  for (size_t i = 0; i < length; ++i) {
    setupRun.sourceDirectory[i] = static_cast<char>(toupper(static_cast<unsigned char>(word[i])));
  }
  if (needsBackslash) setupRun.sourceDirectory[length++] = '\\';
  setupRun.sourceDirectory[length] = '\0';
  return true;
}

void OpenSetupInf() {
  char path[SETUP_SOURCE_DIRECTORY_SIZE + sizeof "setup.inf"];
  snprintf(path, sizeof path, "%s%s", setupRun.sourceDirectory, kInfFileName);
  RequireToolkit(FOpenInf(path, 1, 0));
}

// ---- The fresh-install wizard --------------------------------------------------------

enum class Step { Welcome, Registration, Directory, Verify, Install, End };

struct WizardState {
  BOOL firstWelcome;  // the checklist starts unchecked only the first time it is shown
};

INT_PTR ShowWelcome(WizardState &state) {
  INT_PTR result = ShowWelcomeStep(setupRun.frame, state.firstWelcome);
  state.firstWelcome = FALSE;
  if (result != 1) SetOutcome(SETUP_EXIT_LEFT, setupRun.notDone + ": Exit was chosen at the first step");
  return result;
}

INT_PTR ShowRegistration(WizardState &) {
  return ShowRegistrationStep(setupRun.frame, IDD_REGISTRATION, &setupRun.registration);
}

// The dialog has checked the entry already; the directory is checked once more before the
// wizard moves on, and shown again while that check refuses it.
INT_PTR ShowDirectory(WizardState &) {
  for (;;) {
    INT_PTR result = ShowDirectoryStep(setupRun.frame, setupRun.setup.InstallPath);
    char directory[SYS_SETUP_INSTALL_PATH_SIZE];
    strcpy(directory, setupRun.setup.InstallPath);
    if (result == 1 && OsDirExist(directory, 1) != 0) {
      NoteDirectoryRefused(directory, kInvalidDirectoryText);
      MessageBoxA(setupRun.frame, kInvalidDirectoryText, "Error", MB_OK | MB_ICONERROR);
      continue;
    }
    SetStoppedOutcome();  // a refusal counts only while its step is shown
    return result;
  }
}

INT_PTR ShowVerify(WizardState &) {
  return ShowVerifyStep(setupRun.frame, &setupRun.registration, setupRun.setup.InstallPath);
}

// The installation is incomplete after a writer or a record failed: the completion notice
// would claim what was not done, so a message says so and what to do instead.
void ShowIncomplete() {
  const char *directory = setupRun.setup.InstallPath;
  SysSetupRecord recorded;
  const char *format = SysSetupGet(&recorded) == 0 ? kIncompleteRecordedText : kIncompleteUnrecordedText;
  char text[3 * SYS_SETUP_INSTALL_PATH_SIZE + 512];
  snprintf(text, sizeof text, format, directory, directory);
  MessageBoxA(setupRun.frame, text, kIncompleteCaption, MB_OK | MB_ICONERROR);
}

// The files, the configuration with the records and the group, and the completion notice
// once all of it was written.
INT_PTR RunInstallSequence(WizardState &) {
  std::string directory = setupRun.setup.InstallPath;
  setupRun.notDone = "ended with an incomplete installation in " + directory;
  SetStoppedOutcome();
  CopyServerFiles(CopyVariant::FreshInstall);
  if (InstallConfiguration()) {
    SetOutcome(SETUP_EXIT_DONE, "installed Rovanta into " + directory);
    ShowMessageDialog(setupRun.frame, IDD_INSTALL_COMPLETE);
  } else {
    SetOutcome(SETUP_EXIT_INCOMPLETE,
               setupRun.notDone + ": the server's configuration could not be written; free disk "
                                  "space and run setup again, or remove it with " +
                   directory + "\\BIN\\UNINST.EXE");
    ShowIncomplete();
  }
  return 1;
}

struct WizardRow {  // one row a step, in the order the wizard first shows them
  Step step;
  INT_PTR (*show)(WizardState &state);  // 1 is Continue
  Step onContinue, onBack;              // any other result counts as Go Back (Exit at Welcome)
};

constexpr WizardRow kWizard[] = {
    {Step::Welcome, ShowWelcome, Step::Registration, Step::End},
    {Step::Registration, ShowRegistration, Step::Directory, Step::Welcome},
    {Step::Directory, ShowDirectory, Step::Verify, Step::Registration},
    {Step::Verify, ShowVerify, Step::Install, Step::Directory},
    {Step::Install, RunInstallSequence, Step::End, Step::End},
};

const WizardRow &RowOf(Step step) {
  for (const auto &row : kWizard) {
    if (row.step == step) return row;
  }
  return kWizard[0];  // every step but End has a row
}

void RunInstallWizard() {
  SysRegGetDefault(&setupRun.registration);
  strcpy(setupRun.setup.Version, kProductVersion);
  snprintf(setupRun.setup.InstallPath, sizeof setupRun.setup.InstallPath, "C:\\%s",
           kDefaultDirectoryName);
  SetStoppedOutcome();
  WizardState state{TRUE};
  for (Step step = Step::Welcome; step != Step::End;) {
    const WizardRow &row = RowOf(step);
    step = row.show(state) == 1 ? row.onContinue : row.onBack;
  }
}

// ---- The maintenance menu ------------------------------------------------------------

// What the maintenance menu has done in this run, for its outcome.
struct Maintained {
  bool upgraded = false;
  bool edited = false;
  bool unsaved = false;  // edited names that could not be saved
};

std::string MaintainedText(const Maintained &done) {
  std::string in = std::string(" of Rovanta in ") + setupRun.setup.InstallPath;
  if (done.upgraded && done.edited) return "upgraded the server files and edited the registration" + in;
  if (done.upgraded) return "upgraded the server files" + in;
  if (done.edited) return "edited the registration" + in;
  return {};
}

// The outcome after each option: what was done so far, and what a stop would add.
void NoteMaintained(const Maintained &done) {
  std::string text = MaintainedText(done);
  setupRun.notDone = text.empty() ? std::string("ended without changing Rovanta in ") + setupRun.setup.InstallPath
                                  : text + ", then ended";
  SetStoppedOutcome();
}

// The menu's Exit: the status of what the run did.
void EndMaintenance(const Maintained &done) {
  std::string text = MaintainedText(done);
  if (done.unsaved) {
    SetOutcome(SETUP_EXIT_INCOMPLETE, setupRun.notDone + ": the edited registration could not be saved");
  } else if (text.empty()) {
    SetOutcome(SETUP_EXIT_LEFT, setupRun.notDone + ": Exit was chosen at the menu");
  } else {
    SetOutcome(done.upgraded && done.edited ? SETUP_EXIT_UPGRADED_AND_EDITED
               : done.upgraded               ? SETUP_EXIT_UPGRADED
                                             : SETUP_EXIT_REGISTRATION_EDITED,
               text);
  }
}

void UpgradeServerFiles(Maintained &done) {
  if (ShowMessageDialog(setupRun.frame, IDD_UPGRADE_CONFIRM) != 1) return;
  setupRun.notDone = std::string("ended with the server files of Rovanta in ") + setupRun.setup.InstallPath +
                     " partly upgraded";
  SetStoppedOutcome();
  CopyServerFiles(CopyVariant::Upgrade);
  PleaseWaitPopup popup;
  OpenPleaseWait(setupRun.frame, IDD_UPGRADING_CONFIG, &popup);
  HCURSOR cursor = HShowWaitCursor();
  for (int i = 0; i < 5; ++i) {
    PumpMessages();
    OsThreadSleep(1000);
  }
  ClosePleaseWait(&popup);
  RestoreCursor(cursor);
  done.upgraded = true;
  NoteMaintained(done);
  ShowMessageDialog(setupRun.frame, IDD_UPGRADE_COMPLETE);
}

// The edited names stay in the record whether or not they were saved, so a second edit
// starts from them.
void EditRegistration(Maintained &done) {
  if (ShowRegistrationStep(setupRun.frame, IDD_REGISTRATION_EDIT, &setupRun.registration) != 1) return;
  if (SysRegSetDescription(setupRun.registration.CustomerName, setupRun.registration.Organization) != 0) {
    done.unsaved = true;
    ShowMessageDialog(setupRun.frame, IDD_REGISTRATION_UNSAVED);
  } else {
    done.edited = true;
    done.unsaved = false;
    NoteMaintained(done);
  }
}

void RunMaintenanceMenu() {
  Maintained done;
  NoteMaintained(done);
  if (_strnicmp(setupRun.setup.Version, kAcceptedVersionPrefix, strlen(kAcceptedVersionPrefix)) != 0) {
    SetOutcome(SETUP_EXIT_CANNOT_MAINTAIN, setupRun.notDone + ": its installed version " +
                                               setupRun.setup.Version + " is not one setup upgrades");
    ShowMessageDialog(setupRun.frame, IDD_VERSION_REFUSED);
    return;
  }
  for (;;) {
    if (ShowMaintenanceMenu(setupRun.frame, &setupRun.maintenanceSelection) != 1) break;
    if (setupRun.maintenanceSelection == IDC_UPGRADE_FILES) UpgradeServerFiles(done);
    if (setupRun.maintenanceSelection == IDC_EDIT_REGISTRATION) EditRegistration(done);
  }
  EndMaintenance(done);
}

}  // namespace

void NoteDirectoryRefused(const char *entry, const char *why) {
  SetOutcome(SETUP_EXIT_DIRECTORY_REFUSED,
             setupRun.notDone + ": the directory \"" + entry + "\" was refused: " + why);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  setupRun.maintenanceSelection = IDC_UPGRADE_FILES;
  setupRun.notDone = "ended without installing";
  setupRun.role = "setup";

  // 1. The command line, split at its first blank.
  static CommandLine line;
  SplitCommandLine(line);
  // 2. The source directory.
  if (line.refusal == nullptr && !StoreSourceDirectory(line.buffer)) line.refusal = kSourceTooLongText;
  // 3. The frame.
  INT started = InitializeFrame(line.frameArguments);
  SetOutcome(SETUP_EXIT_NOT_STARTED, setupRun.notDone + ": setup could not start");  // why is said before
  if (started == -1) EndSetup();
  if (started == 0) EndWithoutRegistryLibrary();
  // 4. The install state.
  if (!FInitializeInstall(HinstFrame(), HwndFrame())) EndWithoutRegistryLibrary();
  if (line.refusal != nullptr) {
    SetOutcome(SETUP_EXIT_NOT_STARTED, setupRun.notDone + ": " + line.refusal);
    MessageBoxA(HwndFrame(), line.refusal, nullptr, MB_OK | MB_ICONERROR);
    EndWithoutRegistryLibrary();
  }
  // 5. The registry library.
  if (!BindRegistryLibrary()) {
    SetOutcome(SETUP_EXIT_NOT_STARTED, setupRun.notDone + ": the registry library ADVAPI32.DLL is missing or incomplete");
    EndWithoutRegistryLibrary();
  }
  SetStoppedOutcome();
  // 6. The frame's bitmap.
  RequireToolkit(FSetBitmap(kCustomUiLibrary, kFrameBitmap));
  // 7. The frame's title.
  SetFrameTitle("Setup");
  // 8. The instance and the frame, for every dialog to come.
  setupRun.instance = instance;
  setupRun.frame = HwndFrame();
  // 9. The source directory for the toolkit.
  RequireToolkit(FSetSymbolValue(kSourceDirectorySymbol, setupRun.sourceDirectory));
  // 10. The INF.
  OpenSetupInf();
  // One setup or removal at a time on the machine, from here to the end: nothing is changed
  // before it.
  EndUnlessAlone();
  // 11. The privilege test.
  EndUnlessPrivileged();
  // 12. The server-running test, before the installed-state test, so that it also stops a
  // fresh installation.
  EndIfServerRuns();
  // 13. The installed-state test.
  if (SysSetupGet(&setupRun.setup) != 0) {
    RunInstallWizard();
  } else if (SysRegGet(&setupRun.registration) != 0) {
    SetOutcome(SETUP_EXIT_CANNOT_MAINTAIN, std::string("ended without changing Rovanta in ") +
                                               setupRun.setup.InstallPath + ": its registration cannot be read");
    ShowMessageDialog(setupRun.frame, IDD_REGISTRATION_UNREADABLE);
  } else {
    RunMaintenanceMenu();
  }
  // 14. The end.
  TearDownSetup();
  EndSetup();
}
