// SETUP.EXE from the distribution media on a fresh machine, through `ntmachine run`: the
// installation it starts, how it starts INSTMAIN, and what it leaves when a step fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "setup_fixture.h"

namespace setupdrv_test {
namespace {

constexpr const char *kExpandFailed =
    "message \"Error decompressing SETUP program components!\" caption \"Error!\" icon none "
    "buttons OK taskmodal owner none";
constexpr const char *kStartFailed =
    "message \"Unable to run INSTMAIN.EXE!\" caption \"Setup Error\" icon error buttons OK owner none";

// What SETUP.EXE expands, under the names it gives them.
const char *const kExpanded[] = {"INSTMAIN.EXE", "HOSTKIT.DLL",  "SVCBASE.DLL",  "MSCUISTF.DLL",
                                 "SETUP.INF",    "MSVCRT20.DLL", "MSCOMSTF.DLL", "MSDETSTF.DLL",
                                 "MSINSSTF.DLL", "MSSHLSTF.DLL", "MSUILSTF.DLL"};

class BootstrapTest : public SetupMachineTest {
 protected:
  // The build's media as a CD of this test's own, which the test may change first: `folder`
  // is where on the CD they lie.
  void CopyMedia(const std::string &folder = "") {
    media_ = folder_ + "/media";
    fs::create_directories(media_ + "/" + folder);
    for (const auto &entry : fs::directory_iterator(MEDIA_DIRECTORY)) {
      fs::copy_file(entry.path(), media_ + "/" + folder + "/" + entry.path().filename().string());
    }
    ASSERT_NO_FATAL_FAILURE(MapMedia(media_));
  }

  // The media's INSTMAIN replaced by one that records how it was started (C:\INSTMAIN.TXT).
  void RecordInstmain(const std::string &folder = "") {
    fs::copy_file(RECORD_PATH, media_ + "/" + folder + "/INSTMAIN.EX_",
                  fs::copy_options::overwrite_existing);
  }

  ToolResult RunSetupProgram(const std::vector<std::string> &arguments,
                             const std::string &program = "D:\\SETUP.EXE") {
    std::vector<std::string> run = {"run", program};
    run.insert(run.end(), arguments.begin(), arguments.end());
    return Tool(run);
  }

  // The command line and the current directory the recording INSTMAIN was started with.
  std::vector<std::string> Recorded() {
    std::string text = ReadWholeFile(Host("C:\\INSTMAIN.TXT"));
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }

