// Windows: classes, creation and destruction, visibility, places, texts, focus and the
// window words.
#include <algorithm>
#include <cstring>
#include <map>

#include "../error.h"
#include "../win32path.h"
#include "user32.h"

namespace ntcompat::user32 {

namespace {

// NT 4's default non-client metrics: a caption of 18 pixels and the 1-pixel line under it,
// a dialog (fixed) frame of 3, a sizing frame of 4, a thin border of 1.
constexpr int kCaption = 19;
constexpr int kDialogFrame = 3;
// The standard icons' size, which an icon control takes.
constexpr int kIconSize = 32;
constexpr int kSizingFrame = 4;
constexpr int kBorder = 1;

// An entry's index in Table::classes gives its atom, so entries are never removed or reordered.
struct RegisteredClass {
  std::string name;
  WNDPROC proc;
  HINSTANCE instance;
  UINT style;
};

// One table for the process; Lock() hands out its mutex.
struct Table {
  std::recursive_mutex mutex;
  std::map<std::uintptr_t, WndPtr> windows;  // handles grow: a destroyed one never comes back
  std::vector<RegisteredClass> classes;
  // Starts above 0 and grows by 0x10 for each window, so a null handle never names one and the
  // map's order is the order of creation.
  std::uintptr_t next = 0x10010;
  ATOM nextAtom = 0xC000;
};

Table &TheTable() {
  static auto *table = new Table;  // windows outlive static destruction for ExitProcess's sake
  return *table;
}

// Each thread has its own focus. The handle may outlast its window, so GetFocus and SetFocus check
// it with Peek before giving it out.
thread_local HWND focus = nullptr;

struct Predefined {
  const char *name;
  WindowClass kind;
  WNDPROC proc;
};

// Create looks here only when no registered class matches. RegisterClassA refuses these names in
// any case, so a program cannot replace them.
const Predefined kPredefined[] = {
    {"STATIC", WindowClass::Static, StaticProc},
    {"BUTTON", WindowClass::Button, ButtonProc},
    {"EDIT", WindowClass::Edit, EditProc},
    {"msctls_progress32", WindowClass::Progress, ProgressProc},
    {"#32770", WindowClass::Dialog, DialogWindowProc},  // the dialog class, as Win32 names it
};

void SetFocusInternal(HWND to);

}  // namespace

std::recursive_mutex &Lock() { return TheTable().mutex; }

std::vector<HWND> ChildrenOf(const WndPtr &window) {
  std::lock_guard lock(Lock());
  return window->children;
}

// The shared pointer is copied under the lock, so the window stays readable after the lock is
// released, even if it is destroyed meanwhile.
WndPtr Peek(HWND handle) {
  std::lock_guard lock(Lock());
  auto &windows = TheTable().windows;
  auto found = windows.find(reinterpret_cast<std::uintptr_t>(handle));
  if (found == windows.end() || found->second->destroyed) return nullptr;
  return found->second;
}

// The last error is touched only on failure; a successful lookup leaves it as it was.
WndPtr Find(HWND handle) {
  WndPtr window = Peek(handle);
  if (window == nullptr) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return window;
}

// Climbs while WS_CHILD is set. A child whose parent is gone is returned itself, and null gives
// null.
WndPtr TopLevel(const WndPtr &window) {
  WndPtr at = window;
  while (at != nullptr && (at->style & WS_CHILD) != 0) {
    WndPtr up = Peek(at->parent);
    if (up == nullptr) break;
    at = up;
  }
  return at;
}

std::vector<WndPtr> TopLevelWindows() {
  std::lock_guard lock(Lock());
  std::vector<WndPtr> result;
  // The map is sorted by handle and handles only grow, which makes the result oldest first.
  for (auto &[handle, window] : TheTable().windows) {
    if (!window->destroyed && (window->style & WS_CHILD) == 0) result.push_back(window);
  }
  return result;
}

// Widths of the four edges, not a rectangle; the caption is added to the top. WS_CAPTION is
// WS_BORDER and WS_DLGFRAME together, so both bits are tested: a captioned window without a sizing
// frame gets 3 on the sides and 3 + 19 = 22 on top, while WS_DLGFRAME alone gets 3 all round.
RECT NonClient(DWORD style, DWORD exStyle) {
  int frame = 0;
  if (style & WS_THICKFRAME) {
    frame = kSizingFrame;
  } else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)) {
    frame = kDialogFrame;
  } else if (style & WS_BORDER) {
    frame = kBorder;
  }
  int caption = (style & WS_CAPTION) == WS_CAPTION ? kCaption : 0;
  return RECT{frame, frame + caption, frame, frame};
}

