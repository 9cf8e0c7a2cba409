// The removal program end to end: the server installed from the media through SETUP.EXE on a
// fresh machine, then UNINST.EXE run through the script front end, and the machine read
// afterwards. The scripts and transcripts live in the test's own folder (Z:), so that drive
// C: holds only what setup and the removal leave.
#include <algorithm>
#include <functional>
#include <sstream>

#include "setup_fixture.h"

namespace {

using namespace setupdrv_test;

const char *const kInstalledUninst = "C:\\RVN\\BIN\\UNINST.EXE";
const char *const kMediaUninst = "D:\\UNINST.EXE";
const char *const kNoGroups = "no program group has been made on this machine\n";
const char *const kConfirmAndAcknowledge = "expect dialog 140\npress 1\npress OK\n";

// The registry and drive C:, for "nothing changed" and "as fresh as before".
struct Snapshot {
  std::string registry, files;
  bool operator==(const Snapshot &) const = default;
};

void PrintTo(const Snapshot &s, std::ostream *out) { *out << s.registry << s.files; }

// A text as the transcript quotes it.
std::string Quoted(const std::string &text) {
  std::string quoted;
  for (char c : text) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c == '\n' ? std::string("\\n") : std::string(1, c);
  }
  return quoted;
}

class RemovalTest : public SetupMachineTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SetupMachineTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(MapMedia(MEDIA_DIRECTORY));
    fresh_ = Take();
  }

  Snapshot Take() {
    ToolResult registry = Tool({"reg", "export"});
    EXPECT_EQ(registry.status, 0) << registry.err;
    std::string files;
    std::string drive = Host("C:\\");
    std::vector<std::string> paths;
    for (const auto &entry : fs::recursive_directory_iterator(drive)) {
      paths.push_back(entry.path().string().substr(drive.size()));
    }
    std::sort(paths.begin(), paths.end());
    for (const auto &path : paths) files += path + "\n";
    return {registry.out, files};
  }

  // A host file of the test's folder as the machine names it, through Z:.
  std::string OwnFile(const std::string &name) {
    std::string path = "Z:" + folder_ + "/" + name;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  }

  // `faults` as Tool takes them.
  SetupResult Run(const std::string &program, const std::string &script, const std::vector<std::string> &faults = {}) {
    std::ofstream(folder_ + "/script.txt", std::ios::binary | std::ios::trunc) << script;
    std::error_code ignored;
    fs::remove(folder_ + "/transcript.txt", ignored);
    ToolResult run = Tool({"run", program, "/script", OwnFile("script.txt"), "/transcript",
                           OwnFile("transcript.txt")}, faults);
    WaitForParkedFiles(root_);
    return {static_cast<DWORD>(run.status), ReadWholeFile(folder_ + "/transcript.txt"), run.err};
  }

  // A fresh installation from the media, as the administrator starts it.
  void Install(const std::string &dir = "C:\\RVN") {
    SetupResult result = Run("D:\\SETUP.EXE", FreshInstallScript("Ada", "Engines", dir));
    ASSERT_EQ(result.status, 0u) << result.err;
    ASSERT_TRUE(Exists(dir + "\\BIN\\TSY.EXE")) << result.transcript << result.err;
  }

  SetupResult Remove(const std::string &script = kConfirmAndAcknowledge,
                     const std::string &program = kInstalledUninst) {
    return Run(program, script);
  }

  void Import(const std::string &regedit4) {
    std::ofstream(folder_ + "/import.reg", std::ios::binary | std::ios::trunc) << "REGEDIT4\n\n" << regedit4;
    ToolResult result = Tool({"reg", "import", folder_ + "/import.reg"});
    ASSERT_EQ(result.status, 0) << result.err;
  }

  Snapshot fresh_;
};

TEST_F(RemovalTest, RemovingAnInstallationLeavesAFreshMachineAndSetupRunsAgain) {
  ASSERT_NO_FATAL_FAILURE(Install());
  // The copy named every file into the list as it went, and the removal program among them.
  std::string list = ReadWholeFile(Host("C:\\RVN\\INSTALL.LST"));
  EXPECT_NE(list.find("folder .\r\nfolder BIN\r\nfolder SCRIPTS\r\n"), std::string::npos) << list;
  EXPECT_NE(list.find("file BIN\\UNINST.EXE\r\n"), std::string::npos) << list;
  EXPECT_NE(list.find("file SCRIPTS\\RVNDBCC.SQL\r\ndriver DEVCLAIM.SYS\r\n"), std::string::npos) << list;
  EXPECT_EQ(list.find("MSVCRT20.DLL\r\nfile"), list.find("BIN\\MSVCRT20.DLL\r\nfile") + 4)
      << "the system directory's copy is no file of the installation directory";

  SetupResult removal = Remove();
  EXPECT_EQ(removal.status, 0u) << removal.transcript << removal.err;
  EXPECT_TRUE(ShowsMessage(removal.transcript, "Rovanta has been removed from C:\\\\RVN.  Nothing was kept."))
      << removal.transcript;
  EXPECT_EQ(DialogsShown(removal.transcript), (std::vector<int>{140, 142}));
  EXPECT_NE(removal.transcript.find("static 1040 \"C:\\\\RVN\""), std::string::npos) << removal.transcript;
  // The system's shared run time stays where other programs find it.
  Snapshot after = Take();
  EXPECT_EQ(after.registry, fresh_.registry);
  EXPECT_EQ(after.files, fresh_.files + "/WINNT/SYSTEM32/MSVCRT20.DLL\n");
  EXPECT_EQ(Groups(), kNoGroups);

  ASSERT_NO_FATAL_FAILURE(Install());
  EXPECT_NE(Export("HKEY_LOCAL_MACHINE\\Software\\Zandrel\\Rovanta\\Setup").find("\"InstallPath\"=\"C:\\\\RVN\""),
            std::string::npos);
}

