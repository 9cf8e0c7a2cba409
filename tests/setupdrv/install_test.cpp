// The setup driver's flow end to end, through the real program and the script front end: a
// fresh installation, the ways out of the wizard, the tests that stop setup, the maintenance
// menu, the fatal exits, and command lines that do not fit.
#include <signal.h>

#include <algorithm>
#include <thread>

#include "setup_fixture.h"
#include "svcbase.h"

namespace {

using namespace setupdrv_test;

using InstallTest = SetupTest;

const char *const kServerFiles[] = {"TSY.EXE", "TSYCFG.EXE", "SMGR.EXE", "JMGR.EXE", "TSYBKP.EXE",
                                    "TSADMIN.HLP", "RELNOTES.WRI", "DEVCLAIM.SYS",
                                    "HOSTKIT.DLL", "SVCBASE.DLL"};

std::string ExpectedGroup(const std::string &dir) {
  return "group \"Rovanta\" path \"\" show 1\n"
         "  item \"Rovanta\" " + dir + "\\BIN\\TSY.EXE\n"
         "  item \"Server Configuration\" " + dir + "\\BIN\\TSYCFG.EXE\n"
         "  item \"SCSI Manager\" " + dir + "\\BIN\\SMGR.EXE\n"
         "  item \"JUKE Manager\" " + dir + "\\BIN\\JMGR.EXE\n"
         "  item \"SQL Backup\" " + dir + "\\BIN\\TSYBKP.EXE\n"
         "  item \"SQL DBCC\" isql /U sa /i " + dir + "\\SCRIPTS\\RVNDBCC.SQL /o " + dir +
         "\\SCRIPTS\\SQL.LOG /t 0\n"
         "  item \"SQL Result Log\" notepad " + dir + "\\SCRIPTS\\SQL.LOG\n"
         "  item \"System Administrator Guide\" winhlp32 " + dir + "\\BIN\\TSADMIN.HLP\n"
         "  item \"Release Notes\" write " + dir + "\\BIN\\RELNOTES.WRI\n";
}

// The dialogs shown, in order, with the copy's billboards apart: each is shown while the copy
// is within its share, so a large file may pass one by; those shown come in turn, from the
// variant's first to its last.
void ExpectDialogs(const std::string &transcript, const std::vector<int> &expected, int firstBillboard) {
  std::vector<int> billboards, others;
  for (int dialog : DialogsShown(transcript)) (dialog >= 5000 ? billboards : others).push_back(dialog);
  EXPECT_EQ(others, expected) << transcript;
  ASSERT_FALSE(billboards.empty()) << transcript;
  EXPECT_EQ(billboards.front(), firstBillboard);
  EXPECT_EQ(billboards.back(), firstBillboard + 3);
  EXPECT_TRUE(std::is_sorted(billboards.begin(), billboards.end()));
}

// The machine's whole registry (the groups with it) and its drive C:, for "nothing changed".
struct Snapshot {
  std::string registry, files;
  bool operator==(const Snapshot &) const = default;
};

void PrintTo(const Snapshot &s, std::ostream *out) { *out << s.registry << s.files; }

class FlowTest : public SetupTest {
 protected:
  Snapshot Take() {
    ToolResult registry = Tool({"reg", "export"});
    EXPECT_EQ(registry.status, 0) << registry.err;
    std::vector<std::string> paths;
    std::string drive = Host("C:\\");
    for (const auto &entry : fs::recursive_directory_iterator(drive)) {
      std::string path = entry.path().string().substr(drive.size());
      // The run's own script and transcript, and the expanded components, are not setup's.
      if (path.find("RVNTEMP") == std::string::npos && path.find(".TXT") == std::string::npos) {
        paths.push_back(path);
      }
    }
    std::sort(paths.begin(), paths.end());
    std::string files;
    for (const auto &path : paths) files += path + "\n";
    return {registry.out, files};
  }

