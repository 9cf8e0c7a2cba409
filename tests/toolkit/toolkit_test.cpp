// The toolkit as setup uses it: the frame's arguments and results, the INF and its refused
// names, the copy with its billboards and its interruption through the script front end,
// and Program Manager groups read back by the machine tool. On Win32 the script drives the
// system's own windows: the frame, the gauge, the billboards and the message boxes; the tests
// that need links, a kill or the machine tool are the stand-in's.
#include <setupstf.h>
#include <stfgroups.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#endif

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "frameargs.h"
#include "test_machine.h"
#include "tool_process.h"

namespace {

namespace fs = std::filesystem;

class Toolkit : public TestMachine {
 protected:
  void SetUp() override {
    TestMachine::SetUp();
    capture_ = folder_ + "/capture";
    fs::create_directories(capture_);
  }

  void Write(const char *win32, const std::string &text) {
    std::string host = Host(win32);
    fs::create_directories(fs::path(host).parent_path());
    std::ofstream(host, std::ios::binary) << text;
  }

  std::string Read(const char *win32) { return ReadWholeFile(Host(win32)); }

  // The test's setup program on this machine.
  ToolResult Driver(const std::vector<std::string> &arguments) {
    return RunTool(STFDRIVER_PATH, arguments, capture_, {}, {"NTCOMPAT_ROOT=" + root_});
  }

#ifndef _WIN32
  ToolResult Progman() {
    return RunTool(NTMACHINE_PATH, {"--root", root_, "progman", "list"}, capture_);
  }
#endif

  // A source folder of `count` files of `size` bytes each, FILE1.DAT ..., and an INF whose
  // section [Files] lists them, with `extra` lines after them.
  void MakeSource(int count, size_t size, const std::string &extra = {}) {
    std::string inf = "; test distribution\r\n[Files]\r\n";
    for (int i = 1; i <= count; ++i) {
      std::string name = "FILE" + std::to_string(i) + ".DAT";
      Write(("C:\\SRC\\" + name).c_str(), std::string(size, static_cast<char>('a' + i % 26)));
      inf += "1, " + name + ", SIZE=" + std::to_string(size) + "\r\n";
    }
    Write("C:\\SRC\\SETUP.INF", inf + extra);
  }

  int CountFiles(const char *win32) {
    std::error_code error;
    fs::path folder = Host(win32);
    if (!fs::is_directory(folder, error)) return 0;
    int count = 0;
    for (const auto &entry : fs::directory_iterator(folder)) count += entry.is_regular_file();
    return count;
  }

  std::string ScriptArguments(const std::string &script) {
    Write("C:\\ANSWERS.TXT", script);
    return "/script C:\\ANSWERS.TXT /transcript C:\\TRANSCRIPT.TXT";
  }

  // Frame arguments for a run that asks the user nothing: an empty script.
  std::string Unanswered() { return ScriptArguments(""); }

  // What the copy left in a folder: every name is one of the sources, each whole, and the
  // names are the first of the list (the copy names its targets in order). Returns how many.
  int ExpectWholePrefix(const char *source, const char *destination, int listed) {
    int count = CountFiles(destination);
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(Host(destination), error)) {
      EXPECT_TRUE(entry.is_regular_file()) << entry.path();
      std::string name = entry.path().filename().string();
      EXPECT_EQ(name.rfind("FILE", 0), 0u) << "left behind: " << name;
      EXPECT_EQ(ReadWholeFile(entry.path().string()),
                ReadWholeFile(Host(source) + "/" + name)) << name << " is not whole";
    }
    for (int i = 1; i <= count && i <= listed; ++i) {
      std::string name = std::string(destination) + "\\FILE" + std::to_string(i) + ".DAT";
      EXPECT_TRUE(fs::exists(Host(name.c_str()))) << "a gap at " << name;
    }
    return count;
  }

  // The copy of [Files] from C:\SRC to C:\DEST on a script that expects the gauge, the
  // billboards up to `lastBillboard`, then the message box `message` (as the script spells
  // it), and answers Cancel.
  ToolResult CopyCancelledAt(int lastBillboard, const std::string &message) {
    std::string script = "expect dialog 100\n";
    for (int billboard = 5000; billboard <= lastBillboard; ++billboard) {
      script += "expect dialog " + std::to_string(billboard) + "\n";
    }
    script += "expect message \"" + message + "\"\npress Cancel\n";
    return Driver({"copy", ScriptArguments(script), "C:\\SRC\\SETUP.INF", "C:\\SRC", "C:\\DEST",
                   "Files"});
  }