TEST_F(RemovalTest, WhatSetupDidNotPutThereIsKeptAndNamed) {
  ASSERT_NO_FATAL_FAILURE(Install());
  WriteFile("C:\\RVN\\BIN\\NOTES.TXT", "the administrator's");
  WriteFile("C:\\RVN\\SCRIPTS\\NIGHTLY.SQL", "the administrator's");
  WriteFile("C:\\RVN\\CACHE\\BLOCK.000", "cached");
  WriteFile("C:\\RVN\\DB\\RVN.DAT", "data");
  WriteFile("C:\\OUTSIDE.TXT", "not the installation's");
  ASSERT_NO_FATAL_FAILURE(Import(
      "[HKEY_LOCAL_MACHINE\\Software\\Zandrel\\Rovanta\\Cache]\n\"SizeInMb\"=dword:00000040\n\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Zandrel\\Rovanta\\SMB]\n\"Tuning\"=\"fast\"\n\n"
      "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Devclaim\\Parameters]\n"
      "\"ClaimWorm\"=\"YES\"\n\n"));
  // Entries that would reach outside the installation directory are never taken from a list.
  std::ofstream(Host("C:\\RVN\\INSTALL.LST"), std::ios::binary | std::ios::app)
      << "file ..\\OUTSIDE.TXT\r\nfile C:\\OUTSIDE.TXT\r\nfile \\OUTSIDE.TXT\r\nfile BIN\\..\\..\\OUTSIDE.TXT\r\n"
         "file BIN\\. .\\..\\OUTSIDE.TXT\r\nfolder ..\r\nfolder C:\\\r\n";

  SetupResult removal = Remove();
  EXPECT_EQ(removal.status, 0u) << removal.err;
  for (const char *kept : {
           "C:\\RVN\\BIN\\NOTES.TXT (not put there by setup)",
           "C:\\RVN\\SCRIPTS\\NIGHTLY.SQL (not put there by setup)",
           "C:\\RVN\\CACHE (the cache directory)",
           "C:\\RVN\\DB (the database directory)",
           "HKEY_LOCAL_MACHINE\\Software\\Zandrel\\Rovanta\\Cache: SizeInMb (changed since setup wrote it)",
           "HKEY_LOCAL_MACHINE\\Software\\Zandrel\\Rovanta\\SMB: Tuning (not written by setup)",
           "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Devclaim\\Parameters: ClaimWorm "
           "(changed since setup wrote it)",
       }) {
    EXPECT_NE(removal.transcript.find("\\n" + Quoted(kept)), std::string::npos) << kept << "\n" << removal.transcript;
  }
  for (const char *kept : {"C:\\RVN\\BIN\\NOTES.TXT", "C:\\RVN\\SCRIPTS\\NIGHTLY.SQL", "C:\\RVN\\CACHE\\BLOCK.000",
                           "C:\\RVN\\DB\\RVN.DAT", "C:\\OUTSIDE.TXT"}) {
    EXPECT_TRUE(Exists(kept)) << kept;
  }
  for (const char *gone : {"C:\\RVN\\BIN\\TSY.EXE", "C:\\RVN\\BIN\\UNINST.EXE", "C:\\RVN\\SCRIPTS\\RVNDBCC.SQL",
                           "C:\\RVN\\INSTALL.LST", "C:\\WINNT\\SYSTEM32\\DRIVERS\\DEVCLAIM.SYS"}) {
    EXPECT_FALSE(Exists(gone)) << gone;
  }
  EXPECT_EQ(Export("HKEY_LOCAL_MACHINE\\Software\\Zandrel"),
            "REGEDIT4\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Zandrel]\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Zandrel\\Rovanta]\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Zandrel\\Rovanta\\Cache]\n\"SizeInMb\"=dword:00000040\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Zandrel\\Rovanta\\SMB]\n\"Tuning\"=\"fast\"\n\n");
  EXPECT_EQ(Export("HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Devclaim"),
            "REGEDIT4\n\n"
            "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Devclaim]\n\n"
            "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Devclaim\\Parameters]\n"
            "\"ClaimWorm\"=\"YES\"\n\n");
  EXPECT_EQ(Groups(), kNoGroups);
}

// An entry that names C:\RVN another way installs there, and the removal finds what setup
// wrote for it unchanged.
TEST_F(RemovalTest, ADirectoryEnteredAnotherWayIsRemovedWhole) {
  ASSERT_NO_FATAL_FAILURE(Install("C:\\.\\RVN."));
  EXPECT_NE(Export("HKEY_LOCAL_MACHINE\\Software\\Zandrel\\Rovanta\\Setup").find("\"InstallPath\"=\"C:\\\\RVN\""),
            std::string::npos);
  SetupResult removal = Remove();
  EXPECT_TRUE(ShowsMessage(removal.transcript, "Rovanta has been removed from C:\\\\RVN.  Nothing was kept."))
      << removal.transcript;
  EXPECT_EQ(Take().registry, fresh_.registry);
}

// Started from BIN, as an administrator at a prompt there would, the removal still takes BIN:
// NT keeps a process's current directory from being removed.
TEST_F(RemovalTest, ARemovalStartedInsideTheInstallationTakesItWhole) {
  ASSERT_NO_FATAL_FAILURE(Install());
  std::ofstream(folder_ + "/script.txt", std::ios::binary | std::ios::trunc) << kConfirmAndAcknowledge;
  ToolResult run = Tool({"run", "--cwd", "C:\\RVN\\BIN", kInstalledUninst, "/script", OwnFile("script.txt")});
  EXPECT_EQ(run.status, 0) << run.err;
  WaitForParkedFiles(root_);
  Snapshot after = Take();
  EXPECT_EQ(after.registry, fresh_.registry);
  EXPECT_EQ(after.files, fresh_.files + "/WINNT/SYSTEM32/MSVCRT20.DLL\n");
}

