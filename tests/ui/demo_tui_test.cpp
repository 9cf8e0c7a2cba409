// The windowing floor end to end in a real terminal: the demonstration program (tests/ui/demo)
// on the toolkit's frame with /tui, in a detached tmux session, driven by keys and read back
// from the screen, its output and its exit status.
#include <string>
#include <vector>

#include "tmux_session.h"

namespace {

// What a walk by the keyboard leaves on the standard output, after the options.
constexpr const char *kRest =
    "dialog 999 cannot be shown: the program has no template of that number (error 1814)\n";

class UiDemoTuiTest : public TmuxTest {
 protected:
  // The program in a session of 100 x 32 cells; its standard output goes to a file, as a
  // user's `UIDEMO.EXE /tui > log` would, and its exit status to another once it ends.
  void Start(const std::string &session) {
    out_ = folder_ + "/" + session + ".out";
    status_ = folder_ + "/" + session + ".status";
    ToolResult started = Tmux(
        {"new-session", "-d", "-x", "100", "-y", "32", "-s", session, "-c", folder_, "env",
         "NTCOMPAT_ROOT=" + root_, "/bin/sh", "-c",
         "\"$0\" /tui > \"$1\"; echo $? > \"$2\".part; mv \"$2\".part \"$2\"", UIDEMO_PATH, out_,
         status_});
    ASSERT_EQ(started.status, 0) << started.err;
  }

  // Waits until every one of `texts` is on the screen, or for none of them with `gone`.
  bool Shows(const std::string &session, const std::vector<std::string> &texts,
             std::string &screen, bool gone = false) {
    auto all = [&](const std::string &s) {
      for (const std::string &text : texts) {
        if ((s.find(text) == std::string::npos) != gone) return false;
      }
      return true;
    };
    // A program that has ended draws nothing more.
    WaitUntil(
        session, [&](const std::string &s) { return all(s) || std::filesystem::exists(status_); },
        screen);
    return all(screen);
  }

  // The program's exit status and standard output once it has ended.
  void Ended(int &status, std::string &out) {
    std::string text;
    ASSERT_TRUE(WaitForFile(status_, text)) << Screen(session_);
    status = std::stoi(text);
    out = ReadWholeFile(out_);
  }

  int CursorRow(const std::string &session) {
    std::string row = Tmux({"display-message", "-p", "-t", session, "#{cursor_flag} #{cursor_y}"}).out;
    return row.rfind("1 ", 0) == 0 ? std::stoi(row.substr(2)) : -1;
  }