// Calls ClientOrigin on the parent, which calls back here, until a top-level window ends the
// climb. With a captioned dialog-frame parent at (100, 50), the client origin is (103, 72), so a
// child at (10, 10) lies at screen (113, 82).
RECT ScreenRect(const WndPtr &window) {
  RECT rect = window->rect;
  if ((window->style & WS_CHILD) != 0) {
    if (WndPtr parent = Peek(window->parent)) {
      POINT origin = ClientOrigin(parent);
      rect.left += origin.x;
      rect.right += origin.x;
      rect.top += origin.y;
      rect.bottom += origin.y;
    }
  }
  return rect;
}

// Child windows have no non-client area here: a control is drawn whole by the front end.
POINT ClientOrigin(const WndPtr &window) {
  RECT rect = ScreenRect(window);
  if ((window->style & WS_CHILD) != 0) return POINT{rect.left, rect.top};
  RECT edges = NonClient(window->style, window->exStyle);
  return POINT{rect.left + edges.left, rect.top + edges.top};
}

// Settles the class, the parent and the place first, and only then enters the window in the table
// and runs its procedure. A failure before the table step therefore leaves nothing to undo; a
// later one goes through DestroyWindow.
HWND Create(DWORD exStyle, LPCSTR className, LPCSTR name, DWORD style, int x, int y, int width,
            int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param, bool dialog) {
  auto window = std::make_shared<Wnd>();
  std::string classText;
  if (className == nullptr) return Fail<HWND>(ERROR_CANNOT_FIND_WND_CLASS, nullptr);
  // The class may be given as the atom RegisterClassA returned: 0xC002 stands for the third class
  // registered.
  if (IS_INTRESOURCE(className)) {
    WORD atom = LOWORD(className);
    std::lock_guard lock(Lock());
    for (auto &c : TheTable().classes) {
      // Atoms are handed out in registration order from 0xC000.
      if (static_cast<ATOM>(0xC000 + (&c - TheTable().classes.data())) == atom) classText = c.name;
    }
    if (classText.empty()) return Fail<HWND>(ERROR_CANNOT_FIND_WND_CLASS, nullptr);
  } else {
    classText = className;
  }
  {
    std::lock_guard lock(Lock());
    for (auto &c : TheTable().classes) {
      if (EqualsIgnoringCase(c.name, classText)) {
        window->proc = c.proc;
        window->className = c.name;
        break;
      }
    }
    // Registered classes keep the kind Custom; only a predefined one sets another kind.
    if (window->proc == nullptr) {
      for (auto &p : kPredefined) {
        if (EqualsIgnoringCase(p.name, classText)) {
          window->kind = p.kind;
          window->proc = p.proc;
          window->className = p.name;
        }
      }
    }
  }
  if (window->proc == nullptr) return Fail<HWND>(ERROR_CANNOT_FIND_WND_CLASS, nullptr);
  // A dialog runs DialogWindowProc whatever class was named, though that class must exist. While
  // `building` is set, neither ShowWindow nor Announce shows it.
  if (dialog) {
    window->kind = WindowClass::Dialog;
    window->proc = DialogWindowProc;
    window->building = true;
  }

  WndPtr parentWindow;
  if (parent != nullptr) {
    // Find has already set the last error when the parent does not exist.
    parentWindow = Find(parent);
    if (parentWindow == nullptr) return nullptr;
  }
  if ((style & WS_CHILD) != 0) {
    if (parentWindow == nullptr) return Fail<HWND>(ERROR_TLW_WITH_WSCHILD, nullptr);
    window->parent = parent;
    // For a child the menu argument carries the control's id, as on Win32.
    window->id = static_cast<int>(reinterpret_cast<std::intptr_t>(menu));
    window->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
  } else {
    // An owner is always a top-level window.
    if (parentWindow != nullptr) window->owner = TopLevel(parentWindow)->handle;
    ntui::Rect screen = ntui::Current().Screen();
    // CW_USEDEFAULT in x settles both coordinates and in width both sizes; y and height are then
    // ignored. The default place is (0, 0) and the default size the whole screen.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) {
      width = screen.right - screen.left;
      height = screen.bottom - screen.top;
    }
    window->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    // WS_MAXIMIZE overrides the place and size asked for.
    if (style & WS_MAXIMIZE) window->rect = RECT{screen.left, screen.top, screen.right, screen.bottom};
  }
  // DS_MODALFRAME is a dialog style, and its bit can mean something else in another class, so it
  // is turned into the extended style only here. NonClient then gives the 3-pixel frame.
  if (dialog || (exStyle & WS_EX_DLGMODALFRAME)) {
    if (style & DS_MODALFRAME) exStyle |= WS_EX_DLGMODALFRAME;
  }
  window->style = style;
  window->exStyle = exStyle;
  window->instance = instance;
  window->thread = GetCurrentThreadId();
  window->text = name != nullptr ? name : "";
  // An icon control's name tells which icon to use and is not a caption. The procedure still gets
  // it in the CREATESTRUCTA.
  if (window->kind == WindowClass::Static && (style & SS_TYPEMASK) == SS_ICON) window->text.clear();
  {
    // The window must be in the table before WM_NCCREATE, since its procedure may use the handle
    // at once. The parent's list is extended under the same lock, so both show the window
    // together.
    std::lock_guard lock(Lock());
    auto &table = TheTable();
    window->handle = reinterpret_cast<HWND>(table.next);
    table.next += 0x10;
    table.windows.emplace(reinterpret_cast<std::uintptr_t>(window->handle), window);
    if (parentWindow != nullptr && (style & WS_CHILD) != 0) {
      parentWindow->children.push_back(window->handle);
    }
  }
  HWND handle = window->handle;

  // Place and size are those left after CW_USEDEFAULT was settled, and the extended style includes
  // a frame added above.
  CREATESTRUCTA create{param,     instance, menu,  parent, height, width,
                       x,         y,        static_cast<LONG>(style), name, className,
                       exStyle};
  // Changes made by the procedure during creation join the one reported below.
  Batch batch;
  // A refused WM_NCCREATE skips WM_CREATE. Either refusal destroys the window, whose procedure
  // then still gets WM_DESTROY and WM_NCDESTROY.
  if (!window->proc(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) ||
      window->proc(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(handle);
    return nullptr;
  }
  // The procedure may have destroyed its own window during WM_CREATE and still returned success;
  // the shared pointer keeps the flag readable.
  if (window->destroyed) return nullptr;
  if ((style & WS_CHILD) != 0) {
    Changed(window);
  } else if ((style & WS_VISIBLE) && !window->building) {
    Announce(window);
  }
  return handle;
}