  // A fresh installation into `dir` with the sample names; its status must be 0.
  void Install(const std::string &dir = "C:\\RVN") {
    SetupResult result = RunSetup(FreshInstallScript("Ada", "Engines", dir));
    ASSERT_EQ(result.status, SETUP_EXIT_DONE) << result.transcript << result.err;
  }
};

TEST_F(FlowTest, TheSampleAnswersInstallTheServer) {
  std::ifstream answers(std::string(MEDIA_DIRECTORY) + "/ANSWERS.TXT", std::ios::binary);
  std::string script((std::istreambuf_iterator<char>(answers)), {});
  SetupResult result = RunSetup(script);
  ASSERT_EQ(result.status, SETUP_EXIT_DONE) << result.transcript << result.err;

  // The wizard, the copy (the gauge and the billboards), the pop-up and the notice.
  ExpectDialogs(result.transcript, {134, 121, 118, 131, 100, 133, 114}, 5000);

  for (const char *file : kServerFiles) EXPECT_TRUE(Exists(std::string("C:\\RVN\\BIN\\") + file)) << file;
  EXPECT_TRUE(Exists("C:\\RVN\\SCRIPTS\\RVNDBCC.SQL"));
  EXPECT_TRUE(Exists("C:\\WINNT\\SYSTEM32\\MSVCRT20.DLL"));
  EXPECT_TRUE(Exists("C:\\WINNT\\SYSTEM32\\DRIVERS\\DEVCLAIM.SYS"));
  EXPECT_EQ(Groups(), ExpectedGroup("C:\\RVN"));
  // The registry as the configuration's defaults, the records and the group make it.
  EXPECT_EQ(Export("HKEY_LOCAL_MACHINE\\Software"), Golden("software.reg"));
  EXPECT_EQ(Export("HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Devclaim"),
            Golden("devclaim.reg"));

  // Both records read back through the installed SVCBASE.DLL, as the server will read them.
  HMODULE svcbase = LoadLibraryA("C:\\RVN\\BIN\\SVCBASE.DLL");
  ASSERT_NE(svcbase, nullptr) << GetLastError();
  auto setupGet = reinterpret_cast<decltype(&SysSetupGet)>(
      GetProcAddress(svcbase, MAKEINTRESOURCEA(SVCBASE_ORDINAL_SysSetupGet)));
  auto regGet = reinterpret_cast<decltype(&SysRegGet)>(
      GetProcAddress(svcbase, MAKEINTRESOURCEA(SVCBASE_ORDINAL_SysRegGet)));
  ASSERT_TRUE(setupGet != nullptr && regGet != nullptr);
  SysSetupRecord setup{};
  SysRegRecord registration{};
  EXPECT_EQ(setupGet(&setup), 0u);
  EXPECT_STREQ(setup.InstallPath, "C:\\RVN");
  EXPECT_STREQ(setup.Version, "1.00.18");
  EXPECT_EQ(regGet(&registration), 0u);
  EXPECT_STREQ(registration.CustomerName, "Ada Lovelace");
  EXPECT_STREQ(registration.Organization, "Analytical Engines");
  FreeLibrary(svcbase);

  EXPECT_FALSE(ShowsMessage(result.transcript, "An unrecoverable setup error has occurred.\\n"
                                               "Setup will exit, all software was not instaled!"));
  EXPECT_NE(result.transcript.find("\nexit 0\n"), std::string::npos);
}

TEST_F(FlowTest, ADirectoryOtherThanTheDefaultReachesEveryPathAndItem) {
  Install("c:\\srv\\rovanta\\");
  EXPECT_TRUE(Exists("C:\\SRV\\ROVANTA\\BIN\\TSY.EXE"));
  EXPECT_TRUE(Exists("C:\\SRV\\ROVANTA\\SCRIPTS\\RVNDBCC.SQL"));
  EXPECT_FALSE(Exists("C:\\RVN"));
  EXPECT_EQ(Groups(), ExpectedGroup("C:\\SRV\\ROVANTA"));
  std::string software = Export("HKEY_LOCAL_MACHINE\\Software\\Zandrel\\Rovanta");
  for (const char *value : {"\"DataDirectory\"=\"C:\\\\SRV\\\\ROVANTA\\\\CACHE\"",
                            "\"DataDirectory\"=\"C:\\\\SRV\\\\ROVANTA\\\\DB\"",
                            "\"InstallPath\"=\"C:\\\\SRV\\\\ROVANTA\""}) {
    EXPECT_NE(software.find(value), std::string::npos) << value << "\n" << software;
  }
  EXPECT_EQ(software.find("C:\\\\RVN"), std::string::npos) << software;
}

// Every way out of the wizard before Verify's Continue leaves the machine as it was.
TEST_F(FlowTest, LeavingTheWizardWritesNothing) {
  struct Case {
    const char *what;
    const char *script;
    const char *made;  // the directory the Directory step's own check made, or null
  };
  const Case cases[] = {
      {"Exit at the first Welcome, confirmed",
       "expect dialog 134\npress 2\nexpect dialog 112\npress 1\n", nullptr},
      {"Exit after going back from Verify",
       "check 1018\ncheck 1014\ncheck 1015\npress 1\ntype 1000 A\npress 1\ntype 1021 C:\\GONE\npress 1\n"
       "expect dialog 131\npress 2\nexpect dialog 118\npress 2\nexpect dialog 121\npress 2\n"
       "expect dialog 134\npress 2\nexpect dialog 112\npress 1\n",
       "C:\\GONE"},
      {"a quit while the checklist waits", "expect dialog 134\nquit\n", nullptr},
  };
  Snapshot before = Take();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    SetupResult result = RunSetup(c.script);
    EXPECT_EQ(result.status, static_cast<DWORD>(SETUP_EXIT_LEFT)) << result.transcript << result.err;
    EXPECT_TRUE(result.err.ends_with("instmain: ended without installing: Exit was chosen at the first step\n"))
        << result.err;
    // A directory the step accepted was made by its check, even when Verify went back.
    if (c.made != nullptr) {
      EXPECT_TRUE(fs::is_directory(Host(c.made)));
      fs::remove(Host(c.made));
    }
    EXPECT_EQ(Take(), before);
  }
}

