// Dialogs from the templates of a module's resources, their items, the modal loop and the
// user's actions on them.
#include <ntcompat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "../error.h"
#include "user32.h"

namespace ntcompat::user32 {

namespace {

// Dialog units of an 8-point "MS Sans Serif" template at 96 dpi: base units 6 x 13.
constexpr int kBaseX = 6;
constexpr int kBaseY = 13;

// KERNEL32's MulDiv: the product rounded half away from zero.
int MulDiv(int number, int numerator, int denominator) {
  long long product = static_cast<long long>(number) * numerator;
  long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}
int PixelsX(int units) { return MulDiv(units, kBaseX, 4); }
int PixelsY(int units) { return MulDiv(units, kBaseY, 8); }

const NtDialogTemplate *FindTemplate(HINSTANCE instance, LPCSTR name) {
  const NtResourceDirectory *directory = ModuleResources(instance);
  if (directory == nullptr) return nullptr;
  WORD number = 0;
  if (!ResourceNumber(name, number)) return Fail<const NtDialogTemplate *>(ERROR_RESOURCE_NAME_NOT_FOUND, nullptr);
  if (directory->dialogCount == 0 || directory->dialogs == nullptr) {
    return Fail<const NtDialogTemplate *>(ERROR_RESOURCE_TYPE_NOT_FOUND, nullptr);
  }
  for (DWORD i = 0; i < directory->dialogCount; ++i) {
    if (directory->dialogs[i].number == number) return &directory->dialogs[i];
  }
  return Fail<const NtDialogTemplate *>(ERROR_RESOURCE_NAME_NOT_FOUND, nullptr);
}

std::string PictureOf(const NtDialogItem &item, DWORD type, const std::string &module) {
  const char *text = item.text != nullptr ? item.text : "";
  WORD number = 0;
  bool numbered = *text != '\0' && ResourceNumber(text, number);
  if (type == SS_ICON) {
    if (!numbered) return text;
    std::string standard = StandardIconName(number);
    return standard.empty() ? std::to_string(number) : standard;
  }
  return module + " " + (numbered ? std::to_string(number) : std::string(text));
}

bool TakesInput(const Wnd &w) { return (w.style & WS_VISIBLE) && !(w.style & WS_DISABLED); }

HWND FirstTabStop(const WndPtr &dialog) { return GetNextDlgTabItem(dialog->handle, nullptr, FALSE); }

LRESULT DialogCode(HWND control, const MSG *msg) {
  WPARAM key = msg != nullptr ? msg->wParam : 0;
  return SendMessageA(control, WM_GETDLGCODE, key, reinterpret_cast<LPARAM>(msg));
}

// The children of a group: from the control with WS_GROUP at or before `at` (or the first
// child) to the one before the next with WS_GROUP.
std::pair<size_t, size_t> GroupOf(const std::vector<HWND> &children, size_t at) {
  size_t first = at;
  while (first > 0) {
    WndPtr w = Peek(children[first]);
    if (w != nullptr && (w->style & WS_GROUP)) break;
    --first;
  }
  size_t end = at + 1;
  while (end < children.size()) {
    WndPtr w = Peek(children[end]);
    if (w != nullptr && (w->style & WS_GROUP)) break;
    ++end;
  }
  return {first, end};
}

// The checked radio button of a radio button's group, or null.
HWND CheckedRadioOf(const WndPtr &dialog, HWND radio) {
  std::vector<HWND> children = ChildrenOf(dialog);
  auto at = std::find(children.begin(), children.end(), radio);
  if (at == children.end()) return nullptr;
  auto [first, end] = GroupOf(children, static_cast<size_t>(at - children.begin()));
  for (size_t i = first; i < end; ++i) {
    WndPtr w = Peek(children[i]);
    if (w != nullptr && IsRadio(*w) && w->check == BST_CHECKED && TakesInput(*w)) return w->handle;
  }
  return nullptr;
}

// Where the dialog manager moves the focus, as WM_NEXTDLGCTL does: an edit it enters has its
// text selected.
void FocusControl(HWND control) {
  if (control == nullptr) return;
  SetFocus(control);
  if (DialogCode(control, nullptr) & DLGC_HASSETSEL) SendMessageA(control, EM_SETSEL, 0, -1);
}

// Tab and Shift-Tab: the next tab stop, except that a group of radio buttons is entered at
// its checked button, so Tab passes over the others.
void TabFrom(const WndPtr &dialog, HWND from, bool previous) {
  HWND first = GetNextDlgTabItem(dialog->handle, from, previous);
  HWND next = first;
  while (next != nullptr) {
    WndPtr w = Peek(next);
    HWND checked = w != nullptr && IsRadio(*w) ? CheckedRadioOf(dialog, next) : nullptr;
    if (checked == nullptr || checked == next) break;
    next = GetNextDlgTabItem(dialog->handle, next, previous);
    if (next == first) break;  // only unchecked radio buttons of checked groups: none better
  }
  FocusControl(next);
}

// The arrow keys: the next control of the focus's group that can take the focus; a radio
// button is picked as the focus reaches it.
void ArrowFrom(const WndPtr &dialog, HWND from, bool previous) {
  if (from == nullptr) return;
  HWND next = from;
  for (size_t guard = ChildrenOf(dialog).size(); guard > 0; --guard) {
    next = GetNextDlgGroupItem(dialog->handle, next, previous);
    if (next == nullptr || next == from) return;
    if (!(DialogCode(next, nullptr) & DLGC_STATIC)) break;
  }
  WndPtr w = Peek(next);
  if (w == nullptr) return;
  FocusControl(next);
  if (ButtonType(w->style) == BS_AUTORADIOBUTTON && w->check != BST_CHECKED) {
    SendMessageA(next, BM_CLICK, 0, 0);
  }
}

// Enter: the focused push button, else the dialog's default button; nothing when that
// button is disabled.
void PressDefault(const WndPtr &dialog, HWND focus) {
  int id = IDOK;
  WndPtr focused = Peek(focus);
  if (focused != nullptr && (DialogCode(focus, nullptr) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
    id = focused->id;
  } else if (LRESULT def = SendMessageA(dialog->handle, DM_GETDEFID, 0, 0); HIWORD(def) == DC_HASDEFID) {
    id = LOWORD(def);
  }
  HWND button = GetDlgItem(dialog->handle, id);
  if (WndPtr b = Peek(button); b != nullptr && !TakesInput(*b)) return;
  Did(dialog, ntui::ActionKind::Press, id);
  SendMessageA(dialog->handle, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// Esc: button 2, whether the dialog has one or not, unless that button is disabled.
void PressCancel(const WndPtr &dialog) {
  HWND button = GetDlgItem(dialog->handle, IDCANCEL);
  if (WndPtr b = Peek(button); b != nullptr && (b->style & WS_DISABLED)) return;
  Did(dialog, ntui::ActionKind::Press, IDCANCEL);
  SendMessageA(dialog->handle, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// The letter after a single '&' of a control's text, lower case; 0 for none.
char MnemonicOf(const Wnd &w) {
  const std::string &text = w.text;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    return static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 1])));
  }
  return 0;
}

// Alt and a letter, or the letter alone where the focus takes no characters: the control
// whose text underlines it, searched from the one after the focus so that two of one letter
// take turns. A button is clicked (a check box or radio button takes the focus too); a label
// or group box hands the focus to the next tab stop after it, the control it labels.
bool Mnemonic(const WndPtr &dialog, HWND focus, char letter) {
  letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  std::vector<HWND> children = ChildrenOf(dialog);
  size_t start = 0;
  for (size_t i = 0; i < children.size(); ++i) {
    if (children[i] == focus) start = i + 1;
  }
  for (size_t n = 0; n < children.size(); ++n) {
    HWND handle = children[(start + n) % children.size()];
    WndPtr w = Peek(handle);
    if (w == nullptr || !TakesInput(*w) || w->kind == WindowClass::Edit) continue;
    if (w->kind == WindowClass::Static && (w->style & SS_NOPREFIX)) continue;
    if (MnemonicOf(*w) != letter || letter == 0) continue;
    LRESULT code = DialogCode(handle, nullptr);
    bool label = (code & DLGC_STATIC) != 0;  // statics and group boxes
    if (label) {
      FocusControl(GetNextDlgTabItem(dialog->handle, handle, FALSE));
    } else if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
      SendMessageA(handle, BM_CLICK, 0, 0);
    } else {
      FocusControl(handle);
      SendMessageA(handle, BM_CLICK, 0, 0);
    }
    return true;
  }
  return false;
}

WndPtr Item(const WndPtr &dialog, int id) {
  std::vector<HWND> children = ChildrenOf(dialog);
  for (HWND c : children) {
    WndPtr w = Peek(c);
    if (w != nullptr && w->id == id) return w;
  }
  return nullptr;
}

// Any control of a window, its children's children included.
WndPtr Control(const WndPtr &window, int id) {
  std::vector<HWND> children = ChildrenOf(window);
  for (HWND c : children) {
    WndPtr w = Peek(c);
    if (w == nullptr) continue;
    if (w->id == id) return w;
    if (WndPtr inner = Control(w, id)) return inner;
  }
  return nullptr;
}

// Makes the dialog and runs WM_INITDIALOG; shows it after that, so that the front end sees
// it once, where the procedure put it.
HWND CreateFromTemplate(HINSTANCE instance, const NtDialogTemplate &t, HWND owner, DLGPROC proc,
                        LPARAM param, bool modal) {
  WndPtr ownerWindow;
  if (owner != nullptr && (ownerWindow = Find(owner)) == nullptr) return nullptr;
  DWORD style = t.style;
  DWORD exStyle = t.exStyle | ((style & DS_MODALFRAME) ? WS_EX_DLGMODALFRAME : 0);
  bool wantVisible = (style & WS_VISIBLE) != 0;
  style &= ~WS_VISIBLE;
  int width = PixelsX(t.cx);
  int height = PixelsY(t.cy);
  RECT edges = NonClient(style, exStyle);
  POINT client{PixelsX(t.x), PixelsY(t.y)};
  bool child = (style & WS_CHILD) != 0;
  if (child) {
    if (ownerWindow == nullptr) return Fail<HWND>(ERROR_TLW_WITH_WSCHILD, nullptr);
    edges = RECT{};
  } else if (ownerWindow != nullptr && (style & DS_ABSALIGN) == 0) {
    POINT origin = ClientOrigin(ownerWindow);
    client.x += origin.x;
    client.y += origin.y;
  }
  int x = client.x - edges.left;
  int y = client.y - edges.top;
  int outerWidth = width + edges.left + edges.right;
  int outerHeight = height + edges.top + edges.bottom;
  if ((style & DS_CENTER) && !child) {
    ntui::Rect screen = ntui::Current().Screen();
    x = screen.left + (screen.right - screen.left - outerWidth) / 2;
    y = screen.top + (screen.bottom - screen.top - outerHeight) / 2;
  }
  Batch batch;
  HWND handle = Create(exStyle, "#32770", t.caption, style, x, y, outerWidth, outerHeight, owner,
                       nullptr, instance, nullptr, true);
  if (handle == nullptr) return nullptr;
  WndPtr dialog = Peek(handle);
  dialog->templateNumber = t.number;
  std::string moduleName = ModuleFileName(instance);
  dialog->module = moduleName;
  dialog->modal = modal;

  for (WORD i = 0; i < t.itemCount && t.items != nullptr; ++i) {
    const NtDialogItem &item = t.items[i];
    int id = item.id == 0xFFFF ? -1 : item.id;
    int left = PixelsX(item.x), top = PixelsY(item.y);
    HWND control = Create(item.exStyle, item.className, item.text, item.style | WS_CHILD, left, top,
                          PixelsX(item.cx), PixelsY(item.cy), handle,
                          reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), instance, nullptr,
                          false);
    if (control == nullptr) {
      if (t.style & DS_NOFAILCREATE) continue;
      DWORD error = GetLastError();
      DestroyWindow(handle);
      return Fail<HWND>(error, nullptr);
    }
    WndPtr w = Peek(control);
    DWORD type = w->style & SS_TYPEMASK;
    if (w->kind == WindowClass::Static && (type == SS_ICON || type == SS_BITMAP)) {
      w->picture = PictureOf(item, type, moduleName);
      w->text.clear();
    }
    // An icon control takes the icon's own size, whatever the template gives (an ICON
    // statement gives none), unless it centres the icon in its rectangle.
    if (w->kind == WindowClass::Static && type == SS_ICON && !(w->style & SS_CENTERIMAGE)) {
      std::lock_guard lock(Lock());
      w->rect.right = w->rect.left + GetSystemMetrics(SM_CXICON);
      w->rect.bottom = w->rect.top + GetSystemMetrics(SM_CYICON);
    }
    if (w->kind == WindowClass::Button && ButtonType(w->style) == BS_DEFPUSHBUTTON &&
        dialog->defaultId == 0) {
      dialog->defaultId = w->id;
    }
  }

