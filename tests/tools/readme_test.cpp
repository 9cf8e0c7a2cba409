// The README's shell blocks (those fenced as ```sh), run in order by bash as a newcomer runs
// them: on a fresh clone with a build, as a user with an empty home folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tool_process.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> ShellBlocks(const std::string &readme) {
  std::vector<std::string> blocks;
  const std::string open = "\n```sh\n", close = "\n```\n";
  for (size_t at = readme.find(open); at != std::string::npos; at = readme.find(open, at)) {
    size_t start = at + open.size();
    size_t end = readme.find(close, start - 1);
    if (end == std::string::npos) break;
    blocks.push_back(readme.substr(start, end + 1 - start));
    at = end + close.size() - 1;
  }
  return blocks;
}

std::vector<std::string> Listing(const std::string &folder) {
  std::vector<std::string> names;
  for (const auto &entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(fs::relative(entry.path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class ReadmeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ntreadme-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    // The clone: the build's programs where the README finds them.
    fs::create_directories(folder_ + "/clone/build/default");
    fs::create_directory_symlink(fs::path(NTMACHINE_PATH).parent_path(),
                                 folder_ + "/clone/build/default/bin");
    fs::create_directory_symlink(MEDIA_DIRECTORY, folder_ + "/clone/build/default/media");
    fs::create_directory(folder_ + "/home");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  std::string folder_;
};

TEST_F(ReadmeTest, ShellBlocksRunInOrderOnAFreshMachine) {
  std::vector<std::string> blocks = ShellBlocks(ReadWholeFile(README_PATH));
  ASSERT_FALSE(blocks.empty()) << "no ```sh block in " << README_PATH;
  // A block that fails part way must not leave what it started in the background running.
  std::string script = "set -euo pipefail\ntrap 'kill $(jobs -p) 2>/dev/null || true' EXIT\n"
                       "export HOME='" + folder_ + "/home'\ncd '" + folder_ + "/clone'\n";
  for (const auto &block : blocks) script += block;
  std::vector<std::string> clone = Listing(folder_ + "/clone");

  ToolResult run = RunTool("/bin/bash", {"-c", script}, folder_);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("ACME CDR-100"), std::string::npos) << run.out;
  // The installation from the media made the group and wrote the configuration.
  EXPECT_NE(run.out.find("  item \"Release Notes\" write C:\\RVN\\BIN\\RELNOTES.WRI\n"),
            std::string::npos) << run.out;
  EXPECT_NE(run.out.find("[HKEY_LOCAL_MACHINE\\Software\\Zandrel\\Rovanta\\Cache]"),
            std::string::npos) << run.out;
  // Only the outcome lines of the unattended installation and removal.
  EXPECT_EQ(run.err, "setup: installed Rovanta into C:\\RVN\nuninst: removed Rovanta from C:\\RVN\n");
  // Nothing is left in the clone's working tree.
  EXPECT_EQ(Listing(folder_ + "/clone"), clone);
}

// The main job's last step: the server installed from the media onto a new machine, which
// is kept (here in the test's folder) for the newcomer to look at.
TEST_F(ReadmeTest, TheMainJobInstallsFromTheMedia) {
  ToolResult run = RunTool(INSTALL_FROM_MEDIA_PATH, {folder_ + "/clone/build/default"}, folder_,
                           folder_, {"TMPDIR=" + folder_});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "setup: installed Rovanta into C:\\RVN\n");
  EXPECT_NE(run.out.find("show dialog 114"), std::string::npos) << run.out;  // the completion
  EXPECT_NE(run.out.find("\"Version\"=\"1.00.18\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Devclaim]"),
            std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  item \"Release Notes\" write C:\\RVN\\BIN\\RELNOTES.WRI\n"),
            std::string::npos) << run.out;
}

}  // namespace
