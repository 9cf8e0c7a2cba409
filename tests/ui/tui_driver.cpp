// Plays USER32 to the terminal front end: a frame and one dialog model, the front end's
// actions applied to it, and every action and the final state written to a file.
//
//   tui_driver OUT          the options dialog; Help shows a message box, OK or Cancel ends
//   tui_driver OUT gauge    a modeless copy gauge kept moving by polls until it is cancelled
//   tui_driver OUT longbox  a message box of more lines than the screen
#include <ntui.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

// Callers set checked, limit and position afterwards, on the finished window, as few controls need
// them.
ntui::Control Make(int id, ntui::ControlKind kind, std::string text, ntui::Rect rect) {
  ntui::Control c;
  c.id = id;
  c.kind = kind;
  c.text = std::move(text);
  c.rect = rect;
  return c;
}

ntui::Window Frame() {
  ntui::Window frame;
  frame.handle = 1;
  frame.kind = ntui::WindowKind::Frame;
  frame.caption = "Rovanta Setup";
  frame.rect = {0, 0, 640, 480};
  // Rectangles are left, top, right, bottom. The client area shares its window's coordinates,
  // while a control's rectangle counts from the client's corner: the dialog's client starts at 99,
  // its first control at 10.
  frame.client = {0, 20, 640, 480};
  frame.controls.push_back(
      Make(-1, ntui::ControlKind::Bitmap, "MSCUISTF.DLL 2", {10, 10, 630, 40}));
  return frame;
}

ntui::Window Options() {
  using K = ntui::ControlKind;
  ntui::Window w;
  w.handle = 2;
  w.templateNumber = 900;
  w.caption = "Driver Options";
  w.rect = {96, 90, 544, 420};
  w.client = {99, 112, 541, 417};
  w.owner = "\"Rovanta Setup\"";
  w.modal = true;
  // The order matters: Tab visits the focusable ones as listed, 10, 11, 12, 13, 3, 1, 2, a label
  // must stand right before its edit, and the lines below the list address controls by index. An
  // id of -1 marks what no action needs to name.
  w.controls = {
      Make(-1, K::Static, "Choose the options below, then press OK to go on.", {10, 5, 430, 20}),
      Make(10, K::CheckBox, "&Verbose log", {10, 30, 200, 45}),
      Make(11, K::RadioButton, "&Fast copy", {10, 60, 200, 75}),
      Make(12, K::RadioButton, "&Safe copy", {10, 80, 200, 95}),
      Make(-1, K::Static, "&Name:", {10, 110, 60, 125}),
      Make(13, K::Edit, "abc", {70, 108, 250, 126}),
      Make(-1, K::Static,
           "This note is wider than its dialog in cells, so the dialog grows to hold it.",
           {10, 150, 600, 165}),
      Make(3, K::PushButton, "&Help", {10, 250, 100, 274}),
      Make(1, K::DefaultButton, "&OK", {170, 250, 260, 274}),
      Make(2, K::PushButton, "&Cancel", {300, 250, 390, 274}),
  };
  // Index 2 is "&Fast copy", so an untouched dialog ends with radio=11.
  w.controls[2].checked = true;
  w.controls[5].limit = 8;  // the edit
  // The first key of a run is therefore logged "on 10".
  w.focus = 10;
  return w;
}

ntui::Window Gauge() {
  using K = ntui::ControlKind;
  ntui::Window w;
  w.handle = 3;
  w.caption = "Copying Files";
  w.rect = {160, 160, 480, 320};
  w.client = {163, 182, 477, 317};
  w.controls = {
      Make(-1, K::Static, "Copying INSTMAIN.EXE", {10, 5, 300, 20}),
      Make(50, K::Gauge, "", {10, 40, 300, 60}),
      Make(2, K::PushButton, "Cancel", {110, 90, 200, 114}),
  };
  // Cancel is the only control here that takes the focus, so a key is logged "on 2".
  w.focus = 2;
  return w;
}