namespace {

// The old window hears of its loss before the new one hears of its gain. `focus` is changed before
// either message, so a procedure asking GetFocus gets the new window, and one setting the same
// focus again returns at once instead of recursing.
void SetFocusInternal(HWND to) {
  HWND from = focus;
  if (from == to) return;
  focus = to;
  Batch batch;
  // Only edits tell their parent, by EN_KILLFOCUS and EN_SETFOCUS in the high word of WM_COMMAND,
  // with the control's id in the low word.
  auto notify = [](HWND control, WORD code) {
    WndPtr window = Peek(control);
    if (window == nullptr || window->kind != WindowClass::Edit) return;
    if (WndPtr parent = Peek(window->parent)) {
      SendMessageA(parent->handle, WM_COMMAND, MAKEWPARAM(window->id, code),
                   reinterpret_cast<LPARAM>(control));
    }
  };
  if (WndPtr old = Peek(from)) {
    SendMessageA(from, WM_KILLFOCUS, reinterpret_cast<WPARAM>(to), 0);
    notify(from, EN_KILLFOCUS);
    Changed(old);
  }
  // Looked up only now, because the messages to the old window may have destroyed the new one.
  // With a null `to` nothing more happens.
  if (WndPtr now = Peek(to)) {
    // View falls back on this control when the focus lies elsewhere; a top-level window never
    // records itself.
    if (WndPtr top = TopLevel(now); top != nullptr && top != now) top->lastFocus = to;
    SendMessageA(to, WM_SETFOCUS, reinterpret_cast<WPARAM>(from), 0);
    notify(to, EN_SETFOCUS);
    Changed(now);
  }
}

// Takes down a window and all that hangs on it. The handle stays valid until after WM_NCDESTROY,
// so the procedures called on the way can still use it.
void Destroy(const WndPtr &window) {
  HWND handle = window->handle;
  Batch batch;
  bool child = (window->style & WS_CHILD) != 0;
  // Withdrawn first, so the front end sees one closing and none of the steps below, whose changes
  // are ignored once it is unannounced.
  if (!child && window->announced) Withdraw(window);

  // Owned windows go first, then the window itself is told, then its children.
  for (auto &owned : TopLevelWindows()) {
    // The list is a snapshot, and destroying one owned window may already have destroyed another,
    // hence the second look at the flag.
    if (owned->owner == handle && !owned->destroyed) Destroy(owned);
  }
  // Cleared directly and not through SetFocusInternal, so this step sends no WM_KILLFOCUS or
  // EN_KILLFOCUS.
  if (focus == handle) focus = nullptr;
  window->proc(handle, WM_DESTROY, 0, 0);
  // Works on a copy, because each child destroyed takes itself out of the parent's own list.
  std::vector<HWND> children = ChildrenOf(window);
  for (HWND c : children) {
    if (WndPtr w = Peek(c)) Destroy(w);
  }
  window->proc(handle, WM_NCDESTROY, 0, 0);
  // Checked again, since a procedure called above may have set the focus back to this window.
  if (focus == handle) focus = nullptr;
  {
    // The flag is for callers still holding the shared pointer, the erasure for lookups by handle;
    // both change under one lock.
    std::lock_guard lock(Lock());
    window->destroyed = true;
    TheTable().windows.erase(reinterpret_cast<std::uintptr_t>(handle));
  }
  if (child) {
    // A parent being destroyed itself is still found here, as its children go before it leaves the
    // table.
    if (WndPtr parent = Peek(window->parent)) {
      {
        std::lock_guard lock(Lock());
        auto &list = parent->children;
        list.erase(std::remove(list.begin(), list.end(), handle), list.end());
      }
      if (WndPtr top = TopLevel(parent); top != nullptr && top->lastFocus == handle) {
        top->lastFocus = nullptr;
      }
      Changed(parent);
    }
  }
  // Comes last, after the final message to the procedure, so that what it posted while going is
  // covered too.
  PurgeQueue(handle);
}

}  // namespace

}  // namespace ntcompat::user32