  std::string media_;
};

// INSTMAIN has a standard error here, so its line arrives once, and an outcome file left by a
// killed run neither adds its line nor keeps C:\RVNTEMP.
TEST_F(BootstrapTest, InstallsFromTheMediaUnattended) {
  ASSERT_NO_FATAL_FAILURE(MapMedia(MEDIA_DIRECTORY));
  WriteFile("C:\\RVNTEMP\\OUTCOME.TXT", "setup: ended without installing: a killed run's\n");
  ToolResult run = RunSetupProgram({"/script", "D:\\ANSWERS.TXT", "/transcript", "C:\\T.TXT"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "setup: installed Rovanta into C:\\RVN\n");
  std::string shown = ReadWholeFile(Host("C:\\T.TXT"));
  EXPECT_NE(shown.find("show dialog 114"), std::string::npos) << shown;  // completion notice
  EXPECT_NE(shown.find("exit 0"), std::string::npos) << shown;
  EXPECT_NE(Export("HKEY_LOCAL_MACHINE\\Software\\Zandrel\\Rovanta").find("1.00.18"),
            std::string::npos);
  EXPECT_TRUE(Exists("C:\\RVN\\BIN\\TSY.EXE"));
  EXPECT_NE(Groups().find("Rovanta"), std::string::npos);
  EXPECT_FALSE(Exists("C:\\RVNTEMP"));
}

// The source directory is SETUP.EXE's own, upper-cased, and stands in front of setup's own
// arguments; INSTMAIN starts in C:\RVNTEMP, and whatever it ends with, setup removes what it
// expanded; it ends with 0 unless it runs with a script, which reads INSTMAIN's status.
TEST_F(BootstrapTest, StartsInstmainWithTheSourceDirectoryAndItsArguments) {
  struct Case {
    const char *folder;   // where SETUP.EXE lies on the CD
    const char *program;  // how it is started
    std::vector<std::string> arguments;
    const char *commandLine;  // what INSTMAIN receives
  } cases[] = {
      {"", "D:\\SETUP.EXE", {}, "D: "},
      {"disk1", "d:\\disk1\\setup.exe", {"/q", "x"}, "D:\\DISK1 /q x"},
      {"", "D:\\SETUP.EXE", {"/script", "Z:\\tmp\\a b.txt"}, "D: /script \"Z:\\tmp\\a b.txt\""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.commandLine);
    std::error_code ignored;
    fs::remove_all(folder_ + "/media", ignored);
    ASSERT_NO_FATAL_FAILURE(CopyMedia(c.folder));
    RecordInstmain(c.folder);
    ToolResult run = RunSetupProgram(c.arguments, c.program);
    bool script = !c.arguments.empty() && c.arguments[0] == "/script";
    EXPECT_EQ(run.status, script ? 255 : 0) << run.err;
    EXPECT_EQ(run.err, script ? "ntmachine: " + std::string(c.program) + " ended with status 1025 (0x401)\n" : "");
    EXPECT_EQ(Recorded(), (std::vector<std::string>{c.commandLine, "C:\\RVNTEMP"}));
    EXPECT_FALSE(Exists("C:\\RVNTEMP"));
  }
}

TEST_F(BootstrapTest, AMissingComponentStopsBeforeInstmainAndKeepsWhatWasExpanded) {
  ASSERT_NO_FATAL_FAILURE(CopyMedia());
  RecordInstmain();
  fs::remove(media_ + "/MSUILSTF.DL_");
  ToolResult run = RunSetupProgram({});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find(kExpandFailed), std::string::npos) << run.err;
  EXPECT_FALSE(Exists("C:\\INSTMAIN.TXT"));
  for (const char *name : kExpanded) {
    EXPECT_EQ(Exists(std::string("C:\\RVNTEMP\\") + name), std::string(name) != "MSUILSTF.DLL")
        << name;
  }
}

// A damaged component fails the same way and leaves no file under its expanded name.
TEST_F(BootstrapTest, ADamagedComponentLeavesNoExpandedFile) {
  ASSERT_NO_FATAL_FAILURE(CopyMedia());
  std::string damaged = ReadWholeFile(media_ + "/SVCBASE.DL_");
  std::ofstream(media_ + "/SVCBASE.DL_", std::ios::binary | std::ios::trunc)
      << damaged.substr(0, damaged.size() / 2);
  ToolResult run = RunSetupProgram({});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find(kExpandFailed), std::string::npos) << run.err;
  EXPECT_TRUE(Exists("C:\\RVNTEMP\\HOSTKIT.DLL"));
  EXPECT_FALSE(Exists("C:\\RVNTEMP\\SVCBASE.DLL"));
}

TEST_F(BootstrapTest, AnInstmainThatIsNoProgramIsReportedAndCleanedUp) {
  ASSERT_NO_FATAL_FAILURE(CopyMedia());
  std::ofstream(media_ + "/INSTMAIN.EX_", std::ios::trunc) << "not a program\r\n";
  ToolResult run = RunSetupProgram({});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find(kStartFailed), std::string::npos) << run.err;
  EXPECT_FALSE(Exists("C:\\RVNTEMP"));
}

// A crash is not a setup that simply ended: setup says how INSTMAIN ended, and still cleans up
// and ends with 0; an exit code of INSTMAIN's own (RECORD.EXE's 1025) is not reported.
TEST_F(BootstrapTest, AnInstmainThatEndsAbnormallyIsReported) {
  ASSERT_NO_FATAL_FAILURE(CopyMedia());
  RecordInstmain();
  ToolResult crashed = RunSetupProgram({"/crash"});
  EXPECT_EQ(crashed.status, 0);
  EXPECT_EQ(Recorded().at(0), "D: /crash");
  EXPECT_EQ(crashed.err, "setup: INSTMAIN.EXE ended abnormally (status 0xC0000005)\n");
  EXPECT_FALSE(Exists("C:\\RVNTEMP"));
  ToolResult ended = RunSetupProgram({"/quiet"});
  EXPECT_EQ(ended.status, 0);
  EXPECT_EQ(ended.err, "");
}

