// A fresh installation the way a person makes one at a terminal: the setup driver on the
// terminal front end in a detached tmux session, walked by keys and read back from the screen
// and the machine.
#include <string>
#include <vector>

#include "setup_fixture.h"
#include "tmux_session.h"

namespace {

using namespace setupdrv_test;

class InstallTuiTest : public TmuxTest {
 protected:
  void SetUp() override {
    TmuxTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(PrepareSetupMachine());
  }

  // Setup's start of the driver, in a session of 100 x 32 cells; its exit status goes to a
  // file once it ends.
  void Start() {
    status_ = folder_ + "/setup.status";
    ToolResult started = Tmux(
        {"new-session", "-d", "-x", "100", "-y", "32", "-s", kSession, "-c", folder_, "env",
         "NTCOMPAT_ROOT=" + root_, "/bin/sh", "-c",
         "\"$0\" run --cwd 'C:\\RVNTEMP' --command-line 'D:\\ /tui' 'C:\\RVNTEMP\\INSTMAIN.EXE'"
         " 2> \"$1\".err; echo $? > \"$1\".part; mv \"$1\".part \"$1\"",
         NTMACHINE_PATH, status_});
    ASSERT_EQ(started.status, 0) << started.err;
  }

  // Waits until every one of `texts` is on the screen.
  void Await(const std::vector<std::string> &texts) {
    std::string screen;
    bool shown = WaitUntil(
        kSession,
        [&](const std::string &s) {
          for (const auto &text : texts) {
            if (s.find(text) == std::string::npos) return false;
          }
          return true;
        },
        screen);
    ASSERT_TRUE(shown) << "waiting for " << texts.front() << "\n" << screen;
  }

  static constexpr const char *kSession = "setup";
  static constexpr const char *kRemoval = "removal";
  std::string status_;
};

TEST_F(InstallTuiTest, AFreshInstallationAndItsRemovalByTheKeyboard) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // The checklist: each box by Tab and Space, the buttons beside them passed over.
  ASSERT_NO_FATAL_FAILURE(Await({" Welcome To Rovanta Setup ", "[ ] Are SCSI devices properly installed?"}));
  Keys(kSession, {"Space", "Tab", "Tab", "Space", "Tab", "Tab", "Space"});
  ASSERT_NO_FATAL_FAILURE(Await({"[x] Are SCSI devices properly installed?",
                                 "[x] Is SQL database software installed?",
                                 "[x] Are your system's resources sufficient?"}));
  Keys(kSession, {"Enter"});

  ASSERT_NO_FATAL_FAILURE(Await({" Product Registration Information ", "Customer Name:"}));
  Keys(kSession, {"-l", "Ada Lovelace"});
  Keys(kSession, {"Tab"});
  Keys(kSession, {"-l", "Analytical Engines"});
  Keys(kSession, {"Enter"});

  // The default directory stands in the edit; Continue takes it.
  ASSERT_NO_FATAL_FAILURE(Await({" Enter Installation Directory ", "C:\\RVN"}));
  Keys(kSession, {"Enter"});

  ASSERT_NO_FATAL_FAILURE(Await({" Verify Installation Information ", "Ada Lovelace", "Analytical Engines"}));
  Keys(kSession, {"Enter"});

  // The copy and the configuration go by themselves; the notice waits.
  ASSERT_NO_FATAL_FAILURE(Await({" Server Installation Complete "}));
  Keys(kSession, {"Enter"});

  std::string status;
  ASSERT_TRUE(WaitForFile(status_, status)) << Screen(kSession);
  EXPECT_EQ(std::stoi(status), 0) << ReadWholeFile(status_ + ".err");
  EXPECT_TRUE(std::filesystem::exists(Host("C:\\RVN\\BIN\\TSY.EXE")));
  EXPECT_TRUE(std::filesystem::exists(Host("C:\\WINNT\\SYSTEM32\\DRIVERS\\DEVCLAIM.SYS")));
  ToolResult groups = RunTool(NTMACHINE_PATH, {"progman", "list"}, folder_, folder_,
                              {"NTCOMPAT_ROOT=" + root_});
  EXPECT_NE(groups.out.find("  item \"Release Notes\" write C:\\RVN\\BIN\\RELNOTES.WRI\n"),
            std::string::npos)
      << groups.out;

  // The removal program from BIN, at a terminal too: Remove is the confirmation's default.
  status_ = folder_ + "/remove.status";
  ToolResult started = Tmux(
      {"new-session", "-d", "-x", "100", "-y", "32", "-s", kRemoval, "-c", folder_, "env",
       "NTCOMPAT_ROOT=" + root_, "/bin/sh", "-c",
       "\"$0\" run 'C:\\RVN\\BIN\\UNINST.EXE' 2> \"$1\".err; echo $? > \"$1\".part; mv \"$1\".part \"$1\"",
       NTMACHINE_PATH, status_});
  ASSERT_EQ(started.status, 0) << started.err;
  std::string screen;
  ASSERT_TRUE(WaitUntil(
      kRemoval, [](const std::string &s) { return s.find(" Remove Rovanta ") != std::string::npos &&
                                                  s.find("C:\\RVN") != std::string::npos; },
      screen))
      << screen;
  Keys(kRemoval, {"Enter"});
  ASSERT_TRUE(WaitUntil(
      kRemoval, [](const std::string &s) { return s.find("Rovanta has been removed from C:\\RVN.") != std::string::npos; },
      screen))
      << screen;
  Keys(kRemoval, {"Enter"});
  ASSERT_TRUE(WaitForFile(status_, status)) << Screen(kRemoval);
  EXPECT_EQ(std::stoi(status), 0) << ReadWholeFile(status_ + ".err");
  EXPECT_FALSE(std::filesystem::exists(Host("C:\\RVN")));
}

// At a terminal, SETUP.EXE from the media hands the terminal on to the driver it starts:
// its wizard appears there, and leaving it ends setup with its clean-up.
class BootstrapTuiTest : public TmuxTest {};

TEST_F(BootstrapTuiTest, SetupFromTheMediaShowsTheWizardOnTheTerminal) {
  ASSERT_NO_FATAL_FAILURE(MapMedia(MEDIA_DIRECTORY));
  std::string status = folder_ + "/setup.status";
  ToolResult started = Tmux(
      {"new-session", "-d", "-x", "100", "-y", "32", "-s", "bootstrap", "-c", folder_, "env",
       "NTCOMPAT_ROOT=" + root_, "/bin/sh", "-c",
       "\"$0\" run 'D:\\SETUP.EXE' 2> \"$1\".err; echo $? > \"$1\".part; mv \"$1\".part \"$1\"",
       NTMACHINE_PATH, status});
  ASSERT_EQ(started.status, 0) << started.err;
  std::string screen;
  ASSERT_TRUE(WaitUntil(
      "bootstrap", [](const std::string &s) { return s.find(" Welcome To Rovanta Setup ") != std::string::npos; },
      screen))
      << screen;
  Keys("bootstrap", {"Escape"});  // Exit
  ASSERT_TRUE(WaitUntil(
      "bootstrap", [](const std::string &s) { return s.find(" Exit Setup ") != std::string::npos; }, screen))
      << screen;
  Keys("bootstrap", {"Enter"});
  std::string ended;
  ASSERT_TRUE(WaitForFile(status, ended)) << Screen("bootstrap");
  EXPECT_EQ(std::stoi(ended), 0) << ReadWholeFile(status + ".err");
  EXPECT_FALSE(std::filesystem::exists(Host("C:\\RVNTEMP")));
}

}  // namespace
