// ntmachine run: a program of the machine started as CreateProcessA starts it, its command
// line and folder exactly as given, and its status as a shell can read it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tool_process.h"

namespace fs = std::filesystem;

namespace {

class NtmachineRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ntmachine-run-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = fs::canonical(pattern).string();
    root_ = folder_ + "/machine";
    ASSERT_EQ(Run({"create"}).status, 0);
    fs::create_directories(root_ + "/drive_c/T");
    fs::copy_file(NTCHILD_PATH, root_ + "/drive_c/T/NTCHILD.EXE");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  ToolResult Run(const std::vector<std::string> &arguments) {
    return RunTool(NTMACHINE_PATH, arguments, folder_, folder_,
                   {"NTCOMPAT_ROOT=" + root_, "NTCHILD_REPORT=" + folder_ + "/report"});
  }

  std::string folder_;
  std::string root_;
};

TEST_F(NtmachineRunTest, TheProgramGetsItsCommandLineAndFolderAsGiven) {
  struct Case {
    std::vector<std::string> arguments;
    std::string commandLine, directory;
  };
  const Case cases[] = {
      {{"run", "C:\\T\\NTCHILD.EXE", "report", "a b", "say \"hi\""},
       "C:\\T\\NTCHILD.EXE report \"a b\" \"say \\\"hi\\\"\"", "C:\\T"},
      // As setup starts the driver: the source directory first, no program name.
      {{"run", "--cwd", "C:\\T", "--command-line", "D:\\SRC\\ report", "C:\\T\\NTCHILD.EXE"},
       "D:\\SRC\\ report", "C:\\T"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.commandLine);
    std::vector<std::string> arguments = c.arguments;
    if (arguments[1] != "--cwd") arguments.insert(arguments.begin() + 1, {"--cwd", "C:\\T"});
    ToolResult result = Run(arguments);
    ASSERT_EQ(result.status, 0) << result.err;
    std::string report = ReadWholeFile(folder_ + "/report");
    EXPECT_EQ(report.substr(0, report.find('\n')), c.commandLine);
    EXPECT_NE(report.find("\n" + c.directory + "\n"), std::string::npos) << report;
  }
}

TEST_F(NtmachineRunTest, TheStatusReachesTheShellAndAWideOneIsNeverSuccess) {
  ToolResult small = Run({"run", "C:\\T\\NTCHILD.EXE", "exit", "3"});
  EXPECT_EQ(small.status, 3);
  EXPECT_EQ(small.err, "");
  ToolResult wide = Run({"run", "C:\\T\\NTCHILD.EXE", "exit", "1025"});
  EXPECT_EQ(wide.status, 255);
  EXPECT_EQ(wide.err, "ntmachine: C:\\T\\NTCHILD.EXE ended with status 1025 (0x401)\n");
}

TEST_F(NtmachineRunTest, WhatCannotStartSaysWhy) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string errStart;
  };
  const Case cases[] = {
      {{"run", "C:\\T\\NOSUCH.EXE"}, 1, "ntmachine: start C:\\T\\NOSUCH.EXE: "},
      // A text, also one the host would run as a script, is no program of the machine.
      {{"run", "C:\\T\\SCRIPT.EXE"}, 1,
       "ntmachine: start C:\\T\\SCRIPT.EXE: it is not a program image\n"},
      {{"run"}, 2, "ntmachine: run: no program given\n"},
      {{"run", "--cwd"}, 2, "ntmachine: run: --cwd needs a value\n"},
      {{"run", "--wait", "1", "C:\\T\\NTCHILD.EXE"}, 2, "ntmachine: run: unknown option --wait\n"},
      {{"run", "--command-line", "x", "C:\\T\\NTCHILD.EXE", "y"}, 2,
       "ntmachine: run: arguments after the program go in --command-line when it is given\n"},
  };
  std::ofstream(root_ + "/drive_c/T/SCRIPT.EXE") << "#!/bin/sh\ntouch '" << folder_ << "/ran'\n";
  fs::permissions(root_ + "/drive_c/T/SCRIPT.EXE", fs::perms(0755));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.errStart);
    ToolResult result = Run(c.arguments);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err.substr(0, c.errStart.size()), c.errStart);
  }
  EXPECT_FALSE(fs::exists(folder_ + "/ran"));
}

}  // namespace