// Returns the first match, or null for an unknown id. The pointer goes into w.controls, so it
// holds only while no control is added or removed.
ntui::Control *Find(ntui::Window &w, int id) {
  for (auto &c : w.controls) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

// The whole file appears at once, so a reader never sees half of it.
void Finish(const std::string &out, const std::string &text) {
  std::string temporary = out + ".part";
  {
    // The inner scope closes the stream, so the text is written out before the rename.
    std::ofstream file(temporary);
    file << text;
  }
  // The temporary name lies in the same folder, so the rename replaces the target in one step.
  std::rename(temporary.c_str(), out.c_str());
}

// One log line per action. The tests compare these lines letter for letter, so a change of wording
// here must be made there too.
std::string Describe(const ntui::Action &a) {
  switch (a.kind) {
    case ntui::ActionKind::None: return "none";
    case ntui::ActionKind::Type: return "type " + std::to_string(a.control) + " " + a.text;
    case ntui::ActionKind::Check: return "check " + std::to_string(a.control);
    case ntui::ActionKind::Clear: return "clear " + std::to_string(a.control);
    case ntui::ActionKind::Pick: return "pick " + std::to_string(a.control);
    case ntui::ActionKind::Press: return "press " + std::to_string(a.control);
    case ntui::ActionKind::Quit: return "quit";
    case ntui::ActionKind::Stop: return "stop " + a.text;
    case ntui::ActionKind::Key: {
      // Indexed by the value of ntui::Key, so the names must keep the enumerators' order. The
      // empty last entry is for Letter, whose character is added below: Alt and v on control 10
      // gives "key alt-v on 10".
      const char *names[] = {"none", "tab", "left", "right", "up", "down", "space", "enter", "escape", ""};
      std::string name = std::string(a.shift ? "shift-" : "") + (a.alt ? "alt-" : "") +
                         names[static_cast<int>(a.key)];
      if (a.key == ntui::Key::Letter) name += a.letter;
      return "key " + name + " on " + std::to_string(a.control);
    }
  }
  return "?";
}

bool Focusable(const ntui::Control &c) {
  using K = ntui::ControlKind;
  return c.kind == K::PushButton || c.kind == K::DefaultButton || c.kind == K::CheckBox ||
         c.kind == K::RadioButton || c.kind == K::Edit;
}

// The model's side of a key, as small as the cases need: Tab goes round the controls that
// take the focus, a letter to the control it underlines (a label's to the edit after it),
// Space clicks, Enter presses the focused button or OK, Esc presses Cancel. The control a
// key presses is returned, 0 for none.
int ApplyKey(ntui::Window &w, const ntui::Action &a) {
  // Holds indexes into w.controls, not ids: 1, 2, 3, 5, 7, 8, 9 for the options dialog.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < w.controls.size(); ++i) {
    if (Focusable(w.controls[i])) order.push_back(i);
  }
  // An unknown id yields index 0, so the window needs at least one control.
  auto at = [&](int id) {
    for (std::size_t i = 0; i < w.controls.size(); ++i) {
      if (w.controls[i].id == id) return i;
    }
    return std::size_t{0};
  };
  ntui::Control &focused = w.controls[at(w.focus)];
  // Toggles a check box, or checks a radio button and clears every other one in the window, which
  // makes them all one group. Only a button returns its id; 0 tells the caller that nothing was
  // pressed.
  auto click = [&](ntui::Control &c) {
    if (c.kind == ntui::ControlKind::CheckBox) c.checked = !c.checked;
    if (c.kind == ntui::ControlKind::RadioButton) {
      for (auto &r : w.controls) {
        if (r.kind == ntui::ControlKind::RadioButton) r.checked = &r == &c;
      }
    }
    bool button = c.kind == ntui::ControlKind::PushButton || c.kind == ntui::ControlKind::DefaultButton;
    return button ? c.id : 0;
  };
  switch (a.key) {
    case ntui::Key::Tab: {
      std::size_t n = 0;
      while (n < order.size() && w.controls[order[n]].id != w.focus) ++n;
      // Adding size - 1 steps back without going below zero. With seven stops, Shift-Tab from 0
      // gives 6 and Tab from 6 gives 0. The window must have a focusable control, or the modulus
      // is zero.
      n = (n + (a.shift ? order.size() - 1 : 1)) % order.size();
      w.focus = w.controls[order[n]].id;
      // Tab selects an edit's text, as the dialog manager does.
      w.controls[order[n]].selected = w.controls[order[n]].kind == ntui::ControlKind::Edit;
      return 0;
    }
    case ntui::Key::Space: return click(focused);
    case ntui::Key::Enter:
      // A focused default button also ends up at 1, which is OK's own id, as does Enter on a check
      // box or an edit.
      return focused.kind == ntui::ControlKind::PushButton ? focused.id : 1;
    case ntui::Key::Escape: return 2;
    case ntui::Key::Letter:
      for (std::size_t i = 0; i < w.controls.size(); ++i) {
        ntui::Control &c = w.controls[i];
        std::size_t amp = c.text.find('&');
        // Only the label's letter is lowered, so a.letter has to come in lower case. The first
        // control with the letter wins.
        if (amp == std::string::npos || std::tolower(c.text[amp + 1]) != a.letter) continue;
        if (c.kind == ntui::ControlKind::Static) {
          // A label must not be the last control. The edit's selected flag is not set here, unlike
          // with Tab: "de" typed after Alt-N gives "abcde", while "xy" typed after tabbing there
          // replaces "abc".
          w.focus = w.controls[i + 1].id;
          return 0;
        }
        // A button is pressed without taking the focus, so after Alt-H the next key is still
        // logged on 10.
        if (c.kind == ntui::ControlKind::CheckBox || c.kind == ntui::ControlKind::RadioButton) {
          w.focus = c.id;
        }
        return click(c);
      }
      return 0;
    default: return 0;
  }
}