using namespace ntcompat;
using namespace ntcompat::user32;

// Returns 0xC000 plus the class's index, so the first class gets 0xC000. Names are compared
// without regard to case, against registered and predefined classes alike.
extern "C" NTCOMPAT_DLLEXPORT ATOM WINAPI RegisterClassA(const WNDCLASSA *lpWndClass) {
  if (lpWndClass == nullptr || lpWndClass->lpszClassName == nullptr ||
      IS_INTRESOURCE(lpWndClass->lpszClassName) || *lpWndClass->lpszClassName == '\0' ||
      lpWndClass->lpfnWndProc == nullptr) {
    return Fail<ATOM>(ERROR_INVALID_PARAMETER, 0);
  }
  std::lock_guard lock(Lock());
  auto &table = TheTable();
  for (auto &c : table.classes) {
    if (EqualsIgnoringCase(c.name, lpWndClass->lpszClassName)) {
      return Fail<ATOM>(ERROR_CLASS_ALREADY_EXISTS, 0);
    }
  }
  for (auto &p : kPredefined) {
    if (EqualsIgnoringCase(p.name, lpWndClass->lpszClassName)) {
      return Fail<ATOM>(ERROR_CLASS_ALREADY_EXISTS, 0);
    }
  }
  // Keeps atoms within 16 bits: the last class accepted gets 0xC000 + 0x3FFE = 0xFFFE.
  if (table.classes.size() >= 0x3FFF) return Fail<ATOM>(ERROR_NOT_ENOUGH_MEMORY, 0);
  table.classes.push_back(RegisteredClass{lpWndClass->lpszClassName, lpWndClass->lpfnWndProc,
                                          lpWndClass->hInstance, lpWndClass->style});
  return static_cast<ATOM>(0xC000 + table.classes.size() - 1);
}

