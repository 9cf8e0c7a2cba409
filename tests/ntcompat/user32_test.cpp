// Windows and dialogs: templates from the program's resources, controls, the modal loop and
// the queue, message boxes, and what a front end is shown and may do.
#include <ntresource.h>
#include <ntui.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "test_machine.h"

namespace {

constexpr DWORD kDialog = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT | WS_VISIBLE;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

const NtDialogItem kFormItems[] = {
    {"STATIC", "&Name:", 0xFFFF, kChild | SS_LEFT, 0, 4, 8, 40, 8},
    {"EDIT", "", 1000, kChild | WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, 0, 50, 4, 100, 12},
    {"BUTTON", "&Checked", 1010, kChild | BS_AUTOCHECKBOX | WS_TABSTOP, 0, 4, 20, 80, 10},
    {"BUTTON", "One", 1032, kChild | BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0, 4, 32, 80, 10},
    {"BUTTON", "Two", 1033, kChild | BS_AUTORADIOBUTTON | WS_TABSTOP, 0, 4, 44, 80, 10},
    {"BUTTON", "Other group", 1034, kChild | BS_AUTORADIOBUTTON | WS_GROUP, 0, 4, 56, 80, 10},
    {"BUTTON", "&OK", IDOK, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 0, 40, 80, 50, 14},
    {"BUTTON", "&Cancel", IDCANCEL, kChild | BS_PUSHBUTTON | WS_TABSTOP, 0, 100, 80, 50, 14},
    {"BUTTON", "Off", 1050, kChild | BS_PUSHBUTTON | WS_DISABLED, 0, 160, 80, 30, 14},
    {"STATIC", "#32513", 1070, kChild | SS_ICON, 0, 170, 4, 20, 20},
    {"msctls_progress32", "", 1060, kChild, 0, 4, 68, 100, 8},
    {"STATIC", "Org &Zed", 1080, kChild | SS_LEFT | SS_NOPREFIX, 0, 110, 56, 60, 8},
};
const NtDialogItem kNoticeItems[] = {
    {"BUTTON", "OK", IDOK, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 10, 30, 40, 14},
};
const NtDialogItem kBadItems[] = {
    {"NOSUCHCLASS", "", 1, kChild, 0, 0, 0, 10, 10},
};
const NtDialogTemplate kDialogs[] = {
    {100, "Form", "MS Sans Serif", 8, kDialog, 0, 10, 10, 200, 100, 12, kFormItems},
    {101, "Notice", "MS Sans Serif", 8, kDialog, 0, 0, 0, 60, 50, 1, kNoticeItems},
    {102, "Wide", "MS Sans Serif", 8, kDialog, 0, 0, 0, 500, 400, 1, kNoticeItems},
    {103, "Bad", "MS Sans Serif", 8, kDialog, 0, 0, 0, 60, 50, 1, kBadItems},
};

}  // namespace

extern "C" NTCOMPAT_DLLEXPORT const NtResourceDirectory NtcompatResourceDirectory = {
    sizeof kDialogs / sizeof kDialogs[0], kDialogs, 0, nullptr};

namespace {

// Records what it is shown and plays back the user's actions.
class FakeFrontEnd final : public ntui::FrontEnd {
 public:
  struct Event {
    std::string what;  // "shown", "changed", "closed"
    ntui::Window window;
  };
  std::vector<Event> events;
  std::vector<ntui::MessageBox> boxes;
  std::deque<std::function<ntui::Action(const ntui::Window &)>> waits;
  std::deque<std::function<ntui::Action(const std::vector<const ntui::Window *> &)>> polls;
  std::deque<int> answers;
  std::vector<bool> cursors;
  int exhausted = 0;

