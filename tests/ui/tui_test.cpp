// The terminal front end in a real terminal: tui_driver runs in a detached tmux session of
// fixed size on a socket of the test's own, keys go in with send-keys and the screen comes
// back with capture-pane.
#include <signal.h>

#include <regex>

#include "tmux_session.h"

namespace {

class TuiTest : public TmuxTest {
 protected:
  // The driver in a fresh session; `out` is where it writes what it got.
  void Start(const std::string &session, const std::string &out, const std::string &mode = {}) {
    std::vector<std::string> arguments{"new-session", "-d", "-x", "100", "-y", "32", "-s",
                                       session, TUI_DRIVER_PATH, out};
    if (!mode.empty()) arguments.push_back(mode);
    ToolResult started = Tmux(arguments);
    ASSERT_EQ(started.status, 0) << started.err;
  }
};

// The dialog's box: the rows from its top edge (the caption's row) to its bottom edge, and the
// column of its right edge; every row between ends there, so the box is drawn whole.
struct Box {
  int top = -1, bottom = -1, right = -1;
};
Box BoxOf(const std::vector<std::string> &rows, const std::string &caption) {
  Box box;
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    const std::string &line = rows[static_cast<std::size_t>(row)];
    if (box.top < 0 && line.find(caption) != std::string::npos) {
      box.top = row;
      box.right = static_cast<int>(line.find_last_not_of(' '));
    } else if (box.top >= 0 && box.bottom < 0 &&
               static_cast<int>(line.find_last_not_of(' ')) != box.right) {
      box.bottom = row;
    }
  }
  return box;
}

TEST_F(TuiTest, DrawsFrameDialogAndControlsScaledToTheTerminal) {
  std::string out = folder_ + "/result";
  ASSERT_NO_FATAL_FAILURE(Start("ui", out));
  const std::vector<std::string> drawn = {
      "Rovanta Setup", "[ bitmap MSCUISTF.DLL 2 ]", "Choose the options below, then press OK",
      "[ ] Verbose log", "(*) Fast copy", "( ) Safe copy", "Name:", "abc", "< Help >",
      "<<OK>>", "< Cancel >",
      "This note is wider than its dialog in cells, so the dialog grows to hold it."};
  auto all = [&](const std::string &screen) {
    for (const std::string &text : drawn) {
      if (screen.find(text) == std::string::npos) return false;
    }
    return true;
  };
  // The box holds every row of the dialog and ends above the key line, which names the
  // focused check box's keys.
  auto whole = [&](const std::string &s, std::size_t cols) {
    std::vector<std::string> lines = Lines(s);
    Box box = BoxOf(lines, "Driver Options");
    if (!all(s) || box.top < 1 || box.bottom < box.top + 10 || box.right >= static_cast<int>(cols)) {
      return false;
    }
    return lines.back().find("Space toggles") == 0 && lines.back().find("Enter OK") != std::string::npos;
  };
  std::string screen;
  ASSERT_TRUE(WaitUntil("ui", [&](const std::string &s) { return whole(s, 100); }, screen)) << screen;
  // The frame's title is its first row; a label and its edit share a row, apart.
  EXPECT_EQ(RowOf(screen, "Rovanta Setup"), 0) << screen;
  EXPECT_EQ(RowOf(screen, "Name:"), RowOf(screen, "abc")) << screen;
  EXPECT_EQ(screen.find("Name:abc"), std::string::npos) << screen;

  // The mnemonic letters are underlined.
  std::string attributes = Screen("ui", true);
  for (const char *letter : {"V", "F", "S", "N", "H", "O", "C"}) {
    std::regex underlined(std::string("\x1b\\[([0-9;]*;)?4(;[0-9;]*)?m") + letter);
    EXPECT_TRUE(std::regex_search(attributes, underlined)) << letter;
  }

  // The least terminal the screens are made for: everything still drawn whole.
  ToolResult resized = Tmux({"resize-window", "-t", "ui", "-x", "80", "-y", "24"});
  ASSERT_EQ(resized.status, 0) << resized.err;
  EXPECT_TRUE(WaitUntil("ui", [&](const std::string &s) { return whole(s, 80); }, screen)) << screen;
  for (const std::string &line : Lines(screen)) EXPECT_LE(line.size(), 80u) << line;

  // Below it, one line says so; grown again, the dialog comes back.
  resized = Tmux({"resize-window", "-t", "ui", "-x", "70", "-y", "20"});
  ASSERT_EQ(resized.status, 0) << resized.err;
  EXPECT_TRUE(WaitForScreen("ui", "This terminal is 70 x 20; setup needs 80 x 24.", screen)) << screen;
  EXPECT_EQ(screen.find("Driver Options"), std::string::npos) << screen;
  resized = Tmux({"resize-window", "-t", "ui", "-x", "80", "-y", "24"});
  ASSERT_EQ(resized.status, 0) << resized.err;
  EXPECT_TRUE(WaitUntil("ui", [&](const std::string &s) { return whole(s, 80); }, screen)) << screen;
}

