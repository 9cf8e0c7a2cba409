// The server's files and its program group: the INF's sections copied to their destinations
// with the toolkit's copy and billboards, the SCSI class driver placed among the system's
// drivers, and the group "Rovanta" with the server's tools.
#include <ctype.h>
#include <setupstf.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <iterator>

#include "instmain.h"

namespace {

constexpr const char *kCustomUiLibrary = "mscuistf.dll";
constexpr const char *kBillboardProcedure = "FModelessDlgProc";
constexpr LONG kBillboardTicks = 5;
constexpr WORD kFreshInstallBillboards[] = {5000, 5001, 5002, 5003};
constexpr WORD kUpgradeBillboards[] = {5050, 5051, 5052, 5053};

constexpr const char *kGroup = "Rovanta";
constexpr INT kGroupCmo = 1;
constexpr INT kItemCmo = 1024;
constexpr size_t kItemTitleSize = 768;

// The login of the group's database check: a setting of the distribution, the key Login of
// the INF's section [Database]; without one, the database server's administrator login.
constexpr const char *kDatabaseSection = "Database";
constexpr const char *kDatabaseLoginKey = "Login";
constexpr const char *kDefaultDatabaseLogin = "sa";
// The database server's logins are identifiers of at most 30 characters.
constexpr size_t kDatabaseLoginSize = 31;

// A path or command line in its buffer; false, with nothing usable, when it does not fit,
// so that no shortened path ever names another folder.
bool Format(char *buffer, size_t size, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int length = vsnprintf(buffer, size, format, arguments);
  va_end(arguments);
  return length >= 0 && static_cast<size_t>(length) < size;
}

// A path that does not fit its buffer cannot be copied to or named in the group, and setup
// cannot go on without it: it ends as after a toolkit failure, before anything uses the path.
void RequireFit(bool fits) {
  if (!fits) SetupFatalExit(SETUP_EXIT_TOOLKIT_FAILED);
}

void GetSystemDirectoryPath(char (&directory)[SETUP_PATH_SIZE]) {
  UINT length = GetSystemDirectoryA(directory, sizeof directory);
  RequireFit(length > 0 && length < sizeof directory);
}

void AddSection(const char *section, const char *destination) {
  RequireToolkit(FAddSectionFilesToCopyList(section, setupRun.sourceDirectory, destination));
}

// The copy's result: 0 or less copied everything; the user's stop and every other failure
// end setup, and what was copied stays.
void CopyTheList() {
  INT result = GrcCopyFilesInCopyList(HinstFrame());
  if (result == grcUserQuit) SetupFatalExit(SETUP_EXIT_INTERRUPTED);
  if (result > 0) SetupFatalExit(SETUP_EXIT_TOOLKIT_FAILED);
}

// A login goes into a command line: only a plain identifier of the database server may.
bool IsDatabaseLogin(const char *login) {
  if (login[0] == '\0' || isdigit(static_cast<unsigned char>(login[0])) || login[0] == '$') return false;
  for (const char *c = login; *c != '\0'; ++c) {
    if (!isalnum(static_cast<unsigned char>(*c)) && strchr("_@#$", *c) == nullptr) return false;
  }
  return true;
}

void GetDatabaseLogin(char (&login)[kDatabaseLoginSize]) {
  DWORD length = CbGetInfSectionKeyField(kDatabaseSection, kDatabaseLoginKey, 1, login, sizeof login);
  if (length == 0) {
    strcpy(login, kDefaultDatabaseLogin);
    return;
  }
  if (length >= sizeof login || !IsDatabaseLogin(login)) {
    MessageBoxA(setupRun.frame,
                "The database login in setup.inf is not a login name of the database server; "
                "the SQL DBCC item logs in as sa.",
                nullptr, MB_OK | MB_ICONWARNING);
    strcpy(login, kDefaultDatabaseLogin);
  }
}

// The one way items are made: an extra text, when there is one, joins the title after a
// comma.
void CreateItem(const char *group, const char *title, const char *commandLine, const char *extra,
                INT cmo) {
  char joined[kItemTitleSize];
  if (extra[0] != '\0') {
    RequireFit(Format(joined, sizeof joined, "%s,%s", title, extra));
    title = joined;
  }
  RequireToolkit(FCreateProgManItem(group, title, commandLine, cmo));
}

struct GroupItem {
  const char *title;
  // %s: the installation directory; for the database check the login, then the directory
  // twice. The check runs the query tool on the product's check script, writing the log
  // that the next item opens; the tool asks for the password itself, so none is written.
  const char *commandLine;
  bool logsIn;
};

constexpr GroupItem kGroupItems[] = {
    {"Rovanta", "%s\\BIN\\TSY.EXE", false},
    {"Server Configuration", "%s\\BIN\\TSYCFG.EXE", false},
    {"SCSI Manager", "%s\\BIN\\SMGR.EXE", false},
    {"JUKE Manager", "%s\\BIN\\JMGR.EXE", false},
    {"SQL Backup", "%s\\BIN\\TSYBKP.EXE", false},
    {"SQL DBCC", "isql /U %s /i %s\\SCRIPTS\\RVNDBCC.SQL /o %s\\SCRIPTS\\SQL.LOG /t 0", true},
    {"SQL Result Log", "notepad %s\\SCRIPTS\\SQL.LOG", false},
    {"System Administrator Guide", "winhlp32 %s\\BIN\\TSADMIN.HLP", false},
    {"Release Notes", "write %s\\BIN\\RELNOTES.WRI", false},
};

}  // namespace