// A class stays registered (its atom keeps its number) but can no longer make windows.
extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE) {
  if (lpClassName == nullptr || IS_INTRESOURCE(lpClassName)) {
    return Fail(ERROR_CANNOT_FIND_WND_CLASS);
  }
  std::lock_guard lock(Lock());
  for (auto &c : TheTable().classes) {
    if (EqualsIgnoringCase(c.name, lpClassName)) {
      // Erasing the entry would move later classes down by one and change the meaning of atoms
      // already given out.
      c.name = std::string(1, '\0') + c.name;  // no class name starts with a NUL
      return TRUE;
    }
  }
  return Fail(ERROR_CANNOT_FIND_WND_CLASS);
}

extern "C" NTCOMPAT_DLLEXPORT HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName,
                                                         LPCSTR lpWindowName, DWORD dwStyle,
                                                         int X, int Y, int nWidth, int nHeight,
                                                         HWND hWndParent, HMENU hMenu,
                                                         HINSTANCE hInstance, LPVOID lpParam) {
  return Create(dwExStyle, lpClassName, lpWindowName, dwStyle, X, Y, nWidth, nHeight, hWndParent,
                hMenu, hInstance, lpParam, false);
}

// The default keeper of a window's text, which SetWindowTextA and GetWindowTextA reach by message.
// WM_NCCREATE must give TRUE here, or Create would destroy each window whose procedure passes it
// on.
extern "C" NTCOMPAT_DLLEXPORT LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam,
                                                           LPARAM lParam) {
  WndPtr window = Find(hWnd);
  if (window == nullptr) return 0;
  switch (Msg) {
    case WM_NCCREATE:
      return TRUE;
    case WM_SETTEXT:
      window->text = lParam != 0 ? reinterpret_cast<const char *>(lParam) : "";
      Changed(window);
      return TRUE;
    case WM_GETTEXT: {
      if (wParam == 0 || lParam == 0) return 0;
      auto *buffer = reinterpret_cast<char *>(lParam);
      // wParam counts the closing NUL: for the text "Hello" and a count of 4, three characters are
      // copied and 3 is returned.
      size_t length = std::min<size_t>(window->text.size(), wParam - 1);
      std::memcpy(buffer, window->text.data(), length);
      buffer[length] = '\0';
      return static_cast<LRESULT>(length);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(window->text.size());
    case WM_CLOSE:
      DestroyWindow(hWnd);
      return 0;
    default:
      return 0;
  }
}

extern "C" NTCOMPAT_DLLEXPORT LRESULT WINAPI CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd,
                                                            UINT Msg, WPARAM wParam,
                                                            LPARAM lParam) {
  if (lpPrevWndFunc == nullptr) return 0;
  return lpPrevWndFunc(hWnd, Msg, wParam, lParam);
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI DestroyWindow(HWND hWnd) {
  WndPtr window = Find(hWnd);
  if (window == nullptr) return FALSE;
  Destroy(window);
  return TRUE;
}

// Returns whether the window was visible before, not whether the call succeeded.
extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
  WndPtr window = Find(hWnd);
  if (window == nullptr) return FALSE;
  bool was = (window->style & WS_VISIBLE) != 0;
  bool child = (window->style & WS_CHILD) != 0;
  Batch batch;
  if (nCmdShow == SW_HIDE) {
    window->style &= ~WS_VISIBLE;
    if (child) {
      Changed(window);
    } else if (window->announced) {
      Withdraw(window);
    }
    // Hiding a top-level window also takes the focus from a control inside it; a child loses it
    // here only when it holds it itself.
    if (focus == hWnd || (!child && TopLevel(Peek(focus)) == window)) SetFocusInternal(nullptr);
    return was;
  }
  window->style |= WS_VISIBLE;
  if (!child) {
    if (nCmdShow == SW_SHOWMAXIMIZED) {
      ntui::Rect screen = ntui::Current().Screen();
      window->rect = RECT{screen.left, screen.top, screen.right, screen.bottom};
      window->style |= WS_MAXIMIZE;
    } else if (nCmdShow == SW_RESTORE || nCmdShow == SW_SHOWNORMAL) {
      window->style &= ~(WS_MAXIMIZE | WS_MINIMIZE);
    }
    // For a dialog still being built only WS_VISIBLE is recorded. A window already announced is
    // reported as changed, not shown anew.
    if (!window->building) Announce(window);
  } else {
    Changed(window);
  }
  return was;
}