// One user act after another, and what the driver's model got from them.
struct Step {
  Step(std::vector<std::string> k, std::string l = {}, std::string w = {})
      : keys(std::move(k)), literal(std::move(l)), waitFor(std::move(w)) {}
  std::vector<std::string> keys;  // tmux key names
  std::string literal;            // typed as it stands
  std::string waitFor;            // shown on the screen before the next step
};

struct KeysCase {
  const char *name;
  std::vector<Step> steps;
  const char *log;
};

// The keys go to the model as keys, for its dialog manager to decide (the driver's model
// moves the focus and presses as a dialog would); only an edit is typed into here, its text
// sent before the next key.
TEST_F(TuiTest, KeysGoToTheModelAndEditsAreTypedHere) {
  const KeysCase cases[] = {
      {"Enter, Space, Tab, Shift-Tab and Esc are keys of the control with the focus",
       {{{"Space", "Tab", "Tab", "BTab", "Space", "Escape"}}},
       "key space on 10\nkey tab on 10\nkey tab on 11\nkey shift-tab on 12\nkey space on 11\n"
       "key escape on 11\npressed=2 verbose=1 radio=11 name=abc\n"},
      {"arrows away from an edit are keys too; Enter is one",
       {{{"Down", "Up", "Left", "Right", "Enter"}}},
       "key down on 10\nkey up on 10\nkey left on 10\nkey right on 10\nkey enter on 10\n"
       "pressed=1 verbose=0 radio=11 name=abc\n"},
      {"Alt and a letter, or the letter alone, is a letter key; the model takes it",
       {{{"M-v", "s", "M-F", "Enter"}}},
       "key alt-v on 10\nkey s on 10\nkey alt-f on 12\nkey enter on 11\n"
       "pressed=1 verbose=1 radio=11 name=abc\n"},
      {"in an edit, letters are typed; the text goes out before the next key",
       {{{"M-n"}, "de"}, {{"Enter"}}},
       "key alt-n on 10\ntype 13 abcde\nkey enter on 13\npressed=1 verbose=0 radio=11 name=abcde\n"},
      {"an edit the model selected is replaced by what is typed",
       {{{"Tab", "Tab", "Tab"}, "xy"}, {{"Enter"}}},
       "key tab on 10\nkey tab on 11\nkey tab on 12\ntype 13 xy\nkey enter on 13\n"
       "pressed=1 verbose=0 radio=11 name=xy\n"},
      {"the edit's limit holds and the cursor keys edit inside it; Tab sends the text",
       {{{"M-n"}, "defghijk"}, {{"BSpace", "Home"}, "x"}, {{"Left", "Up", "End", "Tab"}},
        {{"Escape"}}},
       "key alt-n on 10\ntype 13 xabcdefg\nkey tab on 13\nkey escape on 3\n"
       "pressed=2 verbose=0 radio=11 name=xabcdefg\n"},
      {"Delete removes at the cursor; Alt and a letter in an edit sends the text first",
       {{{"M-n", "Home", "DC"}, "z"}, {{"M-o"}}},
       "key alt-n on 10\ntype 13 zbc\nkey alt-o on 13\npressed=1 verbose=0 radio=11 name=zbc\n"},
      {"a message box is drawn and answered here, with its letter",
       {{{"M-h"}, "", "Save the log of this run"}, {{"n"}}, {{"Escape"}}},
       "key alt-h on 10\nbox 7\nkey escape on 10\npressed=2 verbose=0 radio=11 name=abc\n"},
      {"a message box's buttons take Tab and Enter",
       {{{"M-h"}, "", "< Yes >"}, {{"Tab", "Tab", "Tab", "Enter"}}, {{"Escape"}}},
       "key alt-h on 10\nbox 6\nkey escape on 10\npressed=2 verbose=0 radio=11 name=abc\n"},
  };
  int n = 0;
  for (const KeysCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::string session = "keys" + std::to_string(n);
    std::string out = folder_ + "/result" + std::to_string(n++);
    ASSERT_NO_FATAL_FAILURE(Start(session, out));
    std::string screen;
    ASSERT_TRUE(WaitForScreen(session, "Driver Options", screen)) << screen;
    for (const Step &step : c.steps) {
      if (!step.keys.empty()) Keys(session, step.keys);
      if (!step.literal.empty()) Keys(session, {"-l", step.literal});
      if (!step.waitFor.empty()) {
        EXPECT_TRUE(WaitForScreen(session, step.waitFor, screen)) << screen;
      }
    }
    std::string log;
    ASSERT_TRUE(WaitForFile(out, log)) << Screen(session);
    EXPECT_EQ(log, c.log);
  }
}