  void Shown(const ntui::Window &w) override { events.push_back({"shown", w}); }
  void Changed(const ntui::Window &w) override { events.push_back({"changed", w}); }
  void Closed(std::uintptr_t handle) override {
    ntui::Window w;
    w.handle = handle;
    events.push_back({"closed", w});
  }
  ntui::Action WaitForAction(const ntui::Window &active) override {
    if (waits.empty()) {
      ++exhausted;
      return Act(ntui::ActionKind::Press, active.handle, IDCANCEL);
    }
    auto next = waits.front();
    waits.pop_front();
    return next(active);
  }
  ntui::Action PollAction(const std::vector<const ntui::Window *> &shown) override {
    if (polls.empty()) return {};
    auto next = polls.front();
    polls.pop_front();
    return next(shown);
  }
  int ShowMessageBox(const ntui::MessageBox &box, std::string &) override {
    boxes.push_back(box);
    if (answers.empty()) return IDOK;
    int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void Cursor(bool wait) override { cursors.push_back(wait); }
  void Ended(unsigned long) override {}

  static ntui::Action Act(ntui::ActionKind kind, std::uintptr_t window, int control,
                          std::string text = {}) {
    ntui::Action a;
    a.kind = kind;
    a.window = window;
    a.control = control;
    a.text = std::move(text);
    return a;
  }
  // Queues an action on whatever window is active when the loop waits.
  void Then(ntui::ActionKind kind, int control, std::string text = {}) {
    waits.push_back([=](const ntui::Window &w) { return Act(kind, w.handle, control, text); });
  }
  // Queues a key, noting where the focus was when the loop waited for it.
  std::vector<int> focusBefore;
  void Press(ntui::Key key, bool shift = false, bool alt = false, char letter = 0) {
    waits.push_back([=, this](const ntui::Window &w) {
      focusBefore.push_back(w.focus);
      ntui::Action a = Act(ntui::ActionKind::Key, w.handle, w.focus);
      a.key = key;
      a.shift = shift;
      a.alt = alt;
      a.letter = letter;
      return a;
    });
  }
  const Event *Last(const std::string &what, std::uintptr_t handle) const {
    for (auto at = events.rbegin(); at != events.rend(); ++at) {
      if (at->what == what && at->window.handle == handle) return &*at;
    }
    return nullptr;
  }
  int Count(const std::string &what, std::uintptr_t handle) const {
    int n = 0;
    for (auto &e : events) n += e.what == what && e.window.handle == handle;
    return n;
  }
};

const ntui::Control *ControlOf(const ntui::Window &w, int id) {
  for (auto &c : w.controls) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

std::uintptr_t Id(HWND h) { return reinterpret_cast<std::uintptr_t>(h); }

// What dialog procedures saw, for the checks.
struct Seen {
  LPARAM param = 0;
  std::string text;
  UINT checked = 0;
  UINT one = 0, two = 0, other = 0;
  std::vector<WPARAM> commands;
  HWND dialog = nullptr;
  bool center = false;
  HWND frame = nullptr;
};
Seen seen;

// CenterOnFrame as the product does it: inclusive widths, halving by a shift, 10 pixels down.
void CenterOnFrame(HWND dialog) {
  RECT d, f;
  GetWindowRect(dialog, &d);
  GetWindowRect(seen.frame, &f);
  int dw = d.right - d.left + 1, dh = d.bottom - d.top + 1;
  int fw = f.right - f.left + 1, fh = f.bottom - f.top + 1;
  int x = fw > dw ? f.left + ((fw - dw) >> 1) : f.left;
  int y = fh > dh ? f.top + ((fh - dh) >> 1) : f.top;
  MoveWindow(dialog, x, y + 10, dw, dh, TRUE);
}

INT_PTR CALLBACK FormProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      seen.param = lParam;
      seen.dialog = dialog;
      if (seen.center) CenterOnFrame(dialog);
      SendDlgItemMessageA(dialog, 1000, EM_LIMITTEXT, 5, 0);
      SetDlgItemTextA(dialog, 1000, "given text longer than the limit");
      CheckRadioButton(dialog, 1032, 1033, 1032);
      SendDlgItemMessageA(dialog, 1060, PBM_SETRANGE32, 0, 200);
      SendDlgItemMessageA(dialog, 1060, PBM_SETPOS, 50, 0);
      return TRUE;
    case WM_COMMAND:
      seen.commands.push_back(wParam);
      if (wParam == IDOK || wParam == IDCANCEL) {
        char text[64];
        GetDlgItemTextA(dialog, 1000, text, sizeof text);
        seen.text = text;
        seen.checked = IsDlgButtonChecked(dialog, 1010);
        seen.one = IsDlgButtonChecked(dialog, 1032);
        seen.two = IsDlgButtonChecked(dialog, 1033);
        seen.other = IsDlgButtonChecked(dialog, 1034);
        EndDialog(dialog, wParam == IDOK ? 41 : IDCANCEL);
      }
      return TRUE;
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK GenericProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) {
    if (seen.center) CenterOnFrame(dialog);
    return TRUE;
  }
  if (msg == WM_COMMAND && (wParam == IDOK || wParam == IDCANCEL)) {
    seen.commands.push_back(wParam);
    EndDialog(dialog, static_cast<INT_PTR>(wParam));
    return TRUE;
  }
  return FALSE;
}

std::vector<std::string> destroyed;

LRESULT CALLBACK FrameProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_DESTROY) destroyed.push_back("frame");
  return DefWindowProcA(window, msg, wParam, lParam);
}