  std::string session_ = "demo";
  std::string out_;
  std::string status_;
};

const std::vector<std::string> kOptions = {
    " Demo Options ", "Name:", "guest", "[ ] Verify copied files", "(*) Fast", "( ) Safe",
    "<<OK>>", "< Cancel >"};

// The modal dialog with every control, the message box over it, the edit's limit, a dialog
// wider than the frame, the pop-up the program drains the queue for, and its question.
TEST_F(UiDemoTuiTest, AWholeWalkByTheKeyboard) {
  ASSERT_NO_FATAL_FAILURE(Start(session_));
  std::string screen;
  ASSERT_TRUE(Shows(session_, kOptions, screen)) << screen;
  // The frame's caption as the program set it is the title row.
  EXPECT_EQ(RowOf(screen, "UI Demo"), 0) << screen;
  // USER32 puts the dialog's 307 pixels at 167 across (see demo_test); on 100 columns that
  // is columns 26 to 74, the caption in the top edge.
  std::vector<std::string> lines = Lines(screen);
  int top = RowOf(screen, " Demo Options ");
  ASSERT_GT(top, 0) << screen;
  EXPECT_EQ(lines[static_cast<std::size_t>(top)].find_first_not_of(' '), 26u) << screen;
  EXPECT_EQ(lines[static_cast<std::size_t>(top)].find_last_not_of(' '), 74u) << screen;
  // The edit is the first control that takes the focus: the cursor is in it, on the row of
  // its label, which stands beside it in the template.
  EXPECT_EQ(CursorRow(session_), RowOf(screen, "guest")) << screen;
  EXPECT_EQ(RowOf(screen, "Name:"), RowOf(screen, "guest")) << screen;

  // An empty name is refused by the program's own message box, over the dialog.
  Keys(session_, {"BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "Enter"});
  ASSERT_TRUE(Shows(session_, {" Error ", "(X)", "A name is needed.", "< OK >"}, screen))
      << screen;
  Keys(session_, {"Enter"});
  ASSERT_TRUE(Shows(session_, {"A name is needed."}, screen, true)) << screen;
  ASSERT_TRUE(Shows(session_, {"<<OK>>"}, screen)) << screen;

  // Typed past the limit of 16, then Tab and Space check the box, Alt and a letter pick.
  Keys(session_, {"-l", "averyveryverylongname"});
  Keys(session_, {"Tab", "Space", "M-s"});
  ASSERT_TRUE(Shows(session_, {"[x] Verify copied files", "(*) Safe", "( ) Fast"}, screen))
      << screen;
  EXPECT_NE(screen.find("averyveryverylon "), std::string::npos) << screen;
  Keys(session_, {"Enter"});

  // Wider than the frame: at its left edge and cut at the screen's right one.
  ASSERT_TRUE(Shows(session_, {" Wider Than The Frame ", "This dialog is wider than the frame."},
                    screen))
      << screen;
  EXPECT_EQ(screen.find(" Demo Options "), std::string::npos) << screen;
  lines = Lines(screen);
  top = RowOf(screen, " Wider Than The Frame ");
  ASSERT_GT(top, 0) << screen;
  EXPECT_EQ(lines[static_cast<std::size_t>(top)].find_first_not_of(' '), 0u) << screen;
  EXPECT_EQ(lines[static_cast<std::size_t>(top)].find_last_not_of(' '), 99u) << screen;
  Keys(session_, {"Enter"});

  ASSERT_TRUE(Shows(session_, {" UI Demo ", "(?)", "Keep these settings?", "< Yes >", "< No >"},
                    screen))
      << screen;
  Keys(session_, {"y"});

  int status = -1;
  std::string out;
  ASSERT_NO_FATAL_FAILURE(Ended(status, out));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, std::string("name averyveryverylon verify on mode safe\nanswer yes\n") + kRest);
}

// Every way out of the options dialog is its Cancel, and Esc ends the wider dialog too.
TEST_F(UiDemoTuiTest, EscAndCancelLeaveTheOptions) {
  struct Step {
    std::vector<std::string> keys;
    std::vector<std::string> then;  // on the screen before the next step
    bool gone = false;              // `then` no longer on the screen
  };
  const struct {
    const char *name;
    std::vector<Step> steps;
  } cases[] = {
      {"Esc", {{{"Escape"}, {}}}},
      {"Alt and Cancel's letter, from inside the edit", {{{"M-c"}, {}}}},
      {"Shift-Tab goes round from the edit to Cancel, Space presses it",
       {{{"BTab", "Space"}, {}}}},
      {"Esc answers the lone OK of the message box, then cancels the dialog",
       {{{"BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "Enter"}, {"A name is needed."}},
        {{"Escape"}, {"A name is needed."}, true},
        {{"Escape"}, {}}}},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    session_ = "cancel" + std::to_string(n++);
    ASSERT_NO_FATAL_FAILURE(Start(session_));
    std::string screen;
    ASSERT_TRUE(Shows(session_, kOptions, screen)) << screen;
    for (const Step &step : c.steps) {
      Keys(session_, step.keys);
      if (!step.then.empty()) {
        ASSERT_TRUE(Shows(session_, step.then, screen, step.gone)) << screen;
      }
    }
    ASSERT_TRUE(Shows(session_, {" Wider Than The Frame "}, screen)) << screen;
    Keys(session_, {"Escape"});
    ASSERT_TRUE(Shows(session_, {"Keep these settings?"}, screen)) << screen;
    Keys(session_, {"n"});
    int status = -1;
    std::string out;
    ASSERT_NO_FATAL_FAILURE(Ended(status, out));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, std::string("options 2\nanswer no\n") + kRest);
  }
}

}  // namespace
