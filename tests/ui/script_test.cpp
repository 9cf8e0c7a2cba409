// The script front end driven directly with window records, as USER32 drives it.
#include <gtest/gtest.h>
#include <ntui.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "script_reader.h"
#include "transcript.h"

namespace {

using ntui::Action;
using ntui::ActionKind;
using ntui::Control;
using ntui::ControlKind;
using ntui::Window;

Control Make(ControlKind kind, int id, std::string text, bool checked = false) {
  Control control;
  control.kind = kind;
  control.id = id;
  control.text = std::move(text);
  control.checked = checked;
  return control;
}

Window Frame() {
  Window frame;
  frame.handle = 10;
  frame.kind = ntui::WindowKind::Frame;
  frame.caption = "Rovanta Setup";
  frame.rect = {0, 0, 640, 480};
  frame.owner = "none";
  frame.controls = {Make(ControlKind::Bitmap, -1, "MSCUISTF.DLL 2")};
  return frame;
}

Window Dialog(std::uintptr_t handle, int number, std::string caption) {
  Window dialog;
  dialog.handle = handle;
  dialog.templateNumber = number;
  dialog.module = "INSTMAIN.EXE";
  dialog.caption = std::move(caption);
  dialog.rect = {147, 110, 493, 381};
  dialog.owner = "\"Rovanta Setup\"";
  dialog.modal = true;
  return dialog;
}

Window Welcome() {
  Window dialog = Dialog(20, 134, "Welcome To Rovanta Setup");
  dialog.focus = 1018;
  dialog.controls = {Make(ControlKind::Static, -1, "Setup has detected..."),
                     Make(ControlKind::CheckBox, 1018, "Are &SCSI devices properly installed?"),
                     Make(ControlKind::PushButton, 1019, "More Info..."),
                     Make(ControlKind::DefaultButton, 1, "&Continue"),
                     Make(ControlKind::PushButton, 2, "&Exit")};
  return dialog;
}

Window Directory() {
  Window dialog = Dialog(30, 118, "Enter Installation Directory");
  Control edit = Make(ControlKind::Edit, 1021, "C:\\RVN");
  edit.limit = 64;
  Control back = Make(ControlKind::PushButton, 2, "Go &Back");
  back.enabled = false;
  dialog.controls = {Make(ControlKind::Static, -1, "Installation &Directory:"), edit,
                     Make(ControlKind::DefaultButton, 1, "&Continue"), back};
  return dialog;
}

Window Menu() {
  Window dialog = Dialog(40, 135, "Welcome To Rovanta Setup");
  dialog.controls = {Make(ControlKind::DefaultButton, 1, "&OK"),
                     Make(ControlKind::PushButton, 2, "&Exit"),
                     Make(ControlKind::RadioButton, 1032, "Upgrade", true),
                     Make(ControlKind::RadioButton, 1033, "Edit", false)};
  return dialog;
}

// The modeless pop-up with its text and no buttons, and a copy's progress window.
Window PleaseWait() {
  Window dialog = Dialog(50, 132, "Upgrading Configuration");
  dialog.modal = false;
  dialog.controls = {Make(ControlKind::Static, 1039, ""),
                     Make(ControlKind::Static, -1, "Please wait...")};
  return dialog;
}

Window Copying() {
  Window dialog = Dialog(60, 200, "Copying Files");
  dialog.module = "MSCUISTF.DLL";
  dialog.modal = false;
  Control gauge = Make(ControlKind::Gauge, 1100, "");
  gauge.range = 2000;
  dialog.controls = {Make(ControlKind::Static, 1101, ""), gauge,
                     Make(ControlKind::PushButton, 2, "Cancel")};
  return dialog;
}

ntui::MessageBox Box(std::string text, ntui::Buttons buttons = ntui::Buttons::Ok) {
  ntui::MessageBox box;
  box.text = std::move(text);
  box.caption = "Error";
  box.icon = ntui::Icon::Error;
  box.buttons = buttons;
  box.owner = "dialog 118";
  return box;
}

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ntui-script-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    frontEnd_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // A front end on `text` as answers.txt, transcribing to transcript.txt.
  ntui::FrontEnd &Start(const std::string &text) {
    std::ofstream(folder_ + "/answers.txt", std::ios::binary) << text;
    std::string error;
    frontEnd_ = ntui::MakeScript({folder_ + "/answers.txt", folder_ + "/transcript.txt"}, error);
    EXPECT_NE(frontEnd_, nullptr) << error;
    EXPECT_EQ(error, "");
    return *frontEnd_;
  }