class User32Test : public TestMachine {
 protected:
  void SetUp() override {
    TestMachine::SetUp();
    auto fake = std::make_unique<FakeFrontEnd>();
    ui = fake.get();
    ntui::Use(std::move(fake));
    seen = Seen{};
    destroyed.clear();
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  void TearDown() override {
    if (frame != nullptr) DestroyWindow(frame);
    TestMachine::TearDown();
  }
  // The product's frame: maximized over the screen, 640 x 480.
  HWND MakeFrame() {
    static ATOM atom = [] {
      WNDCLASSA c{};
      c.lpfnWndProc = FrameProc;
      c.lpszClassName = "TestFrame";
      return RegisterClassA(&c);
    }();
    EXPECT_NE(atom, 0);
    frame = CreateWindowExA(0, "TestFrame", "Rovanta Setup", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                            GetModuleHandleA(nullptr), nullptr);
    EXPECT_NE(frame, nullptr);
    ShowWindow(frame, SW_SHOWMAXIMIZED);
    seen.frame = frame;
    return frame;
  }
  FakeFrontEnd *ui = nullptr;
  HWND frame = nullptr;
};

TEST_F(User32Test, ModalDialogTakesTheUsersActionsAndEndsWithItsValue) {
  MakeFrame();
  using K = ntui::ActionKind;
  ui->Then(K::Press, 1050);        // disabled: refused, the loop waits again
  ui->Then(K::Type, 1000, "abcdefgh");
  ui->Then(K::Check, 1010);
  ui->Then(K::Pick, 1033);
  ui->Then(K::Press, 1);
  INT_PTR result = DialogBoxParamA(nullptr, MAKEINTRESOURCEA(100), frame, FormProc, 1234);
  EXPECT_EQ(result, 41);
  EXPECT_EQ(seen.param, 1234);
  EXPECT_EQ(seen.text, "abcde");  // typed beyond the limit of 5: cut
  EXPECT_EQ(seen.checked, BST_CHECKED);
  EXPECT_EQ(seen.one, BST_UNCHECKED);
  EXPECT_EQ(seen.two, BST_CHECKED);
  EXPECT_EQ(seen.other, BST_UNCHECKED);  // another group
  EXPECT_EQ(ui->exhausted, 0);
  EXPECT_FALSE(IsWindow(seen.dialog));
  EXPECT_TRUE(IsWindowEnabled(frame));  // the owner came back

  // A click reports BN_CLICKED with the identifier as the whole parameter.
  EXPECT_NE(std::find(seen.commands.begin(), seen.commands.end(), WPARAM{1010}), seen.commands.end());
  EXPECT_NE(std::find(seen.commands.begin(), seen.commands.end(), MAKEWPARAM(1000, EN_CHANGE)),
            seen.commands.end());

  // Shown once, after WM_INITDIALOG: the program's text is not cut, the focus is on the
  // first tab stop, the radio and gauge are set.
  auto dialog = Id(seen.dialog);
  ASSERT_EQ(ui->Count("shown", dialog), 1);
  const ntui::Window &shown = ui->Last("shown", dialog)->window;
  EXPECT_EQ(shown.caption, "Form");
  EXPECT_EQ(shown.templateNumber, 100);
  EXPECT_EQ(shown.owner, "\"Rovanta Setup\"");
  EXPECT_TRUE(shown.modal);
  EXPECT_EQ(shown.focus, 1000);
  ASSERT_EQ(shown.controls.size(), 12u);
  EXPECT_EQ(shown.controls[0].id, -1);
  EXPECT_EQ(shown.controls[0].text, "&Name:");
  EXPECT_EQ(ControlOf(shown, 1000)->text, "given text longer than the limit");
  EXPECT_EQ(ControlOf(shown, 1000)->limit, 5);
  EXPECT_EQ(ControlOf(shown, 1000)->kind, ntui::ControlKind::Edit);
  EXPECT_TRUE(ControlOf(shown, 1032)->checked);
  EXPECT_EQ(ControlOf(shown, 1)->kind, ntui::ControlKind::DefaultButton);
  EXPECT_FALSE(ControlOf(shown, 1050)->enabled);
  EXPECT_EQ(shown.controls[9].kind, ntui::ControlKind::Icon);
  EXPECT_EQ(shown.controls[9].text, "error");
  EXPECT_TRUE(ControlOf(shown, 1080)->noPrefix);
  // The dialog manager selected the text of the edit it gave the focus; typing ends that.
  EXPECT_TRUE(ControlOf(shown, 1000)->selected);
  EXPECT_FALSE(shown.controls[0].noPrefix);
  EXPECT_EQ(ControlOf(shown, 1060)->position, 50);
  EXPECT_EQ(ControlOf(shown, 1060)->range, 200);
  // Control rectangles in client pixels: x 50 du = 75 px, y 4 du = 7 px (6.5 rounded up).
  EXPECT_EQ(ControlOf(shown, 1000)->rect.left, 75);
  EXPECT_EQ(ControlOf(shown, 1000)->rect.top, 7);
  EXPECT_EQ(ControlOf(shown, 1000)->rect.right, 225);

  // The front end saw each action land, and the dialog go.
  const ntui::Window &last = ui->Last("changed", dialog)->window;
  EXPECT_EQ(ControlOf(last, 1000)->text, "abcde");
  EXPECT_TRUE(ControlOf(last, 1033)->checked);
  EXPECT_FALSE(ControlOf(last, 1000)->selected);
  EXPECT_FALSE(ControlOf(last, 1032)->checked);
  EXPECT_EQ(last.focus, 1);
  EXPECT_EQ(ui->Count("closed", dialog), 1);
}

// Dialog units at 6 x 13 base units, a 3-pixel modal frame and a 19-pixel caption.
TEST_F(User32Test, DialogsArePlacedInPixelsAndCentreOnTheFrame) {
  struct Case {
    int number;
    LONG width, height;  // the window, non-client edges included
    LONG left, top;      // after CenterOnFrame over the 640 x 480 frame
  } cases[] = {
      // 60 x 50 du: client 90 x 81 px; window 96 x 106; centred (641-97)>>1, (481-107)>>1 + 10
      {101, 96, 106, 272, 197},
      // 500 x 400 du: client 750 x 650, wider and taller than the frame: its left and top
      {102, 756, 675, 0, 10},
  };
  MakeFrame();
  RECT frameRect;
  GetWindowRect(frame, &frameRect);
  EXPECT_EQ(frameRect.right - frameRect.left, 640);
  EXPECT_EQ(frameRect.bottom - frameRect.top, 480);
  seen.center = true;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.number);
    ui->waits.push_back([&](const ntui::Window &w) {
      RECT r;
      GetWindowRect(reinterpret_cast<HWND>(w.handle), &r);
      EXPECT_EQ(r.left, c.left);
      EXPECT_EQ(r.top, c.top);
      EXPECT_EQ(r.right - r.left, c.width + 1);  // the product's inclusive width moved back in
      EXPECT_EQ(r.bottom - r.top, c.height + 1);
      // What the front end was shown is where the procedure put it, and only that.
      EXPECT_EQ(w.rect.left, c.left);
      EXPECT_EQ(w.client.left, c.left + 3);
      EXPECT_EQ(w.client.top, c.top + 3 + 19);
      return FakeFrontEnd::Act(ntui::ActionKind::Press, w.handle, IDOK);
    });
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(c.number), frame, GenericProc, 0), IDOK);
  }
  // Each dialog was shown once, where its procedure put it.
  std::vector<LONG> shownTops;
  for (auto &e : ui->events) {
    if (e.what == "shown" && e.window.kind == ntui::WindowKind::Dialog) shownTops.push_back(e.window.rect.top);
  }
  EXPECT_EQ(shownTops, (std::vector<LONG>{197, 10}));
}