// A component damaged on the media that still expands (SZDD has no checksum; a file that is not
// SZDD is copied as it is, which stands in for it here) is refused by the loader before it is
// mapped: INSTMAIN ends with NT's status for an image that is none, and setup says so.
TEST_F(BootstrapTest, ADamagedDllThatExpandsEndsInstmainAndIsReported) {
  const std::string dll = ReadWholeFile(std::string(BUILT_BIN_DIRECTORY) + "/HOSTKIT.DLL");
  std::string garbled = dll;  // the damage runs from where it hit to the end, as in LZ data
  for (size_t i = garbled.size() / 16, x = 3; i < garbled.size(); ++i) {
    x = x * 6364136223846793005u + 1442695040888963407u;
    garbled[i] = static_cast<char>(x >> 56);
  }
  struct Case {
    const char *what;
    std::string bytes;
  } cases[] = {{"cut short", dll.substr(0, dll.size() / 16)}, {"garbled", garbled}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    fs::remove_all(folder_ + "/media", ignored);
    ASSERT_NO_FATAL_FAILURE(CopyMedia());
    std::ofstream(media_ + "/HOSTKIT.DL_", std::ios::binary | std::ios::trunc) << c.bytes;
    ToolResult run = RunSetupProgram({"/script", "D:\\ANSWERS.TXT", "/transcript", "C:\\T.TXT"});
    EXPECT_EQ(run.status, SETUP_EXIT_NOT_RUN);
    EXPECT_NE(run.err.find("C:\\RVNTEMP\\INSTMAIN.EXE: HOSTKIT.DLL is not a valid Windows NT image.\n"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(run.err.ends_with(
        "setup: ended without installing: INSTMAIN.EXE ended abnormally (status 0xC000007B)\n"))
        << run.err;
    EXPECT_FALSE(Exists("C:\\RVN\\BIN\\TSY.EXE"));
    EXPECT_FALSE(Exists("C:\\RVNTEMP"));
  }
}

// The media are a CD: a transcript asked for on it is refused (by UNINST too, whose frame is
// the same), and starting SETUP.EXE from it changes none of its files, execute bits included.
TEST_F(BootstrapTest, NothingIsWrittenOnTheMedia) {
  ASSERT_NO_FATAL_FAILURE(CopyMedia());
  fs::permissions(media_ + "/SETUP.EXE", fs::perms(0644));
  auto listing = [&] {
    std::set<std::string> entries;
    for (const auto &entry : fs::directory_iterator(media_)) {
      entries.insert(entry.path().filename().string() + " " +
                     std::to_string(static_cast<int>(entry.status().permissions())) + " " +
                     std::to_string(entry.file_size()));
    }
    return entries;
  };
  const std::set<std::string> before = listing();

  ToolResult refused = RunSetupProgram({"/script", "D:\\ANSWERS.TXT", "/transcript", "D:\\SETUP.LOG"});
  EXPECT_EQ(refused.status, SETUP_EXIT_NOT_STARTED);
  EXPECT_NE(refused.err.find("cannot write the transcript D:\\SETUP.LOG: the medium is write-protected"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(Exists("C:\\RVN\\BIN\\TSY.EXE"));
  EXPECT_EQ(listing(), before);

  ToolResult installed = RunSetupProgram({"/script", "D:\\ANSWERS.TXT", "/transcript", "C:\\SETUP.LOG"});
  EXPECT_EQ(installed.status, 0) << installed.err;
  EXPECT_EQ(installed.err, "setup: installed Rovanta into C:\\RVN\n");
  ASSERT_TRUE(Exists("C:\\RVN\\BIN\\UNINST.EXE"));
  EXPECT_EQ(listing(), before);

  ToolResult removal = Tool({"run", "C:\\RVN\\BIN\\UNINST.EXE", "/script", "D:\\REMOVE.TXT",
                             "/transcript", "D:\\REMOVE.LOG"});
  EXPECT_NE(removal.err.find("cannot write the transcript D:\\REMOVE.LOG: the medium is write-protected"),
            std::string::npos)
      << removal.err;
  EXPECT_TRUE(Exists("C:\\RVN\\BIN\\TSY.EXE"));
  EXPECT_EQ(listing(), before);
}

// A command line INSTMAIN could not take whole is refused as a start that failed, never cut.
TEST_F(BootstrapTest, ACommandLineOverItsLimitIsRefusedNotCut) {
  ASSERT_NO_FATAL_FAILURE(CopyMedia());
  RecordInstmain();
  // "D: " and the argument: 259 characters fit, 260 do not.
  ToolResult fits = RunSetupProgram({std::string(256, 'a')});
  EXPECT_EQ(fits.err, "");
  EXPECT_EQ(Recorded().at(0), "D: " + std::string(256, 'a'));
  fs::remove(Host("C:\\INSTMAIN.TXT"));
  ToolResult refused = RunSetupProgram({std::string(257, 'a')});
  EXPECT_EQ(refused.status, 0);
  EXPECT_NE(refused.err.find(kStartFailed), std::string::npos) << refused.err;
  EXPECT_FALSE(Exists("C:\\INSTMAIN.TXT"));
  EXPECT_FALSE(Exists("C:\\RVNTEMP"));
}

// An INSTMAIN with no standard error (Win32's, started detached) leaves its outcome line in
// the file setup names; setup passes on its first line as its own last, in setup's name, cut
// at its bound and with no control characters, and deletes the file. An abnormal end is still
// setup's to say.
TEST_F(BootstrapTest, TheOutcomeLineLeftInAFileIsPassedOn) {
  const std::string longLine(600, 'x');
  struct Case {
    const char *name;
    std::string left;  // what INSTMAIN leaves in the file
    std::vector<std::string> extra;  // INSTMAIN's arguments after the script's
    int status;
    std::string err;
  } cases[] = {
      {"one line", "instmain: installed Rovanta into C:\\RVN\n", {"/outcome"}, 0,
       "setup: installed Rovanta into C:\\RVN\n"},
      {"the first line only", "setup: upgraded\r\nsetup: a second line\n", {"/outcome"}, 0,
       "setup: upgraded\n"},
      {"control characters", "setup: a\tb\x1b[2J\n", {"/outcome"}, 0, "setup: a b [2J\n"},
      {"over the bound", "instmain: " + longLine, {"/outcome"}, 0, "setup: " + longLine.substr(0, 501) + "\n"},
      {"an abnormal end", "setup: installed Rovanta into C:\\RVN\n", {"/outcome", "/crash"}, 31,
       "setup: ended without installing: INSTMAIN.EXE ended abnormally (status 0xC0000005)\n"},
  };
  ASSERT_NO_FATAL_FAILURE(CopyMedia());
  RecordInstmain();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("C:\\OUTCOME.IN", c.left);
    std::vector<std::string> arguments = {"/script", "D:\\ANSWERS.TXT"};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    ToolResult run = RunSetupProgram(arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_FALSE(Exists("C:\\RVNTEMP"));
  }
}

// A leftover C:\RVNTEMP is used again and its files overwritten; a file that is none of the
// components keeps the folder, silently.
TEST_F(BootstrapTest, ALeftoverFolderIsReusedAndAStrayFileKeepsIt) {
  ASSERT_NO_FATAL_FAILURE(CopyMedia());
  RecordInstmain();
  WriteFile("C:\\RVNTEMP\\INSTMAIN.EXE", "an old INSTMAIN");
  WriteFile("C:\\RVNTEMP\\SETUP.INF", "an old INF");
  WriteFile("C:\\RVNTEMP\\NOTES.TXT", "the administrator's");
  ToolResult run = RunSetupProgram({});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Recorded().at(1), "C:\\RVNTEMP");  // the new INSTMAIN ran
  std::vector<std::string> left;
  for (const auto &entry : fs::directory_iterator(Host("C:\\RVNTEMP"))) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"NOTES.TXT"});
}

}  // namespace
}  // namespace setupdrv_test