  dialog->dialogProc = proc;
  HWND first = FirstTabStop(dialog);
  INT_PTR focusDefault =
      proc != nullptr ? proc(handle, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) : TRUE;
  if (dialog->destroyed) return nullptr;
  if (focusDefault && first != nullptr && IsWindow(first)) FocusControl(first);
  dialog->building = false;
  if (modal && dialog->ended) return handle;  // ended before it was ever shown
  if (modal || wantVisible || (dialog->style & WS_VISIBLE)) {
    dialog->style |= WS_VISIBLE;
    Announce(dialog);
  }
  return handle;
}

void Report(const std::string &what) {
  std::fprintf(stderr, "%s: %s; waiting for another action\n", NtcompatProgramName(), what.c_str());
}

std::string Named(const WndPtr &window) { return "\"" + window->text + "\""; }

}  // namespace

// A key as the keyboard delivers it: its messages posted to the control with the focus (or
// the window itself), in the order Win32 queues them, for the program's loop to take, so
// that IsDialogMessageA, or the control, decides what the key does. A letter comes as the
// character TranslateMessage would have made of it; Alt makes it a WM_SYSCHAR.
void PostKey(const WndPtr &window, const ntui::Action &action) {
  HWND target = window->handle;
  if (WndPtr focus = Peek(GetFocus()); focus != nullptr && TopLevel(focus) == window) {
    target = focus->handle;
  }
  constexpr LPARAM kUp = static_cast<LPARAM>(0xC0000001u);  // previous state and transition
  constexpr LPARAM kAltHeld = 1 << 29;
  auto press = [&](WPARAM key) {
    PostMessageA(target, WM_KEYDOWN, key, 1);
    PostMessageA(target, WM_KEYUP, key, kUp);
  };
  if (action.shift) PostMessageA(target, WM_KEYDOWN, VK_SHIFT, 1);
  switch (action.key) {
    case ntui::Key::Tab: press(VK_TAB); break;
    case ntui::Key::Left: press(VK_LEFT); break;
    case ntui::Key::Right: press(VK_RIGHT); break;
    case ntui::Key::Up: press(VK_UP); break;
    case ntui::Key::Down: press(VK_DOWN); break;
    case ntui::Key::Space: press(VK_SPACE); break;
    case ntui::Key::Enter: press(VK_RETURN); break;
    case ntui::Key::Escape: press(VK_ESCAPE); break;
    case ntui::Key::Letter:
      PostMessageA(target, action.alt ? WM_SYSCHAR : WM_CHAR,
                   static_cast<unsigned char>(action.letter), 1 | (action.alt ? kAltHeld : 0));
      break;
    case ntui::Key::None: break;
  }
  if (action.shift) PostMessageA(target, WM_KEYUP, VK_SHIFT, kUp);
}