  std::string capture_;
};

TEST(FrameArguments, Forms) {
  const struct {
    const char *text;
    bool ok;
    const char *script;
    const char *transcript;
    bool tui;
    bool usage;
    const char *error;  // a part of the message
  } cases[] = {
      {"", true, "", "", false, false, ""},
      {"/script C:\\A.TXT", true, "C:\\A.TXT", "", false, false, ""},
      {"/SCRIPT \"C:\\MY ANSWERS.TXT\" /Transcript C:\\T.TXT", true, "C:\\MY ANSWERS.TXT",
       "C:\\T.TXT", false, false, ""},
      {"  /tui  ", true, "", "", true, false, ""},
      {"/?", true, "", "", false, true, ""},
      {"/script", false, "", "", false, false, "/script needs a file"},
      {"/script A /script B", false, "", "", false, false, "given twice"},
      {"/transcript T.TXT", false, "", "", false, false, "belongs to /script"},
      {"/script A /tui", false, "", "", false, false, "exclude each other"},
      {"/x", false, "", "", false, false, "unknown frame argument /x"},
      {"D:\\DISK1", true, "", "", false, false, ""},  // setup's source directory alone
      {"D:\\DISK1 /tui", false, "", "", false, false, "is no frame argument"},
      {"/script \"C:\\A", false, "", "", false, false, "not closed"},
      {"/tui /record C:\\REC.TXT", true, "", "", true, false, ""},
      {"/record", false, "", "", false, false, "/record needs a file"},
      {"/script A /record B", false, "", "", false, false, "not to /script"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    stf::FrameArguments arguments;
    std::string error;
    ASSERT_EQ(stf::ParseFrameArguments(c.text, arguments, error), c.ok) << error;
    if (!c.ok) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(arguments.script, c.script);
    EXPECT_EQ(arguments.transcript, c.transcript);
    EXPECT_EQ(arguments.tui, c.tui);
    EXPECT_EQ(arguments.usage, c.usage);
  }
}

// One start of the frame with its arguments: the status, and what it says on the standard
// error (or for /? on the standard output).
struct FrameCase {
  std::string arguments;
  int status;
  const char *says;
};

// -1 when setup cannot run, 0 when there is nothing to run, positive with the frame up. On
// Win32 the frame is the system's own window, which the script drives as it drives the
// stand-in's; the prefix's null display driver shows nobody the windows, and the terminal's
// front end is the stand-in's alone.
TEST_F(Toolkit, InitializeFrameResults) {
  Write("C:\\EMPTY.TXT", "");
  Write("C:\\BAD.TXT", "press 1\njump 2\n");
  Write("C:\\BIG.TXT", std::string((1 << 20) + 1, '#'));
  fs::create_directories(Host("C:\\FOLDER"));
  const FrameCase cases[] = {
      {"/?", 11, "/script FILE"},
      {"/bogus", 10, "unknown frame argument /bogus"},
#ifdef _WIN32
      {"", 10, "there is no display to show setup on"},
      {"/tui", 10, "/tui is not available on Win32"},
#else
      {"", 10, "no terminal to show setup on"},
#endif
      {"/script C:\\MISSING.TXT", 10, "MISSING.TXT"},
      // The script is read whole before anything is shown, by each platform's own calls.
      {"/script C:\\BAD.TXT", 10, "BAD.TXT:2: "},
      {"/script C:\\BIG.TXT", 10, "it is larger than the limit of 1 MiB"},
      {"/script C:\\FOLDER", 10, "it is a folder, not a file"},
      {"/script C:\\EMPTY.TXT /transcript C:\\TRANSCRIPT.TXT", 0, "InitializeFrame 1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.arguments);
    ToolResult result = Driver({"frame", c.arguments});
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_NE((result.out + result.err).find(c.says), std::string::npos) << result.out
                                                                          << result.err;
  }
  std::string transcript = Read("C:\\TRANSCRIPT.TXT");
  EXPECT_NE(transcript.find("show frame"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("Toolkit Test Setup"), std::string::npos) << transcript;
}

#ifdef _WIN32
// Wine's X11 driver named for the session but without an X server to open: windows cannot be
// made, and the frame says there is no display before it tries. The driver is taken when a
// desktop is made, so the program runs on a desktop of its own.
TEST_F(Toolkit, FrameWithoutAScreenSaysSo) {
  HKEY drivers;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\Drivers", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &drivers, nullptr), ERROR_SUCCESS);
  auto name = [&](const char *driver) {
    RegSetValueExA(drivers, "Graphics", 0, REG_SZ, reinterpret_cast<const BYTE *>(driver),
                   static_cast<DWORD>(std::strlen(driver) + 1));
  };
  name("x11");
  ToolResult result = RunTool(STFDRIVER_PATH, {"frame", ""}, capture_, {},
                              {"NTCOMPAT_ROOT=" + root_}, "x11-without-display");
  name("null");
  RegCloseKey(drivers);
  EXPECT_EQ(result.status, 10) << result.err;
  EXPECT_NE(result.err.find("there is no display to show setup on"), std::string::npos) << result.err;
}
#endif

// An INF that names a file outside its destination is refused as a whole when it is opened,
// before a single file is copied; so is a malformed one, naming its line.
TEST_F(Toolkit, RefusedInfsCopyNothing) {
  const struct {
    const char *line;
    const char *says;
  } cases[] = {
      {"..\\WIN.INI", "SETUP.INF:4: the file name \"..\\WIN.INI\" would leave"},
      {"A.DAT, RENAME=..\\..\\WINNT\\SYSTEM32\\X.DLL", "SETUP.INF:4: RENAME: the file name"},
      {"C:\\AUTOEXEC.BAT", "SETUP.INF:4: the file name \"C:\\AUTOEXEC.BAT\" would leave"},
      {"\\BOOT.INI", "SETUP.INF:4: the file name \"\\BOOT.INI\" would leave"},
      {"..", "SETUP.INF:4: the file name \"..\" would leave"},
      {"A.DAT, SIZE=lots", "SETUP.INF:4: SIZE=\"lots\" is not a number"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    MakeSource(1, 10, std::string(c.line) + "\r\n");
    ToolResult result = Driver({"copy", Unanswered(), "C:\\SRC\\SETUP.INF", "C:\\SRC",
                                "C:\\DEST", "Files"});
    EXPECT_EQ(result.status, 20) << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_EQ(CountFiles("C:\\DEST"), 0);
  }
}

TEST_F(Toolkit, MissingSectionFails) {
  MakeSource(1, 10);
  ToolResult result = Driver({"copy", Unanswered(), "C:\\SRC\\SETUP.INF", "C:\\SRC",
                              "C:\\DEST", "Files", "SQL Scripts"});
  EXPECT_EQ(result.status, 21);
  EXPECT_NE(result.err.find("no section [SQL Scripts]"), std::string::npos) << result.err;
}

// The gauge comes up, then each billboard for its quarter of the copy, and every file is
// copied into destination folders made with their parents.
TEST_F(Toolkit, CopyShowsGaugeAndBillboardsInTurn) {
  MakeSource(8, 1000, "\r\n[More]\r\nFILE1.DAT, RENAME=FIRST.DAT\r\n");
  ToolResult result = Driver({"copy",
                              ScriptArguments("expect dialog 100 MSINSSTF.DLL\n"
                                              "expect dialog 5000 MSCUISTF.DLL\n"
                                              "expect dialog 5001 MSCUISTF.DLL\n"
                                              "expect dialog 5002 MSCUISTF.DLL\n"
                                              "expect dialog 5003 MSCUISTF.DLL\n"),
                              "C:\\SRC\\SETUP.INF", "C:\\SRC\\", "C:\\RVN\\DEEP\\BIN", "Files",
                              "More"});
  EXPECT_EQ(result.status, 30 + grcOkay) << result.err;
  EXPECT_EQ(CountFiles("C:\\RVN\\DEEP\\BIN"), 9);
  EXPECT_EQ(Read("C:\\RVN\\DEEP\\BIN\\FILE8.DAT"), std::string(1000, 'i'));
  EXPECT_EQ(Read("C:\\RVN\\DEEP\\BIN\\FIRST.DAT"), Read("C:\\SRC\\FILE1.DAT"));
  std::string transcript = Read("C:\\TRANSCRIPT.TXT");
  size_t at = 0;
  for (const char *dialog : {"show dialog 100", "show dialog 5000", "show dialog 5001",
                             "show dialog 5002", "show dialog 5003"}) {
    size_t next = transcript.find(dialog, at);
    ASSERT_NE(next, std::string::npos) << dialog << " in\n" << transcript;
    at = next;
  }
  EXPECT_NE(transcript.find("Copying"), std::string::npos);
  EXPECT_NE(result.err.find("FKillNDialogs 1"), std::string::npos);
}

// Cancel on the gauge or a quit asks first; confirmed, the copy stops with 48 and leaves what
// it copied; declined, it goes on to the end.
TEST_F(Toolkit, InterruptedCopy) {
  const char *kAsk =
      "\"Do you want to stop copying the files?\\n\\nThe files copied so far stay where they "
      "are.\"";
  const struct {
    std::string script;
    int grc;
    bool allCopied;
  } cases[] = {
      {std::string("press 2\nexpect message ") + kAsk + "\npress Yes\n", grcUserQuit, false},
      {std::string("quit\nexpect message ") + kAsk + "\npress Yes\n", grcUserQuit, false},
      {std::string("quit\nexpect message ") + kAsk + "\npress No\n", grcOkay, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.script);
    fs::remove_all(Host("C:\\DEST"));
    MakeSource(20, 100);
    ToolResult result = Driver({"copy", ScriptArguments(c.script), "C:\\SRC\\SETUP.INF",
                                "C:\\SRC", "C:\\DEST", "Files"});
    EXPECT_EQ(result.status, 30 + c.grc) << result.err;
    if (c.allCopied) {
      EXPECT_EQ(CountFiles("C:\\DEST"), 20);
    } else {
      EXPECT_LT(CountFiles("C:\\DEST"), 20);
    }
    std::string transcript = Read("C:\\TRANSCRIPT.TXT");
    EXPECT_NE(transcript.find("message \"Do you want to stop copying"), std::string::npos)
        << transcript;
  }
}

// A file that cannot be copied is named in a message box; Cancel ends the copy with its own
// code, and what came before it stays.
TEST_F(Toolkit, FileThatCannotBeCopied) {
  MakeSource(2, 10, "GONE.DAT\r\nFILE2.DAT, RENAME=AFTER.DAT\r\n");
  // Every window shown is matched in turn (the missing file comes at half the copy, under
  // the third billboard), and the expect keeps the Cancel from the gauge's own button 2.
  ToolResult result = CopyCancelledAt(5002,
                                      "The file C:\\\\SRC\\\\GONE.DAT cannot be copied to "
                                      "C:\\\\DEST\\\\GONE.DAT: the file was not found.");
  EXPECT_EQ(result.status, 30 + grcFileNotCopied) << result.err;
  EXPECT_EQ(CountFiles("C:\\DEST"), 2);
  std::string transcript = Read("C:\\TRANSCRIPT.TXT");
  EXPECT_NE(transcript.find("message \"The file C:\\\\SRC\\\\GONE.DAT cannot be copied"),
            std::string::npos)
      << transcript;
  EXPECT_NE(transcript.find("Retry"), std::string::npos);
}

// A failure or a Cancel in the middle leaves exactly the files before it, each whole, and
// nothing of the files after it.
TEST_F(Toolkit, CopyStoppedInTheMiddleLeavesWholeFilesInOrder) {
  const char *kAsk =
      "\"Do you want to stop copying the files?\\n\\nThe files copied so far stay where they "
      "are.\"";
  struct Case {
    const char *what;
    std::string extra;   // lines after the sources, before the rest
    std::string script;
    int grc;
    int expected;        // files named, -1 for some
  } cases[] = {
      {"a missing file, Cancel", "GONE.DAT\r\n",
       "expect dialog 100\nexpect dialog 5000\nexpect dialog 5001\nexpect message \"The file C:\\\\SRC\\\\GONE.DAT cannot be copied to "
       "C:\\\\DEST\\\\GONE.DAT: the file was not found.\"\npress Cancel\n",
       grcFileNotCopied, 20},
      {"a missing file, Retry, still missing, Cancel", "GONE.DAT\r\n",
       "expect dialog 100\nexpect dialog 5000\nexpect dialog 5001\nexpect message \"The file C:\\\\SRC\\\\GONE.DAT cannot be copied to "
       "C:\\\\DEST\\\\GONE.DAT: the file was not found.\"\npress Retry\n"
       "expect message \"The file C:\\\\SRC\\\\GONE.DAT cannot be copied to "
       "C:\\\\DEST\\\\GONE.DAT: the file was not found.\"\npress Cancel\n",
       grcFileNotCopied, 20},
      {"Cancel on the gauge", "", std::string("press 2\nexpect message ") + kAsk + "\npress Yes\n",
       grcUserQuit, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Host("C:\\DEST"));
    fs::remove_all(Host("C:\\SRC"));
    // 20 sources, the case's line (a third of the way, under the second billboard), then 40
    // more that the copy reads ahead of a failure.
    MakeSource(20, 64 * 1024, c.extra);
    std::string inf = Read("C:\\SRC\\SETUP.INF");
    for (int i = 21; i <= 60; ++i) {
      std::string name = "FILE" + std::to_string(i) + ".DAT";
      Write(("C:\\SRC\\" + name).c_str(), std::string(64 * 1024, static_cast<char>('A' + i % 26)));
      inf += name + "\r\n";
    }
    Write("C:\\SRC\\SETUP.INF", inf);
    ToolResult result = Driver({"copy", ScriptArguments(c.script), "C:\\SRC\\SETUP.INF",
                                "C:\\SRC", "C:\\DEST", "Files"});
    EXPECT_EQ(result.status, 30 + c.grc) << result.err;
    int count = ExpectWholePrefix("C:\\SRC", "C:\\DEST", 60);
    if (c.expected >= 0) EXPECT_EQ(count, c.expected);
    else EXPECT_LT(count, 60);
  }
}

// Links (which Wine cannot make), a kill and the machine tool are the stand-in's.
#ifndef _WIN32
// Links out of the drive are refused by the copy as by every call: a source that is one is
// not copied (a host file never becomes a copy of the machine), and a target that is one is
// not written through; each is a file that cannot be copied, answered with Cancel.
TEST_F(Toolkit, LinksOutOfTheDriveAreNotCopiedFromOrWrittenThrough) {
  std::string outside = folder_ + "/outside";
  fs::create_directories(outside);
  std::ofstream(outside + "/secret.txt") << "host";
  for (const char *folder : {"C:\\SRC", "C:\\DEST"}) {  // a linked source, a linked target
    SCOPED_TRACE(folder);
    fs::remove_all(Host("C:\\DEST"));
    fs::remove_all(Host("C:\\SRC"));
    MakeSource(3, 10);
    fs::create_directories(Host("C:\\DEST"));
    std::string link = Host(folder) + "/FILE2.DAT";
    fs::remove(link);
    fs::create_symlink(outside + "/secret.txt", link);
    ToolResult result = CopyCancelledAt(5001,
                                        "The file C:\\\\SRC\\\\FILE2.DAT cannot be copied to "
                                        "C:\\\\DEST\\\\FILE2.DAT: access is denied.");
    EXPECT_EQ(result.status, 30 + grcFileNotCopied) << result.err;
    EXPECT_EQ(Read("C:\\DEST\\FILE1.DAT"), Read("C:\\SRC\\FILE1.DAT"));
    EXPECT_FALSE(fs::exists(Host("C:\\DEST") + "/FILE3.DAT"));
    EXPECT_EQ(ReadWholeFile(outside + "/secret.txt"), "host");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
  }
}

// The sources of a CD-ROM are read by the reader alone, in list order, and those of a fixed
// drive copied by the writers within the host's kernel; a short list copies on the
// program's thread, a longer one through the threads. Each way, every file comes whole, in
// order, with its source's time.
TEST_F(Toolkit, SourcesOnADiscAndOnADiskAreCopiedWholeWithTheirTimes) {
  std::string media = folder_ + "/media";
  NtcompatDrive disc{};
  disc.letter = 'D';
  disc.type = NTCOMPAT_DRIVE_CDROM;
  std::snprintf(disc.hostRoot, sizeof disc.hostRoot, "%s", media.c_str());
  for (int count : {3, 40}) {
    MakeSource(count, 3000);
    fs::remove_all(media);
    fs::copy(Host("C:\\SRC"), media);
    ASSERT_TRUE(NtcompatMapDrive(&disc));
    for (const char *source : {"C:\\SRC", "D:\\"}) {
      SCOPED_TRACE(std::string(source) + ", " + std::to_string(count) + " files");
      fs::remove_all(Host("C:\\DEST"));
      ToolResult result = Driver({"copy", Unanswered(), (std::string(source) + "\\SETUP.INF").c_str(),
                                  source, "C:\\DEST", "Files"});
      ASSERT_EQ(result.status, 30 + grcOkay) << result.err;
      EXPECT_EQ(ExpectWholePrefix(source, "C:\\DEST", count), count);
      std::string last = "\\FILE" + std::to_string(count) + ".DAT";
      // Kept to the 100 ns that Win32's times hold.
      auto kept = fs::last_write_time(Host(("C:\\DEST" + last).c_str())) -
                  fs::last_write_time(Host((std::string(source) + last).c_str()));
      EXPECT_LT(std::chrono::abs(kept), std::chrono::nanoseconds(100));
    }
  }
}

// A copy killed in the middle (kill -9, nothing of the program runs after it) leaves the
// files named before, each whole, and no part of any other: targets are named only once
// written.
TEST_F(Toolkit, CopyKilledInTheMiddleLeavesWholeFilesInOrder) {
  constexpr int kFiles = 120;
  MakeSource(kFiles, 1 << 20);
  pid_t pid = StartTool(STFDRIVER_PATH,
                        {"copy", ScriptArguments(""), "C:\\SRC\\SETUP.INF", "C:\\SRC", "C:\\DEST",
                         "Files"},
                        capture_, {}, {"NTCOMPAT_ROOT=" + root_});
  ASSERT_GT(pid, 0);
  // Killed once a tenth of the files has its name, while the rest are being written.
  auto start = std::chrono::steady_clock::now();
  while (CountFiles("C:\\DEST") < kFiles / 10 &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status)) << "the copy ended before it was killed";
  int count = ExpectWholePrefix("C:\\SRC", "C:\\DEST", kFiles);
  EXPECT_GE(count, kFiles / 10);
  EXPECT_LT(count, kFiles);
}

// Groups keep their items in creation order; an item made again replaces the one of its
// title in place; the machine tool lists them back.
TEST_F(Toolkit, GroupsAndItemsListedBack) {
  ToolResult none = Progman();
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "no program group has been made on this machine\n");
  ASSERT_TRUE(FCreateProgManGroup("Rovanta", "", 1));
  ASSERT_TRUE(FShowProgManGroup("Rovanta", "1", 1));
  const char *items[][2] = {
      {"Rovanta", "C:\\RVN\\BIN\\TSY.EXE"},
      {"SQL Result Log", "notepad C:\\RVN\\SCRIPTS\\SQL.LOG"},
      {"Release Notes", "write C:\\RVN\\BIN\\OLD.WRI"},
      {"release notes", "write C:\\RVN\\BIN\\RELNOTES.WRI"},
  };
  for (const auto &item : items) EXPECT_TRUE(FCreateProgManItem("Rovanta", item[0], item[1], 1024));
  ASSERT_TRUE(FCreateProgManGroup("Tools \"Extra\"", "C:\\TOOLS", 1));

  ToolResult list = Progman();
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out,
            "group \"Rovanta\" path \"\" show 1\n"
            "  item \"Rovanta\" C:\\RVN\\BIN\\TSY.EXE\n"
            "  item \"SQL Result Log\" notepad C:\\RVN\\SCRIPTS\\SQL.LOG\n"
            "  item \"release notes\" write C:\\RVN\\BIN\\RELNOTES.WRI\n"
            "group \"Tools \"\"Extra\"\"\" path \"C:\\TOOLS\" show -\n");

  // What the toolkit refuses changes nothing.
  EXPECT_FALSE(FCreateProgManItem("Nowhere", "X", "X.EXE", 1024));
  EXPECT_FALSE(FCreateProgManGroup("A\\B", "", 1));
  EXPECT_FALSE(FCreateProgManGroup("", "", 1));
  EXPECT_FALSE(FShowProgManGroup("Rovanta", "x", 1));
  EXPECT_FALSE(FShowProgManGroup("Rovanta", "12", 1));
  EXPECT_FALSE(FShowProgManGroup("Nowhere", "1", 1));
  EXPECT_FALSE(FCreateProgManItem("Rovanta", "", "X.EXE", 1024));
  EXPECT_FALSE(FCreateProgManItem("Rovanta", "Tab\there", "X.EXE", 1024));
  EXPECT_FALSE(FCreateProgManItem("Rovanta", std::string(256, 'T').c_str(), "X.EXE", 1024));
  EXPECT_FALSE(FCreateProgManItem("Rovanta", "Long", std::string(1024, 'c').c_str(), 1024));
  EXPECT_TRUE(FCreateProgManItem("Rovanta", std::string(255, 'T').c_str(),
                                 std::string(1023, 'c').c_str(), 1024));
  EXPECT_EQ(Progman().out.find("Nowhere"), std::string::npos);

  // Removing: a group goes with its items, one that is not there counts as removed, and the
  // groups' key goes with the last group.
  EXPECT_TRUE(FRemoveProgManGroup("Tools \"Extra\"", 1));
  EXPECT_TRUE(FRemoveProgManGroup("Nowhere", 1));
  EXPECT_FALSE(FRemoveProgManGroup("A\\B", 1));
  EXPECT_EQ(Progman().out.rfind("group \"Rovanta\"", 0), 0u);
  EXPECT_EQ(Progman().out.find("Tools"), std::string::npos);
  EXPECT_TRUE(FRemoveProgManGroup("rovanta", 1));
  EXPECT_EQ(Progman().out, "no program group has been made on this machine\n");
  HKEY groups;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, STF_GROUPS_KEY, 0, KEY_READ, &groups), ERROR_FILE_NOT_FOUND);
}