namespace {

using namespace setupdrv_test;

// A second SETUP.EXE while one runs says that setup is already running, rather than that its
// components could not be expanded (INSTMAIN.EXE is in use), and touches nothing of the first's.
TEST_F(BootstrapTest, ASecondSetupWhileOneRunsSaysSoAndTouchesNothing) {
  ASSERT_NO_FATAL_FAILURE(MapMedia(MEDIA_DIRECTORY));
  HANDLE first = CreateMutexA(nullptr, TRUE, "RovantaSetupBootstrap");
  ASSERT_NE(first, nullptr);
  const std::string message =
      "message \"Setup is already running on this machine.  Wait until it has ended, then run setup "
      "again.\" caption \"Setup Error\" icon error buttons OK owner none\nanswer OK\n";
  ToolResult unattended = RunSetupProgram({"/script", "D:\\ANSWERS.TXT"});
  EXPECT_EQ(unattended.status, SETUP_EXIT_ANOTHER_RUNNING);
  EXPECT_EQ(unattended.err, message + "setup: ended without installing: setup is already running on this machine\n");
  ToolResult watched = RunSetupProgram({});
  EXPECT_EQ(watched.status, 0);
  EXPECT_EQ(watched.err, message);
  EXPECT_FALSE(Exists("C:\\RVNTEMP"));
  ReleaseMutex(first);
  CloseHandle(first);
}

}  // namespace