bool ApplyAction(const ntui::Action &action, HWND active) {
  WndPtr window = Peek(reinterpret_cast<HWND>(action.window));
  if (window == nullptr || !window->announced) {
    Report("the front end acted on a window that is not shown");
    return false;
  }
  if ((active != nullptr && window->handle != active) || (window->style & WS_DISABLED)) {
    Report("window " + Named(window) + " does not take input now");
    return false;
  }
  if (action.kind == ntui::ActionKind::Key) {
    PostKey(window, action);
    return true;
  }
  WndPtr control = Control(window, action.control);
  Batch batch;
  if (control == nullptr) {
    // Esc is button 2 whether the dialog has one or not, as Win32's dialog manager has it.
    if (action.kind == ntui::ActionKind::Press && action.control == IDCANCEL &&
        window->kind == WindowClass::Dialog) {
      if (postNotifications) {
        PostMessageA(window->handle, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      } else {
        SendMessageA(window->handle, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      }
      return true;
    }
    Report("window " + Named(window) + " has no control " + std::to_string(action.control));
    return false;
  }
  std::string name = "control " + std::to_string(action.control) + " of " + Named(window);
  if ((control->style & WS_DISABLED) || !(control->style & WS_VISIBLE)) {
    Report(name + " is disabled or hidden");
    return false;
  }
  bool button = control->kind == WindowClass::Button && ButtonType(control->style) != BS_GROUPBOX;
  bool autoButton = ButtonType(control->style) == BS_AUTOCHECKBOX ||
                    ButtonType(control->style) == BS_AUTO3STATE;
  switch (action.kind) {
    case ntui::ActionKind::Type:
      if (control->kind != WindowClass::Edit || (control->style & ES_READONLY)) break;
      SetFocus(control->handle);
      TypeText(control, action.text);
      return true;
    case ntui::ActionKind::Check:
    case ntui::ActionKind::Clear: {
      bool wanted = action.kind == ntui::ActionKind::Check;
      if (IsRadio(*control) && wanted) {
        SetFocus(control->handle);
        Click(control);
        return true;
      }
      if (!IsCheckBox(*control)) break;
      if ((control->check == BST_CHECKED) == wanted) return true;  // no click needed
      SetFocus(control->handle);
      if (autoButton) {
        control->check = wanted ? BST_CHECKED : BST_UNCHECKED;
        Changed(control);
      }
      NotifyParent(control, BN_CLICKED);
      return true;
    }
    case ntui::ActionKind::Pick:
      if (!IsRadio(*control)) break;
      SetFocus(control->handle);
      Click(control);
      return true;
    case ntui::ActionKind::Press:
      if (!button) break;
      SetFocus(control->handle);
      Click(control);
      return true;
    default:
      break;
  }
  Report(name + " cannot take that action");
  return false;
}

LRESULT CALLBACK DialogWindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WndPtr dialog = Peek(hWnd);
  if (dialog == nullptr) return 0;
  if (DLGPROC proc = dialog->dialogProc) {
    dialog->msgResult = 0;
    INT_PTR handled = proc(hWnd, msg, wParam, lParam);
    if (handled) return msg == WM_INITDIALOG ? handled : dialog->msgResult;
  }
  return DefDlgProcA(hWnd, msg, wParam, lParam);
}

}  // namespace ntcompat::user32

