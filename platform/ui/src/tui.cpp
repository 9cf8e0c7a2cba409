// The terminal front end: the windows USER32 shows, drawn full screen with ncurses, and the
// keyboard habits of dialog boxes turned into actions.
#include <curses.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "tui.h"

namespace ntui {

namespace {

using tui::Find;
using tui::Placed;

// Terminals send Alt-x as ESC x. A lone Esc is told from it by how soon the next byte comes;
// the keys of one Alt press arrive in one write, so a short wait is enough.
constexpr int kEscapeDelayMs = 50;
// A blocking read wakes this often to notice a terminal that went away.
constexpr int kReadWakeMs = 250;
// Asked for the user after Ended, when the terminal is no longer ours.
constexpr const char *kEndedText = "the terminal front end has already ended";

// The terminal is restored on every way out the process can take here: a normal exit, the
// signals that end it, an abort. Only one front end drives the terminal at a time.
std::atomic<bool> gCursesOn{false};
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT};
struct sigaction gOldActions[sizeof kEndSignals / sizeof kEndSignals[0]];
bool gExitHookSet = false;

void RestoreTerminal() {
  if (gCursesOn.exchange(false)) endwin();
}

void OnEndSignal(int sig) {
  // endwin is not async-signal-safe, but the process is about to die and a terminal left
  // in raw mode without echo is worse than the small risk.
  RestoreTerminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

void HookExits() {
  if (!gExitHookSet) {
    std::atexit(RestoreTerminal);
    gExitHookSet = true;
  }
  for (std::size_t i = 0; i < std::size(kEndSignals); ++i) {
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    sigaction(kEndSignals[i], &action, &gOldActions[i]);
  }
}

void UnhookExits() {
  for (std::size_t i = 0; i < std::size(kEndSignals); ++i) {
    sigaction(kEndSignals[i], &gOldActions[i], nullptr);
  }
}

bool TooSmall() { return COLS < tui::kLeastCols || LINES < tui::kLeastRows; }

Action MakeAction(ActionKind kind, std::uintptr_t window, int control, std::string text = {}) {
  Action action;
  action.kind = kind;
  action.window = window;
  action.control = control;
  action.text = std::move(text);
  return action;
}

struct Keystroke {
  int code = ERR;
  bool alt = false;
};

class Tui final : public FrontEnd {
 public:
  explicit Tui(SCREEN *screen) : screen_(screen) {}
  ~Tui() override { Shut(); }

  void Shown(const Window &window) override {
    Update(window);
    Paint();
  }

  void Changed(const Window &window) override {
    Update(window);
    Paint();
  }

  void Closed(std::uintptr_t handle) override {
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
      if (it->window.handle == handle) {
        windows_.erase(it);
        break;
      }
    }
    // What was queued for a window that is gone would reach nothing.
    std::erase_if(queue_, [&](const Action &a) { return a.window == handle; });
    if (input_ == handle) input_ = 0;
    Paint();
  }

  Action WaitForAction(const Window &active) override {
    if (!screen_) return MakeAction(ActionKind::Stop, 0, 0, kEndedText);
    Placed &placed = Update(active);
    input_ = active.handle;
    Paint();
    std::uintptr_t handle = placed.window.handle;
    while (queue_.empty()) {
      Keystroke key = Read(true);
      if (key.code == ERR) {
        return MakeAction(ActionKind::Stop, 0, 0, "the terminal gave no more input");
      }
      if (Placed *target = Get(handle)) {
        HandleKey(*target, key);
      } else {
        return MakeAction(ActionKind::Stop, 0, 0, "the window waited on was closed");
      }
      Paint();
    }
    return Take();
  }

  Action PollAction(const std::vector<const Window *> &shown) override {
    if (!screen_) return {};
    for (const Window *w : shown) Update(*w);
    if (queue_.empty() && !shown.empty()) {
      // The keys go to the topmost window with a control that takes the focus: a billboard
      // shown over the copy's gauge takes none.
      std::uintptr_t handle = shown.back()->handle;
      for (auto at = shown.rbegin(); at != shown.rend(); ++at) {
        const auto &controls = (*at)->controls;
        if (std::any_of(controls.begin(), controls.end(), tui::TakesFocus)) {
          handle = (*at)->handle;
          break;
        }
      }
      if (input_ != handle) {
        input_ = handle;
        Paint();
      }
      while (queue_.empty()) {
        Keystroke key = Read(false);
        if (key.code == ERR) break;
        if (Placed *target = Get(handle)) HandleKey(*target, key);
        Paint();
      }
    }
    if (queue_.empty()) return {};
    return Take();
  }

  int ShowMessageBox(const MessageBox &box, std::string &stop) override {
    if (!screen_) {
      stop = kEndedText;
      return 0;
    }
    std::vector<tui::BoxButton> buttons = tui::BoxButtons(box.buttons);
    int focus = 0;
    int answer = 0;
    int escape = 0;  // what Esc answers: Cancel where there is one, OK when it is alone
    for (const auto &b : buttons) {
      if (b.id == 2) escape = 2;
    }
    if (box.buttons == Buttons::Ok) escape = 1;
    box_ = &box;
    boxScroll_ = 0;
    while (answer == 0) {
      boxFocus_ = focus;
      Paint();
      Keystroke key = Read(true);
      int count = static_cast<int>(buttons.size());
      if (TooSmall() && key.code != ERR) continue;
      tui::BoxText text = tui::BoxTextFor(box, COLS, LINES - 1);
      int lastFirst = std::max(0, static_cast<int>(text.lines.size()) - text.visible);
      switch (key.code) {
        case KEY_NPAGE:
          boxScroll_ = std::min(boxScroll_ + text.visible, lastFirst);
          break;
        case KEY_PPAGE:
          boxScroll_ = std::max(boxScroll_ - text.visible, 0);
          break;
        case ERR:
          stop = "the terminal gave no more input";
          box_ = nullptr;
          Paint();
          return 0;
        case '\t':
        case KEY_RIGHT:
        case KEY_DOWN:
          focus = (focus + 1) % count;
          break;
        case KEY_BTAB:
        case KEY_LEFT:
        case KEY_UP:
          focus = (focus + count - 1) % count;
          break;
        case '\n':
        case '\r':
        case KEY_ENTER:
        case ' ':
          answer = buttons[static_cast<std::size_t>(focus)].id;
          break;
        case 27:
          answer = escape;
          break;
        default:
          if (key.code > 0 && key.code < 128) {
            char letter = static_cast<char>(std::tolower(key.code));
            for (const auto &b : buttons) {
              if (tui::ParseLabel(b.label).mnemonic == letter) answer = b.id;
            }
          }
          break;
      }
    }
    box_ = nullptr;
    Paint();
    return answer;
  }

  void Cursor(bool wait) override {
    busy_ = wait;
    Paint();
  }

  void Ended(unsigned long) override { Shut(); }

 private:
  Placed *Get(std::uintptr_t handle) {
    for (Placed &p : windows_) {
      if (p.window.handle == handle) return &p;
    }
    return nullptr;
  }

  // Takes the model's newest record of a window. The focus is the model's: USER32's dialog
  // manager moves it. What is typed into the focused edit stays local until it goes out,
  // unless the model rewrote the edit's text meanwhile.
  Placed &Update(const Window &window) {
    Placed *placed = Get(window.handle);
    if (!placed) {
      windows_.push_back(Placed{});
      placed = &windows_.back();
      placed->window = window;
      Follow(*placed);
      return *placed;
    }
    Window old = std::move(placed->window);
    placed->window = window;
    if (placed->edit.control != 0 && placed->edit.control == window.focus) {
      const Control *was = Find(old, placed->edit.control);
      const Control *now = Find(window, placed->edit.control);
      if (now && was && now->text != was->text) {
        placed->edit.text = now->text;
        placed->edit.cursor = now->text.size();
      }
    }
    Follow(*placed);
    return *placed;
  }

  // The focus where the model has it; an edit that takes it starts with the model's text.
  void Follow(Placed &placed) {
    int focus = placed.window.focus;
    placed.focus = focus;
    if (placed.edit.control == focus && focus != 0) return;
    placed.edit = {};
    if (const Control *c = Find(placed.window, focus); c && c->kind == ControlKind::Edit) {
      placed.edit.control = focus;
      placed.edit.text = c->text;
      placed.edit.cursor = c->text.size();
      placed.edit.selected = c->selected;
    }
  }

  // Sends the edit's text when it differs from the model's, as the edit would have told its
  // dialog on every change.
  void FlushEdit(Placed &placed) {
    tui::EditView &edit = placed.edit;
    if (edit.control == 0) return;
    for (Control &c : placed.window.controls) {
      if (c.id == edit.control && c.text != edit.text) {
        queue_.push_back(MakeAction(ActionKind::Type, placed.window.handle, c.id, edit.text));
        c.text = edit.text;  // so the same text is not sent twice before the model answers
      }
    }
  }

  // A key for the dialog manager, after what was typed into the edit.
  void SendKey(Placed &placed, ntui::Key key, bool shift = false, bool alt = false,
               char letter = 0) {
    FlushEdit(placed);
    Action action = MakeAction(ActionKind::Key, placed.window.handle, placed.focus);
    action.key = key;
    action.shift = shift;
    action.alt = alt;
    action.letter = letter;
    queue_.push_back(std::move(action));
  }

  void Edit(Placed &placed, const Control &c, int code) {
    tui::EditView &edit = placed.edit;
    std::string &text = edit.text;
    if (edit.selected) {
      // A selected text goes with the first key that edits, as in a Win32 edit; a cursor key
      // only ends the selection at its side.
      edit.selected = false;
      switch (code) {
        case KEY_LEFT:
        case KEY_HOME:
          edit.cursor = 0;
          return;
        case KEY_RIGHT:
        case KEY_END:
          edit.cursor = text.size();
          return;
        case KEY_BACKSPACE:
        case 127:
        case 8:
        case KEY_DC:
          text.clear();
          edit.cursor = 0;
          return;
        default:
          if (code >= 32 && code < 127) {
            text.clear();
            edit.cursor = 0;
          }
          break;
      }
    }
    switch (code) {
      case KEY_LEFT:
        if (edit.cursor > 0) --edit.cursor;
        return;
      case KEY_RIGHT:
        if (edit.cursor < text.size()) ++edit.cursor;
        return;
      case KEY_HOME:
        edit.cursor = 0;
        return;
      case KEY_END:
        edit.cursor = text.size();
        return;
      case KEY_BACKSPACE:
      case 127:
      case 8:
        if (edit.cursor > 0) text.erase(--edit.cursor, 1);
        return;
      case KEY_DC:
        if (edit.cursor < text.size()) text.erase(edit.cursor, 1);
        return;
      default:
        break;
    }
    if (code >= 32 && code < 127) {
      // The limit holds here already, as the edit control refuses the key.
      if (c.limit > 0 && text.size() >= static_cast<std::size_t>(c.limit)) {
        beep();
        return;
      }
      text.insert(edit.cursor++, 1, static_cast<char>(code));
    }
  }

  void HandleKey(Placed &placed, const Keystroke &key) {
    // A screen too small to show the dialog takes no keys: nobody sees what they would do.
    if (TooSmall()) return;
    const Control *focused = Find(placed.window, placed.focus);
    bool inEdit = focused && focused->kind == ControlKind::Edit && placed.edit.control != 0;
    int code = key.code;
    if (key.alt) {
      if (code > 32 && code < 127) {
        SendKey(placed, ntui::Key::Letter, false, true,
                static_cast<char>(std::tolower(code)));
      }
      return;
    }
    switch (code) {
      case KEY_RESIZE:
        return;
      case 12:  // Ctrl-L, as full-screen programs do
        clearok(curscr, TRUE);
        return;
      case '\t':
        SendKey(placed, ntui::Key::Tab);
        return;
      case KEY_BTAB:
        SendKey(placed, ntui::Key::Tab, true);
        return;
      case KEY_UP:
      case KEY_DOWN:
        // A one-line edit keeps the arrows, as Win32's does.
        if (!inEdit) SendKey(placed, code == KEY_UP ? ntui::Key::Up : ntui::Key::Down);
        return;
      case KEY_LEFT:
      case KEY_RIGHT:
        if (inEdit) {
          Edit(placed, *focused, code);
        } else {
          SendKey(placed, code == KEY_LEFT ? ntui::Key::Left : ntui::Key::Right);
        }
        return;
      case '\n':
      case '\r':
      case KEY_ENTER:
        SendKey(placed, ntui::Key::Enter);
        return;
      case 27:
        SendKey(placed, ntui::Key::Escape);
        return;
      default:
        break;
    }
    if (inEdit) {
      Edit(placed, *focused, code);
      return;
    }
    if (code == ' ') {
      SendKey(placed, ntui::Key::Space);
      return;
    }
    if (code > 32 && code < 127) {
      SendKey(placed, ntui::Key::Letter, false, false, static_cast<char>(std::tolower(code)));
    }
  }

  // One key, Alt folded in. ERR from a blocking read means the terminal is gone.
  Keystroke Read(bool block) {
    Keystroke key;
    int failures = 0;
    while (true) {
      timeout(block ? kReadWakeMs : 0);
      key.code = getch();
      if (key.code != ERR) break;
      if (!block) return key;
      // A quiet terminal times out with nothing to read; a hung-up one reports it, or reads
      // as ready while giving nothing.
      pollfd fd{STDIN_FILENO, POLLIN, 0};
      int ready = poll(&fd, 1, 0);
      if (ready < 0 || (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return key;
      if (ready > 0 && ++failures >= 3) return key;
      if (ready == 0) failures = 0;
    }
    if (key.code == 27) {
      timeout(kEscapeDelayMs);
      int next = getch();
      if (next == 27) {
        ungetch(next);
      } else if (next != ERR) {
        key.code = next;
        key.alt = true;
      }
    }
    return key;
  }

  Action Take() {
    Action action = std::move(queue_.front());
    queue_.pop_front();
    return action;
  }

  void Paint() {
    if (!screen_) return;
    tui::Scene scene;
    scene.windows = &windows_;
    scene.input = input_;
    scene.box = box_;
    scene.boxFocus = boxFocus_;
    scene.boxScroll = boxScroll_;
    if (box_) {
      tui::BoxText text = tui::BoxTextFor(*box_, COLS, LINES - 1);
      scene.boxScrolls = static_cast<int>(text.lines.size()) > text.visible;
    }
    scene.busy = busy_;
    tui::Paint(scene, Screen());
  }

  void Shut() {
    if (!screen_) return;
    RestoreTerminal();
    UnhookExits();
    delscreen(screen_);
    screen_ = nullptr;
  }

  SCREEN *screen_;
  std::vector<Placed> windows_;  // in the order shown, topmost last
  std::deque<Action> queue_;
  std::uintptr_t input_ = 0;
  const MessageBox *box_ = nullptr;
  int boxFocus_ = 0;
  int boxScroll_ = 0;
  bool busy_ = false;
};

// Where the screen is drawn: the standard output, or the standard error when only the
// program's output is redirected (SETUP /tui > log), so that what it prints stays its own.
std::FILE *TerminalOutput() {
  if (isatty(STDIN_FILENO) != 1) return nullptr;
  if (isatty(STDOUT_FILENO) == 1) return stdout;
  if (isatty(STDERR_FILENO) == 1) return stderr;
  return nullptr;
}

}  // namespace

std::unique_ptr<FrontEnd> MakeTui(std::string &error) {
  std::FILE *output = TerminalOutput();
  if (output == nullptr) {
    error = "standard input and output are not a terminal";
    return nullptr;
  }
  if (gCursesOn) {
    error = "the terminal is already driven by another front end";
    return nullptr;
  }
  const char *term = std::getenv("TERM");
  if (!term || !*term) {
    error = "TERM is not set, so the terminal cannot be driven";
    return nullptr;
  }
  // newterm, unlike initscr, returns on failure instead of ending the process.
  SCREEN *screen = newterm(nullptr, output, stdin);
  if (!screen) {
    error = std::string("cannot drive the terminal of type \"") + term + "\"";
    return nullptr;
  }
  set_term(screen);
  gCursesOn = true;
  if (!std::getenv("ESCDELAY")) set_escdelay(kEscapeDelayMs);
  HookExits();
  // cbreak rather than raw: Ctrl-C still ends the program, with the terminal restored.
  cbreak();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  if (has_colors()) {
    start_color();
    init_pair(1, COLOR_WHITE, COLOR_BLUE);
    init_pair(2, COLOR_BLACK, COLOR_WHITE);
    init_pair(3, COLOR_BLACK, COLOR_CYAN);
  }
  curs_set(0);
  return std::make_unique<Tui>(screen);
}

}  // namespace ntui