// The dialog manager's keys, each run from the dialog's first focus (the edit): where the focus
// stood before each key, and how the dialog ended.
TEST_F(User32Test, TheDialogManagerMovesTheFocusAndPressesByKey) {
  using Key = ntui::Key;
  struct KeyPress {
    Key key;
    bool shift = false, alt = false;
    char letter = 0;
  };
  const struct {
    const char *name;
    std::vector<KeyPress> keys;
    std::vector<int> focus;  // before each key
    INT_PTR result;
    UINT checked, one, two;
  } cases[] = {
      {"Tab visits the tab stops in order, a radio group at its checked button, and goes round",
       {{Key::Tab}, {Key::Tab}, {Key::Tab}, {Key::Tab}, {Key::Tab}, {Key::Tab, true}, {Key::Enter}},
       {1000, 1010, 1032, IDOK, IDCANCEL, 1000, IDCANCEL}, IDCANCEL, BST_UNCHECKED, BST_CHECKED, BST_UNCHECKED},
      {"the arrows move within the group and pick each radio button they reach",
       {{Key::Tab}, {Key::Tab}, {Key::Down}, {Key::Down}, {Key::Up}, {Key::Tab, true}, {Key::Tab}, {Key::Escape}},
       {1000, 1010, 1032, 1033, 1032, 1033, 1010, 1033}, IDCANCEL, BST_UNCHECKED, BST_UNCHECKED, BST_CHECKED},
      {"Space toggles the check box and Enter presses the default button, the focus unmoved",
       {{Key::Tab}, {Key::Space}, {Key::Space}, {Key::Space}, {Key::Enter}},
       {1000, 1010, 1010, 1010, 1010}, 41, BST_CHECKED, BST_CHECKED, BST_UNCHECKED},
      {"two controls of one letter take turns: the check box, then Cancel",
       {{Key::Letter, false, true, 'c'}, {Key::Letter, false, true, 'c'}},
       {1000, 1010}, IDCANCEL, BST_CHECKED, BST_CHECKED, BST_UNCHECKED},
      {"a static of SS_NOPREFIX has no letter: its '&' is text",
       {{Key::Tab}, {Key::Letter, false, true, 'z'}, {Key::Letter, false, false, 'z'}, {Key::Escape}},
       {1000, 1010, 1010, 1010}, IDCANCEL, BST_UNCHECKED, BST_CHECKED, BST_UNCHECKED},
      {"a letter alone away from the edit; a label's letter leads into its edit",
       {{Key::Tab}, {Key::Letter, false, true, 'n'}, {Key::Tab}, {Key::Letter, false, false, 'o'}},
       {1000, 1010, 1000, 1010}, 41, BST_UNCHECKED, BST_CHECKED, BST_UNCHECKED},
  };
  MakeFrame();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    seen = Seen{};
    seen.frame = frame;
    ui->focusBefore.clear();
    for (const KeyPress &k : c.keys) ui->Press(k.key, k.shift, k.alt, k.letter);
    INT_PTR result = DialogBoxParamA(nullptr, MAKEINTRESOURCEA(100), frame, FormProc, 0);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(ui->focusBefore, c.focus);
    EXPECT_EQ(seen.checked, c.checked);
    EXPECT_EQ(seen.one, c.one);
    EXPECT_EQ(seen.two, c.two);
    EXPECT_EQ(ui->exhausted, 0);
    ui->waits.clear();
    ui->exhausted = 0;
  }
}