using namespace ntcompat;
using namespace ntcompat::user32;

extern "C" NTCOMPAT_DLLEXPORT LRESULT WINAPI DefDlgProcA(HWND hDlg, UINT Msg, WPARAM wParam,
                                                        LPARAM lParam) {
  WndPtr dialog = Find(hDlg);
  if (dialog == nullptr) return 0;
  switch (Msg) {
    case WM_CLOSE:
      // Closing a dialog is its Cancel.
      SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(hDlg, IDCANCEL)));
      return 0;
    case WM_SETFOCUS:
      if (WndPtr last = Peek(dialog->lastFocus)) SetFocus(last->handle);
      return 0;
    case DM_GETDEFID:
      return dialog->defaultId != 0 ? MAKELRESULT(dialog->defaultId, DC_HASDEFID) : 0;
    case DM_SETDEFID: {
      // The old default button becomes a plain one and the new one the default, as drawn.
      Batch batch;
      for (HWND c : ChildrenOf(dialog)) {
        WndPtr w = Peek(c);
        if (w == nullptr || w->kind != WindowClass::Button) continue;
        DWORD type = ButtonType(w->style);
        if (w->id == dialog->defaultId && type == BS_DEFPUSHBUTTON) {
          SendMessageA(c, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
        }
        if (w->id == static_cast<int>(wParam) && type == BS_PUSHBUTTON) {
          SendMessageA(c, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        }
      }
      dialog->defaultId = static_cast<int>(wParam);
      return TRUE;
    }
    case WM_NEXTDLGCTL:
      // lParam's low word set: wParam is the control; otherwise wParam says which way.
      if (LOWORD(lParam)) {
        FocusControl(reinterpret_cast<HWND>(wParam));
      } else {
        TabFrom(dialog, GetFocus(), wParam != 0);
      }
      return 0;
    default:
      return DefWindowProcA(hDlg, Msg, wParam, lParam);
  }
}