// What a step accepted with Continue is shown again after Go Back; what was typed in a step
// left with Go Back is dropped.
TEST_F(FlowTest, GoBackKeepsWhatWasAcceptedAndDropsWhatWasNot) {
  SetupResult result = RunSetup(
      "check 1018\ncheck 1014\ncheck 1015\npress 1\n"
      "type 1000 Kept Name\ntype 1001 Kept Org\npress 1\n"
      "expect dialog 118\ntype 1021 C:\\FIRST\npress 1\n"
      "expect dialog 131\npress 2\n"                       // back to Directory: C:\FIRST
      "expect dialog 118\ntype 1021 C:\\TYPED\npress 2\n"  // back to Registration
      "expect dialog 121\ntype 1000 Dropped\npress 2\n"    // back to Welcome
      "expect dialog 134\npress 1\n"                        // the boxes are checked now
      "expect dialog 121\npress 1\n"
      "expect dialog 118\npress 1\n"
      "expect dialog 131\npress 2\n"
      "expect dialog 118\npress 2\nexpect dialog 121\npress 2\nexpect dialog 134\npress 2\n"
      "expect dialog 112\npress 1\n");
  ASSERT_EQ(result.status, static_cast<DWORD>(SETUP_EXIT_LEFT)) << result.transcript << result.err;
  const std::string &t = result.transcript;
  // The second Welcome opens with its boxes checked.
  size_t secondWelcome = t.find("show dialog 134 ", t.find("show dialog 134 ") + 1);
  ASSERT_NE(secondWelcome, std::string::npos);
  EXPECT_NE(t.find("check 1018 \"Are &SCSI devices properly installed?\" on", secondWelcome),
            std::string::npos);
  // Registration shows the accepted names again, not the dropped one.
  size_t secondRegistration = t.find("show dialog 121 ", secondWelcome);
  ASSERT_NE(secondRegistration, std::string::npos);
  EXPECT_NE(t.find("edit 1000 \"Kept Name\"", secondRegistration), std::string::npos);
  EXPECT_EQ(t.find("edit 1000 \"Dropped\"", secondRegistration), std::string::npos);
  // Directory shows the accepted directory, upper case, never the one typed before Go Back.
  size_t thirdDirectory = t.find("show dialog 118 ", secondRegistration);
  ASSERT_NE(thirdDirectory, std::string::npos);
  EXPECT_NE(t.find("edit 1021 \"C:\\\\FIRST\"", thirdDirectory), std::string::npos) << t;
  EXPECT_NE(t.find("static 1038 \"C:\\\\FIRST\"", thirdDirectory), std::string::npos) << t;
}