// A letter typed into the edit whose text the dialog manager selected replaces that text.
TEST_F(User32Test, AKeyTypedIntoASelectedEditReplacesItsText) {
  MakeFrame();
  ui->Press(ntui::Key::Letter, false, false, 'q');
  ui->Press(ntui::Key::Enter);
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(100), frame, FormProc, 0), 41);
  EXPECT_EQ(seen.text, "q");
  EXPECT_EQ(ui->exhausted, 0);
}

// The calls behind the keys, as Win32 has them.
TEST_F(User32Test, TabAndGroupItemsFollowTheStyles) {
  MakeFrame();
  ui->waits.push_back([](const ntui::Window &w) {
    HWND d = seen.dialog;
    auto id = [](HWND h) { return h != nullptr ? GetDlgCtrlID(h) : 0; };
    EXPECT_EQ(id(GetNextDlgTabItem(d, nullptr, FALSE)), 1000);
    EXPECT_EQ(id(GetNextDlgTabItem(d, nullptr, TRUE)), IDCANCEL);  // the disabled button is passed
    EXPECT_EQ(id(GetNextDlgTabItem(d, GetDlgItem(d, IDCANCEL), FALSE)), 1000);
    EXPECT_EQ(id(GetNextDlgTabItem(d, GetDlgItem(d, 1010), FALSE)), 1032);
    EXPECT_EQ(id(GetNextDlgGroupItem(d, GetDlgItem(d, 1033), FALSE)), 1032);  // round in its group
    EXPECT_EQ(id(GetNextDlgGroupItem(d, GetDlgItem(d, 1034), FALSE)), 1034);  // a group of one
    EXPECT_EQ(SendMessageA(d, DM_GETDEFID, 0, 0), MAKELRESULT(IDOK, DC_HASDEFID));
    SendMessageA(d, DM_SETDEFID, IDCANCEL, 0);
    EXPECT_EQ(LOWORD(SendMessageA(d, DM_GETDEFID, 0, 0)), IDCANCEL);
    EXPECT_EQ(SendDlgItemMessageA(d, IDCANCEL, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
    EXPECT_EQ(SendDlgItemMessageA(d, IDOK, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON);
    EXPECT_EQ(SendDlgItemMessageA(d, 1033, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_RADIOBUTTON);
    EXPECT_TRUE(SendDlgItemMessageA(d, 1000, WM_GETDLGCODE, 0, 0) & DLGC_WANTCHARS);
    // An icon control is the icon's size, whatever its template gave.
    RECT icon;
    GetWindowRect(GetDlgItem(d, 1070), &icon);
    EXPECT_EQ(icon.right - icon.left, 32);
    EXPECT_EQ(icon.bottom - icon.top, 32);
    // Enter, from the edit, now presses the new default button.
    ntui::Action enter = FakeFrontEnd::Act(ntui::ActionKind::Key, w.handle, w.focus);
    enter.key = ntui::Key::Enter;
    return enter;
  });
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(100), frame, FormProc, 0), IDCANCEL);
  EXPECT_EQ(ui->exhausted, 0);
}

TEST_F(User32Test, ModelessDialogTakesActionsThroughTheQueue) {
  MakeFrame();
  HWND popup = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(101), frame, GenericProc, 0);
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(IsWindowVisible(popup));
  EXPECT_TRUE(IsWindowEnabled(frame));  // a modeless dialog does not disable its owner
  ASSERT_NE(ui->Last("shown", Id(popup)), nullptr);
  EXPECT_FALSE(ui->Last("shown", Id(popup))->window.modal);

  // The user presses OK while the program drains its queue: the click comes back posted.
  ui->polls.push_back([&](const std::vector<const ntui::Window *> &shown) {
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown.back()->handle, Id(popup));  // topmost last
    return FakeFrontEnd::Act(ntui::ActionKind::Press, Id(popup), IDOK);
  });
  MSG msg;
  int dispatched = 0;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_COMMAND));
    EXPECT_EQ(msg.hwnd, popup);
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    ++dispatched;
  }
  EXPECT_EQ(dispatched, 1);
  EXPECT_EQ(seen.commands, std::vector<WPARAM>{IDOK});
  EXPECT_FALSE(IsWindowVisible(popup));  // EndDialog hides a modeless dialog
  EXPECT_EQ(ui->Count("closed", Id(popup)), 1);
  EXPECT_TRUE(DestroyWindow(popup));
}

