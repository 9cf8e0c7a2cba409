// The machine tool, started as a shell would start it, on a fresh machine folder per test.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tool_process.h"

namespace fs = std::filesystem;

namespace {

using Result = ToolResult;

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class NtmachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ntmachine-tool-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // The stand-in names folders by their resolved path; so must the expectations.
    folder_ = fs::canonical(pattern).string();
    root_ = folder_ + "/machine";
    fs::create_directory(folder_ + "/capture");
  }

  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // The tool on this test's machine.
  Result Tool(std::vector<std::string> arguments, const std::string &directory = {}) {
    arguments.insert(arguments.begin(), {"--root", root_});
    return Start(arguments, directory, {});
  }

  // The tool with exactly these arguments, in `directory`, with no NTCOMPAT_ variable but
  // those in `environment`.
  Result Start(const std::vector<std::string> &arguments, const std::string &directory,
               const std::vector<std::string> &environment) {
    return RunTool(NTMACHINE_PATH, arguments, folder_ + "/capture", directory, environment);
  }

  // What `show` lists of drive C:, below its heading and up to a blank line.
  static std::vector<std::string> DriveCListing(const std::string &show) {
    size_t heading = show.find("\nDrive C:\n");
    if (heading == std::string::npos) return {};
    std::vector<std::string> lines = Lines(show.substr(heading + std::strlen("\nDrive C:\n")));
    lines.erase(std::find(lines.begin(), lines.end(), std::string()), lines.end());
    return lines;
  }

  std::string folder_;
  std::string root_;
};