TEST_F(FlowTest, TheTestsBeforeTheWizardStopSetupWithItsOwnWords) {
  // The server runs: its semaphore is held by another process of the machine.
  {
    SCOPED_TRACE("the server runs");
    ServerRunning server(root_);
    SetupResult result = RunSetup("expect dialog 116\npress 1\n");
    EXPECT_EQ(result.status, static_cast<DWORD>(SETUP_EXIT_SERVER_RUNNING)) << result.transcript << result.err;
    EXPECT_TRUE(result.err.ends_with("instmain: ended without installing: the server is running; stop "
                                     "it, then run setup again\n"))
        << result.err;
    EXPECT_EQ(DialogsShown(result.transcript), std::vector<int>{116});
  }
  // Nobody may write HKEY_LOCAL_MACHINE.
  {
    SCOPED_TRACE("no privileges");
    DropAdministrators();
    SetupResult result = RunSetup(
        "expect message \"You do not have the necessary privileges to install Tessaly.  Please run "
        "setup from a privileged user account.\"\npress OK\n");
    EXPECT_EQ(result.status, static_cast<DWORD>(SETUP_EXIT_NO_PRIVILEGE)) << result.transcript << result.err;
    EXPECT_TRUE(DialogsShown(result.transcript).empty());
    EXPECT_NE(result.transcript.find("icon error buttons OK owner none"), std::string::npos);
  }
}

// A registry write that fails is no missing privilege: setup and the removal say what failed
// and change nothing. The hive's log is where a write meets the disk.
TEST_F(FlowTest, ARegistryWriteThatFailsIsToldFromARefusedOne) {
  SKIP_WITHOUT_STRACE();
  Snapshot before = Take();  // the hive exists from here on
  struct Case {
    const char *error;
    const char *text;
  };
  const Case cases[] = {
      {"ENOSPC", "The system registry cannot be written: the disk that holds it, C:, is full.  Nothing was "
                 "changed.  Free some space on C: and start again."},
      {"EIO", "The system registry cannot be written: error 1016 on the disk that holds it, C:.  Nothing "
              "was changed.  Check that disk and start again."},
  };
  for (const Case &c : cases) {
    std::vector<std::string> faults = {"-P", root_ + "/registry.hive-wal", "-e", "trace=pwrite64",
                                       "-e", std::string("inject=pwrite64:error=") + c.error};
    for (const char *program : {"INSTMAIN.EXE", "UNINST.EXE"}) {
      SCOPED_TRACE(std::string(c.error) + ", " + program);
      SetupResult result;
      if (std::string(program) == "INSTMAIN.EXE") {
        result = RunSetup("press OK\n", "D:\\", faults);
      } else {
        WriteFile("C:\\ANSWERS.TXT", "press OK\n");
        ToolResult run = Tool({"run", "D:\\UNINST.EXE", "/script", "C:\\ANSWERS.TXT", "/transcript",
                               "C:\\TRANSCRIPT.TXT"}, faults);
        result = {static_cast<DWORD>(run.status), ReadWholeFile(Host("C:\\TRANSCRIPT.TXT")), run.err};
      }
      EXPECT_EQ(result.status, static_cast<DWORD>(SETUP_EXIT_NOT_STARTED)) << result.err;
      EXPECT_NE(result.err.find(": the machine's registry cannot be written ("), std::string::npos) << result.err;
      EXPECT_TRUE(ShowsMessage(result.transcript, c.text)) << result.transcript;
      EXPECT_NE(result.transcript.find("icon error buttons OK owner none"), std::string::npos);
      EXPECT_TRUE(DialogsShown(result.transcript).empty()) << result.transcript;
      EXPECT_EQ(Take(), before);
    }
  }
}

// Without a script and without a terminal nobody can answer: the frame says so, and the run
// ends as one that could not start, with its outcome line, never as a success.
TEST_F(FlowTest, WithNobodyToSeeItARunCouldNotStart) {
  Snapshot before = Take();
  SetupResult setup = RunCommandLine("D:\\");
  EXPECT_EQ(setup.status, static_cast<DWORD>(SETUP_EXIT_NOT_STARTED)) << setup.err;
  EXPECT_NE(setup.err.find("there is no terminal to show setup on"), std::string::npos) << setup.err;
  EXPECT_NE(setup.err.find(": ended without installing: setup could not start\n"), std::string::npos)
      << setup.err;
  // SETUP.EXE passes INSTMAIN's status on, as on Win32, and its line comes once, last.
  ToolResult bootstrap = Tool({"run", "D:\\SETUP.EXE"});
  EXPECT_EQ(bootstrap.status, static_cast<int>(SETUP_EXIT_NOT_STARTED)) << bootstrap.err;
  const std::string line = "setup: ended without installing: setup could not start\n";
  EXPECT_EQ(bootstrap.err.find(line), bootstrap.err.size() - line.size()) << bootstrap.err;
  ToolResult removal = Tool({"run", "D:\\UNINST.EXE"});
  EXPECT_EQ(removal.status, static_cast<int>(SETUP_EXIT_NOT_STARTED)) << removal.err;
  EXPECT_NE(removal.err.find("uninst: ended without removing Rovanta: the removal could not start\n"),
            std::string::npos)
      << removal.err;
  EXPECT_EQ(Take(), before);
}