extern "C" NTCOMPAT_DLLEXPORT HWND WINAPI CreateDialogParamA(HINSTANCE hInstance,
                                                            LPCSTR lpTemplateName, HWND hWndParent,
                                                            DLGPROC lpDialogFunc,
                                                            LPARAM dwInitParam) {
  const NtDialogTemplate *t = FindTemplate(hInstance, lpTemplateName);
  if (t == nullptr) return nullptr;
  return CreateFromTemplate(hInstance, *t, hWndParent, lpDialogFunc, dwInitParam, false);
}

// The modal loop. A WM_QUIT ends it as on Win32 (the quit is posted again for the loop that
// owns the program) and then, as when the dialog is destroyed under it, the result is
// IDCANCEL: what closing a dialog means, and what no caller takes for a confirmation.
extern "C" NTCOMPAT_DLLEXPORT INT_PTR WINAPI DialogBoxParamA(HINSTANCE hInstance,
                                                            LPCSTR lpTemplateName, HWND hWndParent,
                                                            DLGPROC lpDialogFunc,
                                                            LPARAM dwInitParam) {
  if (hWndParent != nullptr && Find(hWndParent) == nullptr) return -1;
  const NtDialogTemplate *t = FindTemplate(hInstance, lpTemplateName);
  if (t == nullptr) return -1;
  HWND handle = CreateFromTemplate(hInstance, *t, hWndParent, lpDialogFunc, dwInitParam, true);
  if (handle == nullptr) return -1;
  WndPtr dialog = Peek(handle);
  WndPtr owner = TopLevel(Peek(hWndParent));
  bool disabledOwner = owner != nullptr && IsWindowEnabled(owner->handle);
  if (disabledOwner) EnableWindow(owner->handle, FALSE);

  INT_PTR result = IDCANCEL;
  for (;;) {
    MSG msg;
    bool quit = false;
    while (!dialog->ended && !dialog->destroyed && TakeMessage(msg, nullptr, 0, 0, true)) {
      if (msg.message == WM_QUIT) {
        RepostQuit(static_cast<int>(msg.wParam));
        quit = true;
        break;
      }
      if (!IsDialogMessageA(handle, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
    }
    if (quit || dialog->destroyed) break;
    if (dialog->ended) {
      result = dialog->result;
      break;
    }
    Flush();
    ntui::Action action;
    try {
      action = ntui::Current().WaitForAction(View(dialog));
    } catch (const std::exception &e) {
      StopProcess(std::string("the front end failed: ") + e.what());
    }
    TakeAction(action, handle, false);
    if (dialog->ended && !dialog->destroyed) {
      result = dialog->result;
      break;
    }
  }
  // The owner comes back before the dialog goes, so that it is the one to take input.
  if (disabledOwner && IsWindow(owner->handle)) EnableWindow(owner->handle, TRUE);
  if (!dialog->destroyed) DestroyWindow(handle);
  // The owner is active again, and a dialog gives the focus back to the control that last had
  // it, so the keyboard goes on where it was before this dialog came up.
  if (owner != nullptr && IsWindow(owner->handle) && owner->kind == WindowClass::Dialog &&
      Peek(owner->lastFocus) != nullptr) {
    SetFocus(owner->lastFocus);
  }
  return result;
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult) {
  WndPtr dialog = Find(hDlg);
  if (dialog == nullptr) return FALSE;
  if (dialog->kind != WindowClass::Dialog) return Fail(ERROR_WINDOW_NOT_DIALOG);
  dialog->ended = true;
  dialog->result = nResult;
  if (!dialog->modal) ShowWindow(hDlg, SW_HIDE);
  return TRUE;
}

// The dialog manager's keys: Tab and Shift-Tab, the arrows within a group, Enter, Esc and the
// mnemonics, each unless the control with the focus asks for it (WM_GETDLGCODE: an edit keeps
// its characters and arrows). Every other message goes to its window.
extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI IsDialogMessageA(HWND hDlg, LPMSG lpMsg) {
  WndPtr dialog = Peek(hDlg);
  if (dialog == nullptr || lpMsg == nullptr || lpMsg->hwnd == nullptr) return FALSE;
  WndPtr target = Peek(lpMsg->hwnd);
  if (target == nullptr || TopLevel(target) != dialog) return FALSE;
  LRESULT code = target != dialog ? DialogCode(lpMsg->hwnd, lpMsg) : 0;
  bool wantsAll = (code & DLGC_WANTALLKEYS) != 0;
  HWND focus = target != dialog ? lpMsg->hwnd : nullptr;
  WPARAM key = lpMsg->wParam;
  switch (lpMsg->message) {
    case WM_KEYDOWN:
      if (wantsAll) break;
      switch (key) {
        case VK_TAB:
          if (code & DLGC_WANTTAB) break;
          TabFrom(dialog, focus, GetKeyState(VK_SHIFT) < 0);
          return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
          if (code & DLGC_WANTARROWS) break;
          ArrowFrom(dialog, focus, key == VK_LEFT || key == VK_UP);
          return TRUE;
        case VK_RETURN:
          PressDefault(dialog, focus);
          return TRUE;
        case VK_ESCAPE:
          PressCancel(dialog);
          return TRUE;
        default:
          break;
      }
      break;
    case WM_CHAR:
      // The characters of Tab, Enter and Esc were keys already.
      if (!wantsAll && (key == VK_TAB || key == VK_RETURN || key == VK_ESCAPE)) return TRUE;
      if (code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS)) break;
      if (Mnemonic(dialog, focus, static_cast<char>(key))) return TRUE;
      break;
    case WM_SYSCHAR:
      if (Mnemonic(dialog, focus, static_cast<char>(key))) return TRUE;
      break;
    default:
      break;
  }
  DispatchMessageA(lpMsg);
  return TRUE;
}

extern "C" NTCOMPAT_DLLEXPORT HWND WINAPI GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious) {
  WndPtr dialog = Find(hDlg);
  if (dialog == nullptr) return nullptr;
  std::vector<HWND> children = ChildrenOf(dialog);
  size_t count = children.size();
  if (count == 0) return nullptr;
  auto at = std::find(children.begin(), children.end(), hCtl);
  // From no control, the walk starts just outside the list, so the first (or last) counts.
  size_t from = at != children.end() ? static_cast<size_t>(at - children.begin())
                                     : (bPrevious ? 0 : count - 1);
  for (size_t n = 1; n <= count; ++n) {
    size_t i = bPrevious ? (from + count - n % count) % count : (from + n) % count;
    WndPtr w = Peek(children[i]);
    if (w != nullptr && (w->style & WS_TABSTOP) && TakesInput(*w)) return w->handle;
  }
  return nullptr;
}