// Where no command interpreter starts (and, on a machine that is never restarted, nothing can
// be put off until the next start), the notice names the folder of the removal's own files;
// the next run, finding nothing installed, removes it.
TEST_F(RemovalTest, WhereNothingCanRemoveItsOwnFilesTheNoticeNamesThemAndTheNextRunTakesThem) {
  WriteFile("C:\\WINNT\\SYSTEM32\\CMD.EXE", "not a program");
  fresh_ = Take();
  ASSERT_NO_FATAL_FAILURE(Install());
  std::ofstream(folder_ + "/script.txt", std::ios::binary | std::ios::trunc) << kConfirmAndAcknowledge;
  ToolResult run = Tool({"run", kInstalledUninst, "/script", OwnFile("script.txt"), "/transcript",
                         OwnFile("transcript.txt")});  // not waited for: the folder stays
  SetupResult removal = {static_cast<DWORD>(run.status), ReadWholeFile(folder_ + "/transcript.txt"), run.err};
  EXPECT_EQ(removal.status, 0u) << removal.transcript << removal.err;
  const std::string kept = "Rovanta has been removed from C:\\\\RVN.\\n\\nKept:\\nC:\\\\WINNT\\\\~RVNREMOVE";
  EXPECT_NE(removal.transcript.find("message \"" + kept), std::string::npos) << removal.transcript;
  EXPECT_NE(removal.transcript.find(" (the removal program's own files, which it cannot delete while it runs; "
                                    "delete the folder once it has ended)\" "),
            std::string::npos)
      << removal.transcript;
  std::vector<std::string> parked;
  for (const auto &folder : fs::directory_iterator(Host("C:\\WINNT"))) {
    if (folder.path().filename().string().rfind("~RVNREMOVE", 0) != 0) continue;
    for (const auto &file : fs::directory_iterator(folder.path())) parked.push_back(file.path().filename().string());
  }
  // What it ran on, and only that: what it did not map was deleted in BIN.
  std::sort(parked.begin(), parked.end());
  const std::vector<std::string> own = {"HOSTKIT.DLL",  "MSCOMSTF.DLL", "MSCUISTF.DLL", "MSDETSTF.DLL", "MSINSSTF.DLL",
                                        "MSSHLSTF.DLL", "MSUILSTF.DLL", "MSVCRT20.DLL", "SVCBASE.DLL",  "UNINST.EXE"};
  EXPECT_TRUE(std::includes(own.begin(), own.end(), parked.begin(), parked.end())) << ::testing::PrintToString(parked);
  for (const char *needed : {"UNINST.EXE", "HOSTKIT.DLL", "SVCBASE.DLL", "MSVCRT20.DLL"}) {
    EXPECT_TRUE(std::binary_search(parked.begin(), parked.end(), needed)) << needed;
  }

  SetupResult again = Remove("expect dialog 141\npress OK\n", kMediaUninst);
  EXPECT_EQ(again.status, static_cast<DWORD>(SETUP_EXIT_NOTHING_INSTALLED)) << again.transcript << again.err;
  Snapshot after = Take();
  EXPECT_EQ(after.registry, fresh_.registry);
  EXPECT_EQ(after.files, fresh_.files + "/WINNT/SYSTEM32/MSVCRT20.DLL\n");
}

// A running program can be moved but not copied to another volume and deleted: with the
// installation on a drive of its own, the removal's own files wait at that drive's root.
TEST_F(RemovalTest, AnInstallationOnAnotherDriveLeavesNothingOnEither) {
  NtcompatDrive drive{};
  drive.letter = 'E';
  drive.type = NTCOMPAT_DRIVE_FIXED;
  std::snprintf(drive.label, sizeof drive.label, "DATA");
  const std::string root = folder_ + "/drive_e";
  fs::create_directory(root);
  std::snprintf(drive.hostRoot, sizeof drive.hostRoot, "%s", root.c_str());
  ASSERT_TRUE(NtcompatMapDrive(&drive)) << GetLastError();
  fresh_ = Take();
  ASSERT_NO_FATAL_FAILURE(Install("E:\\RVN"));
  SetupResult removal = Remove(kConfirmAndAcknowledge, "E:\\RVN\\BIN\\UNINST.EXE");
  EXPECT_EQ(removal.status, 0u) << removal.transcript << removal.err;
  EXPECT_TRUE(ShowsMessage(removal.transcript, "Rovanta has been removed from E:\\\\RVN.  Nothing was kept."))
      << removal.transcript;
  WaitForParkedFiles(root_, root);
  EXPECT_TRUE(fs::is_empty(root));
  Snapshot after = Take();
  EXPECT_EQ(after.registry, fresh_.registry);
  EXPECT_EQ(after.files, fresh_.files + "/WINNT/SYSTEM32/MSVCRT20.DLL\n");
}

// The answers of a fresh installation into C:\RVN up to the copy, without the completion's.
std::string UpToTheCopy() {
  std::string script = FreshInstallScript("Ada", "Engines", "C:\\RVN");
  return script.substr(0, script.rfind("press 1\n"));
}

TEST_F(RemovalTest, TheTestsBeforeTheRemovalStopItAndChangeNothing) {
  {
    SCOPED_TRACE("nothing installed");
    SetupResult result = Remove("expect dialog 141\npress OK\n", kMediaUninst);
    EXPECT_EQ(result.status, static_cast<DWORD>(SETUP_EXIT_NOTHING_INSTALLED)) << result.transcript << result.err;
    EXPECT_EQ(DialogsShown(result.transcript), std::vector<int>{141});
    EXPECT_EQ(Take(), fresh_);
  }
  ASSERT_NO_FATAL_FAILURE(Install());
  Snapshot installed = Take();
  {
    SCOPED_TRACE("the server runs");
    ServerRunning server(root_);
    SetupResult result = Remove("expect dialog 116\npress 1\n");
    EXPECT_EQ(result.status, static_cast<DWORD>(SETUP_EXIT_SERVER_RUNNING)) << result.transcript << result.err;
    EXPECT_EQ(DialogsShown(result.transcript), std::vector<int>{116});
  }
  EXPECT_EQ(Take(), installed);
  {
    SCOPED_TRACE("cancelled at the confirmation");
    SetupResult result = Remove("expect dialog 140\npress Cancel\n");
    EXPECT_EQ(result.status, static_cast<DWORD>(SETUP_EXIT_LEFT)) << result.transcript << result.err;
    EXPECT_EQ(DialogsShown(result.transcript), std::vector<int>{140});
  }
  EXPECT_EQ(Take(), installed);
  {
    SCOPED_TRACE("no privileges");
    DropAdministrators();
    SetupResult result = Remove(
        "expect message \"You do not have the necessary privileges to install Tessaly.  Please run "
        "setup from a privileged user account.\"\npress OK\n");
    EXPECT_EQ(result.status, static_cast<DWORD>(SETUP_EXIT_NO_PRIVILEGE)) << result.transcript << result.err;
    EXPECT_TRUE(DialogsShown(result.transcript).empty());
  }
  EXPECT_EQ(Take(), installed);
}