// Each action is logged before it touches the model, so a key's line names the control that had
// the focus when it was struck. The loop ends with a Stop or with a press of OK or Cancel.
int RunOptions(ntui::FrontEnd &ui, const std::string &out) {
  ntui::Window frame = Frame(), dialog = Options();
  ui.Shown(frame);
  ui.Shown(dialog);
  std::ostringstream log;
  while (true) {
    ntui::Action a = ui.WaitForAction(dialog);
    log << Describe(a) << "\n";
    if (a.kind == ntui::ActionKind::Stop) {
      ui.Ended(ntui::kStoppedStatus);
      Finish(out, log.str());
      return static_cast<int>(ntui::kStoppedStatus);
    }
    if (a.kind == ntui::ActionKind::Key && a.window == dialog.handle) {
      // A key that presses a button goes on as a Press, so keys and direct presses share the code
      // below. Other keys stay keys and only lead to the redraw.
      if (int pressed = ApplyKey(dialog, a)) {
        a.kind = ntui::ActionKind::Press;
        a.control = pressed;
      }
    }
    ntui::Control *c = Find(dialog, a.control);
    if (a.window != dialog.handle || !c) {
      log << "unknown control\n";
      continue;
    }
    switch (a.kind) {
      case ntui::ActionKind::Type:
        // A limit of 0 means none. With 8, "abcdefghij" is kept as "abcdefgh".
        c->text = c->limit > 0 ? a.text.substr(0, static_cast<std::size_t>(c->limit)) : a.text;
        c->selected = false;
        break;
      case ntui::ActionKind::Check: c->checked = true; break;
      case ntui::ActionKind::Clear: c->checked = false; break;
      case ntui::ActionKind::Pick:
        Find(dialog, 11)->checked = a.control == 11;
        Find(dialog, 12)->checked = a.control == 12;
        break;
      default: break;
    }
    if (a.kind == ntui::ActionKind::Press && a.control == 3) {
      ntui::MessageBox box;
      box.text = "Save the log of this run\r\nin the installation directory as well?";
      box.caption = "Help";
      box.icon = ntui::Icon::Question;
      box.buttons = ntui::Buttons::YesNoCancel;
      box.owner = "dialog 900";
      std::string stop;
      // An ordinary answer leaves stop empty and the line is just "box 7".
      log << "box " << ui.ShowMessageBox(box, stop) << stop << "\n";
    }
    if (a.kind == ntui::ActionKind::Press && (a.control == 1 || a.control == 2)) {
      log << "pressed=" << a.control << " verbose=" << Find(dialog, 10)->checked
          << " radio=" << (Find(dialog, 12)->checked ? 12 : 11)
          << " name=" << Find(dialog, 13)->text << "\n";
      ui.Closed(dialog.handle);
      ui.Closed(frame.handle);
      ui.Ended(0);
      // The file comes last: a test that sees it knows that the front end has been told of the
      // end.
      Finish(out, log.str());
      return 0;
    }
    // Reached after every handled action that does not end the run, even one that left the model
    // as it was.
    ui.Changed(dialog);
  }
}