extern "C" NTCOMPAT_DLLEXPORT HWND WINAPI GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL bPrevious) {
  WndPtr dialog = Find(hDlg);
  if (dialog == nullptr) return nullptr;
  std::vector<HWND> children = ChildrenOf(dialog);
  auto at = std::find(children.begin(), children.end(), hCtl);
  if (at == children.end()) return hCtl != nullptr ? nullptr : GetNextDlgTabItem(hDlg, nullptr, bPrevious);
  size_t index = static_cast<size_t>(at - children.begin());
  auto [first, end] = GroupOf(children, index);
  size_t size = end - first;
  for (size_t n = 1; n < size; ++n) {
    size_t i = first + (bPrevious ? (index - first + size - n) % size : (index - first + n) % size);
    WndPtr w = Peek(children[i]);
    if (w != nullptr && TakesInput(*w)) return w->handle;
  }
  return hCtl;
}

extern "C" NTCOMPAT_DLLEXPORT HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem) {
  WndPtr dialog = Find(hDlg);
  if (dialog == nullptr) return nullptr;
  WndPtr item = Item(dialog, nIDDlgItem);
  if (item == nullptr) return Fail<HWND>(ERROR_CONTROL_ID_NOT_FOUND, nullptr);
  return item->handle;
}

extern "C" NTCOMPAT_DLLEXPORT int WINAPI GetDlgCtrlID(HWND hWnd) {
  WndPtr window = Find(hWnd);
  if (window == nullptr) return 0;
  if ((window->style & WS_CHILD) == 0) return Fail<int>(ERROR_INVALID_PARAMETER, 0);
  return window->id;
}