#endif

// Setups adding items to one group at once: every item lands, each setup's in its order.
TEST_F(Toolkit, ItemsAddedByManyProcessesAtOnceAllLand) {
  constexpr int kProcesses = 8, kItems = 25;
  for (int trial = 0; trial < 4; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    std::string group = "Group " + std::to_string(trial);
    ASSERT_TRUE(FCreateProgManGroup(group.c_str(), "", 1));
    std::vector<std::thread> setups;
    std::vector<ToolResult> results(kProcesses);
    for (int p = 0; p < kProcesses; ++p) {
      std::string capture = capture_ + "/" + std::to_string(p);
      fs::create_directories(capture);
      setups.emplace_back([&, p, capture] {
        results[p] = RunTool(STFDRIVER_PATH,
                             {"items", group, "P" + std::to_string(p), std::to_string(kItems)},
                             capture, {}, {"NTCOMPAT_ROOT=" + root_});
      });
    }
    for (auto &setup : setups) setup.join();
    for (const auto &result : results) EXPECT_EQ(result.status, 0) << result.err;

    HKEY key = nullptr;
    std::string path = std::string(STF_GROUPS_KEY) + "\\" + group;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key),
              ERROR_SUCCESS);
    DWORD size = 0;
    ASSERT_EQ(RegQueryValueExA(key, STF_GROUP_ITEMS_VALUE, nullptr, nullptr, nullptr, &size),
              ERROR_SUCCESS);
    std::string data(size, '\0');
    ASSERT_EQ(RegQueryValueExA(key, STF_GROUP_ITEMS_VALUE, nullptr, nullptr,
                               reinterpret_cast<BYTE *>(data.data()), &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    stf::GroupItems items = stf::DecodeGroupItems(data);
    EXPECT_EQ(items.size(), static_cast<size_t>(kProcesses * kItems));
    std::vector<int> last(kProcesses, 0);  // each setup's items come in the order it made them
    for (const auto &[title, command] : items) {
      int p = std::atoi(title.c_str() + 1), n = std::atoi(title.c_str() + title.find(' ') + 1);
      ASSERT_TRUE(p >= 0 && p < kProcesses) << title;
      EXPECT_EQ(n, last[p] + 1) << title;
      last[p] = n;
    }
  }
}