TEST_F(User32Test, QuitComesAfterWhatWasPostedAndEndsAModalLoop) {
  MakeFrame();
  ASSERT_TRUE(PostMessageA(frame, WM_USER + 1, 5, 6));
  PostQuitMessage(7);
  MSG msg;
  struct Step {
    HWND filter;
    UINT remove;
    BOOL got;
    UINT message;
  } steps[] = {
      {frame, PM_NOREMOVE, TRUE, WM_USER + 1},
      {nullptr, PM_REMOVE, TRUE, WM_USER + 1},
      {frame, PM_REMOVE, FALSE, 0},  // a window's filter never sees the thread's quit
      {nullptr, PM_NOREMOVE, TRUE, WM_QUIT},
      {nullptr, PM_REMOVE, TRUE, WM_QUIT},
      {nullptr, PM_REMOVE, FALSE, 0},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.message);
    ASSERT_EQ(PeekMessageA(&msg, s.filter, 0, 0, s.remove), s.got);
    if (s.got) {
      EXPECT_EQ(msg.message, s.message);
    }
    if (s.message == WM_QUIT) {
      EXPECT_EQ(msg.wParam, 7u);
    }
  }

  // The user quits in a modal dialog: the loop ends with IDCANCEL and the quit is posted again.
  ui->Then(ntui::ActionKind::Quit, 0);
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(101), frame, GenericProc, 0), IDCANCEL);
  EXPECT_TRUE(seen.commands.empty());
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_TRUE(IsWindowEnabled(frame));
}

