// The setup driver's wizard steps with the maintenance edit, and the maintenance menu. Each
// procedure only dispatches; the state a step works on comes in as the creation parameter and
// lives in DWLP_USER, so nothing here outlives the dialog that uses it.
#include <ctype.h>
#include <string.h>

#include "instmain.h"

namespace {

// What the steps say with a message box, each in one place.
const char kInvalidPathText[] = "Invalid path entered.";
const char kScsiUncheckedText[] = "Please check the 'SCSI Devices' option";
const char kDatabaseUncheckedText[] = "Please check the 'Database Installed' option";
const char kResourcesUncheckedText[] = "Please check the 'System Resources' option";

// The longest name or directory an edit takes, as the records' fields of 65 bytes allow.
const int kEntryLimit = SYS_REG_NAME_SIZE - 1;
// The directory step's working buffer, with its NUL.
const size_t kDirectoryBufferSize = 256;

// Copies at most size - 1 characters and always terminates: what does not fit is cut here on
// purpose, never written past the buffer.
void CopyBounded(char *target, size_t size, const char *source) {
  size_t length = strnlen(source, size - 1);
  memcpy(target, source, length);
  target[length] = '\0';
}

// The confirmation of dialog 112 asked over `dialog`: only its "&Exit" button counts.
BOOL ConfirmedExit(HWND dialog) { return ShowMessageDialog(dialog, IDD_EXIT_SETUP) == IDOK; }

// ---- Welcome -------------------------------------------------------------------------

INT_PTR OpenWelcome(HWND dialog, BOOL firstShowing) {
  CenterOnFrame(dialog);
  UINT state = firstShowing ? BST_UNCHECKED : BST_CHECKED;
  CheckDlgButton(dialog, IDC_SCSI_CHECK, state);
  CheckDlgButton(dialog, IDC_DATABASE_CHECK, state);
  CheckDlgButton(dialog, IDC_RESOURCES_CHECK, state);
  return TRUE;
}

// Only the first unchecked box is named; the dialog stays open until all three are checked.
// The focus then goes to the box named, so a key that pressed Continue toggles it next
// rather than bringing the message back.
INT_PTR ContinueWelcome(HWND dialog) {
  const char *unchecked = nullptr;
  int box = 0;
  if (IsDlgButtonChecked(dialog, IDC_SCSI_CHECK) != BST_CHECKED) {
    unchecked = kScsiUncheckedText;
    box = IDC_SCSI_CHECK;
  } else if (IsDlgButtonChecked(dialog, IDC_DATABASE_CHECK) != BST_CHECKED) {
    unchecked = kDatabaseUncheckedText;
    box = IDC_DATABASE_CHECK;
  } else if (IsDlgButtonChecked(dialog, IDC_RESOURCES_CHECK) != BST_CHECKED) {
    unchecked = kResourcesUncheckedText;
    box = IDC_RESOURCES_CHECK;
  }
  if (unchecked != nullptr) {
    MessageBoxA(dialog, unchecked, nullptr, MB_OK | MB_ICONINFORMATION);
    SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, box)), TRUE);
    return TRUE;
  }
  EndDialog(dialog, IDOK);
  return TRUE;
}

INT_PTR ExitWelcome(HWND dialog) {
  if (ConfirmedExit(dialog)) EndDialog(dialog, IDCANCEL);
  return TRUE;
}

INT_PTR ShowMoreInfo(HWND dialog, int templateNumber) {
  ShowMessageDialog(dialog, templateNumber);
  return TRUE;
}

INT_PTR CALLBACK WelcomeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) return OpenWelcome(dialog, lParam != FALSE);
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK: return ContinueWelcome(dialog);
    case IDCANCEL: return ExitWelcome(dialog);  // Exit, and Esc
    case IDC_SCSI_INFO: return ShowMoreInfo(dialog, IDD_SCSI_INFO);
    case IDC_DATABASE_INFO: return ShowMoreInfo(dialog, IDD_DATABASE_INFO);
    case IDC_RESOURCES_INFO: return ShowMoreInfo(dialog, IDD_RESOURCES_INFO);
  }
  return FALSE;
}

// ---- Registration and the maintenance edit -------------------------------------------

INT_PTR OpenRegistration(HWND dialog, LPARAM state) {
  KeepState(dialog, state);
  const SysRegRecord &working = *reinterpret_cast<SysRegRecord *>(state);
  CenterOnFrame(dialog);
  SetDlgItemTextA(dialog, IDC_CUSTOMER_NAME, working.CustomerName);
  SetDlgItemTextA(dialog, IDC_ORGANIZATION, working.Organization);
  SendDlgItemMessageA(dialog, IDC_CUSTOMER_NAME, EM_LIMITTEXT, kEntryLimit, 0);
  SendDlgItemMessageA(dialog, IDC_ORGANIZATION, EM_LIMITTEXT, kEntryLimit, 0);
  return TRUE;
}