TEST_F(FlowTest, AnUpgradeRefreshesTheFilesAndLeavesTheRestAlone) {
  Install();
  Snapshot before = Take();
  // The system files are not copied again: the run time stays gone.
  const std::string runTime = "/WINNT/SYSTEM32/MSVCRT20.DLL\n";
  before.files.erase(before.files.find(runTime), runTime.size());
  fs::remove(Host("C:\\RVN\\BIN\\TSY.EXE"));
  fs::remove(Host("C:\\WINNT\\SYSTEM32\\DRIVERS\\DEVCLAIM.SYS"));
  fs::remove(Host("C:\\WINNT\\SYSTEM32\\MSVCRT20.DLL"));
  SetupResult result = RunSetup(
      "expect dialog 135\npick 1032\npress 1\n"
      "expect dialog 130\npress 2\n"  // Cancel: nothing happens, the menu again
      "expect dialog 135\npress 1\n"
      "expect dialog 130\npress 1\n"
      "press 1\n"                      // the upgrade's notice, after the copy and the pop-up
      "expect dialog 135\npress 2\nexpect dialog 112\npress 1\n");
  ASSERT_EQ(result.status, static_cast<DWORD>(SETUP_EXIT_UPGRADED)) << result.transcript << result.err;
  EXPECT_TRUE(result.err.ends_with("instmain: upgraded the server files of Rovanta in C:\\RVN\n")) << result.err;
  ExpectDialogs(result.transcript, {135, 130, 135, 130, 100, 132, 115, 135, 112}, 5050);
  EXPECT_TRUE(Exists("C:\\RVN\\BIN\\TSY.EXE"));
  EXPECT_TRUE(Exists("C:\\WINNT\\SYSTEM32\\DRIVERS\\DEVCLAIM.SYS"));
  EXPECT_FALSE(Exists("C:\\WINNT\\SYSTEM32\\MSVCRT20.DLL"));  // the system files are not copied again
  EXPECT_EQ(Take(), before);
}

TEST_F(FlowTest, TheRegistrationNamesAreEditedAndCancelChangesNothing) {
  Install();
  SetupResult result = RunSetup(
      "expect dialog 135\npick 1033\npress 1\n"
      "expect dialog 126\ntype 1000 Not Saved\npress 2\n"
      "expect dialog 135\npress 1\n"  // the menu opens with the option last chosen
      "expect dialog 126\ntype 1000 Grace Hopper\ntype 1001 \"Navy, Inc.\"\npress 1\n"
      "expect dialog 135\npress 1\n"
      "expect dialog 126\npress 1\n"
      "expect dialog 135\npress 2\nexpect dialog 112\npress 1\n");
  ASSERT_EQ(result.status, static_cast<DWORD>(SETUP_EXIT_REGISTRATION_EDITED)) << result.transcript << result.err;
  std::string registration = Export("HKEY_LOCAL_MACHINE\\Software\\Zandrel\\Rovanta\\Registration");
  EXPECT_NE(registration.find("\"CustomerName\"=\"Grace Hopper\""), std::string::npos) << registration;
  EXPECT_NE(registration.find("\"Organization\"=\"Navy, Inc.\""), std::string::npos) << registration;
  // The third edit starts from the names of the second.
  size_t third = result.transcript.rfind("show dialog 126 ");
  EXPECT_NE(result.transcript.find("edit 1000 \"Grace Hopper\"", third), std::string::npos);
  size_t secondMenu = result.transcript.find("show dialog 135 ", result.transcript.find("show dialog 135 ") + 1);
  EXPECT_NE(result.transcript.find("radio 1033 \"Edit product registration information\" on", secondMenu),
            std::string::npos);
}