void CopyServerFiles(CopyVariant variant) {
  char binDirectory[SETUP_PATH_SIZE];
  char scriptsDirectory[SETUP_PATH_SIZE];
  RequireFit(Format(binDirectory, sizeof binDirectory, "%s\\BIN", setupRun.setup.InstallPath));
  RequireFit(Format(scriptsDirectory, sizeof scriptsDirectory, "%s\\SCRIPTS", setupRun.setup.InstallPath));

  // 1. The wait cursor.
  HCURSOR cursor = HShowWaitCursor();
  // 2. The variant's billboards, in order.
  const WORD *billboards = variant == CopyVariant::FreshInstall ? kFreshInstallBillboards : kUpgradeBillboards;
  for (size_t i = 0; i < 4; ++i) {
    RequireToolkit(FAddToBillboardList(kCustomUiLibrary, billboards[i], kBillboardProcedure, kBillboardTicks));
  }
  // 3. Where the gauge stands.
  ProSetPos(155, 130);
  // 4. to 7. The sections, into a list of their own.
  ResetCopyList();
  AddSection("Files", binDirectory);
  AddSection("SQL Scripts", scriptsDirectory);
  if (variant == CopyVariant::FreshInstall) {
    char systemDirectory[SETUP_PATH_SIZE];
    GetSystemDirectoryPath(systemDirectory);
    AddSection("System Files", systemDirectory);
  }
  // 8. The copy shows its own progress.
  RestoreCursor(cursor);
  // 9. The copy, each file it puts into the installation directory listed as it is named.
  static const char *const kMadeByTheCopy[] = {"BIN", "SCRIPTS"};
  KeepInstalledList(kMadeByTheCopy, std::size(kMadeByTheCopy));
  CopyTheList();
  StopInstalledList();
  // 10. The driver.
  InstallDriverFile();
}

// The source is the copy that the "Files" section has just put into BIN, so the driver comes
// from the server's disk, not from the distribution. A driver already there is replaced. The
// list names the driver before the copy begins, so that whatever a kill leaves is known to
// the removal; the copy is written whole under the staged name and then takes the driver's
// name in one step, so the system never finds a half driver at its next start.
void InstallDriverFile() {
  HCURSOR cursor = HShowWaitCursor();
  char systemDirectory[SETUP_PATH_SIZE];
  GetSystemDirectoryPath(systemDirectory);
  char target[SETUP_PATH_SIZE];
  char staged[SETUP_PATH_SIZE];
  char source[SETUP_PATH_SIZE];
  RequireFit(Format(target, sizeof target, "%s\\DRIVERS\\%s", systemDirectory, DRIVER_FILE_NAME));
  RequireFit(Format(staged, sizeof staged, "%s\\DRIVERS\\%s", systemDirectory, DRIVER_STAGED_NAME));
  RequireFit(Format(source, sizeof source, "%s\\BIN\\%s", setupRun.setup.InstallPath, DRIVER_FILE_NAME));
  AddDriverToInstalledList();
  // A driver that cannot be placed is not reported.
  if (!CopyFileA(source, staged, FALSE) ||
      !MoveFileExA(staged, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileA(staged);
  }
  RestoreCursor(cursor);
}

void CreateProgramGroup() {
  // 1. and 2. The group, shown.
  RequireToolkit(FCreateProgManGroup(kGroup, "", kGroupCmo));
  RequireToolkit(FShowProgManGroup(kGroup, "1", 1));
  // 3. Its items, in order.
  char login[kDatabaseLoginSize];
  GetDatabaseLogin(login);
  const char *directory = setupRun.setup.InstallPath;
  for (const auto &item : kGroupItems) {
    char commandLine[SETUP_PATH_SIZE];
    RequireFit(item.logsIn ? Format(commandLine, sizeof commandLine, item.commandLine, login, directory, directory)
                           : Format(commandLine, sizeof commandLine, item.commandLine, directory));
    CreateItem(kGroup, item.title, commandLine, "", kItemCmo);
  }
}
