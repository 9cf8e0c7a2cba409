// A fresh installation the way a person makes one at a terminal: the setup driver on the
// terminal front end in a detached tmux session, walked by keys and read back from the screen
// and the machine.
#include <string>
#include <vector>

#include "setup_fixture.h"
#include "tmux_session.h"

namespace {

using namespace setupdrv_test;

// A program of the machine started in a detached tmux session of 100 x 32 cells; its exit
// status goes to a file once it ends.
class ProgramTuiTest : public TmuxTest {
 protected:
  // `run` is what follows `ntmachine run`, as the shell reads it.
  void StartProgram(const std::string &session, const std::string &run, const std::string &status) {
    ToolResult started = Tmux(
        {"new-session", "-d", "-x", "100", "-y", "32", "-s", session, "-c", folder_, "env",
         "NTCOMPAT_ROOT=" + root_, "/bin/sh", "-c",
         "\"$0\" run " + run + " 2> \"$1\".err; echo $? > \"$1\".part; mv \"$1\".part \"$1\"",
         NTMACHINE_PATH, status});
    ASSERT_EQ(started.status, 0) << started.err;
  }

  // Waits until every one of `texts` is on the session's screen.
  void Await(const std::string &session, const std::vector<std::string> &texts) {
    std::string screen;
    bool shown = WaitUntil(
        session,
        [&](const std::string &s) {
          for (const auto &text : texts) {
            if (s.find(text) == std::string::npos) return false;
          }
          return true;
        },
        screen);
    ASSERT_TRUE(shown) << "waiting for " << texts.front() << "\n" << screen;
  }

  // The program's exit status, once it has ended.
  int EndedWith(const std::string &session, const std::string &status) {
    std::string ended;
    EXPECT_TRUE(WaitForFile(status, ended)) << Screen(session);
    return ended.empty() ? -1 : std::stoi(ended);
  }
};

class InstallTuiTest : public ProgramTuiTest {
 protected:
  void SetUp() override {
    ProgramTuiTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(PrepareSetupMachine());
  }

  // Setup's start of the driver.
  void Start() {
    status_ = folder_ + "/setup.status";
    StartProgram(kSession, "--cwd 'C:\\RVNTEMP' --command-line 'D:\\ /tui' 'C:\\RVNTEMP\\INSTMAIN.EXE'", status_);
  }

  void Await(const std::vector<std::string> &texts) { ProgramTuiTest::Await(kSession, texts); }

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

  EXPECT_EQ(EndedWith(kSession, status_), 0) << ReadWholeFile(status_ + ".err");
  EXPECT_TRUE(std::filesystem::exists(Host("C:\\RVN\\BIN\\TSY.EXE")));
  EXPECT_TRUE(std::filesystem::exists(Host("C:\\WINNT\\SYSTEM32\\DRIVERS\\DEVCLAIM.SYS")));
  ToolResult groups = RunTool(NTMACHINE_PATH, {"progman", "list"}, folder_, folder_,
                              {"NTCOMPAT_ROOT=" + root_});
  EXPECT_NE(groups.out.find("  item \"Release Notes\" write C:\\RVN\\BIN\\RELNOTES.WRI\n"),
            std::string::npos)
      << groups.out;

  // The removal program from BIN, at a terminal too: Remove is the confirmation's default.
  std::string removed = folder_ + "/remove.status";
  ASSERT_NO_FATAL_FAILURE(StartProgram(kRemoval, "'C:\\RVN\\BIN\\UNINST.EXE'", removed));
  ASSERT_NO_FATAL_FAILURE(ProgramTuiTest::Await(kRemoval, {" Remove Rovanta ", "C:\\RVN"}));
  Keys(kRemoval, {"Enter"});
  ASSERT_NO_FATAL_FAILURE(ProgramTuiTest::Await(kRemoval, {"Rovanta has been removed from C:\\RVN."}));
  Keys(kRemoval, {"Enter"});
  EXPECT_EQ(EndedWith(kRemoval, removed), 0) << ReadWholeFile(removed + ".err");
  EXPECT_FALSE(std::filesystem::exists(Host("C:\\RVN")));
}

// At a terminal, SETUP.EXE from the media hands the terminal on to the driver it starts:
// its wizard appears there, and leaving it ends setup with its clean-up.
class BootstrapTuiTest : public ProgramTuiTest {};

TEST_F(BootstrapTuiTest, SetupFromTheMediaShowsTheWizardOnTheTerminal) {
  ASSERT_NO_FATAL_FAILURE(MapMedia(MEDIA_DIRECTORY));
  std::string status = folder_ + "/setup.status";
  ASSERT_NO_FATAL_FAILURE(StartProgram("bootstrap", "'D:\\SETUP.EXE'", status));
  ASSERT_NO_FATAL_FAILURE(Await("bootstrap", {" Welcome To Rovanta Setup "}));
  Keys("bootstrap", {"Escape"});  // Exit
  ASSERT_NO_FATAL_FAILURE(Await("bootstrap", {" Exit Setup "}));
  Keys("bootstrap", {"Enter"});
  EXPECT_EQ(EndedWith("bootstrap", status), 0) << ReadWholeFile(status + ".err");
  EXPECT_FALSE(std::filesystem::exists(Host("C:\\RVNTEMP")));
}

}  // namespace