TEST_F(FlowTest, AnInstallationSetupCannotWorkOnIsRefused) {
  Install();
  struct Case {
    const char *what;
    std::string import;
    int dialog;
  };
  const Case cases[] = {
      {"version 1.1", "\"Version\"=\"1.1\"", 117},
      {"version 1.", "\"Version\"=\"1.\"", 117},
      {"version 1.0 accepted", "\"Version\"=\"1.0\"", 135},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("C:\\V.REG", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Zandrel\\Rovanta\\Setup]\n" +
                               c.import + "\n");
    ASSERT_EQ(Tool({"reg", "import", Host("C:\\V.REG")}).status, 0);
    SetupResult result = RunSetup(c.dialog == 117 ? "expect dialog 117\npress 1\n"
                                                  : "expect dialog 135\npress 2\npress 1\n");
    EXPECT_EQ(result.status, static_cast<DWORD>(c.dialog == 117 ? SETUP_EXIT_CANNOT_MAINTAIN : SETUP_EXIT_LEFT))
        << result.transcript << result.err;
    EXPECT_EQ(DialogsShown(result.transcript).at(0), c.dialog);
  }
  // A registration record that cannot be read.
  WriteFile("C:\\R.REG",
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Zandrel\\Rovanta\\Registration]\n"
            "\"Organization\"=dword:00000001\n");
  ASSERT_EQ(Tool({"reg", "import", Host("C:\\R.REG")}).status, 0);
  SetupResult result = RunSetup("expect dialog 123\npress 1\n");
  EXPECT_EQ(result.status, static_cast<DWORD>(SETUP_EXIT_CANNOT_MAINTAIN)) << result.transcript << result.err;
  EXPECT_EQ(DialogsShown(result.transcript), std::vector<int>{123});
}

const char *const kFatalMessage =
    "message \"An unrecoverable setup error has occurred.\\nSetup will exit, all software was not "
    "instaled!\" caption \"System Error\" icon error buttons OK owner none";

size_t Count(const std::string &text, const std::string &part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_F(FlowTest, TheFatalExitsEndWithTheirStatus) {
  // A toolkit call that fails: the source directory holds no setup.inf.
  {
    SCOPED_TRACE("no INF");
    SetupResult result = RunSetup("press OK\n", "C:\\NOWHERE");
    EXPECT_EQ(result.status, static_cast<DWORD>(SETUP_EXIT_TOOLKIT_FAILED)) << result.err;
    EXPECT_EQ(Count(result.transcript, kFatalMessage), 1u) << result.transcript;
    EXPECT_NE(result.err.find("instmain: C:\\NOWHERE\\setup.inf: "), std::string::npos) << result.err;
  }
  // The copy stopped by the user: what was copied stays, nothing is configured.
  {
    SCOPED_TRACE("copy stopped");
    SetupResult result = RunSetup(
        "check 1018\ncheck 1014\ncheck 1015\npress 1\npress 1\npress 1\nexpect dialog 131\npress 1\n"
        "quit\npress Yes\npress OK\n");
    EXPECT_EQ(result.status, static_cast<DWORD>(SETUP_EXIT_INTERRUPTED)) << result.transcript << result.err;
    EXPECT_EQ(Count(result.transcript, kFatalMessage), 1u) << result.transcript;
    EXPECT_EQ(Tool({"reg", "export", "HKEY_LOCAL_MACHINE\\Software\\Zandrel"}).status, 1);
    EXPECT_EQ(Groups().find("Rovanta"), std::string::npos);
  }
}

// Quits met while the fatal exit drains start it again, but never more than twice more.
TEST_F(FlowTest, TheFatalExitRepeatsABoundedNumberOfTimes) {
  SetupResult result = RunSetup("press OK\nquit\npress OK\nquit\npress OK\nquit\npress OK\nquit\n",
                                "C:\\NOWHERE");
  EXPECT_EQ(result.status, static_cast<DWORD>(SETUP_EXIT_INTERRUPTED)) << result.transcript;
  EXPECT_EQ(Count(result.transcript, kFatalMessage), 3u) << result.transcript;
}

// A command line or a source directory too long for setup's buffers is refused whole, never
// cut into another path.
TEST_F(FlowTest, WhatDoesNotFitIsRefusedAndNothingIsWritten) {
  struct Case {
    const char *what;
    std::string sourceDirectory;
    std::string padding;  // frame arguments after the transcript
    const char *message;
  };
  const std::string longName(250, 'A');
  const Case cases[] = {
      {"a source directory of 255 characters", "D:\\" + longName + "\\XY", "",
       "Setup cannot run: the name of its source directory has more than 255 characters with its closing backslash."},
      {"a command line of 2,048 characters", "D:\\", std::string(2048, ' '),
       "Setup cannot run: its command line is longer than 2047 characters."},
  };
  Snapshot before = Take();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("C:\\ANSWERS.TXT", std::string("expect message \"") + c.message + "\"\npress OK\n");
    SetupResult result = RunCommandLine(c.sourceDirectory +
                                        " /script C:\\ANSWERS.TXT /transcript C:\\TRANSCRIPT.TXT" +
                                        c.padding);
    EXPECT_EQ(result.status, static_cast<DWORD>(SETUP_EXIT_NOT_STARTED)) << result.transcript << result.err;
    EXPECT_TRUE(ShowsMessage(result.transcript, c.message)) << result.transcript;
    EXPECT_TRUE(DialogsShown(result.transcript).empty());
    EXPECT_EQ(Take(), before);
  }
}