TEST_F(Toolkit, Detection) {
  Write("C:\\D\\FILE.TXT", "x");
  EXPECT_TRUE(FDirExists("C:\\D"));
  EXPECT_FALSE(FDirExists("C:\\D\\FILE.TXT"));
  EXPECT_TRUE(FFileExists("c:\\d\\file.txt"));
  EXPECT_FALSE(FFileExists("C:\\D"));
  EXPECT_TRUE(FCreateDirWithParents("C:\\A\\B\\C\\"));
  EXPECT_TRUE(FDirExists("C:\\A\\B\\C"));
  EXPECT_FALSE(FCreateDirWithParents("C:\\D\\FILE.TXT\\SUB"));
  EXPECT_FALSE(FCreateDirWithParents(""));
  ULONGLONG free = 0;
  EXPECT_TRUE(FGetFreeSpace("C:\\A", &free));
  EXPECT_GT(free, 0u);
  EXPECT_FALSE(FGetFreeSpace("Q:\\", &free));
}

}  // namespace

namespace {

// OVERWRITE= decides what happens to a file that is there already; the copy keeps the
// source's time, so a replaced file carries it.
TEST_F(Toolkit, OverwriteOptions) {
  const struct {
    const char *option;
    bool exists;
    bool targetOlder;
    bool replaced;
  } cases[] = {
      {"", true, false, true},
      {", OVERWRITE=ALWAYS", true, false, true},
      {", OVERWRITE=NEVER", true, true, false},
      {", OVERWRITE=NEVER", false, false, true},
      {", OVERWRITE=OLDER", true, true, true},
      {", OVERWRITE=OLDER", true, false, false},
      // A size from the INF only weighs the file for the gauge: the whole file is copied.
      {", SIZE=1", true, false, true},
      {", SIZE=1, OVERWRITE=OLDER", true, true, true},
      {", SIZE=100000, OVERWRITE=NEVER", true, true, false},
  };
  std::string inf = "[Files]\r\n";
  auto now = fs::file_time_type::clock::now();
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::string name = "F" + std::to_string(i) + ".TXT";
    Write(("C:\\SRC\\" + name).c_str(), "new");
    fs::last_write_time(Host(("C:\\SRC\\" + name).c_str()), now - std::chrono::hours(24));
    if (cases[i].exists) {
      Write(("C:\\DEST\\" + name).c_str(), "old");
      fs::last_write_time(Host(("C:\\DEST\\" + name).c_str()),
                          now - std::chrono::hours(cases[i].targetOlder ? 48 : 1));
    }
    inf += name + cases[i].option + "\r\n";
  }
  Write("C:\\SRC\\SETUP.INF", inf);
  ToolResult result = Driver({"copy", Unanswered(), "C:\\SRC\\SETUP.INF", "C:\\SRC",
                              "C:\\DEST", "Files"});
  ASSERT_EQ(result.status, 30 + grcOkay) << result.err;
  // A follower of the copy hears of each file written, in list order, and of no other.
  std::string named;
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(std::string(cases[i].option) + (cases[i].exists ? " over a file" : ""));
    std::string name = "C:\\DEST\\F" + std::to_string(i) + ".TXT";
    EXPECT_EQ(Read(name.c_str()), cases[i].replaced ? "new" : "old");
    if (cases[i].replaced) named += "named " + name + "\n";
  }
  std::string heard;
  for (size_t at = result.err.find("named "); at != std::string::npos; at = result.err.find("named ", at + 1)) {
    heard += result.err.substr(at, result.err.find('\n', at) + 1 - at);
  }
  EXPECT_EQ(heard, named);
}

