// USER32's window table and what its parts share: windows, the controls' procedures, dialogs,
// the queue and the front end's view.
//
// One lock guards the table, the classes, the queues and the graphic objects. It is never
// held while a window procedure or the front end runs, so a procedure may call back into any
// of USER32. A window is used through a shared pointer, so one destroyed under a caller stays
// readable until the caller lets go.
#pragma once

#include <windows.h>
#include <ntresource.h>
#include <ntui.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ntcompat::user32 {

enum class WindowClass { Custom, Dialog, Static, Button, Edit, Progress };

struct Wnd {
  HWND handle = nullptr;
  WindowClass kind = WindowClass::Custom;
  std::string className;
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  int id = 0;
  DWORD thread = 0;
  HWND parent = nullptr;  // child windows
  HWND owner = nullptr;   // top-level windows owned by another
  std::vector<HWND> children;  // in creation order, which is a template's order
  RECT rect{};            // screen for top-level windows, the parent's client area for children
  std::string text;
  LONG_PTR userData = 0;
  bool destroyed = false;
  bool announced = false;   // the front end was shown it and not yet told it closed
  unsigned long shownOrder = 0;  // later shown windows lie above earlier ones
  bool building = false;    // a dialog before the end of WM_INITDIALOG: not shown yet
  HWND lastFocus = nullptr; // a top-level window's control that has or last had the focus

  // Buttons
  UINT check = BST_UNCHECKED;
  bool spaceDown = false;  // Space went down on it; it clicks when Space comes up
  // Edits: 0 for the default, 32767 characters a user can type
  int limit = 0;
  bool modified = false;
  bool allSelected = false;  // EM_SETSEL took the whole text: what is typed next replaces it
  // Progress gauges
  int low = 0, high = 100, position = 0, step = 10;
  // Static icons and bitmaps: the front end's name of the picture
  std::string picture;
  HANDLE image = nullptr;

  // Dialogs
  DLGPROC dialogProc = nullptr;
  int templateNumber = 0;
  int defaultId = 0;        // DM_GETDEFID's button: the template's first default push button
  std::string module;
  bool modal = false;
  bool ended = false;
  INT_PTR result = 0;
  LONG_PTR msgResult = 0;
  LONG_PTR dialogUser = 0;
};

using WndPtr = std::shared_ptr<Wnd>;

// The lock of the table (recursive: a lookup may happen inside another).
std::recursive_mutex &Lock();

// A window's children as they are now, taken under the lock, so that walking them may call
// procedures that change the table.
std::vector<HWND> ChildrenOf(const WndPtr &window);

// The window a handle names, or null with ERROR_INVALID_WINDOW_HANDLE.
WndPtr Find(HWND handle);
// Without touching the last error.
WndPtr Peek(HWND handle);
// The top-level window of a window (itself when it is one).
WndPtr TopLevel(const WndPtr &window);
// Every live top-level window, oldest first.
std::vector<WndPtr> TopLevelWindows();

// Creates a window of a registered or predefined class. `dialogOf` marks a dialog's window.
HWND Create(DWORD exStyle, LPCSTR className, LPCSTR name, DWORD style, int x, int y, int width,
            int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param,
            bool dialog);
// Screen origin of a window's client area, and its non-client edges.
POINT ClientOrigin(const WndPtr &window);
RECT NonClient(DWORD style, DWORD exStyle);
RECT ScreenRect(const WndPtr &window);

// Predefined classes' procedures.
LRESULT CALLBACK StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ProgressProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK DialogWindowProc(HWND, UINT, WPARAM, LPARAM);
// A button's type: BS_PUSHBUTTON ... BS_AUTORADIOBUTTON.
inline DWORD ButtonType(DWORD style) { return style & BS_TYPEMASK; }
bool IsRadio(const Wnd &window);
bool IsCheckBox(const Wnd &window);
// A click: auto buttons change their state, the parent hears BN_CLICKED.
void Click(const WndPtr &button);
// WM_COMMAND to a control's parent; posted instead of sent while PostNotifications is on.
void NotifyParent(const WndPtr &control, WORD code);
// Turned on while the queue applies a user's action, so what a click produces comes back
// from PeekMessageA as it would on Win32.
extern thread_local bool postNotifications;
// Checks an auto radio button and clears the other auto radio buttons of its group.
void PickRadio(const WndPtr &button);
// Edit text as a user may type it: cut to the limit.
void TypeText(const WndPtr &edit, const std::string &text);

// The front end's view. Changes made while a batch is open reach it once, when the outermost
// batch closes or before the front end is asked anything.
class Batch {
 public:
  Batch();
  ~Batch();
  Batch(const Batch &) = delete;
  Batch &operator=(const Batch &) = delete;
};
void Changed(const WndPtr &window);  // any window: its top-level window's record changed
// Tells the front end what the user's action did to control `id` of a shown top-level window.
void Did(const WndPtr &window, ntui::ActionKind kind, int id);
void Announce(const WndPtr &topLevel);   // a top-level window became visible
void Withdraw(const WndPtr &topLevel);   // a top-level window was hidden or destroyed
void Flush();
ntui::Window View(const WndPtr &topLevel);
std::string OwnerName(HWND owner);
// Every shown window, topmost (latest shown) last.
std::vector<WndPtr> ShownWindows();
// The front end's Stop: says why and ends the process.
[[noreturn]] void StopProcess(const std::string &why);

// Applies a user's action to a shown window; false (reported on stderr) when the window or
// control cannot take it.
bool ApplyAction(const ntui::Action &action, HWND active);

// Applies a front end's action (Quit and Stop included); what the controls tell their dialog
// is posted when `post`, else sent. Too many refused actions in a row stop the program.
void TakeAction(const ntui::Action &action, HWND active, bool post);

// Queue
void PurgeQueue(HWND window);
// The next queued message that matches, without asking the front end.
bool TakeMessage(MSG &msg, HWND window, UINT first, UINT last, bool remove);
void RepostQuit(int code);

// Resources of a module: the directory, or null with the last error set.
const NtResourceDirectory *ModuleResources(HINSTANCE instance);
std::string ModuleFileName(HINSTANCE instance);
// A number named by MAKEINTRESOURCE or "#n"; false for a name.
bool ResourceNumber(LPCSTR name, WORD &number);
// Names of standard icons ("error" ...), empty for another number.
std::string StandardIconName(WORD number);
// The front end's name of an icon or bitmap handle, empty when it names none.
std::string PictureName(HANDLE image);

}  // namespace ntcompat::user32