// A run with a script ends with the status of what happened and says it in its last line:
// a refused directory where the script went no further, and an answer too long for its edit,
// which is refused rather than cut into a folder nobody asked for.
TEST_F(FlowTest, AnUnattendedRunSaysHowItEnded) {
  const std::string longDirectory = "C:\\" + std::string(69, 'A');  // 72 characters
  struct Case {
    const char *what;
    std::string directoryLines;
    DWORD status;
    std::string last;  // the last line of the standard error
  } cases[] = {
      {"a directory refused by the step", "type 1021 C:\\PROG FILES\npress 1\nexpect dialog 131\n",
       SETUP_EXIT_DIRECTORY_REFUSED,
       "instmain: ended without installing: the directory \"C:\\PROG FILES\" was refused: Invalid path entered.\n"},
      {"a directory the step's check cannot make", "type 1021 Q:\\RVN\npress 1\npress OK\n",
       SETUP_EXIT_DIRECTORY_REFUSED,
       "instmain: ended without installing: the directory \"Q:\\RVN\" was refused: Invalid path entered.\n"},
      {"a directory of 72 characters", "type 1021 " + longDirectory + "\npress 1\n", SETUP_EXIT_STOPPED,
       "instmain: ended without installing: the script and the screens disagree\n"},
  };
  Snapshot before = Take();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    SetupResult result = RunSetup("check 1018\ncheck 1014\ncheck 1015\npress 1\ntype 1000 Ada\npress 1\n" +
                                  c.directoryLines);
    EXPECT_EQ(result.status, c.status) << result.transcript << result.err;
    EXPECT_TRUE(result.err.ends_with(c.last)) << result.err;
    EXPECT_EQ(Take(), before);
  }
  SetupResult tooLong = RunSetup("check 1018\ncheck 1014\ncheck 1015\npress 1\npress 1\ntype 1021 " +
                                 longDirectory + "\n");
  EXPECT_NE(tooLong.err.find("ANSWERS.TXT:6: type 1021 \"C:\\\\" + std::string(69, 'A') +
                             "\", but edit 1021 of dialog 118 \"Enter Installation Directory\" takes at most "
                             "64 characters, and the text has 72\n"),
            std::string::npos)
      << tooLong.err;
}

