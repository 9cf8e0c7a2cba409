// A fresh installation the way a person makes one at a terminal: the setup driver on the
// terminal front end in a detached tmux session, walked by keys and read back from the screen
// and the machine.
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "setup_fixture.h"
#include "tmux_session.h"

namespace {

using namespace setupdrv_test;

// A program of the machine started in a detached tmux session of 80 x 24 cells, the size the
// screens are made for; its exit status goes to a file once it ends.
class ProgramTuiTest : public TmuxTest {
 protected:
  // `run` is what follows `ntmachine run`, as the shell reads it.
  void StartProgram(const std::string &session, const std::string &run, const std::string &status) {
    ToolResult started = Tmux(
        {"new-session", "-d", "-x", "80", "-y", "24", "-s", session, "-c", folder_, "env",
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

  // Setup's start of the driver, each run in a session and with a status of its own.
  void Start() {
    std::string run = std::to_string(++runs_);
    session_ = "setup" + run;
    status_ = folder_ + "/setup" + run + ".status";
    StartProgram(session_, "--cwd 'C:\\RVNTEMP' --command-line 'D:\\ /tui' 'C:\\RVNTEMP\\INSTMAIN.EXE'", status_);
  }

  void Await(const std::vector<std::string> &texts) { ProgramTuiTest::Await(session_, texts); }

  std::string session_;
  static constexpr const char *kRemoval = "removal";
  std::string status_;
  int runs_ = 0;
};

TEST_F(InstallTuiTest, AFreshInstallationAndItsRemovalByTheKeyboard) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // The checklist starts on its first box. Enter with none checked names it; after the box
  // the focus is where it was, so Space checks the box rather than asking again.
  ASSERT_NO_FATAL_FAILURE(Await({" Welcome To Rovanta Setup ", "[ ] Are SCSI devices properly installed?",
                                 "Space toggles", "(Alt+)letter"}));
  // The frame's bitmap has no room for its banner at the top left, so nothing of it shows.
  std::vector<std::string> rows = Lines(Screen(session_));
  ASSERT_GT(rows.size(), 1u);
  EXPECT_EQ(rows[1].find('['), std::string::npos) << rows[1];
  Keys(session_, {"Enter"});
  ASSERT_NO_FATAL_FAILURE(Await({"Please check the 'SCSI Devices' option"}));
  Keys(session_, {"Enter"});
  ASSERT_NO_FATAL_FAILURE(Await({" Welcome To Rovanta Setup ", "Space toggles"}));
  Keys(session_, {"Space"});
  ASSERT_NO_FATAL_FAILURE(Await({"[x] Are SCSI devices properly installed?"}));
  // Continue pressed by Space names the next box and gives it the focus, so Space then
  // checks it rather than asking again.
  Keys(session_, {"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Space"});
  ASSERT_NO_FATAL_FAILURE(Await({"Please check the 'Database Installed' option"}));
  Keys(session_, {"Enter"});
  ASSERT_NO_FATAL_FAILURE(Await({" Welcome To Rovanta Setup ", "Space toggles"}));
  Keys(session_, {"Space"});
  ASSERT_NO_FATAL_FAILURE(Await({"[x] Is SQL database software installed?"}));
  // Its letter alone toggles it off and on; the third box has none, so Tab passes its More
  // Info to reach it.
  Keys(session_, {"d", "d", "Tab", "Tab", "Space"});
  ASSERT_NO_FATAL_FAILURE(Await({"[x] Are SCSI devices properly installed?",
                                 "[x] Is SQL database software installed?",
                                 "[x] Are your system's resources sufficient?"}));
  Keys(session_, {"Enter"});

  ASSERT_NO_FATAL_FAILURE(Await({" Product Registration Information ", "Customer Name:"}));
  Keys(session_, {"-l", "Ada Lovelace"});
  Keys(session_, {"Tab"});
  Keys(session_, {"-l", "Engines & Co"});
  Keys(session_, {"Enter"});

  // The default directory stands in the edit; Continue takes it.
  ASSERT_NO_FATAL_FAILURE(Await({" Enter Installation Directory ", "C:\\RVN"}));
  Keys(session_, {"Enter"});

  // What was typed, as typed: the '&' is a character, and each value stands apart from its label.
  ASSERT_NO_FATAL_FAILURE(Await({" Verify Installation Information ", "Customer Name: Ada Lovelace",
                                 "Organization:  Engines & Co", "=>  C:\\RVN"}));
  Keys(session_, {"Enter"});

  // The copy and the configuration go by themselves; the notice waits.
  ASSERT_NO_FATAL_FAILURE(Await({" Server Installation Complete "}));
  Keys(session_, {"Enter"});

  EXPECT_EQ(EndedWith(session_, status_), 0) << ReadWholeFile(status_ + ".err");
  EXPECT_TRUE(std::filesystem::exists(Host("C:\\RVN\\BIN\\TSY.EXE")));
  EXPECT_TRUE(std::filesystem::exists(Host("C:\\WINNT\\SYSTEM32\\DRIVERS\\DEVCLAIM.SYS")));
  ToolResult groups = RunTool(NTMACHINE_PATH, {"progman", "list"}, folder_, folder_,
                              {"NTCOMPAT_ROOT=" + root_});
  EXPECT_NE(groups.out.find("  item \"Release Notes\" write C:\\RVN\\BIN\\RELNOTES.WRI\n"),
            std::string::npos)
      << groups.out;

  // Run again, the menu starts on the option checked: Down picks the other, and Space then
  // presses nothing. Its edit dialog shows the names; Esc leaves it, and Esc, Enter leave setup.
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(Await({"(*) Upgrade (refresh) server program files", "arrows pick"}));
  Keys(session_, {"Down"});
  ASSERT_NO_FATAL_FAILURE(Await({"(*) Edit product registration information"}));
  Keys(session_, {"Space"});
  Keys(session_, {"Enter"});
  ASSERT_NO_FATAL_FAILURE(Await({" Product Registration Information ", "Edit your customer name"}));
  EXPECT_EQ(Screen(session_).find(" Exit Setup "), std::string::npos);
  Keys(session_, {"Escape"});
  ASSERT_NO_FATAL_FAILURE(Await({"(*) Edit product registration information"}));
  Keys(session_, {"Escape"});
  ASSERT_NO_FATAL_FAILURE(Await({" Exit Setup "}));
  Keys(session_, {"Enter"});
  EXPECT_EQ(EndedWith(session_, status_), 0) << ReadWholeFile(status_ + ".err");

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

// Every template of both programs and of the toolkit's windows they show, each shown by a
// viewer built with the module's own resource script, on the terminal the screens are made for and on a large one: each text of
// a template is found whole on the screen (a static's words in order, line after line from
// one column; a button's, box's or radio button's label with its marks; the caption in the
// box's edge; an icon's marker).
class TemplatesTuiTest : public ProgramTuiTest {
 protected:
  struct Template {
    std::string number;
    std::vector<std::pair<std::string, std::string>> texts;  // kind, text
  };

  static std::vector<Template> Read(const std::string &printed) {
    std::vector<Template> templates;
    for (const std::string &line : Lines(printed)) {
      std::size_t blank = line.find(' ');
      std::string kind = line.substr(0, blank);
      std::string text = blank == std::string::npos ? std::string() : line.substr(blank + 1);
      if (kind == "end") break;
      if (kind == "template") {
        templates.push_back({text, {}});
      } else if (!templates.empty()) {
        templates.back().texts.emplace_back(kind, text);
      }
    }
    return templates;
  }

  static std::vector<std::string> Words(const std::string &text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
  }

  // The words of `text` in order, from one column down consecutive rows; each row holds at
  // least one of them, and a word cut short or run into another never matches.
  static bool Whole(const std::vector<std::string> &rows, const std::string &text) {
    std::vector<std::string> words = Words(text);
    if (words.empty()) return true;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      for (std::size_t c = rows[r].find(words[0]); c != std::string::npos;
           c = rows[r].find(words[0], c + 1)) {
        if (c > 0 && rows[r][c - 1] != ' ') continue;
        std::size_t w = 0;
        for (std::size_t row = r; row < rows.size() && w < words.size(); ++row) {
          std::size_t before = w;
          std::istringstream tokens(c < rows[row].size() ? rows[row].substr(c) : std::string());
          for (std::string token; w < words.size() && tokens >> token && token == words[w];) ++w;
          if (w == before) break;
        }
        if (w == words.size()) return true;
      }
    }
    return false;
  }

  static bool Shown(const std::string &screen, const std::string &kind, const std::string &text) {
    auto has = [&](const std::string &part) { return screen.find(part) != std::string::npos; };
    if (kind == "caption") return has(" " + text + " ");
    if (kind == "button") return has("< " + text + " >") || has("<<" + text + ">>");
    if (kind == "check") return has("[ ] " + text) || has("[x] " + text);
    if (kind == "radio") return has("( ) " + text) || has("(*) " + text);
    if (kind == "icon") return has(text);
    return Whole(Lines(screen), text);
  }

  // Walks one program's templates on a terminal of `cols` x `rows`.
  void Walk(const std::string &viewer, int cols, int rows) {
    std::string session = "templates" + std::to_string(cols) + std::to_string(sessions_++);
    std::string printed = folder_ + "/" + session + ".texts";
    std::string status = folder_ + "/" + session + ".status";
    ToolResult started = Tmux(
        {"new-session", "-d", "-x", std::to_string(cols), "-y", std::to_string(rows), "-s",
         session, "-c", folder_, "env", "NTCOMPAT_ROOT=" + root_, "/bin/sh", "-c",
         "\"$0\" > \"$1\"; echo $? > \"$2\".part; mv \"$2\".part \"$2\"", viewer, printed,
         status});
    ASSERT_EQ(started.status, 0) << started.err;
    std::string screen;
    // The texts are printed before the first template shows.
    std::string texts;
    ASSERT_TRUE(WaitUntil(session, [&](const std::string &) {
      texts = ReadWholeFile(printed);
      return texts.size() >= 4 && texts.compare(texts.size() - 4, 4, "end\n") == 0;
    }, screen)) << screen;
    std::vector<Template> templates = Read(texts);
    ASSERT_FALSE(templates.empty());
    for (const Template &t : templates) {
      SCOPED_TRACE("template " + t.number + " at " + std::to_string(cols) + " x " + std::to_string(rows));
      bool whole = WaitUntil(
          session,
          [&](const std::string &s) {
            for (const auto &[kind, text] : t.texts) {
              if (!Shown(s, kind, text)) return false;
            }
            return true;
          },
          screen);
      std::string missing;
      for (const auto &[kind, text] : t.texts) {
        if (!Shown(screen, kind, text)) missing += "\n  " + kind + " " + text;
      }
      ASSERT_TRUE(whole) << "not whole:" << missing << "\n" << screen;
      for (const std::string &line : Lines(screen)) ASSERT_LE(line.size(), static_cast<std::size_t>(cols));
      Keys(session, {"Escape"});
    }
    EXPECT_EQ(EndedWith(session, status), 0);
  }

  int sessions_ = 0;
};

TEST_F(TemplatesTuiTest, EveryTemplateOfBothProgramsReadsWholeAt80x24And132x43) {
  for (auto [cols, rows] : {std::pair{80, 24}, std::pair{132, 43}}) {
    for (const char *viewer : {INSTMAIN_TEMPLATES_PATH, UNINST_TEMPLATES_PATH,
                               GAUGE_TEMPLATES_PATH, BILLBOARDS_TEMPLATES_PATH}) {
      ASSERT_NO_FATAL_FAILURE(Walk(viewer, cols, rows));
    }
  }
}

}  // namespace

namespace {

using namespace setupdrv_test;

// A walk at the terminal with /record leaves the answers as a script, line by line as they
// are given; replayed with /script on a fresh machine it makes the same installation.
TEST_F(InstallTuiTest, RecordedAnswersReplayedOnAFreshMachineMakeTheSameInstallation) {
  session_ = "record";
  status_ = folder_ + "/record.status";
  ASSERT_NO_FATAL_FAILURE(StartProgram(
      session_, "--cwd 'C:\\RVNTEMP' --command-line 'D:\\ /tui /record C:\\REC.TXT' 'C:\\RVNTEMP\\INSTMAIN.EXE'",
      status_));
  ASSERT_NO_FATAL_FAILURE(Await({" Welcome To Rovanta Setup ", "[ ] Are SCSI devices properly installed?"}));
  Keys(session_, {"Enter"});
  ASSERT_NO_FATAL_FAILURE(Await({"Please check the 'SCSI Devices' option"}));
  Keys(session_, {"Enter"});
  ASSERT_NO_FATAL_FAILURE(Await({" Welcome To Rovanta Setup ", "Space toggles"}));
  Keys(session_, {"Space"});
  ASSERT_NO_FATAL_FAILURE(Await({"[x] Are SCSI devices properly installed?"}));
  Keys(session_, {"d", "Tab", "Tab", "Space"});
  ASSERT_NO_FATAL_FAILURE(Await({"[x] Is SQL database software installed?", "[x] Are your system's resources sufficient?"}));
  Keys(session_, {"Enter"});
  ASSERT_NO_FATAL_FAILURE(Await({" Product Registration Information ", "Customer Name:"}));
  Keys(session_, {"-l", "Grace Hopper"});
  Keys(session_, {"Tab"});
  Keys(session_, {"-l", "Navy, \"Ltd.\""});
  Keys(session_, {"Enter"});
  ASSERT_NO_FATAL_FAILURE(Await({" Enter Installation Directory ", "C:\\RVN"}));
  // Written as the run goes: the names are in the file before the next answer.
  std::string early = ReadWholeFile(Host("C:\\REC.TXT"));
  EXPECT_NE(early.find("expect dialog 121 INSTMAIN.EXE\ntype 1000 \"Grace Hopper\"\ntype 1001 \"Navy, \\\"Ltd.\\\"\"\npress 1\n"),
            std::string::npos)
      << early;
  // The edit's text is selected as it takes the focus: what is typed replaces it.
  Keys(session_, {"-l", "C:\\SRV"});
  Keys(session_, {"Enter"});
  ASSERT_NO_FATAL_FAILURE(Await({" Verify Installation Information ", "Grace Hopper", "C:\\SRV"}));
  Keys(session_, {"Enter"});
  ASSERT_NO_FATAL_FAILURE(Await({" Server Installation Complete "}));
  Keys(session_, {"Enter"});
  ASSERT_EQ(EndedWith(session_, status_), 0) << ReadWholeFile(status_ + ".err");

  std::string recorded = ReadWholeFile(Host("C:\\REC.TXT"));
  EXPECT_NE(recorded.find("# dialog 134: Welcome To Rovanta Setup\nexpect dialog 134 INSTMAIN.EXE\n"
                          "check 1018\ncheck 1014\ncheck 1015\npress 1\n"),
            std::string::npos)
      << recorded;
  EXPECT_NE(recorded.find("expect dialog 118 INSTMAIN.EXE\ntype 1021 \"C:\\\\SRV\"\npress 1\n"), std::string::npos)
      << recorded;
  auto exports = [&] {
    std::vector<std::string> out;
    for (const char *key : {"HKEY_LOCAL_MACHINE\\Software", "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Devclaim"}) {
      out.push_back(RunTool(NTMACHINE_PATH, {"reg", "export", key}, folder_, folder_, {"NTCOMPAT_ROOT=" + root_}).out);
    }
    out.push_back(RunTool(NTMACHINE_PATH, {"progman", "list"}, folder_, folder_, {"NTCOMPAT_ROOT=" + root_}).out);
    return out;
  };
  std::vector<std::string> walked = exports();
  ASSERT_NE(walked[0].find("Grace Hopper"), std::string::npos) << walked[0];

  // A fresh machine, the recorded file on its C:, and the replay.
  root_ = folder_ + "/replay";
  ASSERT_TRUE(NtcompatUseMachine(root_.c_str()));
  ASSERT_NO_FATAL_FAILURE(PrepareSetupMachine());
  std::ofstream(Host("C:\\REC.TXT"), std::ios::binary) << recorded;
  ToolResult replay = RunTool(NTMACHINE_PATH,
                              {"run", "--cwd", "C:\\RVNTEMP", "--command-line", "D:\\ /script C:\\REC.TXT",
                               "C:\\RVNTEMP\\INSTMAIN.EXE"},
                              folder_, folder_, {"NTCOMPAT_ROOT=" + root_});
  EXPECT_EQ(replay.status, 0) << replay.err << recorded;
  EXPECT_EQ(exports(), walked);
}

}  // namespace