// Drawing is the front end's: bringing a window up to date means telling it now.
extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI UpdateWindow(HWND hWnd) {
  if (Find(hWnd) == nullptr) return FALSE;
  // Sends what is queued even while a batch is open.
  Flush();
  return TRUE;
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI InvalidateRect(HWND hWnd, const RECT *, BOOL) {
  // A null handle stands for all top-level windows. The rectangle is ignored, since the front end
  // gets whole records.
  if (hWnd == nullptr) {
    for (auto &w : TopLevelWindows()) Changed(w);
    return TRUE;
  }
  WndPtr window = Find(hWnd);
  if (window == nullptr) return FALSE;
  Changed(window);
  return TRUE;
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI IsWindow(HWND hWnd) { return Peek(hWnd) != nullptr; }

// Visible only when it and every parent are.
extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI IsWindowVisible(HWND hWnd) {
  for (WndPtr at = Peek(hWnd); at != nullptr; at = (at->style & WS_CHILD) ? Peek(at->parent) : nullptr) {
    if ((at->style & WS_VISIBLE) == 0) return FALSE;
    if ((at->style & WS_CHILD) == 0) return TRUE;
  }
  // Reached when the handle names no window or a parent on the way up is gone.
  return FALSE;
}

// Looks at the window's own bit only; a disabled parent does not count.
extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI IsWindowEnabled(HWND hWnd) {
  WndPtr window = Find(hWnd);
  return window != nullptr && (window->style & WS_DISABLED) == 0;
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable) {
  WndPtr window = Find(hWnd);
  if (window == nullptr) return FALSE;
  bool wasDisabled = (window->style & WS_DISABLED) != 0;
  // Nothing is sent when the state stays the same. The result tells whether the window was
  // disabled before: enabling an enabled window returns FALSE.
  if (wasDisabled == !bEnable) return wasDisabled;
  Batch batch;
  if (bEnable) {
    window->style &= ~WS_DISABLED;
  } else {
    // The bit is set before the focus is taken away, so procedures hearing of the loss already
    // find the window disabled.
    window->style |= WS_DISABLED;
    if (focus == hWnd) SetFocusInternal(nullptr);
  }
  SendMessageA(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
  // A top-level window's state is not in the front end's record; its controls' is.
  if (window->style & WS_CHILD) Changed(window);
  return wasDisabled;
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect) {
  WndPtr window = Find(hWnd);
  if (window == nullptr) return FALSE;
  if (lpRect == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  *lpRect = ScreenRect(window);
  return TRUE;
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
  WndPtr window = Find(hWnd);
  if (window == nullptr) return FALSE;
  if (lpRect == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  // A captioned 200 by 100 window with a dialog frame has a client area of 200 - 6 = 194 by 100 -
  // 22 - 3 = 75. The result is never negative, and its left and top are always 0.
  RECT edges = (window->style & WS_CHILD) ? RECT{} : NonClient(window->style, window->exStyle);
  LONG width = window->rect.right - window->rect.left - edges.left - edges.right;
  LONG height = window->rect.bottom - window->rect.top - edges.top - edges.bottom;
  *lpRect = RECT{0, 0, std::max<LONG>(width, 0), std::max<LONG>(height, 0)};
  return TRUE;
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth,
                                                    int nHeight, BOOL) {
  WndPtr window = Find(hWnd);
  if (window == nullptr) return FALSE;
  nWidth = std::max(nWidth, 0);
  nHeight = std::max(nHeight, 0);
  RECT old = window->rect;
  // Stored before the messages go out, so a handler asking for the place gets the new one. Only
  // what changed is announced: WM_MOVE for the position, WM_SIZE with the client size, not the
  // outer one.
  window->rect = RECT{X, Y, X + nWidth, Y + nHeight};
  Batch batch;
  if (old.left != X || old.top != Y) SendMessageA(hWnd, WM_MOVE, 0, MAKELPARAM(X, Y));
  if (old.right - old.left != nWidth || old.bottom - old.top != nHeight) {
    RECT client;
    GetClientRect(hWnd, &client);
    SendMessageA(hWnd, WM_SIZE, 0, MAKELPARAM(client.right, client.bottom));
  }
  Changed(window);
  return TRUE;
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
  WndPtr window = Find(hWnd);
  if (window == nullptr || lpPoint == nullptr) return FALSE;
  POINT origin = ClientOrigin(window);
  lpPoint->x += origin.x;
  lpPoint->y += origin.y;
  return TRUE;
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
  WndPtr window = Find(hWnd);
  if (window == nullptr || lpPoint == nullptr) return FALSE;
  POINT origin = ClientOrigin(window);
  lpPoint->x -= origin.x;
  lpPoint->y -= origin.y;
  return TRUE;
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString) {
  if (Find(hWnd) == nullptr) return FALSE;
  // Goes through the window's procedure, so a control or a replaced procedure can act on the new
  // text.
  return SendMessageA(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)) != 0;
}

extern "C" NTCOMPAT_DLLEXPORT int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount) {
  // Emptied before anything can fail, so the caller has a terminated string even for a bad handle.
  if (lpString != nullptr && nMaxCount > 0) *lpString = '\0';
  if (Find(hWnd) == nullptr) return 0;
  if (lpString == nullptr || nMaxCount <= 0) return 0;
  return static_cast<int>(SendMessageA(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount),
                                       reinterpret_cast<LPARAM>(lpString)));
}

extern "C" NTCOMPAT_DLLEXPORT int WINAPI GetWindowTextLengthA(HWND hWnd) {
  if (Find(hWnd) == nullptr) return 0;
  return static_cast<int>(SendMessageA(hWnd, WM_GETTEXTLENGTH, 0, 0));
}

// A child's parent, or a pop-up's owner, as Win32 answers.
extern "C" NTCOMPAT_DLLEXPORT HWND WINAPI GetParent(HWND hWnd) {
  WndPtr window = Find(hWnd);
  if (window == nullptr) return nullptr;
  if (window->style & WS_CHILD) return window->parent;
  if (window->style & WS_POPUP) return window->owner;
  return nullptr;
}

extern "C" NTCOMPAT_DLLEXPORT HWND WINAPI SetFocus(HWND hWnd) {
  if (hWnd != nullptr && Find(hWnd) == nullptr) return nullptr;
  // A window destroyed since it got the focus is not returned. A null hWnd takes the focus away
  // from all windows of the thread.
  HWND previous = Peek(focus) != nullptr ? focus : nullptr;
  SetFocusInternal(hWnd);
  return previous;
}

extern "C" NTCOMPAT_DLLEXPORT HWND WINAPI GetFocus(void) {
  return Peek(focus) != nullptr ? focus : nullptr;
}

// The window that takes input: the latest shown enabled top-level window of the thread.
extern "C" NTCOMPAT_DLLEXPORT HWND WINAPI GetActiveWindow(void) {
  DWORD thread = GetCurrentThreadId();
  std::vector<WndPtr> shown = ShownWindows();
  // Walks from the topmost down, so an owner disabled under its dialog is passed over.
  for (auto at = shown.rbegin(); at != shown.rend(); ++at) {
    if ((*at)->thread == thread && ((*at)->style & WS_DISABLED) == 0) return (*at)->handle;
  }
  return nullptr;
}

namespace {

bool WindowWord(const WndPtr &window, int index, LONG_PTR &value) {
  switch (index) {
    // The cast to LONG keeps the sign as Win32 does: a style with WS_POPUP, the top bit, reads as
    // negative.
    case GWL_STYLE: value = static_cast<LONG>(window->style); return true;
    case GWL_EXSTYLE: value = static_cast<LONG>(window->exStyle); return true;
    case GWLP_ID: value = window->id; return true;
    case GWLP_USERDATA: value = window->userData; return true;
    case GWLP_WNDPROC: value = reinterpret_cast<LONG_PTR>(window->proc); return true;
    case GWLP_HINSTANCE: value = reinterpret_cast<LONG_PTR>(window->instance); return true;
    case GWLP_HWNDPARENT:
      value = reinterpret_cast<LONG_PTR>((window->style & WS_CHILD) ? window->parent : window->owner);
      return true;
    default: break;
  }
  // The DWLP_ words exist for dialogs only; on other windows these indexes fail.
  if (window->kind != WindowClass::Dialog) return false;
  switch (index) {
    case DWLP_MSGRESULT: value = window->msgResult; return true;
    case DWLP_DLGPROC: value = reinterpret_cast<LONG_PTR>(window->dialogProc); return true;
    case DWLP_USER: value = window->dialogUser; return true;
    default: return false;
  }
}

bool SetWindowWord(const WndPtr &window, int index, LONG_PTR value) {
  switch (index) {
    case GWL_STYLE: {
      // The exclusive or leaves the bits that differ; only a change of WS_VISIBLE or WS_DISABLED
      // is reported.
      DWORD shown = (window->style ^ static_cast<DWORD>(value)) & (WS_VISIBLE | WS_DISABLED);
      window->style = static_cast<DWORD>(value);
      if (shown != 0) Changed(window);
      return true;
    }
    case GWL_EXSTYLE: window->exStyle = static_cast<DWORD>(value); return true;
    case GWLP_ID: window->id = static_cast<int>(value); Changed(window); return true;
    case GWLP_USERDATA: window->userData = value; return true;
    case GWLP_WNDPROC:
      // Create and Destroy call the procedure without testing it, so a null one is refused.
      if (value == 0) return false;
      window->proc = reinterpret_cast<WNDPROC>(value);
      return true;
    case GWLP_HINSTANCE: window->instance = reinterpret_cast<HINSTANCE>(value); return true;
    default: break;
  }
  if (window->kind != WindowClass::Dialog) return false;
  switch (index) {
    case DWLP_MSGRESULT: window->msgResult = value; return true;
    case DWLP_DLGPROC: window->dialogProc = reinterpret_cast<DLGPROC>(value); return true;
    case DWLP_USER: window->dialogUser = value; return true;
    default: return false;
  }
}

}  // namespace

extern "C" NTCOMPAT_DLLEXPORT LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex) {
  WndPtr window = Find(hWnd);
  if (window == nullptr) return 0;
  LONG_PTR value = 0;
  if (!WindowWord(window, nIndex, value)) return Fail<LONG_PTR>(ERROR_INVALID_INDEX, 0);
  return value;
}

extern "C" NTCOMPAT_DLLEXPORT LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex,
                                                               LONG_PTR dwNewLong) {
  WndPtr window = Find(hWnd);
  if (window == nullptr) return 0;
  LONG_PTR old = 0;
  // Reading first both fetches the old value and checks the index, so an unknown index changes
  // nothing.
  if (!WindowWord(window, nIndex, old) || !SetWindowWord(window, nIndex, dwNewLong)) {
    return Fail<LONG_PTR>(ERROR_INVALID_INDEX, 0);
  }
  SetLastError(ERROR_SUCCESS);  // a previous value of 0 is told from a failure by the error
  return old;
}