// Empty names are accepted.
INT_PTR AcceptRegistration(HWND dialog, SysRegRecord &working) {
  GetDlgItemTextA(dialog, IDC_CUSTOMER_NAME, working.CustomerName, sizeof working.CustomerName);
  GetDlgItemTextA(dialog, IDC_ORGANIZATION, working.Organization, sizeof working.Organization);
  EndDialog(dialog, IDOK);
  return TRUE;
}

INT_PTR CALLBACK RegistrationDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) return OpenRegistration(dialog, lParam);
  if (message != WM_COMMAND) return FALSE;
  SysRegRecord *working = StateOf<SysRegRecord>(dialog);
  if (working == nullptr) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK: return AcceptRegistration(dialog, *working);
    case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;  // Go Back or Cancel, and Esc
  }
  return FALSE;
}

// ---- Directory -----------------------------------------------------------------------

struct DirectoryStep {
  char entry[kDirectoryBufferSize];
};

INT_PTR OpenDirectory(HWND dialog, LPARAM state) {
  KeepState(dialog, state);
  const DirectoryStep &step = *reinterpret_cast<DirectoryStep *>(state);
  CenterOnFrame(dialog);
  SetDlgItemTextA(dialog, IDC_DIRECTORY, step.entry);
  SendDlgItemMessageA(dialog, IDC_DIRECTORY, EM_LIMITTEXT, kEntryLimit, 0);
  return TRUE;
}

// Blanks, commas, angle brackets and tabs would break the paths and command lines the
// directory is later written into.
bool IsAcceptableEntry(const char *entry) {
  return entry[0] != '\0' && strpbrk(entry, " ,<>\t") == nullptr;
}

void DropTrailingBackslash(char *entry) {
  size_t length = strlen(entry);
  if (length > 0 && entry[length - 1] == '\\') entry[length - 1] = '\0';
}

// Where the removal would refuse to work, setup does not install. The entry is taken as the
// full path it names (C:\.\RVN is C:\RVN), which is what the record keeps and the removal
// compares with; resolving only drops parts, so it fits where the entry did.
bool ResolveEntry(char *entry, size_t size) {
  if (!IsAcceptableEntry(entry)) return false;
  DropTrailingBackslash(entry);
  std::string full;
  if (RefusalOfInstallDirectory(entry, &full) != nullptr) return false;
  CopyBounded(entry, size, full.c_str());
  return true;
}

// How many folders above the full path `directory` are not there, nearest first up to the
// first that is; a root is never counted, since none is ever made.
unsigned MissingParents(const char *directory) {
  std::string folder = directory;
  unsigned missing = 0;
  for (size_t cut = folder.rfind('\\'); cut != std::string::npos && cut > 2; cut = folder.rfind('\\')) {
    folder.resize(cut);
    if (GetFileAttributesA(folder.c_str()) != INVALID_FILE_ATTRIBUTES) break;
    ++missing;
  }
  return missing;
}

// The directory is made here, with its missing parents, so an accepted one exists on disk
// when the dialog closes. A directory made here is noted for the removal with the parents
// made for it, since the removal takes away only folders setup made.
INT_PTR AcceptDirectory(HWND dialog, DirectoryStep &step) {
  GetDlgItemTextA(dialog, IDC_DIRECTORY, step.entry, kEntryLimit + 1);
  if (ResolveEntry(step.entry, sizeof step.entry)) {
    bool existed = GetFileAttributesA(step.entry) != INVALID_FILE_ATTRIBUTES;
    unsigned missingParents = existed ? 0 : MissingParents(step.entry);
    if (OsDirExist(step.entry, 1) == OS_OK) {
      if (!existed) {
        CopyBounded(setupRun.madeDirectory, sizeof setupRun.madeDirectory, step.entry);
        setupRun.madeParents = missingParents;
      }
      EndDialog(dialog, IDOK);
      return TRUE;
    }
  }
  NoteDirectoryRefused(step.entry, kInvalidPathText);
  MessageBoxA(dialog, kInvalidPathText, nullptr, MB_OK | MB_ICONERROR);
  SetFocus(GetDlgItem(dialog, IDC_DIRECTORY));
  return TRUE;
}

INT_PTR CALLBACK DirectoryDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) return OpenDirectory(dialog, lParam);
  if (message != WM_COMMAND) return FALSE;
  DirectoryStep *step = StateOf<DirectoryStep>(dialog);
  if (step == nullptr) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK: return AcceptDirectory(dialog, *step);
    case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;  // Go Back, and Esc
  }
  return FALSE;
}

// ---- Verify --------------------------------------------------------------------------