TEST_F(User32Test, MessageBoxesTellTheFrontEndEverything) {
  MakeFrame();
  struct Case {
    HWND owner;
    const char *caption;
    UINT type;
    int answer;
    ntui::Icon icon;
    ntui::Buttons buttons;
    const char *shownCaption;
    const char *shownOwner;
    bool taskModal;
  } cases[] = {
      {nullptr, nullptr, MB_OK | MB_ICONHAND, IDOK, ntui::Icon::Error, ntui::Buttons::Ok, "Error",
       "none", false},
      {frame, "System Error", MB_OK | MB_ICONSTOP | MB_TASKMODAL, IDOK, ntui::Icon::Error,
       ntui::Buttons::Ok, "System Error", "\"Rovanta Setup\"", true},
      {frame, "Q", MB_YESNO | MB_ICONQUESTION, IDNO, ntui::Icon::Question, ntui::Buttons::YesNo, "Q",
       "\"Rovanta Setup\"", false},
      {nullptr, "W", MB_RETRYCANCEL | MB_ICONWARNING, IDRETRY, ntui::Icon::Warning,
       ntui::Buttons::RetryCancel, "W", "none", false},
      {nullptr, "I", MB_ABORTRETRYIGNORE | MB_ICONINFORMATION, IDIGNORE, ntui::Icon::Information,
       ntui::Buttons::AbortRetryIgnore, "I", "none", false},
      {nullptr, "N", MB_YESNOCANCEL, IDCANCEL, ntui::Icon::None, ntui::Buttons::YesNoCancel, "N",
       "none", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.shownCaption);
    ui->answers.push_back(c.answer);
    EXPECT_EQ(MessageBoxA(c.owner, "text", c.caption, c.type), c.answer);
    const ntui::MessageBox &box = ui->boxes.back();
    EXPECT_EQ(box.text, "text");
    EXPECT_EQ(box.caption, c.shownCaption);
    EXPECT_EQ(box.icon, c.icon);
    EXPECT_EQ(box.buttons, c.buttons);
    EXPECT_EQ(box.owner, c.shownOwner);
    EXPECT_EQ(box.taskModal, c.taskModal);
  }
  // A dialog owner is named by its template.
  ui->waits.push_back([&](const ntui::Window &w) {
    ui->answers.push_back(IDOK);
    MessageBoxA(reinterpret_cast<HWND>(w.handle), "inner", nullptr, MB_OK);
    return FakeFrontEnd::Act(ntui::ActionKind::Press, w.handle, IDOK);
  });
  DialogBoxParamA(nullptr, MAKEINTRESOURCEA(101), frame, GenericProc, 0);
  EXPECT_EQ(ui->boxes.back().owner, "dialog 101");
  EXPECT_EQ(MessageBoxA(nullptr, "x", nullptr, 0x0F), 0);  // no such set of buttons
}

TEST_F(User32Test, TemplatesThatCannotBeShownFailAsOnWin32) {
  MakeFrame();
  HMODULE user32 = GetModuleHandleA("USER32.DLL");
  ASSERT_NE(user32, nullptr);
  struct Case {
    HINSTANCE instance;
    LPCSTR name;
    DWORD error;
  } cases[] = {
      {nullptr, MAKEINTRESOURCEA(999), ERROR_RESOURCE_NAME_NOT_FOUND},
      {nullptr, "NAMED", ERROR_RESOURCE_NAME_NOT_FOUND},
      {user32, MAKEINTRESOURCEA(100), ERROR_RESOURCE_DATA_NOT_FOUND},  // a module without resources
      {nullptr, MAKEINTRESOURCEA(103), ERROR_CANNOT_FIND_WND_CLASS},   // a control of no class
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.error);
    SetLastError(0);
    EXPECT_EQ(DialogBoxParamA(c.instance, c.name, frame, GenericProc, 0), -1);
    EXPECT_EQ(GetLastError(), c.error);
    SetLastError(0);
    EXPECT_EQ(CreateDialogParamA(c.instance, c.name, frame, GenericProc, 0), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // "#100" names template 100 as its number does.
  HWND byText = CreateDialogParamA(nullptr, "#100", frame, FormProc, 0);
  EXPECT_NE(byText, nullptr);
  DestroyWindow(byText);
  EXPECT_TRUE(ui->events.back().what == "closed");
  EXPECT_EQ(ui->exhausted, 0);
}

LRESULT CALLBACK Noting(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_DESTROY) {
    char text[32];
    GetWindowTextA(window, text, sizeof text);
    destroyed.push_back(text);
  }
  return DefWindowProcA(window, msg, wParam, lParam);
}