TEST_F(NtmachineTest, CreateMakesTheDefaultMachineAndShowsIt) {
  ASSERT_FALSE(fs::exists(root_));
  Result created = Tool({"create"});
  ASSERT_EQ(created.status, 0) << created.err;
  EXPECT_EQ(created.err, "");
  EXPECT_TRUE(fs::is_directory(root_ + "/drive_c/WINNT/SYSTEM32/DRIVERS"));

  std::vector<std::string> lines = Lines(created.out);
  ASSERT_GE(lines.size(), 8u) << created.out;
  EXPECT_EQ(lines[0], "Machine folder:    " + root_);
  EXPECT_EQ(lines[1], "Windows directory: C:\\WINNT");
  EXPECT_EQ(lines[2], "System directory:  C:\\WINNT\\SYSTEM32");
  EXPECT_EQ(lines[4], "Drives:");
  EXPECT_EQ(lines[5].substr(0, 9), "C:  fixed");
  EXPECT_TRUE(lines[5].ends_with("  \"\"  " + root_ + "/drive_c")) << lines[5];
  EXPECT_EQ(lines[6].substr(0, 9), "Z:  fixed");
  EXPECT_TRUE(lines[6].ends_with("  \"\"  /")) << lines[6];
  EXPECT_EQ(DriveCListing(created.out),
            (std::vector<std::string>{"C:\\WINNT", "C:\\WINNT\\SYSTEM32",
                                      "C:\\WINNT\\SYSTEM32\\DRIVERS"}));

  EXPECT_TRUE(created.out.ends_with("\n\nMade a new machine in " + root_ + ".\n")) << created.out;

  // The machine is made once: a second look shows the same machine, serial numbers and all,
  // and a second create says that it was there.
  Result shown = Tool({"show"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_TRUE(created.out.starts_with(shown.out)) << shown.out;
  Result again = Tool({"create"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, shown.out + "\nThe machine in " + root_ +
                           " existed already; nothing was changed.\n");

  // Names sort without regard to case, each folder is followed by what it holds, and files
  // carry their size.
  fs::create_directory(root_ + "/drive_c/apps");
  std::ofstream(root_ + "/drive_c/BOOT.INI") << "abc";
  std::ofstream(root_ + "/drive_c/WINNT/win.ini") << "[windows]\n";
  fs::create_directory_symlink("/", root_ + "/drive_c/WINNT/hostroot");
  shown = Tool({"show"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(DriveCListing(shown.out),
            (std::vector<std::string>{"C:\\apps", "C:\\BOOT.INI  3", "C:\\WINNT",
                                      "C:\\WINNT\\hostroot  -> /", "C:\\WINNT\\SYSTEM32",
                                      "C:\\WINNT\\SYSTEM32\\DRIVERS", "C:\\WINNT\\win.ini  10"}));
}

TEST_F(NtmachineTest, WithoutRootTheEnvironmentNamesTheMachine) {
  std::string other = folder_ + "/other";
  ASSERT_EQ(Start({"create"}, {}, {"NTCOMPAT_ROOT=" + other}).status, 0);
  Result shown = Start({"show"}, {}, {"NTCOMPAT_ROOT=" + other});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(Lines(shown.out).at(0), "Machine folder:    " + other);
  EXPECT_TRUE(fs::is_directory(other + "/drive_c/WINNT"));
}

TEST_F(NtmachineTest, MappedDrivesAppearInTheMapAndUnmapRemovesThem) {
  fs::create_directory(folder_ + "/media");
  fs::create_directory(folder_ + "/media2");
  // The letter takes either case; the line says what the drive is now.
  Result mapped = Tool({"map", "d", folder_ + "/media", "--type", "removable", "--label",
                        "SETUP DISK", "--serial", "12ab-CDEF"});
  ASSERT_EQ(mapped.status, 0) << mapped.err;
  EXPECT_EQ(mapped.out, "D: -> " + folder_ + "/media (removable, \"SETUP DISK\")\n");

  Result drives = Tool({"drives"});
  ASSERT_EQ(drives.status, 0) << drives.err;
  std::vector<std::string> lines = Lines(drives.out);
  ASSERT_EQ(lines.size(), 3u) << drives.out;
  EXPECT_EQ(lines[1], "D:  removable  12AB-CDEF  \"SETUP DISK\"  " + folder_ + "/media");
  // Every column starts where it does on the other lines.
  std::string hosts[] = {root_ + "/drive_c", folder_ + "/media", "/"};
  for (size_t i = 0; i < lines.size(); ++i) {
    ASSERT_TRUE(lines[i].ends_with("  " + hosts[i])) << lines[i];
    EXPECT_EQ(lines[i].size() - hosts[i].size(), lines[1].size() - hosts[1].size()) << lines[i];
    EXPECT_EQ(lines[i].find('"'), lines[1].find('"')) << lines[i];
    EXPECT_EQ(lines[i].find('-'), lines[1].find('-')) << lines[i];  // the serial's dash
  }

  // A drive mapped anew keeps its serial number, type and label unless new ones are given.
  mapped = Tool({"map", "D:", folder_ + "/media2"});
  ASSERT_EQ(mapped.status, 0) << mapped.err;
  EXPECT_EQ(mapped.out, "D: -> " + folder_ + "/media2 (removable, \"SETUP DISK\")\n");
  drives = Tool({"drives"});
  lines = Lines(drives.out);
  ASSERT_EQ(lines.size(), 3u) << drives.out;
  EXPECT_EQ(lines[1], "D:  removable  12AB-CDEF  \"SETUP DISK\"  " + folder_ + "/media2");
  mapped = Tool({"map", "D:", folder_ + "/media2", "--type", "cdrom", "--label", ""});
  ASSERT_EQ(mapped.status, 0) << mapped.err;
  EXPECT_EQ(Lines(Tool({"drives"}).out).at(1), "D:  cdrom  12AB-CDEF  \"\"  " + folder_ + "/media2");

  // The longest label there is fits.
  std::string label(32, 'L');
  mapped = Tool({"map", "D:", folder_ + "/media2", "--label", label});
  ASSERT_EQ(mapped.status, 0) << mapped.err;
  EXPECT_NE(Tool({"drives"}).out.find("\"" + label + "\""), std::string::npos);

  Result unmapped = Tool({"unmap", "d:"});
  ASSERT_EQ(unmapped.status, 0) << unmapped.err;
  EXPECT_EQ(unmapped.out, "D: unmapped (was " + folder_ + "/media2)\n");
  lines = Lines(Tool({"drives"}).out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(0, 2), "C:");
  EXPECT_EQ(lines[1].substr(0, 2), "Z:");
}

TEST_F(NtmachineTest, Win32NamesAndHostPathsLeadToEachOther) {
  fs::create_directories(root_ + "/drive_c/Data/Reports");
  std::ofstream(root_ + "/drive_c/Data/Reports/Q1.txt") << "x";
  fs::create_directories(folder_ + "/share/Docs");
  ASSERT_EQ(Tool({"map", "S:", folder_ + "/share", "--type", "remote"}).status, 0);

  struct Case {
    std::string host;
    std::string win32;
    std::string otherSpelling;  // another Win32 spelling of the same path
  } cases[] = {
      {root_ + "/drive_c/Data/Reports", "C:\\Data\\Reports", "c:/data/REPORTS/"},
      {root_ + "/drive_c/Data/Reports/Q1.txt", "C:\\Data\\Reports\\Q1.txt",
       "C:\\DATA\\.\\x\\..\\reports\\q1.TXT"},
      {folder_ + "/share/Docs", "S:\\Docs", "s:\\docs"},
      {folder_ + "/share", "S:\\", "s:"},
  };
  for (const auto &c : cases) {
    Result name = Tool({"win32name", c.host});
    EXPECT_EQ(name.status, 0) << c.host << ": " << name.err;
    EXPECT_EQ(name.out, c.win32 + "\n");
    for (const auto &spelling : {c.win32, c.otherSpelling}) {
      Result host = Tool({"hostpath", spelling});
      EXPECT_EQ(host.status, 0) << spelling << ": " << host.err;
      EXPECT_EQ(host.out, c.host + "\n") << spelling;
    }
  }
  // A relative host path is taken from the host's current directory.
  EXPECT_EQ(Tool({"win32name", "share/Docs"}, folder_).out, "S:\\Docs\n");
}

TEST_F(NtmachineTest, FailuresAndUsageErrorsExitWithTheirStatus) {
  ASSERT_EQ(Tool({"create"}).status, 0);
  std::ofstream(folder_ + "/file") << "x";
  std::string before = Tool({"drives"}).out;

  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string message;  // a part of the standard error
  } cases[] = {
      {{"hostpath", "Q:\\x"}, 1, "ntmachine: hostpath Q:\\x: the path was not found"},
      {{"hostpath", "\\\\server\\share\\x"}, 1, "network paths are not supported"},
      {{"hostpath", "C:\\a|b"}, 1, "the name is not valid"},
      {{"win32name", root_ + "/drive_c/what?"}, 1, "the name is not valid"},
      {{"unmap", "Q:"}, 1, "ntmachine: unmap drive Q: no such drive"},
      {{"map", "D:", folder_ + "/missing"}, 1, "the folder does not exist"},
      {{"map", "D:", folder_ + "/file"}, 1, "not a folder"},
      {{"frobnicate"}, 2, "unknown command frobnicate"},
      {{"--verbose", "show"}, 2, "unknown option --verbose"},
      {{}, 2, "no command given"},
      {{"hostpath"}, 2, "hostpath takes one Win32 path"},
      {{"win32name", "/a", "/b"}, 2, "win32name takes one host path"},
      {{"show", "everything"}, 2, "show takes no arguments"},
      {{"unmap"}, 2, "unmap takes one drive"},
      {{"map", "D:"}, 2, "map takes a drive and a folder"},
      {{"map", "D:", folder_, folder_}, 2, "map takes a drive and a folder"},
      {{"map", "1:", folder_}, 2, "not a drive letter: 1:"},
      {{"map", "DD:", folder_}, 2, "not a drive letter: DD:"},
      {{"map", "D:", folder_, "--type", "floppy"}, 2, "not a drive type: floppy"},
      {{"map", "D:", folder_, "--label", std::string(33, 'L')}, 2, "longer than 32 characters"},
      {{"map", "D:", folder_, "--label", "say \"hi\""}, 2, "double quote"},
      {{"map", "D:", folder_, "--serial", "12345678"}, 2, "not a serial number"},
      {{"map", "D:", folder_, "--serial", "1234-567G"}, 2, "not a serial number"},
      {{"map", "D:", folder_, "--label"}, 2, "--label needs a value"},
      {{"map", "D:", folder_, "--readonly"}, 2, "map has no option --readonly"},
  };
  for (const auto &c : cases) {
    std::string shown;
    for (const auto &a : c.arguments) shown += a + " ";
    Result result = Tool(c.arguments);
    EXPECT_EQ(result.status, c.status) << shown << result.err;
    EXPECT_EQ(result.out, "") << shown;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << shown << result.err;
    if (c.status == 1) {
      EXPECT_EQ(Lines(result.err).size(), 1u) << shown << result.err;
    } else {
      EXPECT_NE(result.err.find("\nusage: ntmachine [--root DIR] COMMAND [ARGS]"),
                std::string::npos)
          << shown << result.err;
    }
  }
  // Nothing that was refused touched the map.
  EXPECT_EQ(Tool({"drives"}).out, before);

  Result noFolder = Start({"--root"}, {}, {});
  EXPECT_EQ(noFolder.status, 2);
  EXPECT_NE(noFolder.err.find("--root needs a folder"), std::string::npos) << noFolder.err;
}

TEST_F(NtmachineTest, HelpListsEveryCommandAndLeavesTheMachineAlone) {
  for (const char *spelling : {"help", "-h", "--help"}) {
    Result help = Tool({spelling});
    EXPECT_EQ(help.status, 0) << spelling;
    EXPECT_EQ(help.err, "");
    for (const char *command :
         {"create", "show", "drives", "map X: FOLDER", "unmap X:", "win32name HOSTPATH",
          "hostpath WIN32PATH", "help"}) {
      EXPECT_NE(help.out.find(std::string("\n  ") + command), std::string::npos)
          << spelling << " lacks " << command;
    }
    // What a newcomer needs before the first command: where the machine is, and the keys'
    // short names.
    for (const char *needed : {"~/.ntcompat", "HOME is not set", "HKLM", "HKCU"}) {
      EXPECT_NE(help.out.find(needed), std::string::npos) << spelling << " lacks " << needed;
    }
  }
  EXPECT_EQ(Tool({"frobnicate"}).status, 2);
  EXPECT_FALSE(fs::exists(root_));
}

// A mistyped --root or NTCOMPAT_ROOT must not read as an empty machine: only the commands that
// set a machine up make one.
TEST_F(NtmachineTest, OnlyTheCommandsThatSetUpAMachineMakeOne) {
  std::string folders[] = {root_, folder_ + "/empty"};  // missing, and a folder with no machine
  fs::create_directory(folders[1]);
  const std::vector<std::vector<std::string>> readers = {
      {"show"},
      {"drives"},
      {"unmap", "D:"},
      {"win32name", "/"},
      {"hostpath", "C:\\"},
      {"run", "C:\\WINNT\\X.EXE"},
      {"reg", "export"},
      {"sem", "hold", "TsSystemSemaphore"},
      {"hdw", "list", "C:\\H.DEV"},
      {"hdw", "check", "C:\\H.DEV", "CDR"},
      {"hdw", "remove", "C:\\H.DEV", "CDR"},
      {"hdw", "seal", "C:\\H.DEV"},
      {"progman", "list"},
      {"setup", "show"},
  };
  for (const std::string &folder : folders) {
    for (bool byEnvironment : {false, true}) {
      for (const auto &arguments : readers) {
        std::string shown = folder + (byEnvironment ? " (NTCOMPAT_ROOT)" : " (--root)") + ":";
        for (const auto &a : arguments) shown += " " + a;
        SCOPED_TRACE(shown);
        std::vector<std::string> words = arguments;
        if (!byEnvironment) words.insert(words.begin(), {"--root", folder});
        Result result = Start(words, {}, {"NTCOMPAT_ROOT=" + folder});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(Lines(result.err).size(), 1u) << result.err;
        EXPECT_NE(result.err.find("no machine in " + folder + " "), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("ntmachine create"), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(folder + "/drives.map"));
        EXPECT_FALSE(fs::exists(folder + "/drive_c"));
      }
    }
  }
  EXPECT_FALSE(fs::exists(root_));

  // Those that set one up make it as before; the readers then read it.
  fs::create_directory(folder_ + "/media");
  std::string made[] = {folder_ + "/by-create", folder_ + "/by-map"};
  ASSERT_EQ(Start({"--root", made[0], "create"}, {}, {}).status, 0);
  Result mapped = Start({"--root", made[1], "map", "D:", folder_ + "/media"}, {}, {});
  ASSERT_EQ(mapped.status, 0) << mapped.err;
  for (const std::string &machine : made) {
    Result drives = Start({"--root", machine, "drives"}, {}, {});
    EXPECT_EQ(drives.status, 0) << machine << ": " << drives.err;
    EXPECT_EQ(drives.out.substr(0, 9), "C:  fixed") << machine;
  }
}

// Each command's own usage, without touching a machine; and "--help" after the first argument
// is an argument, not a request for help.
TEST_F(NtmachineTest, EveryCommandHasItsOwnHelp) {
  struct Case {
    std::vector<std::string> command;
    std::string usage;  // the first line
  } cases[] = {
      {{"create"}, "usage: ntmachine [--root DIR] create"},
      {{"show"}, "usage: ntmachine [--root DIR] show"},
      {{"drives"}, "usage: ntmachine [--root DIR] drives"},
      {{"map"}, "usage: ntmachine [--root DIR] map X: FOLDER [--type T] [--label L] "
                "[--serial XXXX-XXXX] [--force]"},
      {{"unmap"}, "usage: ntmachine [--root DIR] unmap X:"},
      {{"win32name"}, "usage: ntmachine [--root DIR] win32name HOSTPATH"},
      {{"hostpath"}, "usage: ntmachine [--root DIR] hostpath WIN32PATH"},
      {{"run"}, "usage: ntmachine [--root DIR] run [--cwd WIN32DIR] [--command-line TEXT] "
                "WIN32PATH [ARG...]"},
      {{"reg", "export"}, "usage: ntmachine [--root DIR] reg export [--unicode] [KEY]"},
      {{"reg", "import"}, "usage: ntmachine [--root DIR] reg import FILE"},
      {{"sem", "hold"}, "usage: ntmachine [--root DIR] sem hold NAME"},
      {{"hdw", "list"}, "usage: ntmachine [--root DIR] hdw list FILE"},
      {{"hdw", "add"}, "usage: ntmachine [--root DIR] hdw add FILE NAME TYPE A B"},
      {{"hdw", "remove"}, "usage: ntmachine [--root DIR] hdw remove FILE NAME"},
      {{"hdw", "seal"}, "usage: ntmachine [--root DIR] hdw seal FILE"},
      {{"hdw", "check"}, "usage: ntmachine [--root DIR] hdw check FILE NAME"},
      {{"progman", "list"}, "usage: ntmachine [--root DIR] progman list"},
      {{"setup", "show"}, "usage: ntmachine [--root DIR] setup show"},
      {{"help"}, "usage: ntmachine [--root DIR] help"},
      {{"reg"}, "usage:"},
      {{"hdw"}, "usage:"},
  };
  for (const auto &c : cases) {
    for (const char *spelling : {"--help", "-h"}) {
      std::vector<std::string> arguments = c.command;
      arguments.push_back(spelling);
      std::string shown;
      for (const auto &a : arguments) shown += a + " ";
      SCOPED_TRACE(shown);
      Result help = Tool(arguments);
      EXPECT_EQ(help.status, 0);
      EXPECT_EQ(help.err, "");
      ASSERT_FALSE(help.out.empty());
      EXPECT_EQ(Lines(help.out).at(0), c.usage);
    }
  }
  // A command's help carries its summary; a group's lists its commands.
  EXPECT_NE(Tool({"sem", "hold", "--help"}).out.find("holds the named semaphore NAME"),
            std::string::npos);
  EXPECT_EQ(Tool({"reg", "--help"}).out,
            "usage:\n  ntmachine reg export [--unicode] [KEY]\n  ntmachine reg import FILE\n");
  EXPECT_FALSE(fs::exists(root_));

  // Behind another argument "--help" is taken as it stands: a host path to name, here.
  ASSERT_EQ(Tool({"create"}).status, 0);
  Result named = Tool({"win32name", "/tmp", "--help"});
  EXPECT_EQ(named.status, 2);
  EXPECT_NE(named.err.find("win32name takes one host path"), std::string::npos) << named.err;
}

TEST_F(NtmachineTest, BadInputsGetOneReasonAndTheirExitStatus) {
  ASSERT_EQ(Tool({"create"}).status, 0);
  std::string empty = folder_ + "/empty.reg", fifo = folder_ + "/fifo";
  std::ofstream(empty).close();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(folder_ + "/media");
  const std::string usage = "usage: ntmachine [--root DIR] COMMAND [ARGS] (ntmachine help lists the commands)\n";
  auto group = [&](const std::string &problem, const std::vector<std::string> &commands) {
    std::string text = "ntmachine: " + problem + "; it has:\n";
    for (const auto &command : commands) text += "  ntmachine " + command + "\n";
    return text + usage;
  };
  const std::vector<std::string> reg = {"reg export [--unicode] [KEY]", "reg import FILE"};
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string err;  // all of it
  } cases[] = {
      {{"reg", "import", folder_}, 1, "ntmachine: read " + folder_ + ": it is a folder, not a file\n"},
      {{"reg", "import", folder_ + "/none.reg"}, 1,
       "ntmachine: read " + folder_ + "/none.reg: the file does not exist\n"},
      {{"reg", "import", empty}, 1,
       "ntmachine: " + empty +
           " line 1: the file does not begin with REGEDIT4 or Windows Registry Editor Version "
           "5.00\n"},
      {{"reg", "import", "/dev/zero"}, 1, "ntmachine: read /dev/zero: it is a device, not a file\n"},
      {{"reg", "import", fifo}, 1, "ntmachine: read " + fifo + ": it is a FIFO, not a file\n"},
      {{"hdw", "list", "C:\\WINNT"}, 1, "ntmachine: read C:\\WINNT: it is a folder, not a file\n"},
      {{"hdw", "list", "C:\\NONE.DEV"}, 1, "ntmachine: read C:\\NONE.DEV: the file was not found\n"},
      {{"hdw", "list", "Z:\\dev\\zero"}, 1,
       "ntmachine: read Z:\\dev\\zero: it is a device, not a file\n"},
      {{"map", "D:", "media"}, 1,
       "ntmachine: map drive D: to media: the folder must be an absolute path (such as "
       "\"$PWD/media\")\n"},
      {{"map", "C:", folder_ + "/media"}, 1,
       "ntmachine: map drive C: to " + folder_ +
           "/media: C: holds the machine's Windows directory; give --force to remap it\n"},
      {{"reg"}, 2, group("reg needs a subcommand", reg)},
      {{"reg", "frob"}, 2, group("reg has no subcommand frob", reg)},
      {{"sem"}, 2, group("sem needs a subcommand", {"sem hold NAME"})},
      {{"progman", "show"}, 2, group("progman has no subcommand show", {"progman list"})},
      {{"hdw"}, 2,
       group("hdw needs a subcommand",
             {"hdw list FILE", "hdw add FILE NAME TYPE A B", "hdw remove FILE NAME",
              "hdw seal FILE", "hdw check FILE NAME"})},
  };
  std::string before = Tool({"drives"}).out;
  for (const auto &c : cases) {
    std::string shown;
    for (const auto &a : c.arguments) shown += a + " ";
    SCOPED_TRACE(shown);
    Result result = Tool(c.arguments, folder_);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
  }
  EXPECT_EQ(Tool({"drives"}).out, before);

  // C: moves only when asked to.
  Result forced = Tool({"map", "C:", folder_ + "/media", "--force"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(forced.out, "C: -> " + folder_ + "/media (fixed, \"\")\n");
}

TEST_F(NtmachineTest, FolderNamesReadBackAsTheyWereMapped) {
  ASSERT_EQ(Tool({"create"}).status, 0);
  for (const std::string name : {"media ", " media", "media\t", "\"quoted\"", "\"open", "in side"}) {
    SCOPED_TRACE("[" + name + "]");
    std::string folder = folder_ + "/" + name;
    ASSERT_TRUE(fs::create_directory(folder));
    Result mapped = Tool({"map", "P:", folder});
    ASSERT_EQ(mapped.status, 0) << mapped.err;
    // Another process reads the map anew.
    Result host = Tool({"hostpath", "P:\\SETUP.INF"});
    EXPECT_EQ(host.status, 0) << host.err;
    EXPECT_EQ(host.out, folder + "/SETUP.INF\n");
  }
}

TEST_F(NtmachineTest, MapsAtOnceKeepEveryDrive) {
  fs::create_directory(folder_ + "/media");
  for (int trial = 0; trial < 10; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    std::string root = folder_ + "/machine" + std::to_string(trial);
    ASSERT_EQ(Start({"--root", root, "create"}, {}, {}).status, 0);
    std::vector<std::vector<std::string>> maps;
    for (char letter = 'D'; letter < 'D' + 12; ++letter) {
      maps.push_back({"--root", root, "map", std::string{letter, ':'}, folder_ + "/media"});
    }
    for (int status : RunToolsAtOnce(NTMACHINE_PATH, maps)) EXPECT_EQ(status, 0);
    Result drives = Start({"--root", root, "drives"}, {}, {});
    ASSERT_EQ(Lines(drives.out).size(), 14u) << drives.out;
    // Nothing is left beside the map.
    for (const auto &entry : fs::directory_iterator(root)) {
      EXPECT_EQ(entry.path().filename().string().find("drives.map."), std::string::npos)
          << entry.path();
    }
    fs::remove_all(root);
  }
}

TEST_F(NtmachineTest, ALinkPlantedBesideTheMapIsNotWrittenThrough) {
  ASSERT_EQ(Tool({"create"}).status, 0);
  std::string victim = folder_ + "/victim";
  std::ofstream(victim) << "keep";
  // The next process ids, as a planter would guess the temporary file's name from them.
  pid_t probe = fork();
  if (probe == 0) _exit(0);
  ASSERT_GT(probe, 0);
  waitpid(probe, nullptr, 0);
  for (pid_t pid = probe + 1; pid < probe + 200; ++pid) {
    fs::create_symlink(victim, root_ + "/drives.map.new" + std::to_string(pid));
  }
  fs::create_directory(folder_ + "/media");
  Result mapped = Tool({"map", "D:", folder_ + "/media"});
  EXPECT_EQ(mapped.status, 0) << mapped.err;
  EXPECT_EQ(ReadWholeFile(victim), "keep");
  EXPECT_NE(Tool({"drives"}).out.find("D:  fixed"), std::string::npos);
}

TEST_F(NtmachineTest, ProgmanListShowsEscapesAndValuesOfAnotherType) {
  ASSERT_EQ(Tool({"create"}).status, 0);
  Result none = Tool({"progman", "list"});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "no program group has been made on this machine\n");

  // A group as another program could leave it: a title that would clear the screen, a path
  // that is a number, items that are one text instead of a list.
  std::string file = folder_ + "/groups.reg";
  std::ofstream(file, std::ios::binary)
      << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Program Groups\\Odd\x1b[2J]\n"
         "\"Path\"=dword:00000001\n\"Show\"=\"1\x9b" "1m\"\n\"Items\"=\"one\"\n\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Program Groups\\Tools]\n"
         "\"Path\"=\"C:\\\\TOOLS\"\n"
         "\"Items\"=hex(7):42,65,6c,6c,07,09,63,6d,64,20,1b,5d,30,00,00\n";
  ASSERT_EQ(Tool({"reg", "import", file}).status, 0);
  Result listed = Tool({"progman", "list"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out,
            "group \"Odd\\x1B[2J\" path (a REG_DWORD value, not text) show 1\\x9B1m\n"
            "  items: (a REG_SZ value, not a list)\n"
            "group \"Tools\" path \"C:\\TOOLS\" show -\n"
            "  item \"Bell\\x07\" cmd \\x1B]0\n");
}

// What a script reads before it decides to start setup: the records as SVCBASE.DLL reads
// them, no record being an answer and a damaged one a failure.
TEST_F(NtmachineTest, SetupShowReadsTheRecordsAsTheProductDoes) {
  const std::string setupKey = "[HKEY_LOCAL_MACHINE\\Software\\Zandrel\\Rovanta\\Setup]\n";
  const std::string registrationKey = "[HKEY_LOCAL_MACHINE\\Software\\Zandrel\\Rovanta\\Registration]\n";
  struct Case {
    const char *what;
    std::string import;  // REGEDIT4 keys, empty for none
    int status;
    std::string out;
    std::string err;  // a part of the standard error
  } cases[] = {
      {"no record", "", 0, "no setup record: Rovanta is not installed on this machine\n", ""},
      {"both records, the path's backslash dropped and a control byte escaped",
       setupKey + "\"InstallPath\"=\"C:\\\\SRV\\\\\"\n\"Version\"=\"1.00.18\"\n\n" + registrationKey +
           "\"CustomerName\"=\"Ada\x1b[2J\"\n\"Organization\"=\"A=B\"\n",
       0, "InstallPath=C:\\SRV\nVersion=1.00.18\nCustomerName=Ada\\x1B[2J\nOrganization=A=B\n", ""},
      {"a setup record without its version", setupKey + "\"InstallPath\"=\"C:\\\\RVN\"\n", 1, "",
       "ntmachine: setup show: the setup record Software\\Zandrel\\Rovanta\\Setup cannot be read (9964)"},
      {"a setup record without the registration",
       setupKey + "\"InstallPath\"=\"C:\\\\RVN\"\n\"Version\"=\"1.00.18\"\n", 1, "",
       "ntmachine: setup show: the registration record Software\\Zandrel\\Rovanta\\Registration cannot be "
       "read (7008)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_);
    ASSERT_EQ(Tool({"create"}).status, 0);
    if (!c.import.empty()) {
      std::string file = folder_ + "/records.reg";
      std::ofstream(file, std::ios::binary) << "REGEDIT4\n\n" << c.import;
      Result imported = Tool({"reg", "import", file});
      ASSERT_EQ(imported.status, 0) << imported.err;
    }
    Result shown = Tool({"setup", "show"});
    EXPECT_EQ(shown.status, c.status) << shown.err;
    EXPECT_EQ(shown.out, c.out);
    if (c.err.empty()) {
      EXPECT_EQ(shown.err, "");
    } else {
      EXPECT_NE(shown.err.find(c.err), std::string::npos) << shown.err;
    }
  }
}

}  // namespace