TEST_F(RemovalTest, AFileHeldOpenIsKeptAndASecondRunRemovesIt) {
  ASSERT_NO_FATAL_FAILURE(Install());
  HANDLE held = CreateFileA("C:\\RVN\\BIN\\TSY.EXE", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
  SetupResult first = Remove();
  EXPECT_EQ(first.status, static_cast<DWORD>(SETUP_EXIT_INCOMPLETE)) << first.err;
  EXPECT_NE(first.transcript.find(Quoted(
                "\nC:\\RVN\\BIN\\TSY.EXE (in use by another program; run the removal again once it is closed)")),
            std::string::npos)
      << first.transcript;
  EXPECT_NE(first.transcript.find(Quoted("\nC:\\RVN\\BIN\\UNINST.EXE (kept to run the removal again)")),
            std::string::npos)
      << first.transcript;
  EXPECT_TRUE(Exists("C:\\RVN\\BIN\\TSY.EXE"));
  EXPECT_FALSE(Exists("C:\\RVN\\BIN\\TSYCFG.EXE"));
  EXPECT_FALSE(Exists("C:\\WINNT\\SYSTEM32\\DRIVERS\\DEVCLAIM.SYS"));
  EXPECT_EQ(Groups(), kNoGroups);
  // The records still name the installation, for the run that finishes the job.
  EXPECT_NE(Export("HKEY_LOCAL_MACHINE\\Software\\Zandrel\\Rovanta\\Setup").find("InstallPath"), std::string::npos);

  CloseHandle(held);
  SetupResult second = Remove();
  EXPECT_EQ(second.status, 0u) << second.err;
  EXPECT_TRUE(ShowsMessage(second.transcript, "Rovanta has been removed from C:\\\\RVN.  Nothing was kept."))
      << second.transcript;
  EXPECT_EQ(Take().registry, fresh_.registry);
  EXPECT_FALSE(Exists("C:\\RVN"));
}

// A list that is there but cannot be read stops the removal before anything goes: without
// it no file is known to be setup's, and the records must still find the installation.
TEST_F(RemovalTest, AListThatCannotBeReadStopsTheRemovalWithNothingRemoved) {
  ASSERT_NO_FATAL_FAILURE(Install());
  const std::string list = Host("C:\\RVN\\INSTALL.LST");
  const std::string whole = ReadWholeFile(list);
  HANDLE held = INVALID_HANDLE_VALUE;
  struct Case {
    const char *what;
    std::function<void()> spoil, mend;
    const char *reason;
  };
  const Case cases[] = {
      {"oversized",
       [&] {
         std::ofstream out(list, std::ios::binary | std::ios::app);
         for (int i = 0; i < 180000; ++i) out << "; comment\r\n";
       },
       [&] { std::ofstream(list, std::ios::binary | std::ios::trunc) << whole; },
       "it is larger than any list setup writes"},
      {"held open without sharing",
       [&] {
         held = CreateFileA("C:\\RVN\\INSTALL.LST", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
         ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
       },
       [&] { CloseHandle(held); },
       "another program holds it open; run the removal again once it is closed"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(c.spoil());
    Snapshot spoilt = Take();
    SetupResult result = Remove("press OK\n");
    EXPECT_EQ(result.status, static_cast<DWORD>(SETUP_EXIT_REMOVAL_REFUSED)) << result.err;
    EXPECT_TRUE(ShowsMessage(result.transcript,
                             Quoted(std::string("Rovanta cannot be removed: its list of installed files, "
                                                "C:\\RVN\\INSTALL.LST, cannot be read: ") +
                                    c.reason + ".  Nothing was removed.")))
        << result.transcript;
    EXPECT_TRUE(DialogsShown(result.transcript).empty()) << result.transcript;
    EXPECT_EQ(Take(), spoilt);
    EXPECT_NE(Groups(), kNoGroups);
    c.mend();
  }
  SetupResult removal = Remove();
  EXPECT_TRUE(ShowsMessage(removal.transcript, "Rovanta has been removed from C:\\\\RVN.  Nothing was kept."))
      << removal.transcript;
  EXPECT_EQ(Take().registry, fresh_.registry);
  EXPECT_FALSE(Exists("C:\\RVN"));
}

// Links put into the installation lead the removal nowhere: every file and folder it
// deletes is where the list says, so a folder swapped for a link to the system directory and
// a file swapped for a link to another file keep what they lead to, and are named.
TEST_F(RemovalTest, NothingIsDeletedThroughALinkInTheInstallation) {
  ASSERT_NO_FATAL_FAILURE(Install());
  WriteFile("C:\\OUTSIDE.TXT", "not the installation's");
  std::string rvn = Host("C:\\RVN");
  fs::rename(rvn + "/BIN", rvn + "/BIN.real");
  fs::create_directory_symlink("../WINNT/SYSTEM32", rvn + "/BIN");
  fs::remove(rvn + "/SCRIPTS/RVNDBCC.SQL");
  fs::create_symlink("../../OUTSIDE.TXT", rvn + "/SCRIPTS/RVNDBCC.SQL");
  const std::string system = ReadWholeFile(Host("C:\\WINNT\\SYSTEM32\\MSVCRT20.DLL"));

  SetupResult removal = Remove(kConfirmAndAcknowledge, "C:\\RVN\\BIN.real\\UNINST.EXE");
  // What lies through the links stays listed, so the removal is not complete.
  EXPECT_EQ(removal.status, static_cast<DWORD>(SETUP_EXIT_INCOMPLETE)) << removal.err;
  EXPECT_EQ(ReadWholeFile(Host("C:\\WINNT\\SYSTEM32\\MSVCRT20.DLL")), system);
  EXPECT_EQ(ReadWholeFile(Host("C:\\OUTSIDE.TXT")), "not the installation's");
  EXPECT_TRUE(fs::is_symlink(rvn + "/BIN"));
  EXPECT_TRUE(fs::is_symlink(rvn + "/SCRIPTS/RVNDBCC.SQL"));
  EXPECT_TRUE(ShowsMessage(removal.transcript,
                           Quoted("Rovanta has been removed from C:\\RVN in part: files of its own that are named "
                                  "below are still there.  Run the removal again to finish once they can be "
                                  "removed.\n\nKept:\n"
                                  "C:\\RVN\\BIN (a link, which the removal neither follows nor deletes)\n"
                                  "C:\\RVN\\SCRIPTS\\RVNDBCC.SQL (a link, which the removal neither follows nor "
                                  "deletes)\n"
                                  "C:\\RVN\\BIN.real (not put there by setup)")))
      << removal.transcript;
  EXPECT_NE(Export("HKEY_LOCAL_MACHINE\\Software\\Zandrel\\Rovanta\\Setup").find("InstallPath"), std::string::npos);

  // With the links gone and the folder back, a second run finishes the job.
  fs::remove(rvn + "/BIN");
  fs::rename(rvn + "/BIN.real", rvn + "/BIN");
  fs::remove(rvn + "/SCRIPTS/RVNDBCC.SQL");
  SetupResult second = Remove();
  EXPECT_TRUE(ShowsMessage(second.transcript, "Rovanta has been removed from C:\\\\RVN.  Nothing was kept."))
      << second.transcript;
  EXPECT_EQ(Take().registry, fresh_.registry);
  EXPECT_FALSE(Exists("C:\\RVN"));
}

// An installation directory that has become a link out of the machine cannot be reached: the
// removal says so and claims nothing, rather than find no files and report them removed.
TEST_F(RemovalTest, AnInstallationDirectoryLinkedOutOfTheMachineIsRefused) {
  ASSERT_NO_FATAL_FAILURE(Install());
  std::string outside = folder_ + "/elsewhere";
  fs::rename(Host("C:\\RVN"), outside);
  fs::create_directory_symlink(outside, Host("C:\\") + "/RVN");
  Snapshot linked = Take();
  size_t files = std::distance(fs::recursive_directory_iterator(outside), fs::recursive_directory_iterator());

  SetupResult removal = Remove("press OK\n", kMediaUninst);
  EXPECT_EQ(removal.status, static_cast<DWORD>(SETUP_EXIT_REMOVAL_REFUSED)) << removal.err;
  EXPECT_TRUE(ShowsMessage(removal.transcript,
                           "Rovanta cannot be removed: the installation directory its setup record names, "
                           "C:\\\\RVN, is a link that leads where this machine does not follow.  Nothing was removed."))
      << removal.transcript;
  EXPECT_EQ(Take(), linked);
  EXPECT_EQ(std::distance(fs::recursive_directory_iterator(outside), fs::recursive_directory_iterator()), files);
  EXPECT_NE(Groups(), kNoGroups);
}

// A removal killed at any of its deletions of a file or folder, or at registry changes spread
// over the whole run, is finished by one rerun: from BIN while the program is there, from
// the media once it is gone. strace injects each kill at the exact call, on a copy of one
// installed machine per kill. The directory's parent is setup's too, so a kill between the
// directory and the parent is among them.
TEST_F(RemovalTest, ARemovalKilledAnywhereIsFinishedByARerun) {
  SKIP_WITHOUT_STRACE();
  const std::string installedUninst = "C:\\SRV\\RVN\\BIN\\UNINST.EXE";
  ASSERT_NO_FATAL_FAILURE(Install("C:\\SRV\\RVN"));
  const std::string installed = folder_ + "/installed";
  fs::copy(root_, installed, fs::copy_options::recursive);
  std::ofstream(folder_ + "/remove.txt") << kConfirmAndAcknowledge;
  std::ofstream(folder_ + "/nothing.txt") << "expect dialog 141\npress OK\n";
  const std::string trial = folder_ + "/trial";
  auto onTrial = [&](const std::string &program, const std::vector<std::string> &arguments) {
    // A leak check cannot run under ptrace.
    return RunTool(program, arguments, folder_ + "/capture", folder_,
                   {"NTCOMPAT_ROOT=" + trial, "ASAN_OPTIONS=detect_leaks=0"});
  };
  auto files = [&] {
    std::vector<std::string> paths;
    std::string drive = trial + "/drive_c";
    for (const auto &entry : fs::recursive_directory_iterator(drive)) {
      paths.push_back(entry.path().string().substr(drive.size()));
    }
    std::sort(paths.begin(), paths.end());
    std::string listing;
    for (const auto &path : paths) listing += path + "\n";
    return listing;
  };
  struct Sweep {
    const char *call;
    int step;
  };
  int kills = 0;
  // The removal program's own files leave BIN by renames, since they run: those are kill
  // points too.
  for (const Sweep &sweep : {Sweep{"unlinkat", 1}, Sweep{"renameat2", 1}, Sweep{"fdatasync", 7}}) {
    for (int at = 1;; at += sweep.step) {
      SCOPED_TRACE(std::string(sweep.call) + " " + std::to_string(at));
      std::error_code ignored;
      fs::remove_all(trial, ignored);
      fs::copy(installed, trial, fs::copy_options::recursive);
      std::string inject = "inject=" + std::string(sweep.call) + ":signal=SIGKILL:when=" + std::to_string(at);
      std::string log = folder_ + "/strace.txt";
      onTrial(StracePath(), {"-f", "-qq", "-o", log, "-e", std::string("trace=") + sweep.call, "-e", inject,
                            NTMACHINE_PATH, "run", installedUninst, "/script", OwnFile("remove.txt")});
      // Said by strace rather than read from the status: a sanitizer's leak check ends a
      // traced program with a status of its own.
      bool killed = ReadWholeFile(log).find("+++ killed by SIGKILL") != std::string::npos;
      ASSERT_LT(at, 400) << "no end to the calls";
      if (killed) {
        ++kills;
        bool recorded = onTrial(NTMACHINE_PATH, {"reg", "export", "HKEY_LOCAL_MACHINE\\Software\\Zandrel\\Rovanta\\Setup"})
                            .out.find("InstallPath") != std::string::npos;
        bool programThere = fs::exists(trial + "/drive_c/SRV/RVN/BIN/UNINST.EXE");
        bool listThere = fs::exists(trial + "/drive_c/SRV/RVN/INSTALL.LST");
        EXPECT_TRUE(recorded || !listThere) << "a list the media's program cannot find";
        ToolResult rerun = onTrial(NTMACHINE_PATH, {"run", programThere ? installedUninst : kMediaUninst, "/script",
                                                    OwnFile(recorded || listThere ? "remove.txt" : "nothing.txt")});
        EXPECT_EQ(rerun.status, recorded || listThere ? SETUP_EXIT_DONE : SETUP_EXIT_NOTHING_INSTALLED) << rerun.err;
        WaitForParkedFiles(trial);
      }
      EXPECT_EQ(onTrial(NTMACHINE_PATH, {"reg", "export"}).out, fresh_.registry);
      EXPECT_EQ(files(), fresh_.files + "/WINNT/SYSTEM32/MSVCRT20.DLL\n");
      EXPECT_EQ(onTrial(NTMACHINE_PATH, {"progman", "list"}).out, kNoGroups);
      if (!killed) break;  // past the removal's last such call
    }
  }
  EXPECT_GT(kills, 30);
}

// A copy that stops part of the way leaves a list of what it put there, and the removal
// program among the first files, so the removal finds the installation without a record.
TEST_F(RemovalTest, AnInterruptedInstallationIsRemovedAndSetupRunsAgain) {
  std::string media = folder_ + "/media";
  fs::copy(MEDIA_DIRECTORY, media);
  fs::remove(media + "/TSYBKP.EXE");
  ASSERT_NO_FATAL_FAILURE(MapMedia(media));
  // Retry is no answer the gauge takes, so the line waits for the failure's message box; the
  // copy asks again at once, and Cancel then goes to the box too.
  SetupResult interrupted = Run("D:\\SETUP.EXE", UpToTheCopy() + "press Retry\npress Cancel\npress OK\n");
  // SETUP.EXE passes INSTMAIN's status on; past 8 bits the tool says the whole status.
  EXPECT_NE(interrupted.err.find("ended with status 1024"), std::string::npos) << interrupted.err;
  EXPECT_NE(interrupted.transcript.find("exit 1024"), std::string::npos) << interrupted.transcript;
  EXPECT_TRUE(Exists("C:\\RVN\\BIN\\JMGR.EXE"));
  EXPECT_FALSE(Exists("C:\\RVN\\BIN\\TSYBKP.EXE"));

  SetupResult removal = Remove();
  EXPECT_EQ(removal.status, 0u) << removal.transcript << removal.err;
  EXPECT_EQ(DialogsShown(removal.transcript), (std::vector<int>{140, 142}));
  EXPECT_EQ(Take(), fresh_);

  ASSERT_NO_FATAL_FAILURE(MapMedia(MEDIA_DIRECTORY));
  ASSERT_NO_FATAL_FAILURE(Install());
}

// Setup killed while it copies the driver, in a fresh installation and in an upgrade: the
// system never finds a half driver under its name, and the removal finds what was left.
TEST_F(RemovalTest, AKillDuringTheDriversCopyLeavesNoHalfDriverAndNothingTheRemovalMisses) {
  SKIP_WITHOUT_STRACE();
  const std::string driver = "C:\\WINNT\\SYSTEM32\\DRIVERS\\DEVCLAIM.SYS";
  // The driver is copied from the BIN folder the copy has just filled; the toolkit's copy
  // writes that file under no name, so only the driver's copy reads from it by name.
  const std::vector<std::string> killAtTheDriver = {"-P", Host("C:\\RVN\\BIN\\DEVCLAIM.SYS"), "-e",
                                                    "trace=copy_file_range", "-e",
                                                    "inject=copy_file_range:signal=SIGKILL"};
  const std::string afterRemoval = fresh_.files + "/WINNT/SYSTEM32/MSVCRT20.DLL\n";
  {
    SCOPED_TRACE("a fresh installation");
    SetupResult killed = Run("D:\\SETUP.EXE", FreshInstallScript("Ada", "Engines", "C:\\RVN"), killAtTheDriver);
    EXPECT_EQ(killed.status, static_cast<DWORD>(SETUP_EXIT_NOT_RUN)) << killed.err;
    ASSERT_TRUE(Exists("C:\\RVN\\BIN\\UNINST.EXE")) << killed.transcript;
    EXPECT_FALSE(Exists(driver));
    EXPECT_NE(ReadWholeFile(Host("C:\\RVN\\INSTALL.LST")).find("\r\ndriver DEVCLAIM.SYS\r\n"), std::string::npos);
    SetupResult removal = Remove();
    EXPECT_EQ(removal.status, 0u) << removal.transcript << removal.err;
    Snapshot after = Take();
    EXPECT_EQ(after.registry, fresh_.registry);
    EXPECT_EQ(after.files, afterRemoval);
  }
  {
    SCOPED_TRACE("an upgrade");
    ASSERT_NO_FATAL_FAILURE(Install());
    std::string placed = ReadWholeFile(Host(driver));
    ASSERT_FALSE(placed.empty());
    SetupResult killed = Run("D:\\SETUP.EXE", "expect dialog 135\npick 1032\npress 1\nexpect dialog 130\npress 1\n",
                             killAtTheDriver);
    EXPECT_EQ(killed.status, static_cast<DWORD>(SETUP_EXIT_NOT_RUN)) << killed.err;
    EXPECT_NE(killed.transcript.find("show dialog 5050"), std::string::npos) << killed.transcript;
    EXPECT_EQ(ReadWholeFile(Host(driver)), placed);
    SetupResult removal = Remove();
    EXPECT_TRUE(ShowsMessage(removal.transcript, "Rovanta has been removed from C:\\\\RVN.  Nothing was kept."))
        << removal.transcript;
    EXPECT_EQ(Take().files, afterRemoval);
  }
}

// Setup killed as it makes the list, then run again: the list names the folders setup made,
// so the removal leaves nothing of them. A list an older setup left empty is made whole too.
TEST_F(RemovalTest, AListCutShortByAKillIsMadeWholeByTheNextRun) {
  SKIP_WITHOUT_STRACE();
  const std::string list = Host("C:\\RVN\\INSTALL.LST");
  struct Case {
    const char *what;
    std::vector<std::string> faults;  // none: the older setup's leftovers are planted
  };
  const Case cases[] = {
      {"killed at the list's first write",
       {"-P", list, "-e", "trace=write,pwrite64", "-e", "inject=write,pwrite64:signal=SIGKILL"}},
      // The stand-in renames by the folder's descriptor; nothing else is renamed in this one.
      {"killed as the list takes its name",
       {"-P", Host("C:\\RVN"), "-e", "trace=rename,renameat,renameat2", "-e",
        "inject=rename,renameat,renameat2:signal=SIGKILL"}},
      {"left empty by an older setup", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.faults.empty()) {
      WriteFile("C:\\RVN\\INSTALL.LST", "");
      WriteFile("C:\\RVN\\BIN\\UNINST.EXE", "the first file of the copy");
    } else {
      SetupResult killed = Run("D:\\SETUP.EXE", FreshInstallScript("Ada", "Engines", "C:\\RVN"), c.faults);
      EXPECT_EQ(killed.status, static_cast<DWORD>(SETUP_EXIT_NOT_RUN)) << killed.err;
      ASSERT_FALSE(Exists("C:\\RVN\\BIN\\TSY.EXE")) << "the copy went on: " << killed.transcript;
    }
    ASSERT_NO_FATAL_FAILURE(Install());
    SetupResult removal = Remove();
    EXPECT_TRUE(ShowsMessage(removal.transcript, "Rovanta has been removed from C:\\\\RVN.  Nothing was kept."))
        << removal.transcript;
    Snapshot after = Take();
    EXPECT_EQ(after.registry, fresh_.registry);
    EXPECT_EQ(after.files, fresh_.files + "/WINNT/SYSTEM32/MSVCRT20.DLL\n");
  }
}

// A folder that was there before setup with something in it stays, and the notice says so
// rather than "nothing". One that was empty holds nothing of anyone else's and goes: a setup
// killed after making the directory and before its list leaves it so for the next run.
TEST_F(RemovalTest, AnInstallationIntoAFolderThatWasThereKeepsItOnlyWhenItHeldSomething) {
  {
    SCOPED_TRACE("a folder holding the administrator's file");
    WriteFile("C:\\RVN\\NOTES.TXT", "mine");
    ASSERT_NO_FATAL_FAILURE(Install());
    SetupResult removal = Remove();
    EXPECT_TRUE(ShowsMessage(
        removal.transcript,
        Quoted("Rovanta has been removed from C:\\RVN.\n\nKept:\nC:\\RVN\\NOTES.TXT (not put there by setup)")))
        << removal.transcript;
    EXPECT_EQ(ReadWholeFile(Host("C:\\RVN\\NOTES.TXT")), "mine");
    EXPECT_EQ(Take().registry, fresh_.registry);
    fs::remove_all(Host("C:\\RVN"));
  }
  {
    SCOPED_TRACE("an empty folder");
    fs::create_directories(Host("C:\\RVN"));
    ASSERT_NO_FATAL_FAILURE(Install());
    EXPECT_NE(ReadWholeFile(Host("C:\\RVN\\INSTALL.LST")).find("\r\nfolder .\r\n"), std::string::npos);
    SetupResult removal = Remove();
    EXPECT_TRUE(ShowsMessage(removal.transcript, "Rovanta has been removed from C:\\\\RVN.  Nothing was kept."))
        << removal.transcript;
    EXPECT_FALSE(Exists("C:\\RVN"));
  }
}

// The folders the Directory step made above the directory go with it, nearest first, each
// only while it is empty; folders that were there stay, and the notice names only what it
// kept.
TEST_F(RemovalTest, TheFoldersSetupMadeAboveTheDirectoryGoOnlyWhenEmpty) {
  struct Case {
    const char *trace;
    std::vector<const char *> there;  // folders made before setup
    const char *parentLines;          // as the list holds them, after its folders
    const char *administratorsFile;   // written after setup, kept
    const char *kept;                 // the notice's lines after "Kept:", none when empty
    std::vector<const char *> left;   // what drive C: holds beyond a fresh machine's
  };
  const char *const directory = "C:\\SRV\\PROD\\RVN";
  for (const Case &c : {
           Case{"both parents made", {}, "folder SCRIPTS\r\nparent 1\r\nparent 2\r\nfile", nullptr, "", {}},
           Case{"one parent made", {"C:\\SRV"}, "folder SCRIPTS\r\nparent 1\r\nfile", nullptr, "", {"/SRV"}},
           Case{"every parent there", {"C:\\SRV\\PROD"}, "folder SCRIPTS\r\nfile", nullptr, "",
                {"/SRV", "/SRV/PROD"}},
           Case{"a made parent holding the administrator's file",
                {},
                "parent 2\r\n",
                "C:\\SRV\\README.TXT",
                "C:\\SRV (made by setup, and holds what setup did not put there)",
                {"/SRV", "/SRV/README.TXT"}},
           Case{"the directory holding the administrator's file",
                {},
                "parent 2\r\n",
                "C:\\SRV\\PROD\\RVN\\NOTES.TXT",
                "C:\\SRV\\PROD\\RVN\\NOTES.TXT (not put there by setup)",
                {"/SRV", "/SRV/PROD", "/SRV/PROD/RVN", "/SRV/PROD/RVN/NOTES.TXT"}},
       }) {
    SCOPED_TRACE(c.trace);
    for (const char *folder : c.there) fs::create_directories(Host(folder));
    ASSERT_NO_FATAL_FAILURE(Install(directory));
    std::string list = ReadWholeFile(Host(std::string(directory) + "\\INSTALL.LST"));
    EXPECT_NE(list.find(c.parentLines), std::string::npos) << list;
    if (c.administratorsFile != nullptr) WriteFile(c.administratorsFile, "the administrator's");

    SetupResult removal = Remove(kConfirmAndAcknowledge, std::string(directory) + "\\BIN\\UNINST.EXE");
    EXPECT_EQ(removal.status, 0u) << removal.err;
    std::string notice = std::string("Rovanta has been removed from ") + directory + "." +
                         (*c.kept == '\0' ? "  Nothing was kept." : std::string("\n\nKept:\n") + c.kept);
    EXPECT_TRUE(ShowsMessage(removal.transcript, Quoted(notice))) << removal.transcript;
    std::vector<std::string> expected = {"/WINNT/SYSTEM32/MSVCRT20.DLL"};
    expected.insert(expected.end(), c.left.begin(), c.left.end());
    std::istringstream fresh(fresh_.files);
    for (std::string line; std::getline(fresh, line);) expected.push_back(line);
    std::sort(expected.begin(), expected.end());
    std::string files;
    for (const auto &path : expected) files += path + "\n";
    Snapshot after = Take();
    EXPECT_EQ(after.files, files);
    EXPECT_EQ(after.registry, fresh_.registry);
    if (c.administratorsFile != nullptr) {
      EXPECT_EQ(ReadWholeFile(Host(c.administratorsFile)), "the administrator's");
    }
    fs::remove_all(Host("C:\\SRV"));
  }
}

// Setup killed as the copy of an upgrade gives a staged file its name leaves that file under
// the platform's temporary name beside it ("NAME.~stage<pid>-<n>"); the removal takes it as
// setup's, and keeps an administrator's file whose name only looks like one. The next upgrade
// leaves none.
TEST_F(RemovalTest, AStagedCopyAKillLeftIsRemovedWithTheFileItWasFor) {
  ASSERT_NO_FATAL_FAILURE(Install());
  auto stagedCopies = [&] {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(Host("C:\\RVN\\BIN"))) {
      std::string name = entry.path().filename().string();
      if (name.find(".~stage") != std::string::npos) names.push_back(name);
    }
    return names;
  };
  if (!StracePath().empty()) {
    // The upgrade's copy replaces each file through a staged name in BIN; the kill comes at
    // the first of those renames.
    SetupResult killed = Run("D:\\SETUP.EXE", "expect dialog 135\npick 1032\npress 1\nexpect dialog 130\npress 1\n",
                             {"-P", Host("C:\\RVN\\BIN"), "-e", "trace=renameat,renameat2", "-e",
                              "inject=renameat,renameat2:signal=SIGKILL"});
    EXPECT_EQ(killed.status, static_cast<DWORD>(SETUP_EXIT_NOT_RUN)) << killed.err;
    EXPECT_EQ(stagedCopies().size(), 1u) << killed.transcript;
    // The next upgrade's copy into BIN clears what the killed process left there.
    SetupResult rerun = Run("D:\\SETUP.EXE",
                            "expect dialog 135\npick 1032\npress 1\nexpect dialog 130\npress 1\npress 1\n"
                            "expect dialog 135\npress 2\nexpect dialog 112\npress 1\n");
    EXPECT_NE(rerun.err.find("upgraded the server files of Rovanta in C:\\RVN"), std::string::npos) << rerun.err;
    EXPECT_EQ(stagedCopies(), std::vector<std::string>{}) << rerun.transcript;
  }
  WriteFile("C:\\RVN\\BIN\\MSINSSTF.DLL.~stage6426-4", "half a library");
  const char *const lookalikes[] = {"C:\\RVN\\BIN\\TSY.EXE.~stage12-", "C:\\RVN\\BIN\\TSY.EXE.~stage12-3x",
                                    "C:\\RVN\\BIN\\NOTES.TXT.~stage12-3"};
  for (const char *lookalike : lookalikes) WriteFile(lookalike, "the administrator's");

  SetupResult removal = Remove();
  EXPECT_EQ(removal.status, 0u) << removal.err;
  for (const char *kept : lookalikes) {
    EXPECT_NE(removal.transcript.find("\\n" + Quoted(std::string(kept) + " (not put there by setup)")),
              std::string::npos)
        << kept << "\n" << removal.transcript;
    EXPECT_TRUE(Exists(kept)) << kept;
  }
  EXPECT_EQ(stagedCopies().size(), std::size(lookalikes));
  EXPECT_EQ(Take().registry, fresh_.registry);
}

// A copy stopped by the administrator before its first file leaves nothing to remove.
TEST_F(RemovalTest, AnInstallationStoppedBeforeItsFirstFileLeavesNothingInstalled) {
  SetupResult stopped = Run("D:\\SETUP.EXE", UpToTheCopy() + "quit\npress Yes\npress OK\n");
  EXPECT_NE(stopped.err.find("ended with status 1025"), std::string::npos) << stopped.err;
  EXPECT_NE(stopped.transcript.find("exit 1025"), std::string::npos) << stopped.transcript;
  SetupResult removal = Remove("expect dialog 141\npress OK\n", kMediaUninst);
  EXPECT_EQ(removal.status, static_cast<DWORD>(SETUP_EXIT_NOTHING_INSTALLED)) << removal.transcript << removal.err;
  EXPECT_EQ(Take().registry, fresh_.registry);
  ASSERT_NO_FATAL_FAILURE(Install());
}

// However a setup record came to name the machine's own folders, nothing there is touched.
TEST_F(RemovalTest, ARecordNamingADriveRootOrTheSystemsFoldersIsRefused) {
  WriteFile("C:\\WINNT\\WIN.INI", "the system's");
  WriteFile("C:\\WINNT\\INSTALL.LST", "file WIN.INI\r\nfolder .\r\n");
  WriteFile("C:\\INSTALL.LST", "file WINNT\\WIN.INI\r\n");
  fs::create_directory_symlink("WINNT", fs::path(Host("C:\\")) / "LINK");
  struct Case {
    const char *recorded;
    const char *shown;  // as the record reads back: one trailing backslash dropped
    const char *reason;
  };
  for (const Case &c : {Case{"C:\\", "C:", "a drive root"}, Case{"D:\\\\", "D:\\", "a drive root"},
                        Case{"C:\\WINNT", "C:\\WINNT", "the Windows directory"},
                        Case{"c:\\winnt\\system32", "c:\\winnt\\system32", "the system directory"},
                        Case{"C:\\RVN\\..\\WINNT", "C:\\RVN\\..\\WINNT", "the Windows directory"},
                        Case{"RVN", "RVN", "not a full path with a drive"},
                        Case{"C:RVN", "C:RVN", "not a full path with a drive"},
                        Case{"C:\\WINNT\\RVN", "C:\\WINNT\\RVN", "a folder inside the Windows directory"},
                        Case{"C:\\A\\..\\RVN", "C:\\A\\..\\RVN", "a name whose dots lead elsewhere than it reads"},
                        Case{"C:\\LINK", "C:\\LINK", "reached through a link, which leads elsewhere than it reads"}}) {
    SCOPED_TRACE(c.recorded);
    std::string recorded = c.recorded;
    std::string escaped;
    for (char ch : recorded) escaped += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
    ASSERT_NO_FATAL_FAILURE(Import("[HKEY_LOCAL_MACHINE\\Software\\Zandrel\\Rovanta\\Setup]\n\"InstallPath\"=\"" +
                                   escaped + "\"\n\"Version\"=\"1.00.18\"\n\n"));
    Snapshot planted = Take();
    SetupResult result = Remove("press OK\n", kMediaUninst);
    EXPECT_EQ(result.status, static_cast<DWORD>(SETUP_EXIT_REMOVAL_REFUSED)) << result.err;
    EXPECT_TRUE(ShowsMessage(result.transcript,
                             Quoted(std::string("Rovanta cannot be removed: the installation directory its setup record names, ") +
                                    c.shown + ", is " + c.reason + ".  Nothing was removed.")))
        << result.transcript;
    EXPECT_EQ(Take(), planted);
  }
}

}  // namespace