TEST_F(TuiTest, MessageBoxShowsItsTextIconAndButtons) {
  std::string out = folder_ + "/result";
  ASSERT_NO_FATAL_FAILURE(Start("ui", out));
  std::string screen;
  ASSERT_TRUE(WaitForScreen("ui", "Driver Options", screen)) << screen;
  Keys("ui", {"M-h"});
  // The dialog has a Cancel of its own: the box is there when its question is.
  ASSERT_TRUE(WaitForScreen("ui", "Save the log of this run", screen)) << screen;
  for (const char *drawn : {" Help ", "(?)", "Save the log of this run", "< Yes >", "< No >"}) {
    EXPECT_NE(screen.find(drawn), std::string::npos) << drawn << " in\n" << screen;
  }
  // The text's own line break starts a line; nothing of it shows as a character.
  EXPECT_EQ(RowOf(screen, "in the installation directory as well?"),
            RowOf(screen, "Save the log of this run") + 1)
      << screen;
  EXPECT_EQ(screen.find("run?"), std::string::npos) << screen;
  // Centred: the box's button row lies in the middle of the screen's width.
  int row = RowOf(screen, "< Yes >");
  ASSERT_GE(row, 0);
  std::string line = Lines(screen)[static_cast<std::size_t>(row)];
  std::size_t yes = line.find("< Yes >"), cancel = line.find("< Cancel >") + 10;
  EXPECT_LE((yes > 100 - cancel ? yes - (100 - cancel) : (100 - cancel) - yes), 4u) << line;
  Keys("ui", {"Escape"});
  ASSERT_TRUE(WaitForScreen("ui", "<<OK>>", screen)) << screen;
  Keys("ui", {"Escape"});
  std::string log;
  ASSERT_TRUE(WaitForFile(out, log)) << Screen("ui");
  EXPECT_EQ(log, "key alt-h on 10\nbox 2\nkey escape on 10\npressed=2 verbose=0 radio=11 name=abc\n");
}

