// The removal program UNINST.EXE: it starts as the setup driver does (the frame, the registry
// library, the privilege and server-running tests), finds the installation, has the
// administrator confirm it, removes it with a please-wait pop-up, and ends with a notice of
// what was kept.
#include <setupstf.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "removal.h"

namespace {

constexpr const char *kCustomUiLibrary = "mscuistf.dll";
constexpr UINT kFrameBitmap = 2;
constexpr const char *kCaption = "Remove Rovanta";
constexpr const char *kBinFolder = "\\BIN";

// The frame arguments: what follows the program's own name on its command line.
LPSTR FrameArguments() {
  LPSTR line = GetCommandLineA();
  if (*line == '"') {
    char *closing = strchr(line + 1, '"');
    line = closing != nullptr ? closing + 1 : line + strlen(line);
  } else {
    while (*line != '\0' && *line != ' ' && *line != '\t') ++line;
  }
  while (*line == ' ' || *line == '\t') ++line;
  return line;
}

// ---- Finding the installation ------------------------------------------------------------

// Without a setup record an installation may still be there: one whose copy was interrupted.
// It is found from where this program lies, the BIN folder beside the installation's list.
bool FindInterruptedInstallation(std::string *directory) {
  char module[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, module, sizeof module);
  if (length == 0 || length >= sizeof module) return false;
  char *name = strrchr(module, '\\');
  if (name == nullptr) return false;
  *name = '\0';
  size_t folder = strlen(module);
  size_t bin = strlen(kBinFolder);
  if (folder <= bin || _stricmp(module + folder - bin, kBinFolder) != 0) return false;
  module[folder - bin] = '\0';
  if (GetFileAttributesA(InstalledListPath(module).c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  *directory = module;
  return true;
}

// The folder the directory leads to through its links, which every file removed must lie
// in; a directory that is not there leads nowhere else, and holds nothing to remove.
const char *ResolveDirectory(const std::string &directory, std::string *resolved) {
  *resolved = directory;
  HANDLE folder = CreateFileA(directory.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return nullptr;
    // The machine follows no link out of its drive, and says access denied.
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(directory.c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
    bool link = search != INVALID_HANDLE_VALUE && (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    return link ? "a link that leads where this machine does not follow" : "a folder that cannot be opened";
  }
  BY_HANDLE_FILE_INFORMATION info;
  char final[MAX_PATH + 8];
  bool isFolder = GetFileInformationByHandle(folder, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  DWORD length = GetFinalPathNameByHandleA(folder, final, sizeof final, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  CloseHandle(folder);
  if (!isFolder) return "a file, not a folder";
  if (length == 0 || length >= sizeof final) return "a folder whose place cannot be found";
  *resolved = strncmp(final, "\\\\?\\", 4) == 0 ? final + 4 : final;
  while (resolved->size() > 3 && resolved->back() == '\\') resolved->pop_back();
  return nullptr;
}

// The recorded directory as the one full path the removal works in and the folder it leads
// to, or why nothing may be removed there.
const char *RefusalOf(const char *recorded, std::string *directory, std::string *resolved) {
  if (const char *refusal = RefusalOfInstallDirectory(recorded, directory)) return refusal;
  return ResolveDirectory(*directory, resolved);
}

void ShowRefusal(const char *recorded, const char *reason) {
  SetOutcome(SETUP_EXIT_REMOVAL_REFUSED, setupRun.notDone + ": the installation directory its setup record names, " +
                                             recorded + ", is " + reason);
  char text[MAX_PATH + 256];
  snprintf(text, sizeof text,
           "Rovanta cannot be removed: the installation directory its setup record names, %.*s, "
           "is %s.  Nothing was removed.",
           MAX_PATH, recorded, reason);
  MessageBoxA(setupRun.frame, text, kCaption, MB_OK | MB_ICONERROR);
}

// ---- The confirmation ------------------------------------------------------------------

INT_PTR CALLBACK ConfirmDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    CenterOnFrame(dialog);
    SetDlgItemTextA(dialog, IDC_REMOVE_DIRECTORY, reinterpret_cast<const char *>(lParam));
    return TRUE;
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(dialog, LOWORD(wParam));  // Remove, or Cancel and Esc
    return TRUE;
  }
  return FALSE;
}

bool ConfirmRemoval(const std::string &directory) {
  return StepResult(ShowModal(setupRun.frame, IDD_REMOVE_CONFIRM, ConfirmDlgProc,
                              reinterpret_cast<LPARAM>(directory.c_str()))) == IDOK;
}

// ---- The removal and its notice --------------------------------------------------------

void ShowWhatWasKept(const std::string &directory, RemovalReport report, ParkedFate parked) {
  if (parked == ParkedFate::Stays) {
    report.kept.push_back(report.parkingFolder +
                          " (the removal program's own files, which it cannot delete while it runs; delete "
                          "the folder once it has ended)");
  }
  // Only what was done is claimed: while a listed file stays, so does the installation.
  std::string text = report.filesRemain ? "Rovanta has been removed from " + directory +
                                              " in part: files of its own that are named below are still there.  "
                                              "Run the removal again to finish once they can be removed."
                                        : "Rovanta has been removed from " + directory + ".";
  if (report.kept.empty()) {
    text += "  Nothing was kept.";
  } else {
    text += "\n\nKept:";
    for (const std::string &line : report.kept) text += "\n" + line;
  }
  if (parked == ParkedFate::GoesAtTheNextStart) {
    text += "\n\nThe removal program's own files, which it ran on, stay in " + report.parkingFolder +
            " until Windows NT next starts, which deletes them.";
  }
  MessageBoxA(setupRun.frame, text.c_str(), kCaption, MB_OK | MB_ICONINFORMATION);
}

// Why a list that is there cannot be read, as the administrator reads it.
std::string WhyListIsUnreadable(DWORD status) {
  switch (status) {
    case ERROR_FILE_TOO_LARGE:
      return "it is larger than any list setup writes";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return "another program holds it open; run the removal again once it is closed";
    case ERROR_ACCESS_DENIED:
      return "this account may not read it";
    default:
      return "error " + std::to_string(status);
  }
}

// Without the list no file is known to be setup's: going on would remove the records that
// find the installation and leave its files behind for good.
void ShowUnreadableList(const std::string &directory, DWORD status) {
  std::string text = "Rovanta cannot be removed: its list of installed files, " +
                     InstalledListPath(directory.c_str()) + ", cannot be read: " + WhyListIsUnreadable(status) +
                     ".  Nothing was removed.";
  MessageBoxA(setupRun.frame, text.c_str(), kCaption, MB_OK | MB_ICONERROR);
}

void RunRemoval(const std::string &directory, const std::string &resolved) {
  InstalledList list;
  DWORD status = ReadInstalledList(directory.c_str(), &list);
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    SetOutcome(SETUP_EXIT_REMOVAL_REFUSED, setupRun.notDone + ": its list of installed files, " +
                                               InstalledListPath(directory.c_str()) +
                                               ", cannot be read: " + WhyListIsUnreadable(status));
    return ShowUnreadableList(directory, status);
  }
  if (!ConfirmRemoval(directory)) {
    SetOutcome(SETUP_EXIT_LEFT, setupRun.notDone + ": Cancel was chosen");
    return;
  }
  setupRun.notDone = "ended with Rovanta partly removed from " + directory;
  SetStoppedOutcome();
  PleaseWaitPopup popup = {};
  OpenPleaseWait(setupRun.frame, IDD_REMOVING, &popup);
  HCURSOR cursor = HShowWaitCursor();
  RemovalReport report;
  RemoveInstallation(directory.c_str(), resolved.c_str(), list, &report);
  ClosePleaseWait(&popup);
  RestoreCursor(cursor);
  if (report.filesRemain) {
    SetOutcome(SETUP_EXIT_INCOMPLETE, setupRun.notDone + ": files of its own are still there (the notice "
                                                         "names them); run the removal again once they can be removed");
  } else {
    SetOutcome(SETUP_EXIT_DONE, "removed Rovanta from " + directory);
  }
  // The program's own files, moved out of BIN as it ran, are handed on last: nothing of the
  // removal may need them after that.
  ParkedFate parked = report.parkingFolder.empty() ? ParkedFate::GoesAtTheEnd : HandOverParkedFiles(report.parkingFolder);
  ShowWhatWasKept(directory, report, parked);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  setupRun.notDone = "ended without removing Rovanta";
  setupRun.role = "the removal";
  // 1. The frame, from the arguments after the program's name.
  INT started = InitializeFrame(FrameArguments());
  SetOutcome(SETUP_EXIT_NOT_STARTED, setupRun.notDone + ": the removal could not start");  // why is said before
  if (started == -1) EndSetup();
  if (started == 0) EndWithoutRegistryLibrary();
  // 2. The install state.
  if (!FInitializeInstall(HinstFrame(), HwndFrame())) EndWithoutRegistryLibrary();
  // 3. The registry library.
  if (!BindRegistryLibrary()) {
    SetOutcome(SETUP_EXIT_NOT_STARTED, setupRun.notDone + ": the registry library ADVAPI32.DLL is missing or incomplete");
    EndWithoutRegistryLibrary();
  }
  SetStoppedOutcome();
  // 4. The frame's bitmap and title.
  RequireToolkit(FSetBitmap(kCustomUiLibrary, kFrameBitmap));
  SetFrameTitle("Removal");
  // 5. The instance and the frame, for every dialog to come.
  setupRun.instance = instance;
  setupRun.frame = HwndFrame();
  // One setup or removal at a time on the machine, from here to the end.
  EndUnlessAlone();
  // 6. and 7. The privilege and server-running tests, as setup makes them.
  EndUnlessPrivileged();
  EndIfServerRuns();
  // 8. The installation: the setup record's, or one an interrupted copy left.
  std::string recorded;
  if (SysSetupGet(&setupRun.setup) == 0) {
    recorded = setupRun.setup.InstallPath;
  } else if (!FindInterruptedInstallation(&recorded)) {
    RemoveEmptyProductKeys();
    RemoveParkedCopies();
    SetOutcome(SETUP_EXIT_NOTHING_INSTALLED, setupRun.notDone + ": it is not installed on this machine");
    ShowMessageDialog(setupRun.frame, IDD_NOTHING_INSTALLED);
    TearDownSetup();
    EndSetup();
  }
  // 9. A directory nothing may be removed from is refused; otherwise the removal.
  std::string directory, resolved;
  if (const char *refusal = RefusalOf(recorded.c_str(), &directory, &resolved)) {
    ShowRefusal(recorded.c_str(), refusal);
  } else {
    RunRemoval(directory, resolved);
  }
  // 10. The end.
  TearDownSetup();
  EndSetup();
}