// The symbol table refuses what does not fit rather than cutting it.
TEST_F(Toolkit, SymbolsAndCursor) {
  EXPECT_TRUE(FSetSymbolValue("STF_SRCDIR", "D:\\DISK1\\"));
  EXPECT_TRUE(FSetSymbolValue("stf_srcdir", "E:\\"));  // the same symbol
  char buffer[8];
  EXPECT_EQ(CbGetSymbolValue("STF_SRCDIR", buffer, sizeof buffer), 3u);
  EXPECT_STREQ(buffer, "E:\\");
  EXPECT_TRUE(FSetSymbolValue("LONG", "0123456789"));
  EXPECT_EQ(CbGetSymbolValue("LONG", buffer, sizeof buffer), 11u);  // the size needed
  EXPECT_EQ(CbGetSymbolValue("UNSET", buffer, sizeof buffer), 0u);
  EXPECT_TRUE(FSetSymbolValue(std::string(STF_SYMBOL_NAME_MAX, 'N').c_str(), ""));
  EXPECT_FALSE(FSetSymbolValue(std::string(STF_SYMBOL_NAME_MAX + 1, 'N').c_str(), ""));
  EXPECT_FALSE(FSetSymbolValue("", "x"));
  EXPECT_FALSE(FSetSymbolValue("NULL", nullptr));
  EXPECT_TRUE(FSetSymbolValue("V", std::string(STF_SYMBOL_VALUE_MAX, 'v').c_str()));
  EXPECT_FALSE(FSetSymbolValue("V", std::string(STF_SYMBOL_VALUE_MAX + 1, 'v').c_str()));
  EXPECT_EQ(CbGetSymbolValue("V", nullptr, 0), STF_SYMBOL_VALUE_MAX + 1u);  // kept as it was
  int made = 4;  // STF_SRCDIR, LONG, the longest name and V
  while (made < STF_SYMBOL_COUNT_MAX) {
    ASSERT_TRUE(FSetSymbolValue(("S" + std::to_string(made++)).c_str(), "x"));
  }
  EXPECT_FALSE(FSetSymbolValue("ONE_TOO_MANY", "x"));
  EXPECT_TRUE(FSetSymbolValue("STF_SRCDIR", "F:\\"));  // changing one still works

  HCURSOR previous = HShowWaitCursor();
  ASSERT_NE(previous, nullptr);
  EXPECT_TRUE(FRestoreCursor(previous));
  EXPECT_FALSE(FRestoreCursor(nullptr));
}

}  // namespace