// A text taller than the screen scrolls by pages, its place on the box's edge; the buttons stay.
TEST_F(TuiTest, AMessageBoxTallerThanTheScreenScrolls) {
  std::string out = folder_ + "/result";
  ASSERT_NO_FATAL_FAILURE(Start("ui", out, "longbox"));
  ASSERT_EQ(Tmux({"resize-window", "-t", "ui", "-x", "80", "-y", "24"}).status, 0);
  std::string screen;
  ASSERT_TRUE(WaitForScreen("ui", "PgUp/PgDn: lines 1-18 of 41", screen)) << screen;
  EXPECT_NE(screen.find("kept line 18"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("kept line 19"), std::string::npos) << screen;
  EXPECT_NE(screen.find("< OK >"), std::string::npos) << screen;
  EXPECT_NE(Lines(screen).back().find("PgUp/PgDn scroll"), std::string::npos) << screen;
  Keys("ui", {"NPage", "NPage", "NPage"});
  ASSERT_TRUE(WaitForScreen("ui", "lines 24-41 of 41", screen)) << screen;
  EXPECT_NE(screen.find("the last line"), std::string::npos) << screen;
  Keys("ui", {"PPage"});
  ASSERT_TRUE(WaitForScreen("ui", "lines 6-23 of 41", screen)) << screen;
  Keys("ui", {"Enter"});
  std::string log;
  ASSERT_TRUE(WaitForFile(out, log)) << Screen("ui");
  EXPECT_EQ(log, "box 1\n");
}

TEST_F(TuiTest, ModelessGaugeStaysDrawnAndEscReachesItsPoll) {
  std::string out = folder_ + "/result";
  ASSERT_NO_FATAL_FAILURE(Start("ui", out, "gauge"));
  std::string screen;
  ASSERT_TRUE(WaitForScreen("ui", "40%", screen)) << screen;
  // 40 of 100: two fifths of the bar between its brackets filled.
  std::smatch bar;
  ASSERT_TRUE(std::regex_search(screen, bar, std::regex("\\[(#+)( +)\\] 40%"))) << screen;
  auto filled = bar[1].length(), length = bar[1].length() + bar[2].length();
  EXPECT_EQ((filled * 10 + length) / (2 * length), 2u) << bar[0];  // fifths, rounded
  for (const char *drawn : {"Copying Files", "Copying INSTMAIN.EXE", "<<Cancel>>", "[busy]"}) {
    EXPECT_NE(screen.find(drawn), std::string::npos) << drawn << " in\n" << screen;
  }
  Keys("ui", {"Escape"});
  std::string log;
  ASSERT_TRUE(WaitForFile(out, log)) << Screen("ui");
  EXPECT_EQ(log, "key escape on 2 at 40\n");
}

// The terminal comes back in its line mode with echo whether the program ends by its own
// flow or by a signal.
TEST_F(TuiTest, RestoresTheTerminalOnEveryEnd) {
  const struct {
    const char *name;
    int signal;  // 0 for none
  } cases[] = {{"ended by its own flow", 0}, {"ended by SIGTERM", SIGTERM},
               {"ended by SIGHUP", SIGHUP}};
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string session = "end" + std::to_string(n);
    std::string out = folder_ + "/result" + std::to_string(n);
    std::string modes = folder_ + "/stty" + std::to_string(n++);
    ToolResult started = Tmux({"new-session", "-d", "-x", "100", "-y", "32", "-s", session,
                               "/bin/sh", "-c", "\"$0\" \"$1\"; stty -a > \"$2\".part; mv \"$2\".part \"$2\"",
                               TUI_DRIVER_PATH, out, modes});
    ASSERT_EQ(started.status, 0) << started.err;
    std::string screen;
    ASSERT_TRUE(WaitForScreen(session, "Driver Options", screen)) << screen;
    if (c.signal != 0) {
      std::string shell = Tmux({"display-message", "-p", "-t", session, "#{pane_pid}"}).out;
      shell.erase(shell.find_last_not_of("\n") + 1);
      std::string children =
          ReadWholeFile("/proc/" + shell + "/task/" + shell + "/children");
      ASSERT_FALSE(children.empty()) << shell;
      ASSERT_EQ(kill(std::stoi(children), c.signal), 0);
    } else {
      Keys(session, {"Enter"});
    }
    std::string settings;
    ASSERT_TRUE(WaitForFile(modes, settings)) << Screen(session);
    EXPECT_NE(settings.find(" icanon"), std::string::npos) << settings;
    EXPECT_NE(settings.find(" echo "), std::string::npos) << settings;
    EXPECT_EQ(settings.find("-icanon"), std::string::npos) << settings;
  }
}

TEST_F(TuiTest, RefusesATerminalItCannotDrive) {
  std::string out = folder_ + "/result";
  // tmux sets TERM in the pane itself, so env gives the driver the unknown one.
  ToolResult started = Tmux({"new-session", "-d", "-x", "100", "-y", "32", "-s", "ui", "env",
                             "TERM=no-such-terminal", TUI_DRIVER_PATH, out});
  ASSERT_EQ(started.status, 0) << started.err;
  std::string log;
  ASSERT_TRUE(WaitForFile(out, log));
  EXPECT_EQ(log, "error cannot drive the terminal of type \"no-such-terminal\"\n");
}

TEST_F(TestMachine, TuiRefusesWithoutATerminal) {
  ToolResult run = RunTool(TUI_DRIVER_PATH, {folder_ + "/result"}, folder_);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadWholeFile(folder_ + "/result"),
            "error standard input and output are not a terminal\n");
}

}  // namespace