int RunGauge(ntui::FrontEnd &ui, const std::string &out) {
  ntui::Window frame = Frame(), gauge = Gauge();
  ui.Shown(frame);
  ui.Shown(gauge);
  ui.Cursor(true);
  ntui::Control *bar = Find(gauge, 50);
  // Moves to 40% and stays there, so a test sees a fixed figure, until Cancel or a minute.
  for (int tick = 0; tick < 3000; ++tick) {
    // Changed is called only while the bar moves, 40 times in all; later ticks just poll.
    if (bar->position < 40) {
      ++bar->position;
      ui.Changed(gauge);
    }
    ntui::Action a = ui.PollAction({&frame, &gauge});
    // Any key ends the run, not only Esc; the line then reads "key escape on 2 at 40".
    if (a.kind == ntui::ActionKind::Key) {
      ui.Cursor(false);
      ui.Closed(gauge.handle);
      ui.Ended(0);
      Finish(out, Describe(a) + " at " + std::to_string(bar->position) + "\n");
      return 0;
    }
    if (a.kind == ntui::ActionKind::Press) {
      ui.Cursor(false);
      ui.Closed(gauge.handle);
      ui.Ended(0);
      Finish(out, "press " + std::to_string(a.control) + " at " +
                      std::to_string(bar->position) + "\n");
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ui.Ended(1);
  Finish(out, "never cancelled\n");
  return 1;
}

// A message box of more lines than a screen has, as a removal's list of what it kept can be.
int RunLongBox(ntui::FrontEnd &ui, const std::string &out) {
  ntui::Window frame = Frame();
  ui.Shown(frame);
  ntui::MessageBox box;
  box.caption = "Kept";
  box.icon = ntui::Icon::Information;
  // Forty lines ending in a break and one without make 41, the total that the test reads from the
  // box's edge.
  for (int line = 1; line <= 40; ++line) box.text += "kept line " + std::to_string(line) + "\n";
  box.text += "the last line";
  std::string stop;
  int answer = ui.ShowMessageBox(box, stop);
  ui.Ended(0);
  Finish(out, "box " + std::to_string(answer) + stop + "\n");
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tui_driver OUT [gauge]\n");
    return 2;
  }
  std::string error;
  std::unique_ptr<ntui::FrontEnd> ui = ntui::MakeTui(error);
  if (!ui) {
    std::fprintf(stderr, "tui_driver: %s\n", error.c_str());
    // The error goes to OUT as well, where a test can read it when the driver's stderr is inside a
    // tmux pane.
    Finish(argv[1], "error " + error + "\n");
    return 1;
  }
  std::string mode = argc > 2 ? argv[2] : "";
  if (mode == "longbox") return RunLongBox(*ui, argv[1]);
  // Any other mode, or none, runs the options dialog.
  return mode == "gauge" ? RunGauge(*ui, argv[1]) : RunOptions(*ui, argv[1]);
}
