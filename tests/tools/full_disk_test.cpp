// A machine whose disk is full: its shared tables and named objects take their blocks when they
// are made, so a program gets the disk's error, never a fault on a page without a block.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tool_process.h"

namespace fs = std::filesystem;

namespace {

class FullDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ntcompat-full-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = fs::canonical(pattern).string();
  }
  void TearDown() override {
    if (mounted_) umount2((folder_ + "/disk").c_str(), MNT_DETACH);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Makes the machine in `root` with the child and the file it reads in C:\T.
  void MakeMachine(const std::string &root) {
    root_ = root;
    ASSERT_EQ(Machine({"create"}).status, 0);
    fs::create_directories(root_ + "/drive_c/T");
    fs::copy_file(NTOBJCHILD_PATH, root_ + "/drive_c/T/NTOBJCHILD.EXE");
    std::ofstream(root_ + "/drive_c/T/DATA.TXT") << "x";
  }

  ToolResult Machine(const std::vector<std::string> &arguments) {
    return RunTool(NTMACHINE_PATH, arguments, folder_, folder_, {"NTCOMPAT_ROOT=" + root_});
  }

  const std::vector<std::string> run_ = {"run", "--cwd", "C:\\T", "C:\\T\\NTOBJCHILD.EXE", "full",
                                         "C:\\T\\DATA.TXT"};
  std::string folder_, root_;
  bool mounted_ = false;
};

// strace fails every allocation of blocks, as a full disk would, in the tool and the child.
TEST_F(FullDiskTest, NoRoomForBlocksFailsTheCreatesAndTheFilesGoOnWithoutTheTable) {
  if (std::string(STRACE_PATH).empty() ||
      RunTool(STRACE_PATH, {"-qq", "-o", "/dev/null", "/bin/true"}, folder_).status != 0)
    GTEST_SKIP() << "strace, which injects the full disk at its system call, cannot run here";
  MakeMachine(folder_ + "/machine");
  // LeakSanitizer cannot run under ptrace.
  std::vector<std::string> traced = {"-f", "-qq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0",
                                     "-e", "trace=fallocate", "-e", "inject=fallocate:error=ENOSPC",
                                     NTMACHINE_PATH};
  traced.insert(traced.end(), run_.begin(), run_.end());
  ToolResult result = RunTool(STRACE_PATH, traced, folder_, folder_, {"NTCOMPAT_ROOT=" + root_});
  EXPECT_EQ(result.status, 0) << result.err;
}

// The disk itself full: a small tmpfs, which only root may mount.
TEST_F(FullDiskTest, AFullTmpfsFailsTheCreatesInsteadOfKillingTheProgram) {
  std::string disk = folder_ + "/disk";
  fs::create_directories(disk);
  if (geteuid() != 0 || mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=2m") != 0)
    GTEST_SKIP() << "mounting a small tmpfs needs root";
  mounted_ = true;
  MakeMachine(disk + "/m");
  {
    std::ofstream fill(disk + "/fill", std::ios::binary);
    std::string block(65536, '\0');
    while (fill.write(block.data(), block.size())) {
    }
  }
  ToolResult result = Machine(run_);
  EXPECT_EQ(result.status, 0) << result.err;
}

}  // namespace