TEST_F(User32Test, DestroyingAnOwnerTakesItsOwnedWindowsAndStaleHandlesFail) {
  MakeFrame();
  HWND outer = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(101), frame, GenericProc, 0);
  HWND inner = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(100), outer, FormProc, 0);
  ASSERT_NE(outer, nullptr);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(GetParent(inner), outer);  // a pop-up's owner
  HWND control = GetDlgItem(inner, 1000);
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(GetParent(control), inner);
  EXPECT_EQ(ui->Last("shown", Id(inner))->window.owner, "dialog 101");
  // A subclassed control tells when it goes.
  SetWindowTextA(control, "edit");
  SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Noting));

  ASSERT_TRUE(DestroyWindow(frame));
  EXPECT_EQ(destroyed, (std::vector<std::string>{"edit", "frame"}));  // owned ones first
  for (HWND gone : {frame, outer, inner, control}) {
    EXPECT_FALSE(IsWindow(gone));
    EXPECT_EQ(ui->Count("closed", Id(gone)), gone == control ? 0 : 1);
  }
  frame = nullptr;

  RECT rect;
  char text[8] = "x";
  struct Case {
    const char *call;
    std::function<BOOL()> run;
  } cases[] = {
      {"DestroyWindow", [&] { return DestroyWindow(outer); }},
      {"GetWindowRect", [&] { return GetWindowRect(inner, &rect); }},
      {"SetWindowTextA", [&] { return SetWindowTextA(control, "x"); }},
      {"GetWindowTextA", [&] { return static_cast<BOOL>(GetWindowTextA(inner, text, sizeof text)); }},
      {"ShowWindow", [&] { return ShowWindow(outer, SW_SHOW); }},
      {"EndDialog", [&] { return EndDialog(inner, 1); }},
      {"PostMessageA", [&] { return PostMessageA(inner, WM_USER, 0, 0); }},
      {"GetDlgItem", [&] { return static_cast<BOOL>(GetDlgItem(inner, 1000) != nullptr); }},
      {"DialogBoxParamA", [&] {
         return static_cast<BOOL>(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(101), inner, GenericProc, 0) != -1);
       }},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.call);
    SetLastError(0);
    EXPECT_FALSE(c.run());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  }
  EXPECT_STREQ(text, "");
}

TEST_F(User32Test, CursorsIconsAndBitmapsAreNamedForTheFrontEnd) {
  HCURSOR wait = LoadCursorA(nullptr, IDC_WAIT);
  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  ASSERT_NE(wait, nullptr);
  EXPECT_EQ(LoadCursorA(nullptr, IDC_WAIT), wait);  // the standard ones are shared
  SetCursor(wait);
  EXPECT_EQ(SetCursor(arrow), wait);
  SetCursor(arrow);  // no change, nothing to tell
  EXPECT_EQ(ui->cursors, (std::vector<bool>{true, false}));

  MakeFrame();
  HWND popup = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(100), frame, FormProc, 0);
  ASSERT_NE(popup, nullptr);
  struct Case {
    LPCSTR icon;
    const char *name;
  } cases[] = {
      {IDI_ERROR, "error"}, {IDI_WARNING, "warning"}, {IDI_INFORMATION, "information"},
      {IDI_QUESTION, "question"},
  };
  HWND icon = GetDlgItem(popup, 1070);
  ASSERT_NE(icon, nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HICON handle = LoadIconA(nullptr, c.icon);
    ASSERT_NE(handle, nullptr);
    SendMessageA(icon, STM_SETICON, reinterpret_cast<WPARAM>(handle), 0);
    EXPECT_EQ(SendMessageA(icon, STM_GETICON, 0, 0), reinterpret_cast<LRESULT>(handle));
    EXPECT_EQ(ControlOf(ui->Last("changed", Id(popup))->window, 1070)->text, c.name);
  }
  SetLastError(0);
  EXPECT_EQ(LoadIconA(nullptr, MAKEINTRESOURCEA(5)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(LoadBitmapA(nullptr, MAKEINTRESOURCEA(2)), nullptr);
  EXPECT_EQ(LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(2)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));  // no bitmaps
  EXPECT_FALSE(DeleteObject(wait));  // a cursor is no GDI object
  DestroyWindow(popup);
}

}  // namespace