// The 32-bit words only: a pointer does not fit a LONG on this host.
static bool IsLongIndex(int index) {
  return index == GWL_STYLE || index == GWL_EXSTYLE || index == GWL_ID || index == GWLP_USERDATA ||
         index == DWLP_MSGRESULT;
}

extern "C" NTCOMPAT_DLLEXPORT LONG WINAPI GetWindowLongA(HWND hWnd, int nIndex) {
  // A bad handle is reported ahead of a bad index.
  if (!IsLongIndex(nIndex)) return Fail<LONG>(Find(hWnd) ? ERROR_INVALID_INDEX : ERROR_INVALID_WINDOW_HANDLE, 0);
  // Only the low 32 bits survive, so a pointer kept in GWLP_USERDATA has to be read with
  // GetWindowLongPtrA.
  return static_cast<LONG>(GetWindowLongPtrA(hWnd, nIndex));
}

extern "C" NTCOMPAT_DLLEXPORT LONG WINAPI SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong) {
  if (!IsLongIndex(nIndex)) return Fail<LONG>(Find(hWnd) ? ERROR_INVALID_INDEX : ERROR_INVALID_WINDOW_HANDLE, 0);
  return static_cast<LONG>(SetWindowLongPtrA(hWnd, nIndex, dwNewLong));
}

// The frame and caption sizes are the constants NonClient uses, so a program adding them up gets
// the edges its windows really have. An index not listed gives 0.
extern "C" NTCOMPAT_DLLEXPORT int WINAPI GetSystemMetrics(int nIndex) {
  switch (nIndex) {
    case SM_CXSCREEN: {
      ntui::Rect screen = ntui::Current().Screen();
      return screen.right - screen.left;
    }
    case SM_CYSCREEN: {
      ntui::Rect screen = ntui::Current().Screen();
      return screen.bottom - screen.top;
    }
    case SM_CYCAPTION: return kCaption;
    case SM_CXBORDER:
    case SM_CYBORDER: return kBorder;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return kDialogFrame;
    case SM_CXICON:
    case SM_CYICON: return kIconSize;
    default: return 0;
  }
}