struct VerifyStep {
  SysRegRecord working;
  const char *installPath;
};

INT_PTR OpenVerify(HWND dialog, LPARAM state) {
  KeepState(dialog, state);
  const VerifyStep &step = *reinterpret_cast<VerifyStep *>(state);
  CenterOnFrame(dialog);
  SetDlgItemTextA(dialog, IDC_VERIFY_CUSTOMER, step.working.CustomerName);
  SetDlgItemTextA(dialog, IDC_VERIFY_ORGANIZATION, step.working.Organization);
  SetDlgItemTextA(dialog, IDC_VERIFY_DIRECTORY, step.installPath);
  return TRUE;
}

INT_PTR CALLBACK VerifyDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) return OpenVerify(dialog, lParam);
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK: EndDialog(dialog, IDOK); return TRUE;          // Continue
    case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;  // Go Back, and Esc
  }
  return FALSE;
}

// ---- The maintenance menu ------------------------------------------------------------

INT_PTR OpenMaintenanceMenu(HWND dialog, LPARAM state) {
  KeepState(dialog, state);
  CenterOnFrame(dialog);
  CheckDlgButton(dialog, *reinterpret_cast<int *>(state), BST_CHECKED);
  // The keyboard starts on the option checked, not on OK: the arrows then choose the other.
  SetFocus(GetDlgItem(dialog, *reinterpret_cast<int *>(state)));
  return FALSE;
}

// With neither option checked the selection stays as it was.
INT_PTR ChooseMaintenanceOption(HWND dialog, int &selection) {
  if (IsDlgButtonChecked(dialog, IDC_UPGRADE_FILES) == BST_CHECKED) {
    selection = IDC_UPGRADE_FILES;
  } else if (IsDlgButtonChecked(dialog, IDC_EDIT_REGISTRATION) == BST_CHECKED) {
    selection = IDC_EDIT_REGISTRATION;
  }
  EndDialog(dialog, IDOK);
  return TRUE;
}

INT_PTR ExitMaintenanceMenu(HWND dialog) {
  if (ConfirmedExit(dialog)) EndDialog(dialog, IDCANCEL);
  return TRUE;
}

INT_PTR CALLBACK MaintenanceDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) return OpenMaintenanceMenu(dialog, lParam);
  if (message != WM_COMMAND) return FALSE;
  int *selection = StateOf<int>(dialog);
  if (selection == nullptr) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK: return ChooseMaintenanceOption(dialog, *selection);
    case IDCANCEL: return ExitMaintenanceMenu(dialog);  // Exit, and Esc
  }
  return FALSE;
}

}  // namespace

// ---- The steps' operations -----------------------------------------------------------

INT_PTR ShowWelcomeStep(HWND owner, BOOL firstShowing) {
  return StepResult(ShowModal(owner, IDD_WELCOME, WelcomeDlgProc, firstShowing ? TRUE : FALSE));
}

INT_PTR ShowRegistrationStep(HWND owner, int form, SysRegRecord *record) {
  SysRegRecord working = *record;
  INT_PTR result = StepResult(
      ShowModal(owner, form, RegistrationDlgProc, reinterpret_cast<LPARAM>(&working)));
  if (result == IDOK) {
    memcpy(record->CustomerName, working.CustomerName, sizeof record->CustomerName);
    memcpy(record->Organization, working.Organization, sizeof record->Organization);
  }
  return result;
}

INT_PTR ShowDirectoryStep(HWND owner, char *installPath) {
  DirectoryStep step;
  CopyBounded(step.entry, sizeof step.entry, installPath);
  INT_PTR result =
      StepResult(ShowModal(owner, IDD_DIRECTORY, DirectoryDlgProc, reinterpret_cast<LPARAM>(&step)));
  if (result == IDOK) {
    CopyBounded(installPath, SYS_SETUP_INSTALL_PATH_SIZE, step.entry);
    for (char *at = installPath; *at != '\0'; ++at) {
      *at = static_cast<char>(toupper(static_cast<unsigned char>(*at)));
    }
  }
  return result;
}

INT_PTR ShowVerifyStep(HWND owner, const SysRegRecord *record, const char *installPath) {
  VerifyStep step{*record, installPath};
  return StepResult(ShowModal(owner, IDD_VERIFY, VerifyDlgProc, reinterpret_cast<LPARAM>(&step)));
}

// Not shown is -1 here, not 2: the flow ends the menu either way.
INT_PTR ShowMaintenanceMenu(HWND owner, int *selection) {
  int working = *selection;
  INT_PTR result = ShowModal(owner, IDD_MAINTENANCE, MaintenanceDlgProc,
                             reinterpret_cast<LPARAM>(&working));
  *selection = working;
  return result == -1 ? -1 : StepResult(result);
}