extern "C" NTCOMPAT_DLLEXPORT UINT WINAPI GetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPSTR lpString,
                                                         int cchMax) {
  if (lpString != nullptr && cchMax > 0) *lpString = '\0';
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  if (item == nullptr) return 0;
  return static_cast<UINT>(GetWindowTextA(item, lpString, cchMax));
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI SetDlgItemTextA(HWND hDlg, int nIDDlgItem,
                                                         LPCSTR lpString) {
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  return item != nullptr && SetWindowTextA(item, lpString);
}

extern "C" NTCOMPAT_DLLEXPORT UINT WINAPI GetDlgItemInt(HWND hDlg, int nIDDlgItem,
                                                       BOOL *lpTranslated, BOOL bSigned) {
  if (lpTranslated != nullptr) *lpTranslated = FALSE;
  char text[32];
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  if (item == nullptr) return 0;
  // Longer text than a number can be is no number.
  if (GetWindowTextLengthA(item) >= static_cast<int>(sizeof text)) return 0;
  GetWindowTextA(item, text, sizeof text);
  const char *start = text;
  while (*start == ' ') ++start;
  if (*start == '\0' || (*start == '-' && !bSigned)) return 0;
  char *end = nullptr;
  errno = 0;
  long long value = std::strtoll(start, &end, 10);
  while (*end == ' ') ++end;
  if (*end != '\0' || errno == ERANGE) return 0;
  if (bSigned ? (value < INT32_MIN || value > INT32_MAX) : (value < 0 || value > UINT32_MAX)) return 0;
  if (lpTranslated != nullptr) *lpTranslated = TRUE;
  return static_cast<UINT>(value);
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue,
                                                       BOOL bSigned) {
  char text[16];
  std::snprintf(text, sizeof text, bSigned ? "%d" : "%u", bSigned ? static_cast<int>(uValue) : uValue);
  return SetDlgItemTextA(hDlg, nIDDlgItem, text);
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck) {
  HWND item = GetDlgItem(hDlg, nIDButton);
  if (item == nullptr) return FALSE;
  SendMessageA(item, BM_SETCHECK, uCheck, 0);
  return TRUE;
}

extern "C" NTCOMPAT_DLLEXPORT UINT WINAPI IsDlgButtonChecked(HWND hDlg, int nIDButton) {
  HWND item = GetDlgItem(hDlg, nIDButton);
  if (item == nullptr) return 0;
  return static_cast<UINT>(SendMessageA(item, BM_GETCHECK, 0, 0));
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI CheckRadioButton(HWND hDlg, int nIDFirstButton,
                                                          int nIDLastButton, int nIDCheckButton) {
  WndPtr dialog = Find(hDlg);
  if (dialog == nullptr) return FALSE;
  std::vector<HWND> children = ChildrenOf(dialog);
  Batch batch;
  for (HWND c : children) {
    WndPtr w = Peek(c);
    if (w == nullptr || w->id < nIDFirstButton || w->id > nIDLastButton) continue;
    SendMessageA(c, BM_SETCHECK, w->id == nIDCheckButton ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return TRUE;
}

extern "C" NTCOMPAT_DLLEXPORT LRESULT WINAPI SendDlgItemMessageA(HWND hDlg, int nIDDlgItem,
                                                                UINT Msg, WPARAM wParam,
                                                                LPARAM lParam) {
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  if (item == nullptr) return 0;
  return SendMessageA(item, Msg, wParam, lParam);
}
