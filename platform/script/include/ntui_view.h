// What a program's windows look like to a front end, and what the user does to them: plain
// records that know no platform. The stand-in's USER32 makes them of its own windows; on Win32
// the toolkit's unattended front end makes them of the system's real windows. Both hand them
// to the same script front end (ntui_script.h), so a script and its transcript read alike on
// either platform.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ntui {

// Screen pixels, as a Win32 RECT: right and bottom are one past the last pixel.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

enum class ControlKind {
  Static,         // text
  Icon,           // `text` names the icon ("error", "information", or a resource number)
  Bitmap,         // `text` names the bitmap ("MSCUISTF.DLL 2")
  PushButton,
  DefaultButton,
  CheckBox,
  RadioButton,
  Edit,           // single line; `text` is the contents
  GroupBox,
  Gauge,          // progress; `position` out of `range`
};

struct Control {
  int id = -1;                // -1 for controls without an identifier (IDC_STATIC)
  ControlKind kind = ControlKind::Static;
  std::string text;           // labels keep their '&' (the next letter is the mnemonic)
  Rect rect;                  // relative to the window's client area
  bool checked = false;       // check boxes and radio buttons
  bool enabled = true;
  bool visible = true;
  int limit = 0;              // an edit's character limit; 0 for none
  bool noPrefix = false;      // a static whose '&' is a plain character (SS_NOPREFIX)
  bool selected = false;      // an edit whose whole text is selected: what is typed replaces it
  int position = 0;           // gauge
  int range = 100;            // gauge
};

enum class WindowKind { Frame, Dialog };

struct Window {
  std::uintptr_t handle = 0;  // stable for the window's life; names it in actions
  WindowKind kind = WindowKind::Dialog;
  int templateNumber = 0;     // a dialog made from a template; 0 otherwise
  std::string module;         // file name of the module holding the template ("MSCUISTF.DLL")
  std::string caption;
  Rect rect;                  // the whole window on the screen (what GetWindowRect gives)
  Rect client;                // the client area on the screen
  std::string owner;          // "none", "dialog 118", or the owner's caption in double quotes
  bool modal = false;
  int focus = 0;              // identifier of the control with the keyboard focus, 0 for none
  std::vector<Control> controls;  // in template order
};

enum class Icon { None, Error, Warning, Information, Question };

// The name a dialog's icon control reads by when it shows one of the system's shared icons
// (IDI_APPLICATION 32512 to IDI_WINLOGO 32517): "application", "error", "question",
// "warning", "information", "winlogo"; empty for any other number, which reads as itself.
std::string SystemIconName(int number);
enum class Buttons { Ok, OkCancel, AbortRetryIgnore, YesNoCancel, YesNo, RetryCancel };

struct MessageBox {
  std::string text;
  std::string caption;
  Icon icon = Icon::None;
  Buttons buttons = Buttons::Ok;
  std::string owner;          // as Window::owner
  bool taskModal = false;     // MB_TASKMODAL: every window of the thread waits, not only the owner
};

enum class ActionKind {
  None,   // nothing to do (a poll only)
  Type,   // replace an edit's text with `text`, which front ends keep within the edit's limit
  Check,  // check a check box
  Clear,  // clear a check box
  Pick,   // pick a radio button (the others of its group clear)
  Press,  // press a button (Esc presses button 2, Enter the default button)
  Quit,   // post WM_QUIT
  Stop,   // the front end cannot go on (a script that does not match); `text` says why
  Key,    // a key pressed in `window`: USER32's dialog manager decides what it does
};

// The keys a person moves through a dialog with. A letter is what it types (`letter`).
enum class Key { None, Tab, Left, Right, Up, Down, Space, Enter, Escape, Letter };

struct Action {
  ActionKind kind = ActionKind::None;
  std::uintptr_t window = 0;  // the window acted on; 0 for Quit and Stop
  int control = 0;
  std::string text;
  Key key = Key::None;        // Key: which, with the modifiers held
  bool shift = false;
  bool alt = false;
  char letter = 0;            // Key::Letter: the character, lower case
};

// Status a process ends with when its front end stops it.
constexpr unsigned kStoppedStatus = 3;
// Status a process that would have succeeded ends with when its transcript could not be
// written: the record of an unattended run is part of its result.
constexpr unsigned kTranscriptFailedStatus = 4;

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  // The screen windows are placed on, in pixels.
  virtual Rect Screen() const { return {0, 0, 640, 480}; }

  virtual void Shown(const Window &window) = 0;    // became visible
  virtual void Changed(const Window &window) = 0;  // a visible window's text, checks, gauge or place
  virtual void Closed(std::uintptr_t handle) = 0;  // hidden or destroyed

  // A modal loop waits on `active`, the window that takes input now. Never returns None.
  virtual Action WaitForAction(const Window &active) = 0;
  // PeekMessageA asks without waiting; `shown` holds every visible window, topmost last.
  virtual Action PollAction(const std::vector<const Window *> &shown) = 0;

  // A modal message box: the Win32 identifier of the button pressed (IDOK 1, IDCANCEL 2,
  // IDABORT 3, IDRETRY 4, IDIGNORE 5, IDYES 6, IDNO 7), or 0 with `stop` saying why not.
  virtual int ShowMessageBox(const MessageBox &box, std::string &stop) = 0;

  virtual void Cursor(bool wait) {}
  // What an action or a key did to a shown dialog, as USER32 carried it out: a button pressed
  // (Press), a check box checked or cleared, a radio button picked; `window` is the dialog.
  // For a front end that records the answers.
  virtual void Done(const Action &action) {}
  // The process ends with `status`; the last thing a front end is told.
  virtual void Ended(unsigned long status) = 0;
  // The status the process ends with instead of `status`, after Ended.
  virtual unsigned long ExitStatus(unsigned long status) const { return status; }
};

}  // namespace ntui