  std::string TranscriptText() {
    std::ifstream in(folder_ + "/transcript.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string folder_;
  std::unique_ptr<ntui::FrontEnd> frontEnd_;
};

// The reader's accepted forms, each shown as the step it makes.
TEST(ScriptReaderTest, ReadsEachForm) {
  struct Case {
    const char *line;
    const char *step;
  } cases[] = {
      {"type 1021 C:\\RVN", "type 1021 \"C:\\\\RVN\""},
      {"  TYPE\t1000   Acme #1 Inc.  ", "type 1000 \"Acme #1 Inc.\""},
      {"type 1000 \"  say \\\"hi\\\" \\\\ \"", "type 1000 \"  say \\\"hi\\\" \\\\ \""},
      {"type 1000 \"\"", "type 1000 \"\""},
      {"check 1018", "check 1018"},
      {"clear 1018\r", "clear 1018"},
      {"pick 1033", "pick 1033"},
      {"press 1", "press 1"},
      {"press ok", "press 1"},
      {"press Cancel", "press 2"},
      {"press IGNORE", "press 5"},
      {"press No", "press 7"},
      {"press 65535", "press 65535"},
      {"quit", "quit"},
      {"expect dialog 134", "expect dialog 134"},
      {"expect dialog 200 mscuistf.dll", "expect dialog 200 \"mscuistf.dll\""},
      {"expect dialog 200 \"MY MOD.DLL\"", "expect dialog 200 \"MY MOD.DLL\""},
      {"expect message Invalid path entered.", "expect message \"Invalid path entered.\""},
      {"expect message \"A\\nB\\tC\\r\"", "expect message \"A\\nB\\tC\\r\""},
  };
  for (const Case &c : cases) {
    ntui::script::Script script;
    std::string error;
    ASSERT_TRUE(ntui::script::ReadScript(c.line, "a.txt", script, error)) << c.line << ": " << error;
    ASSERT_EQ(script.steps.size(), 1u) << c.line;
    EXPECT_EQ(ntui::script::Describe(script.steps[0]), c.step) << c.line;
  }
}

TEST(ScriptReaderTest, CountsLinesPastCommentsAndBlanks) {
  ntui::script::Script script;
  std::string error;
  ASSERT_TRUE(ntui::script::ReadScript("# answers\n\n  \t\r\npress 1\r\n  # more\nquit",
                                       "a.txt", script, error));
  ASSERT_EQ(script.steps.size(), 2u);
  EXPECT_EQ(script.steps[0].line, 4);
  EXPECT_EQ(script.steps[1].line, 6);
  EXPECT_EQ(script.lines, 6);
}

TEST(ScriptReaderTest, QuotedTextsReadBackWhole) {
  for (std::string text : {std::string(""), std::string("C:\\RVN\\"), std::string("\"\"\\n"),
                           std::string("line\nnext\ttab\r")}) {
    ntui::script::Script script;
    std::string error;
    ASSERT_TRUE(ntui::script::ReadScript("type 5 " + ntui::script::Quote(text), "a", script,
                                         error))
        << error;
    EXPECT_EQ(script.steps.at(0).text, text);
  }
  EXPECT_EQ(ntui::script::Quote(std::string("a\x01\x7F", 3)), "\"a\\x01\\x7F\"");
}

TEST_F(ScriptTest, MalformedScriptsNameTheirLine) {
  struct Case {
    std::string text;
    const char *error;
  } cases[] = {
      {"press 1\njump 3", "answers.txt:2: unknown action \"jump\" (type, check, clear, pick, "
                          "press, quit or expect)"},
      {"type", "answers.txt:1: missing control"},
      {"type 1021", "answers.txt:1: type needs a text (write \"\" for an empty one)"},
      {"type x1 C:\\", "answers.txt:1: control \"x1\" is not a number from 1 to 65535"},
      {"check 0", "answers.txt:1: control \"0\" is not a number from 1 to 65535"},
      {"check 65536", "answers.txt:1: control \"65536\" is not a number from 1 to 65535"},
      {"check -1", "answers.txt:1: control \"-1\" is not a number from 1 to 65535"},
      {"check 1018 now", "answers.txt:1: unexpected \"now\" after check"},
      {"quit now", "answers.txt:1: unexpected \"now\" after quit"},
      {"press", "answers.txt:1: press needs a button: a control number or a message box answer "
                "(OK, Cancel, Abort, Retry, Ignore, Yes, No)"},
      {"press Okay", "answers.txt:1: press \"Okay\": not a control number from 1 to 65535 nor a "
                     "message box answer (OK, Cancel, Abort, Retry, Ignore, Yes, No)"},
      {"press 1 2", "answers.txt:1: unexpected \"2\" after press"},
      {"type 1 \"open", "answers.txt:1: the quoted text has no closing quote"},
      {"type 1 \"ends in \\", "answers.txt:1: the quoted text has no closing quote"},
      {"type 1 \"C:\\RVN\"", "answers.txt:1: unknown escape \\R in quotes (write \\\\ for a "
                             "backslash, or leave the text unquoted)"},
      {"type 1 \"a\" b", "answers.txt:1: unexpected \"b\" after the closing quote"},
      {"\n\ntype 1 a\x01", "answers.txt:3: control character 0x01 in the line"},
      {std::string("type 1 a\0b", 10), "answers.txt:1: control character 0x00 in the line"},
      {"expect", "answers.txt:1: expect needs \"dialog NUMBER\" or \"message TEXT\""},
      {"expect window 3", "answers.txt:1: expect needs \"dialog NUMBER\" or \"message TEXT\""},
      {"expect dialog", "answers.txt:1: missing template"},
      {"expect dialog 134 A.DLL B", "answers.txt:1: unexpected \"B\" after the module"},
      {"expect message", "answers.txt:1: expect message needs a text (write \"\" for an empty "
                         "one)"},
  };
  for (const Case &c : cases) {
    std::ofstream(folder_ + "/answers.txt", std::ios::binary) << c.text;
    std::string error;
    EXPECT_EQ(ntui::MakeScript({folder_ + "/answers.txt", folder_ + "/t.txt"}, error), nullptr)
        << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  // Nothing ran, so no transcript was begun.
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/t.txt"));
}

TEST_F(ScriptTest, FilesThatCannotBeOpenedAreNamed) {
  std::string error;
  EXPECT_EQ(ntui::MakeScript({folder_ + "/none.txt", ""}, error), nullptr);
  EXPECT_EQ(error, "cannot read the script " + folder_ + "/none.txt: No such file or directory");
  std::ofstream(folder_ + "/answers.txt") << "quit\n";
  EXPECT_EQ(ntui::MakeScript({folder_ + "/answers.txt", folder_ + "/no/t.txt"}, error), nullptr);
  EXPECT_EQ(error,
            "cannot write the transcript " + folder_ + "/no/t.txt: No such file or directory");
}

TEST_F(ScriptTest, OnlyPlainFilesWithinTheLimitAreReadAsScripts) {
  std::filesystem::create_directory(folder_ + "/folder");
  ASSERT_EQ(mkfifo((folder_ + "/fifo").c_str(), 0600), 0);
  const off_t limit = 1 << 20;
  auto sparse = [&](const char *name, off_t size) {
    std::ofstream(folder_ + name).close();
    std::filesystem::resize_file(folder_ + name, size);
  };
  sparse("/huge", off_t{1} << 30);
  sparse("/over", limit + 1);
  std::ofstream(folder_ + "/full") << std::string(limit - 5, '\n') << "quit\n";
  struct Case {
    std::string path;
    const char *reason;  // empty: read
  } cases[] = {
      {folder_ + "/folder", "it is a folder, not a file"},
      {"/dev/zero", "it is not a plain file (a device, a pipe or a socket)"},
      {folder_ + "/fifo", "it is not a plain file (a device, a pipe or a socket)"},
      {folder_ + "/huge", "it is larger than the limit of 1 MiB"},
      {folder_ + "/over", "it is larger than the limit of 1 MiB"},
      {folder_ + "/full", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    auto frontEnd = ntui::MakeScript({c.path, folder_ + "/t.txt"}, error);
    if (*c.reason == '\0') {
      EXPECT_NE(frontEnd, nullptr) << error;
    } else {
      EXPECT_EQ(frontEnd, nullptr);
      EXPECT_EQ(error, "cannot read the script " + c.path + ": " + c.reason);
    }
  }
}

TEST_F(ScriptTest, ATranscriptThatCannotBeWrittenIsReportedAndFailsTheRun) {
  std::ofstream(folder_ + "/answers.txt") << "quit\n";
  std::string error;
  auto frontEnd = ntui::MakeScript({folder_ + "/answers.txt", "/dev/full"}, error);
  ASSERT_NE(frontEnd, nullptr) << error;
  EXPECT_EQ(frontEnd->ExitStatus(0), 0u);
  testing::internal::CaptureStderr();
  frontEnd->Shown(ntui::Window{});
  frontEnd->Ended(0);
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "ui_script_test: cannot write the transcript /dev/full: No space left on device\n")
      << "once, with the reason";
  EXPECT_EQ(frontEnd->ExitStatus(0), ntui::kTranscriptFailedStatus);
  EXPECT_EQ(frontEnd->ExitStatus(1), 1u) << "a failed run keeps its own status";
}

// Actions go to the window that waits; expects match the windows as they show up or wait.
TEST_F(ScriptTest, ActionsReachTheWindowThatWaits) {
  ntui::FrontEnd &ui = Start(
      "expect dialog 134 instmain.exe\n"
      "check 1018\n"
      "press 1\n"
      "expect dialog 118\n"
      "type 1021 C:\\SRV\n"
      "pick 1033\n"
      "quit\n");
  ui.Shown(Frame());
  ui.Shown(Welcome());
  Window welcome = Welcome();
  Action action = ui.WaitForAction(welcome);
  EXPECT_EQ(action.kind, ActionKind::Check);
  EXPECT_EQ(action.window, 20u);
  EXPECT_EQ(action.control, 1018);
  action = ui.WaitForAction(welcome);
  EXPECT_EQ(action.kind, ActionKind::Press);
  EXPECT_EQ(action.control, 1);
  ui.Closed(welcome.handle);
  // The expect waits for the next window: the frame does not count.
  EXPECT_EQ(ui.PollAction({}).kind, ActionKind::None);
  Window directory = Directory();
  action = ui.WaitForAction(directory);  // matched when it waits, though never told shown
  EXPECT_EQ(action.kind, ActionKind::Type);
  EXPECT_EQ(action.window, 30u);
  EXPECT_EQ(action.control, 1021);
  EXPECT_EQ(action.text, "C:\\SRV");
  Window menu = Menu();
  action = ui.WaitForAction(menu);
  EXPECT_EQ(action.kind, ActionKind::Pick);
  EXPECT_EQ(action.window, 40u);
  EXPECT_EQ(action.control, 1033);
  action = ui.WaitForAction(directory);
  EXPECT_EQ(action.kind, ActionKind::Quit);
  EXPECT_EQ(action.window, 0u);
}

// Each script meets the screens at one point where they disagree; the reason names its line.
TEST_F(ScriptTest, MismatchesStopWithTheLineNamed) {
  using Drive = std::function<void(ntui::FrontEnd &, std::string &)>;
  auto waitOn = [](Window window) {
    return [window](ntui::FrontEnd &ui, std::string &stop) {
      Action action = ui.WaitForAction(window);
      EXPECT_EQ(action.kind, ActionKind::Stop);
      EXPECT_EQ(action.window, 0u);
      stop = action.text;
    };
  };
  auto showThenPoll = [](Window window) {
    return [window](ntui::FrontEnd &ui, std::string &stop) {
      ui.Shown(window);
      Action action = ui.PollAction({&window});
      EXPECT_EQ(action.kind, ActionKind::Stop);
      stop = action.text;
    };
  };
  auto box = [](ntui::MessageBox box) {
    return [box](ntui::FrontEnd &ui, std::string &stop) {
      EXPECT_EQ(ui.ShowMessageBox(box, stop), 0);
    };
  };
  struct Case {
    const char *script;
    Drive drive;
    const char *stop;
  } cases[] = {
      {"# first\nexpect dialog 118\n", waitOn(Welcome()),
       "answers.txt:2: expected dialog 118, but dialog 134 \"Welcome To Rovanta Setup\" waits "
       "for input"},
      {"expect dialog 134 MSCUISTF.DLL\n", waitOn(Welcome()),
       "answers.txt:1: expected dialog 134 of MSCUISTF.DLL, but dialog 134 \"Welcome To Rovanta "
       "Setup\" of INSTMAIN.EXE waits for input"},
      {"expect message \"Invalid path entered.\"\n", showThenPoll(PleaseWait()),
       "answers.txt:1: expected message box \"Invalid path entered.\", but dialog 132 "
       "\"Upgrading Configuration\" is shown"},
      {"expect dialog 134\n", waitOn(Frame()),
       "answers.txt:1: expected dialog 134, but the frame \"Rovanta Setup\" waits for input"},
      {"check 1018\n\n# done\n", [](ntui::FrontEnd &ui, std::string &stop) {
         Window welcome = Welcome();
         EXPECT_EQ(ui.WaitForAction(welcome).kind, ActionKind::Check);
         stop = ui.WaitForAction(welcome).text;
       },
       "answers.txt:3: the script ends, but dialog 134 \"Welcome To Rovanta Setup\" waits for "
       "input"},
      {"", waitOn(Welcome()),
       "answers.txt:1: the script ends, but dialog 134 \"Welcome To Rovanta Setup\" waits for "
       "input"},
      {"check 1019\n", waitOn(Welcome()),
       "answers.txt:1: check 1019, but control 1019 of dialog 134 \"Welcome To Rovanta Setup\" is a "
       "button, not a check box"},
      {"pick 1033\n", waitOn(Welcome()),
       "answers.txt:1: pick 1033, but dialog 134 \"Welcome To Rovanta Setup\" has no radio "
       "button 1033"},
      {"press 2\n", waitOn(Directory()),
       "answers.txt:1: press 2, but button 2 of dialog 118 \"Enter Installation Directory\" is "
       "disabled"},
      {"type 1018 yes\n", waitOn(Welcome()),
       "answers.txt:1: type 1018 \"yes\", but control 1018 of dialog 134 \"Welcome To Rovanta Setup\" is "
       "a check box, not an edit"},
      {"type 1021 C:\\AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n",
       waitOn(Directory()),
       "answers.txt:1: type 1021 \"C:\\\\AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\", but "
       "edit 1021 of dialog 118 \"Enter Installation Directory\" takes at most 64 characters, and "
       "the text has 65"},
      {"press 1\n", box(Box("Invalid path entered.", ntui::Buttons::YesNo)),
       "answers.txt:1: press OK, but message box \"Invalid path entered.\" has only Yes, No"},
      {"check 1018\n", box(Box("Invalid path entered.")),
       "answers.txt:1: check 1018, but message box \"Invalid path entered.\" waits for an answer "
       "(OK)"},
      {"expect message Invalid path\npress OK\n", box(Box("Invalid path entered.")),
       "answers.txt:1: expected message box \"Invalid path\", but message box \"Invalid path "
       "entered.\" waits for an answer"},
      {"expect dialog 118\n", box(Box("Invalid path entered.")),
       "answers.txt:1: expected dialog 118, but message box \"Invalid path entered.\" waits for an "
       "answer"},
      {"\n", box(Box("Invalid path entered.")),
       "answers.txt:1: the script ends, but message box \"Invalid path entered.\" waits for an "
       "answer"},
      {"quit\n", box(Box("Invalid path entered.")),
       "answers.txt:1: quit, but message box \"Invalid path entered.\" waits for an answer (OK)"},
  };
  for (const Case &c : cases) {
    ntui::FrontEnd &ui = Start(c.script);
    std::string stop;
    c.drive(ui, stop);
    EXPECT_EQ(stop, c.stop) << c.script;
    // Once stopped, it stays stopped with the same reason, and the transcript says why.
    Window welcome = Welcome();
    EXPECT_EQ(ui.WaitForAction(welcome).text, c.stop) << c.script;
    EXPECT_EQ(ui.PollAction({}).text, c.stop) << c.script;
    EXPECT_NE(("\n" + TranscriptText()).find(std::string("\nstop ") + c.stop + "\n"),
              std::string::npos)
        << TranscriptText();
  }
}

// While the program drains its queue, a line goes out only when a shown window can take it.
TEST_F(ScriptTest, PollsDeliverOnlyWhatAShownWindowTakes) {
  ntui::FrontEnd &ui = Start(
      "expect dialog 132\n"
      "press 1\n"    // for the notice that follows; the pop-up has no button 1
      "press 2\n"
      "press 2\n"    // Esc on the pop-up, which has no buttons at all
      "quit\n");
  Window frame = Frame(), popup = PleaseWait(), copying = Copying();
  ui.Shown(frame);
  EXPECT_EQ(ui.PollAction({&frame}).kind, ActionKind::None);  // an expect is next
  ui.Shown(popup);
  EXPECT_EQ(ui.PollAction({&frame, &popup}).kind, ActionKind::None);  // press 1 waits
  EXPECT_EQ(ui.PollAction({&frame, &popup}).kind, ActionKind::None);
  Window notice = Dialog(70, 115, "Server Upgrade Complete");
  notice.controls = {Make(ControlKind::DefaultButton, 1, "&OK")};
  EXPECT_EQ(ui.WaitForAction(notice).kind, ActionKind::Press);
  // Button 2 goes to the topmost window that takes it.
  ui.Shown(copying);
  Action action = ui.PollAction({&frame, &copying, &popup});
  EXPECT_EQ(action.kind, ActionKind::Press);
  EXPECT_EQ(action.window, popup.handle);
  action = ui.PollAction({&frame, &copying});
  EXPECT_EQ(action.kind, ActionKind::Press);
  EXPECT_EQ(action.window, copying.handle);
  EXPECT_EQ(ui.PollAction({&frame}).kind, ActionKind::Quit);
  // The script's end during a poll is nothing to do.
  EXPECT_EQ(ui.PollAction({&frame}).kind, ActionKind::None);
}

TEST_F(ScriptTest, MessageBoxesTakeTheirAnswers) {
  struct Case {
    const char *script;
    ntui::Buttons buttons;
    int answer;
  } cases[] = {
      {"press OK", ntui::Buttons::Ok, 1},
      {"expect message \"Invalid path entered.\"\npress 1", ntui::Buttons::Ok, 1},
      {"press cancel", ntui::Buttons::OkCancel, 2},
      {"press Retry", ntui::Buttons::AbortRetryIgnore, 4},
      {"press 5", ntui::Buttons::AbortRetryIgnore, 5},
      {"press Cancel", ntui::Buttons::YesNoCancel, 2},
      {"press No", ntui::Buttons::YesNo, 7},
      {"press Yes", ntui::Buttons::YesNo, 6},
      {"press Retry", ntui::Buttons::RetryCancel, 4},
  };
  for (const Case &c : cases) {
    ntui::FrontEnd &ui = Start(c.script);
    std::string stop = "untouched";
    EXPECT_EQ(ui.ShowMessageBox(Box("Invalid path entered.", c.buttons), stop), c.answer)
        << c.script;
    EXPECT_EQ(stop, "untouched");
  }
}

TEST_F(ScriptTest, TranscriptTellsEverythingInOrder) {
  ntui::FrontEnd &ui = Start(
      "expect dialog 118\n"
      "type 1021 \"C:\\\\PROG FILES\"\n"
      "press 1\n"
      "expect message \"Invalid path entered.\"\n"
      "press OK\n"
      "press 1\n"
      "press 1\n");
  Window frame = Frame();
  frame.caption = "";
  ui.Shown(frame);
  frame.caption = "Rovanta Setup";
  ui.Changed(frame);
  ui.Cursor(true);
  ui.Cursor(true);
  ui.Cursor(false);
  Window directory = Directory();
  ui.Shown(directory);
  ui.WaitForAction(directory);
  directory.controls[1].text = "C:\\PROG FILES";
  directory.rect = {10, 20, 30, 40};
  ui.Changed(directory);
  ui.WaitForAction(directory);
  std::string stop;
  ntui::MessageBox box = Box("Invalid path entered.");
  box.taskModal = true;
  ui.ShowMessageBox(box, stop);
  directory.focus = 1021;
  directory.controls[3].enabled = true;
  ui.Changed(directory);
  ui.WaitForAction(directory);
  ui.Closed(directory.handle);

  // A copy of 2,000 files: a line at each ten percent, its texts only along with them.
  Window copying = Copying();
  ui.Shown(copying);
  for (int file = 1; file <= 2000; ++file) {
    copying.controls[0].text = "FILE" + std::to_string(file) + ".DLL";
    copying.controls[1].position = file;
    ui.Changed(copying);
  }
  ui.Closed(copying.handle);
  ui.Closed(999);  // never shown
  ui.Ended(0);

  std::string expected =
      "show frame \"\" rect 0 0 640 480\n"
      "  bitmap \"MSCUISTF.DLL 2\"\n"
      "change frame: caption \"Rovanta Setup\"\n"
      "cursor wait\n"
      "cursor normal\n"
      "show dialog 118 INSTMAIN.EXE \"Enter Installation Directory\" rect 147 110 493 381 modal "
      "focus none owner \"Rovanta Setup\"\n"
      "  static \"Installation &Directory:\"\n"
      "  edit 1021 \"C:\\\\RVN\" limit 64\n"
      "  default 1 \"&Continue\"\n"
      "  button 2 \"Go &Back\" disabled\n"
      "action dialog 118: type 1021 \"C:\\\\PROG FILES\"\n"
      "change dialog 118: rect 10 20 30 40\n"
      "change dialog 118: edit 1021 \"C:\\\\PROG FILES\" limit 64\n"
      "action dialog 118: press 1\n"
      "message \"Invalid path entered.\" caption \"Error\" icon error buttons OK taskmodal owner "
      "dialog 118\n"
      "answer OK\n"
      "change dialog 118: focus 1021\n"
      "change dialog 118: button 2 \"Go &Back\"\n"
      "action dialog 118: press 1\n"
      "close dialog 118\n"
      "show dialog 200 MSCUISTF.DLL \"Copying Files\" rect 147 110 493 381 modeless focus none "
      "owner \"Rovanta Setup\"\n"
      "  static 1101 \"\"\n"
      "  gauge 1100 0%\n"
      "  button 2 \"Cancel\"\n";
  for (int tens = 1; tens <= 10; ++tens) {
    expected += "change dialog 200: static 1101 \"FILE" + std::to_string(tens * 200) + ".DLL\"\n";
    expected += "change dialog 200: gauge 1100 " + std::to_string(tens * 10) + "%\n";
  }
  expected +=
      "close dialog 200\n"
      "unused answers.txt:7: press 1\n"
      "exit 0\n";
  EXPECT_EQ(TranscriptText(), expected);
}

TEST_F(ScriptTest, ControlsAreTranscribedByKind) {
  Control gauge = Make(ControlKind::Gauge, -1, "");
  struct Case {
    Control control;
    const char *line;
  } cases[] = {
      {Make(ControlKind::Icon, -1, "error"), "icon \"error\""},
      {Make(ControlKind::GroupBox, -1, "Installation Directory"),
       "group \"Installation Directory\""},
      {Make(ControlKind::RadioButton, 1032, "Upgrade", true), "radio 1032 \"Upgrade\" on"},
      {Make(ControlKind::CheckBox, 1018, "A \"quoted\" box"), "check 1018 \"A \\\"quoted\\\" box\" off"},
      {Make(ControlKind::Edit, 1000, ""), "edit 1000 \"\" limit none"},
      {Make(ControlKind::Static, 1036, "two\nlines"), "static 1036 \"two\\nlines\""},
  };
  for (const Case &c : cases) EXPECT_EQ(ntui::DescribeControl(c.control), c.line);
  Control hidden = Make(ControlKind::PushButton, 1019, "More Info...");
  hidden.visible = false;
  hidden.enabled = false;
  EXPECT_EQ(ntui::DescribeControl(hidden), "button 1019 \"More Info...\" disabled hidden");
  struct Fill {
    int position, range, percent;
  } fills[] = {{0, 100, 0}, {99, 100, 99}, {150, 100, 100}, {-5, 100, 0}, {5, 0, 0},
               {2147483647, 2147483647, 100}, {1073741823, 2147483647, 49}};
  for (const Fill &fill : fills) {
    gauge.position = fill.position;
    gauge.range = fill.range;
    EXPECT_EQ(ntui::GaugePercent(gauge), fill.percent) << fill.position << "/" << fill.range;
  }
}

}  // namespace

namespace {

// A person's front end that gives the answers it is told to.
class Person final : public ntui::FrontEnd {
 public:
  std::vector<Action> actions;
  int answer = 1;
  void Shown(const Window &) override {}
  void Changed(const Window &) override {}
  void Closed(std::uintptr_t) override {}
  Action WaitForAction(const Window &) override {
    Action next = actions.front();
    actions.erase(actions.begin());
    return next;
  }
  Action PollAction(const std::vector<const Window *> &) override { return {}; }
  int ShowMessageBox(const ntui::MessageBox &, std::string &) override { return answer; }
  void Ended(unsigned long) override {}
};

// The recorder writes each answer as it is given, names each dialog before its first answer,
// and leaves the expect out where another dialog was shown in between.
TEST_F(ScriptTest, TheRecorderWritesTheAnswersAsAReplayableScript) {
  auto person = std::make_unique<Person>();
  Person &p = *person;
  Action type;
  type.kind = ActionKind::Type;
  type.window = 30;
  type.control = 1021;
  type.text = "C:\\SRV";
  Action key;
  key.kind = ActionKind::Key;
  key.window = 30;
  p.actions = {type, key};
  std::string error;
  auto recorder = ntui::MakeRecorder(std::move(person), {folder_ + "/rec.txt", "C:\\REC.TXT"}, error);
  ASSERT_NE(recorder, nullptr) << error;
  auto said = [&] {
    std::ifstream in(folder_ + "/rec.txt");
    std::stringstream text;
    text << in.rdbuf();
    std::string all = text.str();
    return all.substr(all.find('\n') + 1);  // past the heading
  };

  Window directory = Directory();
  recorder->Shown(directory);
  EXPECT_EQ(recorder->WaitForAction(directory).kind, ActionKind::Type);
  EXPECT_EQ(said(), "# dialog 118: Enter Installation Directory\nexpect dialog 118 INSTMAIN.EXE\n"
                    "type 1021 \"C:\\\\SRV\"\n");
  EXPECT_EQ(recorder->WaitForAction(directory).kind, ActionKind::Key);  // leaves nothing itself
  Action pressed;
  pressed.kind = ActionKind::Press;
  pressed.window = 30;
  pressed.control = 1;
  recorder->Done(pressed);
  std::string stop;
  EXPECT_EQ(recorder->ShowMessageBox(Box("Invalid path entered."), stop), 1);
  // A pop-up shown before the next dialog: the replay would meet it first.
  recorder->Shown(PleaseWait());
  Window welcome = Welcome();
  recorder->Shown(welcome);
  Action checked;
  checked.kind = ActionKind::Check;
  checked.window = 20;
  checked.control = 1018;
  recorder->Done(checked);
  recorder->Ended(0);
  EXPECT_EQ(said(),
            "# dialog 118: Enter Installation Directory\nexpect dialog 118 INSTMAIN.EXE\n"
            "type 1021 \"C:\\\\SRV\"\npress 1\nexpect message \"Invalid path entered.\"\npress OK\n"
            "# dialog 134: Welcome To Rovanta Setup\ncheck 1018\n# the run ended with status 0\n");
  // What it wrote reads back as a script.
  ntui::script::Script script;
  std::ifstream in(folder_ + "/rec.txt");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_TRUE(ntui::script::ReadScript(text.str(), "rec.txt", script, error)) << error;
  EXPECT_EQ(script.steps.size(), 6u);
}

}  // namespace
