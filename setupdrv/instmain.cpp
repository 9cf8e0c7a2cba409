// The setup driver's start-up and flow: the command line, the frame, the registry library,
// the privilege and server-running tests, then the fresh-install wizard or the maintenance
// menu. The ways out (the tear-down and the fatal exit) are startup.cpp's, shared with the
// removal program.
#include <ctype.h>
#include <setupstf.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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
    if (result != 1) return result;
    char directory[SYS_SETUP_INSTALL_PATH_SIZE];
    strcpy(directory, setupRun.setup.InstallPath);
    if (OsDirExist(directory, 1) == 0) return 1;
    MessageBoxA(setupRun.frame, kInvalidDirectoryText, "Error", MB_OK | MB_ICONERROR);
  }
}

INT_PTR ShowVerify(WizardState &) {
  return ShowVerifyStep(setupRun.frame, &setupRun.registration, setupRun.setup.InstallPath);
}

// The files, the configuration with the records and the group, and the completion notice,
// which follows whatever the configuration writers reported.
INT_PTR RunInstallSequence(WizardState &) {
  CopyServerFiles(CopyVariant::FreshInstall);
  InstallConfiguration();
  ShowMessageDialog(setupRun.frame, IDD_INSTALL_COMPLETE);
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
  WizardState state{TRUE};
  for (Step step = Step::Welcome; step != Step::End;) {
    const WizardRow &row = RowOf(step);
    step = row.show(state) == 1 ? row.onContinue : row.onBack;
  }
}

// ---- The maintenance menu ------------------------------------------------------------

void UpgradeServerFiles() {
  if (ShowMessageDialog(setupRun.frame, IDD_UPGRADE_CONFIRM) != 1) return;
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
  ShowMessageDialog(setupRun.frame, IDD_UPGRADE_COMPLETE);
}

// The edited names stay in the record whether or not they were saved, so a second edit
// starts from them.
void EditRegistration() {
  if (ShowRegistrationStep(setupRun.frame, IDD_REGISTRATION_EDIT, &setupRun.registration) != 1) return;
  if (SysRegSetDescription(setupRun.registration.CustomerName, setupRun.registration.Organization) != 0) {
    ShowMessageDialog(setupRun.frame, IDD_REGISTRATION_UNSAVED);
  }
}

void RunMaintenanceMenu() {
  if (_strnicmp(setupRun.setup.Version, kAcceptedVersionPrefix, strlen(kAcceptedVersionPrefix)) != 0) {
    ShowMessageDialog(setupRun.frame, IDD_VERSION_REFUSED);
    return;
  }
  for (;;) {
    if (ShowMaintenanceMenu(setupRun.frame, &setupRun.maintenanceSelection) != 1) return;
    if (setupRun.maintenanceSelection == IDC_UPGRADE_FILES) UpgradeServerFiles();
    if (setupRun.maintenanceSelection == IDC_EDIT_REGISTRATION) EditRegistration();
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  setupRun.maintenanceSelection = IDC_UPGRADE_FILES;

  // 1. The command line, split at its first blank.
  static CommandLine line;
  SplitCommandLine(line);
  // 2. The source directory.
  if (line.refusal == nullptr && !StoreSourceDirectory(line.buffer)) line.refusal = kSourceTooLongText;
  // 3. The frame.
  INT started = InitializeFrame(line.frameArguments);
  if (started == -1) EndSetup(SETUP_EXIT_DONE);
  if (started == 0) EndWithoutRegistryLibrary();
  // 4. The install state.
  if (!FInitializeInstall(HinstFrame(), HwndFrame())) EndWithoutRegistryLibrary();
  if (line.refusal != nullptr) {
    MessageBoxA(HwndFrame(), line.refusal, nullptr, MB_OK | MB_ICONERROR);
    EndWithoutRegistryLibrary();
  }
  // 5. The registry library.
  if (!BindRegistryLibrary()) EndWithoutRegistryLibrary();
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
  // 11. The privilege test.
  EndUnlessPrivileged();
  // 12. The server-running test, before the installed-state test, so that it also stops a
  // fresh installation.
  EndIfServerRuns();
  // 13. The installed-state test.
  if (SysSetupGet(&setupRun.setup) != 0) {
    RunInstallWizard();
  } else if (SysRegGet(&setupRun.registration) != 0) {
    ShowMessageDialog(setupRun.frame, IDD_REGISTRATION_UNREADABLE);
  } else {
    RunMaintenanceMenu();
  }
  // 14. The end.
  TearDownSetup();
  EndSetup(SETUP_EXIT_DONE);
}