// One setup or removal at a time: while another holds the machine's lock, each says so, ends
// with its status and changes nothing.
TEST_F(FlowTest, WhileAnotherSetupOrRemovalRunsNothingIsChanged) {
  Install();
  Snapshot before = Take();
  HANDLE lock = CreateMutexA(nullptr, TRUE, "RovantaSetupOrRemoval");
  ASSERT_NE(lock, nullptr);
  const std::string text = "Another setup or removal of Rovanta is running on this machine.  Nothing was "
                           "changed; run ";
  SetupResult setup = RunSetup("expect dialog 135\npick 1032\npress 1\n");
  EXPECT_EQ(setup.status, static_cast<DWORD>(SETUP_EXIT_ANOTHER_RUNNING)) << setup.transcript << setup.err;
  EXPECT_TRUE(ShowsMessage(setup.transcript, text + "setup again once it has ended.")) << setup.transcript;
  EXPECT_TRUE(setup.err.ends_with("instmain: ended without changing Rovanta in C:\\RVN: another setup or "
                                  "removal of Rovanta is running on this machine\n") ||
              setup.err.ends_with("instmain: ended without installing: another setup or removal of Rovanta is "
                                  "running on this machine\n"))
      << setup.err;
  WriteFile("C:\\REMOVE.TXT", "expect dialog 140\npress 1\n");
  ToolResult removal = Tool({"run", "C:\\RVN\\BIN\\UNINST.EXE", "/script", "C:\\REMOVE.TXT"});
  EXPECT_EQ(removal.status, SETUP_EXIT_ANOTHER_RUNNING) << removal.err;
  EXPECT_NE(removal.out.find(text + "the removal again once it has ended."), std::string::npos) << removal.out;
  EXPECT_EQ(Take(), before);
  ReleaseMutex(lock);
  CloseHandle(lock);

  // An upgrade and a removal started 50 ms apart: one runs, the other changes nothing, and the
  // machine is as the one that ran left it. The removal is the media's: one started from BIN
  // maps BIN's programs and DLLs while it runs, also while it refuses, and an upgrade's copy
  // meets them in use then, as on NT.
  WriteFile("C:\\UPGRADE.TXT", "expect dialog 135\npick 1032\npress 1\nexpect dialog 130\npress 1\npress 1\n"
                                 "expect dialog 135\npress 2\nexpect dialog 112\npress 1\n");
  WriteFile("C:\\REMOVE.TXT", "expect dialog 140\npress 1\npress OK\n");
  ToolResult upgrade, remove;
  std::thread upgrading([&] {
    upgrade = Tool({"run", "--cwd", "C:\\RVNTEMP", "--command-line", "D:\\ /script C:\\UPGRADE.TXT",
                    "C:\\RVNTEMP\\INSTMAIN.EXE"});
  });
  Sleep(50);
  remove = Tool({"run", "D:\\UNINST.EXE", "/script", "C:\\REMOVE.TXT"});
  upgrading.join();
  bool upgraded = upgrade.status == SETUP_EXIT_UPGRADED, removed = remove.status == SETUP_EXIT_DONE;
  EXPECT_NE(upgraded, removed) << upgrade.err << remove.err;
  EXPECT_EQ(upgraded ? remove.status : upgrade.status, SETUP_EXIT_ANOTHER_RUNNING) << upgrade.err << remove.err;
  EXPECT_EQ(Exists("C:\\RVN\\INSTALL.LST"), upgraded);
  EXPECT_EQ(Exists("C:\\RVN\\BIN\\TSY.EXE"), upgraded);
  EXPECT_EQ(Tool({"reg", "export", "HKEY_LOCAL_MACHINE\\Software\\Zandrel"}).status, upgraded ? 0 : 1);
}

// A script or transcript named as the host names it is refused with the names the machine
// knows it by, in the words of the program that was run.
TEST_F(FlowTest, AScriptNamedByAHostPathIsRefusedWithTheNamesThatReachIt) {
  std::ofstream(folder_ + "/answers.txt") << "press 1\n";
  char win32[MAX_PATH];
  DWORD length = NtcompatGetWin32Name((folder_ + "/answers.txt").c_str(), win32, sizeof win32);
  ASSERT_GT(length, 0u);
  SetupResult script = RunCommandLine("D:\\ /script " + folder_ + "/answers.txt");
  EXPECT_NE(script.err.find("instmain: /script " + folder_ + "/answers.txt: the machine does not see "
                            "the host's paths; name the host's file by its drive, " +
                            std::string(win32, length) + ", or copy it onto C: and name it C:\\answers.txt\n"),
            std::string::npos)
      << script.err;
  SetupResult transcript = RunCommandLine("D:\\ /script C:\\ANSWERS.TXT /transcript ~/setup.log");
  EXPECT_NE(transcript.err.find("instmain: /transcript ~/setup.log: the machine does not see the "
                                "host's paths; "),
            std::string::npos)
      << transcript.err;
  EXPECT_NE(transcript.err.find("write it on the machine, as C:\\setup.log\n"), std::string::npos)
      << transcript.err;
  EXPECT_FALSE(Exists("C:\\RVN"));
}

// HOSTKIT.DLL without what the program imports: the program never starts.
TEST_F(FlowTest, AMissingImportStopsTheProgramBeforeItsFirstStep) {
  fs::copy_file(HOSTKIT_WITHOUT_82_PATH, Host("C:\\RVNTEMP\\HOSTKIT.DLL"),
                fs::copy_options::overwrite_existing);
  SetupResult result = RunSetup("press 1\n");
  EXPECT_EQ(result.status, 0xC0000138u) << result.err;
  EXPECT_NE(result.err.find("C:\\RVNTEMP\\INSTMAIN.EXE: The ordinal 31 could not be located in the "
                            "dynamic link library HOSTKIT.DLL."),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.transcript, "");
}

}  // namespace
