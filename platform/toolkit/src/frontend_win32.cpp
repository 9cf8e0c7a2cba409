// The unattended front end on Win32: the script's runner, shared with the stand-in, held
// against the system's real windows. Three hooks on the thread that starts the frame watch
// them: WH_CBT sees each top-level window made, activated and destroyed; WH_CALLWNDPROCRET
// sees what changes a shown window (a text, a check, a gauge, a move, the focus); and
// WH_GETMESSAGE gives the front end its turns inside whatever loop the program or the system
// runs, a modal dialog's and a message box's included. The runner's answers go back as a
// person's input would: characters typed into an edit, BM_CLICK on a button. docs/win32.md,
// "The unattended front end", gives the decisions.
#include "frontend_win32.h"

#include <commctrl.h>
#include <ntui_script.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "outcome.h"
#include "stfhost.h"
#include "stfinternal.h"
#include "windows_win32.h"

namespace stf::host {

namespace {

using win32::Children;
using win32::ClassOf;
using win32::ModuleName;
using win32::WindowText;

// ---- Dialog templates -------------------------------------------------------------------
// Win32 does not say which template a dialog was made from. The module is the dialog's
// instance; the template is the one of that module whose controls the dialog has, in order,
// with the caption it was created under and the most texts in common.

struct TemplateItem {
  WORD id = 0;
  std::string className;  // lower case: "button", "edit", "static", or the class named
  std::string text;       // a text, or "#N" for a resource number
};

struct Template {
  int number = 0;
  std::string caption;
  std::vector<TemplateItem> items;
};

class TemplateReader {
 public:
  TemplateReader(const BYTE *data, DWORD size) : at_(data), end_(data + size) {}

  bool Read(Template &t) {
    WORD version = 0, signature = 0;
    if (!Peek(version, 0) || !Peek(signature, 2)) return false;
    bool extended = version == 1 && signature == 0xFFFF;
    DWORD style = 0;
    WORD count = 0;
    if (extended) {
      Skip(8);  // version, signature, help identifier
      Skip(4);  // extended style
      if (!Take(style) || !Take(count)) return false;
    } else {
      if (!Take(style)) return false;
      Skip(4);
      if (!Take(count)) return false;
    }
    Skip(8);  // x, y, cx, cy
    std::string ignored;
    if (!Name(ignored) || !Name(ignored) || !Name(t.caption)) return false;
    if (style & DS_SETFONT) {
      Skip(extended ? 6 : 2);
      if (!Name(ignored)) return false;
    }
    for (WORD i = 0; i < count; ++i) {
      Align();
      TemplateItem item;
      if (extended) {
        Skip(12 + 8);  // help identifier, extended style, style; x, y, cx, cy
        DWORD id = 0;
        if (!Take(id)) return false;
        item.id = static_cast<WORD>(id);
      } else {
        Skip(8 + 8);
        if (!Take(item.id)) return false;
      }
      if (!Class(item.className) || !Name(item.text)) return false;
      WORD extra = 0;
      if (!Take(extra)) return false;
      Skip(extra);
      t.items.push_back(std::move(item));
    }
    return at_ <= end_;
  }

 private:
  template <typename T>
  bool Peek(T &value, size_t offset) const {
    if (at_ > end_ || offset + sizeof value > static_cast<size_t>(end_ - at_)) return false;
    std::memcpy(&value, at_ + offset, sizeof value);
    return true;
  }
  template <typename T>
  bool Take(T &value) {
    if (!Peek(value, 0)) return false;
    at_ += sizeof value;
    return true;
  }
  // Past the end, every later read fails.
  void Skip(size_t bytes) { at_ = bytes <= static_cast<size_t>(end_ - at_) ? at_ + bytes : end_ + 1; }
  void Align() { Skip((4 - reinterpret_cast<std::uintptr_t>(at_) % 4) % 4); }
  // A string or an ordinal (0xFFFF and a number, written "#N"); none is an empty string.
  bool Name(std::string &out) {
    WORD first = 0;
    if (!Take(first)) return false;
    if (first == 0xFFFF) {
      WORD number = 0;
      if (!Take(number)) return false;
      out = "#" + std::to_string(number);
      return true;
    }
    std::wstring wide;
    for (WORD c = first; c != 0;) {
      wide += static_cast<wchar_t>(c);
      if (!Take(c)) return false;
    }
    out = Narrow(wide);
    return true;
  }
  bool Class(std::string &out) {
    if (!Name(out)) return false;
    static const char *const kAtoms[] = {"button", "edit", "static", "listbox", "scrollbar",
                                         "combobox"};
    if (out.size() > 1 && out[0] == '#') {
      int atom = std::atoi(out.c_str() + 1);
      if (atom >= 0x80 && atom <= 0x85) out = kAtoms[atom - 0x80];
    }
    CharLowerA(out.data());
    return true;
  }
  static std::string Narrow(const std::wstring &wide) {
    if (wide.empty()) return {};
    int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                     0, nullptr, nullptr);
    std::string out(static_cast<size_t>(std::max(length, 0)), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), out.data(), length,
                        nullptr, nullptr);
    return out;
  }

  const BYTE *at_;
  const BYTE *end_;
};

BOOL CALLBACK CollectTemplate(HMODULE module, LPCSTR, LPSTR name, LONG_PTR context) {
  if (!IS_INTRESOURCE(name)) return TRUE;  // the product's templates are numbered
  HRSRC found = FindResourceA(module, name, reinterpret_cast<LPCSTR>(RT_DIALOG));
  HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
  const void *data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr) return TRUE;
  Template t;
  t.number = static_cast<int>(reinterpret_cast<std::uintptr_t>(name));
  if (TemplateReader(static_cast<const BYTE *>(data), SizeofResource(module, found)).Read(t))
    reinterpret_cast<std::vector<Template> *>(context)->push_back(std::move(t));
  return TRUE;
}

// ---- What is known of the thread's top-level windows --------------------------------------

enum class Kind { Unknown, Frame, Dialog, MessageBox, Other };

struct Known {
  Kind kind = Kind::Unknown;
  HINSTANCE instance = nullptr;  // as created: a dialog's is the module of its template
  std::string createdAs;         // the caption it was created with: its template's
  int templateNumber = 0;
  std::string module;
  const Template *used = nullptr;
  bool announced = false;        // shown to the front end, not closed since
  unsigned long shownOrder = 0;
  bool answered = false;         // a message box the script has answered
  bool modal = false;
  HWND lastFocus = nullptr;      // the control of the window that had the focus last
};

constexpr UINT_PTR kTurnPeriod = 20;  // ms between turns while nothing else gives one

struct Watch {
  std::unique_ptr<ntui::FrontEnd> frontEnd;
  DWORD thread = 0;
  HHOOK cbt = nullptr, changes = nullptr, messages = nullptr;
  UINT turnMessage = 0;
  UINT_PTR timer = 0;
  bool turnPending = false;
  bool ended = false;
  int batch = 0;      // inside an action: changes are told once, at its end
  int reading = 0;    // making a record sends messages of its own, which change nothing
  unsigned long shownCount = 0;
  std::map<HWND, Known> windows;
  std::vector<HWND> dirty;
  std::map<HMODULE, std::vector<Template>> templates;
  std::map<HWND, std::string> pictures;
};

Watch &TheWatch() {
  static auto *watch = new Watch;  // read by the exit handler, after statics may be gone
  return *watch;
}

const std::vector<Template> &TemplatesOf(HMODULE module) {
  Watch &w = TheWatch();
  auto found = w.templates.find(module);
  if (found != w.templates.end()) return found->second;
  std::vector<Template> &list = w.templates[module];
  if (module != nullptr)
    EnumResourceNamesA(module, reinterpret_cast<LPCSTR>(RT_DIALOG), CollectTemplate,
                       reinterpret_cast<LONG_PTR>(&list));
  return list;
}

const Template *FindTemplate(HWND dialog, const Known &known) {
  std::vector<HWND> children = Children(dialog);
  const Template *best = nullptr;
  int bestScore = -1;
  for (const Template &t : TemplatesOf(known.instance)) {
    if (t.items.size() != children.size()) continue;
    int score = t.caption == known.createdAs ? 1000 : 0;
    bool same = true;
    for (size_t i = 0; i < children.size() && same; ++i) {
      const TemplateItem &item = t.items[i];
      same = (GetDlgCtrlID(children[i]) & 0xFFFF) == item.id && ClassOf(children[i]) == item.className;
      if (same && WindowText(children[i]) == item.text) ++score;
    }
    if (same && score > bestScore) {
      best = &t;
      bestScore = score;
    }
  }
  return best;
}

Known &Classify(HWND window) {
  Known &known = TheWatch().windows[window];
  if (known.kind != Kind::Unknown) return known;
  std::string kind = ClassOf(window);
  if (lstrcmpiA(kind.c_str(), kFrameClass) == 0) {
    known.kind = Kind::Frame;
  } else if (kind != win32::kDialogClass) {
    known.kind = Kind::Other;
  } else if (const Template *t = FindTemplate(window, known)) {
    known.kind = Kind::Dialog;
    known.used = t;
    known.templateNumber = t->number;
    known.module = ModuleName(known.instance);
  } else {
    known.kind = win32::LooksLikeMessageBox(window) ? Kind::MessageBox : Kind::Dialog;
  }
  return known;
}

// ---- The records the runner reads ---------------------------------------------------------

std::string OwnerName(HWND owner) {
  if (owner == nullptr) return "none";
  auto found = TheWatch().windows.find(owner);
  if (found != TheWatch().windows.end() && found->second.templateNumber > 0)
    return "dialog " + std::to_string(found->second.templateNumber);
  return "\"" + WindowText(owner) + "\"";
}

// Modal, as DialogBoxParamA and MessageBoxA make it: the owner waits (disabled) while the
// window takes input. A modeless dialog leaves its owner enabled.
// Once seen modal, a dialog stays so to its end, when its owner is enabled again first.
bool IsModal(HWND window, Known &known) {
  if (known.kind == Kind::MessageBox || known.modal) return true;
  if (known.kind != Kind::Dialog) return false;
  HWND owner = GetWindow(window, GW_OWNER);
  known.modal = owner != nullptr && !IsWindowEnabled(owner);
  return known.modal;
}

ntui::ControlKind KindOf(HWND control, const std::string &kind) {
  LONG style = GetWindowLongA(control, GWL_STYLE);
  if (kind == "static") {
    switch (style & SS_TYPEMASK) {
      case SS_ICON: return ntui::ControlKind::Icon;
      case SS_BITMAP: return ntui::ControlKind::Bitmap;
      default: return ntui::ControlKind::Static;
    }
  }
  if (kind == "button") {
    switch (style & BS_TYPEMASK) {
      case BS_DEFPUSHBUTTON: return ntui::ControlKind::DefaultButton;
      case BS_CHECKBOX:
      case BS_AUTOCHECKBOX:
      case BS_3STATE:
      case BS_AUTO3STATE: return ntui::ControlKind::CheckBox;
      case BS_RADIOBUTTON:
      case BS_AUTORADIOBUTTON: return ntui::ControlKind::RadioButton;
      case BS_GROUPBOX: return ntui::ControlKind::GroupBox;
      default: return ntui::ControlKind::PushButton;
    }
  }
  if (kind == "edit") return ntui::ControlKind::Edit;
  if (kind == "msctls_progress32") return ntui::ControlKind::Gauge;
  return ntui::ControlKind::Static;
}

// The largest limit an edit takes: what EM_LIMITTEXT with 0 sets, which is no limit at all.
constexpr LRESULT kNoEditLimit = 0x7FFFFFFE;

// A picture's name: given by a call (NamePicture), or its template's resource as the
// stand-in names it: an icon by its number, a bitmap by its module and number.
std::string PictureName(HWND control, ntui::ControlKind kind, const Known &top, size_t index) {
  auto named = TheWatch().pictures.find(control);
  if (named != TheWatch().pictures.end()) return named->second;
  if (top.used == nullptr || index >= top.used->items.size()) return {};
  std::string text = top.used->items[index].text;
  if (!text.empty() && text[0] == '#') text.erase(0, 1);
  if (kind == ntui::ControlKind::Bitmap) return top.module + " " + text;
  std::string system = ntui::SystemIconName(std::atoi(text.c_str()));
  return system.empty() ? text : system;
}

void AddControls(HWND parent, const POINT &origin, const Known &top, std::vector<ntui::Control> &out) {
  std::vector<HWND> children = Children(parent);
  for (size_t i = 0; i < children.size(); ++i) {
    HWND child = children[i];
    ntui::Control c;
    int id = GetDlgCtrlID(child);
    c.id = id == 0xFFFF || id == -1 ? -1 : id;
    std::string kind = ClassOf(child);
    c.kind = KindOf(child, kind);
    bool picture = c.kind == ntui::ControlKind::Icon || c.kind == ntui::ControlKind::Bitmap;
    c.text = picture ? PictureName(child, c.kind, top, parent == GetAncestor(child, GA_ROOT) ? i : SIZE_MAX)
                     : WindowText(child);
    RECT r;
    GetWindowRect(child, &r);
    c.rect = {r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y};
    if (c.kind == ntui::ControlKind::CheckBox || c.kind == ntui::ControlKind::RadioButton)
      c.checked = SendMessageA(child, BM_GETCHECK, 0, 0) == BST_CHECKED;
    c.enabled = IsWindowEnabled(child) != FALSE;
    c.visible = (GetWindowLongA(child, GWL_STYLE) & WS_VISIBLE) != 0;
    if (c.kind == ntui::ControlKind::Edit) {
      LRESULT limit = SendMessageA(child, EM_GETLIMITTEXT, 0, 0);
      c.limit = limit >= kNoEditLimit ? 0 : static_cast<int>(limit);
    }
    if (c.kind == ntui::ControlKind::Gauge) {
      int low = static_cast<int>(SendMessageA(child, PBM_GETRANGE, TRUE, 0));
      int high = static_cast<int>(SendMessageA(child, PBM_GETRANGE, FALSE, 0));
      c.position = static_cast<int>(SendMessageA(child, PBM_GETPOS, 0, 0)) - std::min(low, high);
      c.range = std::max(low, high) - std::min(low, high);
    }
    out.push_back(std::move(c));
    AddControls(child, origin, top, out);
  }
}

// Whether the focus on `control` is a control's a person types into or presses. A dialog
// without a tab stop (a billboard, a please-wait pop-up) has the dialog manager park the focus
// on its first control, a static, which takes no input and may have no identifier to name;
// the stand-in's dialog manager leaves the focus on no control there. Both read `none`.
bool HoldsFocus(HWND control) {
  int id = GetDlgCtrlID(control);
  return id != 0 && id != -1 && id != 0xFFFF && ClassOf(control) != "static";
}

ntui::Window View(HWND window, Known &known) {
  Watch &w = TheWatch();
  ++w.reading;
  ntui::Window view;
  view.handle = reinterpret_cast<std::uintptr_t>(window);
  view.kind = known.kind == Kind::Frame ? ntui::WindowKind::Frame : ntui::WindowKind::Dialog;
  view.templateNumber = known.templateNumber;
  view.module = known.module;
  view.caption = WindowText(window);
  RECT r;
  GetWindowRect(window, &r);
  view.rect = {r.left, r.top, r.right, r.bottom};
  POINT origin = {0, 0};
  ClientToScreen(window, &origin);
  RECT client;
  GetClientRect(window, &client);
  view.client = {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
  view.owner = OwnerName(GetWindow(window, GW_OWNER));
  view.modal = IsModal(window, known);
  // The control with the focus; while the focus is in another window (a message box over the
  // dialog), the one that had it last, which gets it back: the dialog manager's own memory.
  HWND focus = GetFocus();
  if (focus == nullptr || focus == window || GetAncestor(focus, GA_ROOT) != window) {
    focus = IsChild(window, known.lastFocus) ? known.lastFocus : nullptr;
  }
  if (focus != nullptr && HoldsFocus(focus)) view.focus = GetDlgCtrlID(focus);
  AddControls(window, origin, known, view.controls);
  --w.reading;
  return view;
}

// ---- Telling the runner what is shown -----------------------------------------------------

template <typename Call>
void Tell(Call &&call) {
  Watch &w = TheWatch();
  if (w.frontEnd == nullptr || w.ended) return;
  try {
    call(*w.frontEnd);
  } catch (...) {
    Report("the front end failed: out of memory");
  }
}

void Show(HWND window) {
  Known &known = Classify(window);
  if (known.announced || (known.kind != Kind::Frame && known.kind != Kind::Dialog)) return;
  known.announced = true;
  known.shownOrder = ++TheWatch().shownCount;
  ntui::Window view = View(window, known);
  Tell([&](ntui::FrontEnd &f) { f.Shown(view); });
}

void Hide(HWND window) {
  Watch &w = TheWatch();
  auto found = w.windows.find(window);
  if (found == w.windows.end() || !found->second.announced) return;
  found->second.announced = false;
  Tell([&](ntui::FrontEnd &f) { f.Closed(reinterpret_cast<std::uintptr_t>(window)); });
}

void Changed(HWND window) {
  Watch &w = TheWatch();
  auto found = w.windows.find(window);
  if (found == w.windows.end() || !found->second.announced) return;
  if (w.batch > 0) {
    if (std::find(w.dirty.begin(), w.dirty.end(), window) == w.dirty.end()) w.dirty.push_back(window);
    return;
  }
  ntui::Window view = View(window, found->second);
  Tell([&](ntui::FrontEnd &f) { f.Changed(view); });
}

struct Batch {
  Batch() { ++TheWatch().batch; }
  ~Batch() {
    Watch &w = TheWatch();
    if (--w.batch > 0) return;
    std::vector<HWND> dirty;
    dirty.swap(w.dirty);
    for (HWND window : dirty) Changed(window);
  }
};

// ---- The end of the run -------------------------------------------------------------------

// The runner is told the status the process ends with, once, and gives the one it must end
// with instead (a transcript that failed); the run's outcome decides a stop's.
unsigned long EndRun(unsigned long status) {
  Watch &w = TheWatch();
  if (w.frontEnd == nullptr || w.ended) return status;
  status = StatusOfStop(status, ntui::kStoppedStatus);
  try {
    w.frontEnd->Ended(status);
    status = w.frontEnd->ExitStatus(status);
  } catch (...) {
  }
  w.ended = true;
  NoteEnd(status);
  return status;
}

[[noreturn]] void StopRun(const std::string &why) {
  unsigned long status = EndRun(ntui::kStoppedStatus);
  std::fprintf(stderr, "%s: %s\n", ProgramName().c_str(), why.c_str());
  std::fflush(stderr);
  ExitProcess(static_cast<UINT>(status));
}

// A program ends by exit() (a return from WinMain comes to it too) or ExitProcess, which on
// Win32 tell nobody the status before the process's DLLs are let go, when it can no longer be
// read. So the program's own imports of the two are pointed at the front end while a script
// runs: the runner is told the status, and the one it gives (4 for a transcript that failed)
// is what the process ends with.
using ExitCall = void(__cdecl *)(int);
using ExitProcessCall = void(WINAPI *)(UINT);
ExitCall programExit = nullptr;
ExitProcessCall programExitProcess = nullptr;

void __cdecl EndByExit(int status) {
  programExit(static_cast<int>(EndRun(static_cast<unsigned long>(status))));
}

void WINAPI EndByExitProcess(UINT status) {
  programExitProcess(static_cast<UINT>(EndRun(status)));
}

// Points every import of `name` in the program's image at `replacement`; the address it had is
// kept in `original`. False when the program imports no such name.
template <typename Call>
bool RedirectImport(const char *name, Call replacement, Call &original) {
  auto *base = reinterpret_cast<BYTE *>(GetModuleHandleA(nullptr));
  const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
  const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY &directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (directory.VirtualAddress == 0) return false;
  bool found = false;
  for (auto *library = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + directory.VirtualAddress);
       library->Name != 0; ++library) {
    if (library->OriginalFirstThunk == 0) continue;  // no names to go by
    const auto *names = reinterpret_cast<const IMAGE_THUNK_DATA *>(base + library->OriginalFirstThunk);
    auto *slots = reinterpret_cast<IMAGE_THUNK_DATA *>(base + library->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto *byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char *>(byName->Name), name) != 0) continue;
      DWORD protection = 0;
      if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection))
        continue;
      if (original == nullptr) original = reinterpret_cast<Call>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<std::uintptr_t>(replacement);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
      found = true;
    }
  }
  return found;
}

void FollowTheEnd() {
  RedirectImport("exit", &EndByExit, programExit);
  RedirectImport("ExitProcess", &EndByExitProcess, programExitProcess);
}

// Any other end (the process's DLLs let go without either call): the run's outcome stands for
// the status, which is what an unattended program ends with, and 0 without one.
void EndAtExit() {
  Watch &w = TheWatch();
  if (w.frontEnd == nullptr || w.ended) return;
  unsigned long told = 0;
  OutcomeStatus(told);
  unsigned long status = EndRun(told);
  if (status != told) TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
}

// ---- Carrying out the runner's answers ----------------------------------------------------

HWND ControlOf(HWND window, int id) {
  for (HWND child : Children(window)) {
    if (GetDlgCtrlID(child) == id) return child;
  }
  return nullptr;
}

// Typing: the edit is given the focus and its text selected, then each character comes as
// the keyboard's WM_CHAR, so that the edit's limit and its styles (ES_UPPERCASE, ES_NUMBER)
// hold as they do for a person.
void Type(HWND edit, const std::string &text) {
  Batch batch;
  SetFocus(edit);
  SendMessageA(edit, EM_SETSEL, 0, -1);
  if (text.empty() && GetWindowTextLengthA(edit) > 0) SendMessageA(edit, WM_CHAR, VK_BACK, 1);
  for (char c : text) SendMessageA(edit, WM_CHAR, static_cast<unsigned char>(c), 1);
  Changed(GetAncestor(edit, GA_ROOT));
}

// Applies an action of the runner to `window`. A click is posted, as the mouse's would be:
// what the program does on it (a message box, the next dialog) runs in the program's own
// loop, never inside the hook.
void Apply(const ntui::Action &action) {
  switch (action.kind) {
    case ntui::ActionKind::None:
    case ntui::ActionKind::Key: return;
    case ntui::ActionKind::Stop: StopRun(action.text);
    case ntui::ActionKind::Quit: PostQuitMessage(0); return;
    default: break;
  }
  HWND window = reinterpret_cast<HWND>(action.window);
  HWND control = ControlOf(window, action.control);
  if (control == nullptr) {
    // Esc is button 2 whether the dialog has one or not, as the dialog manager has it.
    if (action.kind == ntui::ActionKind::Press && action.control == IDCANCEL)
      PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return;
  }
  switch (action.kind) {
    case ntui::ActionKind::Type: Type(control, action.text); return;
    case ntui::ActionKind::Check:
    case ntui::ActionKind::Clear: {
      bool wanted = action.kind == ntui::ActionKind::Check;
      if ((SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED) != wanted)
        PostMessageA(control, BM_CLICK, 0, 0);
      return;
    }
    default: PostMessageA(control, BM_CLICK, 0, 0); return;
  }
}

// ---- Turns --------------------------------------------------------------------------------

void RequestTurn() {
  Watch &w = TheWatch();
  if (w.turnPending || w.ended) return;
  w.turnPending = PostThreadMessageA(w.thread, w.turnMessage, 0, 0) != FALSE;
}

void AnswerMessageBox(HWND box, Known &known) {
  if (known.answered) return;
  known.answered = true;
  ++TheWatch().reading;
  ntui::MessageBox view = win32::ReadMessageBox(box, OwnerName);
  --TheWatch().reading;
  std::string stop;
  int answer = 0;
  Tell([&](ntui::FrontEnd &f) { answer = f.ShowMessageBox(view, stop); });
  if (answer == 0) StopRun(stop);
  if (HWND button = ControlOf(box, answer)) PostMessageA(button, BM_CLICK, 0, 0);
}

// The script's next action for the window that waits for it; the next turn comes when the
// window's loop has taken the action (a quit ends the loop, and the next window's activation
// gives the turn).
void WaitOn(HWND window, Known &known) {
  Show(window);
  ntui::Window view = View(window, known);
  ntui::Action action;
  Tell([&](ntui::FrontEnd &f) { action = f.WaitForAction(view); });
  Apply(action);
  if (action.kind != ntui::ActionKind::Quit) RequestTurn();
}

// The shown windows, in the order they were shown, asked whether the next line is for one.
void Poll() {
  Watch &w = TheWatch();
  std::vector<std::pair<unsigned long, HWND>> order;
  for (const auto &[handle, known] : w.windows) {
    if (known.announced) order.emplace_back(known.shownOrder, handle);
  }
  if (order.empty()) return;
  std::sort(order.begin(), order.end());
  std::vector<ntui::Window> views;
  for (const auto &[shown, handle] : order) views.push_back(View(handle, w.windows[handle]));
  std::vector<const ntui::Window *> pointers;
  for (const ntui::Window &view : views) pointers.push_back(&view);
  ntui::Action action;
  Tell([&](ntui::FrontEnd &f) { action = f.PollAction(pointers); });
  Apply(action);
}

// A turn: the window that waits for the user (a modal one, active and enabled) takes the
// script's next line; without one (a copy's gauge, a pop-up while the program drains its
// queue) the shown windows are polled.
void Turn() {
  Watch &w = TheWatch();
  if (w.frontEnd == nullptr || w.ended) return;
  HWND active = GetActiveWindow();
  auto found = w.windows.find(active);
  if (found == w.windows.end() || !IsWindowVisible(active) || !IsWindowEnabled(active) ||
      !IsModal(active, Classify(active))) {
    Poll();
  } else if (found->second.kind == Kind::MessageBox) {
    AnswerMessageBox(active, found->second);
  } else {
    WaitOn(active, found->second);
  }
}

// ---- The hooks ----------------------------------------------------------------------------

bool TopLevel(HWND window) { return window != nullptr && GetAncestor(window, GA_ROOT) == window; }

LRESULT CALLBACK CbtHook(int code, WPARAM wParam, LPARAM lParam) {
  Watch &w = TheWatch();
  auto window = reinterpret_cast<HWND>(wParam);
  if (code == HCBT_CREATEWND) {
    const CREATESTRUCTA *create = reinterpret_cast<CBT_CREATEWNDA *>(lParam)->lpcs;
    if (!(create->style & WS_CHILD)) {
      Known &known = w.windows[window];
      known.instance = create->hInstance;
      if (create->lpszName != nullptr && !IS_INTRESOURCE(create->lpszName)) known.createdAs = create->lpszName;
    }
  } else if (code == HCBT_ACTIVATE) {
    RequestTurn();
  } else if (code == HCBT_DESTROYWND) {
    Hide(window);
    w.windows.erase(window);
    w.pictures.erase(window);
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The messages after which a shown window may read otherwise.
bool Changes(UINT message) {
  switch (message) {
    case WM_SETTEXT:
    case WM_ENABLE:
    case BM_SETCHECK:
    case BM_SETSTYLE:
    case EM_SETLIMITTEXT:
    case STM_SETIMAGE:
    case STM_SETICON:
    case PBM_SETPOS:
    case PBM_DELTAPOS:
    case PBM_STEPIT:
    case PBM_SETRANGE:
    case PBM_SETRANGE32: return true;
    default: return false;
  }
}

LRESULT CALLBACK ChangesHook(int code, WPARAM wParam, LPARAM lParam) {
  Watch &w = TheWatch();
  const auto *sent = reinterpret_cast<const CWPRETSTRUCT *>(lParam);
  if (code == HC_ACTION && w.reading == 0 && sent->hwnd != nullptr) {
    // A control shown or hidden reads so once it is (WM_SHOWWINDOW comes before).
    if (sent->message == WM_WINDOWPOSCHANGED && !TopLevel(sent->hwnd)) {
      const auto *position = reinterpret_cast<const WINDOWPOS *>(sent->lParam);
      if (position->flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW)) Changed(GetAncestor(sent->hwnd, GA_ROOT));
    } else if (sent->message == WM_WINDOWPOSCHANGED) {
      const auto *position = reinterpret_cast<const WINDOWPOS *>(sent->lParam);
      if (position->flags & SWP_SHOWWINDOW) {
        Show(sent->hwnd);
      } else if (position->flags & SWP_HIDEWINDOW) {
        Hide(sent->hwnd);
      } else if (!(position->flags & SWP_NOMOVE) || !(position->flags & SWP_NOSIZE)) {
        Changed(sent->hwnd);
      }
    } else if (sent->message == WM_SETFOCUS) {
      HWND top = GetAncestor(sent->hwnd, GA_ROOT);
      auto known = w.windows.find(top);
      if (known != w.windows.end() && top != sent->hwnd) known->second.lastFocus = sent->hwnd;
      Changed(top);
    } else if (Changes(sent->message) ||
               (sent->message == WM_COMMAND && HIWORD(sent->wParam) == EN_CHANGE)) {
      Changed(GetAncestor(sent->hwnd, GA_ROOT));
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK MessagesHook(int code, WPARAM wParam, LPARAM lParam) {
  Watch &w = TheWatch();
  auto *message = reinterpret_cast<MSG *>(lParam);
  if (code == HC_ACTION && wParam == PM_REMOVE && message->hwnd == nullptr) {
    bool turn = message->message == w.turnMessage && w.turnMessage != 0;
    bool tick = message->message == WM_TIMER && message->wParam == w.timer;
    if (turn) w.turnPending = false;
    if (turn || tick) {
      message->message = WM_NULL;  // ours: the program's loop gets nothing
      Turn();
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// ---- Reading the script -------------------------------------------------------------------

std::string FileName(const std::string &path) { return path.substr(path.find_last_of("\\/:") + 1); }

// The script whole, with its size limited: a folder or a device is refused before anything is
// read from it.
bool ReadScriptFile(const std::string &path, std::string &text, std::string &error) {
  auto refuse = [&](const std::string &why) {
    error = "cannot read the script " + path + ": " + why;
    return false;
  };
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return refuse(ErrorText(GetLastError()));
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return refuse("it is a folder, not a file");
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return refuse(ErrorText(GetLastError()));
  struct Closer {
    HANDLE file;
    ~Closer() { CloseHandle(file); }
  } closer{file};
  if (GetFileType(file) != FILE_TYPE_DISK)
    return refuse("it is not a plain file (a device, a pipe or a socket)");
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) return refuse(ErrorText(GetLastError()));
  if (static_cast<std::uint64_t>(size.QuadPart) > ntui::kMaxScriptSize) return refuse(ntui::kScriptTooLarge);
  // The file may grow while it is read: never take more than the limit and one byte.
  text.resize(static_cast<size_t>(ntui::kMaxScriptSize) + 1);
  size_t have = 0;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, text.data() + have, static_cast<DWORD>(text.size() - have), &got, nullptr))
      return refuse(ErrorText(GetLastError()));
    if (got == 0) break;
    have += got;
    if (have == text.size()) break;
  }
  if (have > ntui::kMaxScriptSize) return refuse(ntui::kScriptTooLarge);
  text.resize(have);
  return true;
}

}  // namespace

int StartScriptFrontEnd(const FrameArguments &arguments) {
  Watch &w = TheWatch();
  std::string text, error;
  if (!ReadScriptFile(arguments.script, text, error)) {
    Report(error);
    return -1;
  }
  const std::string &transcript = arguments.transcript;
  auto openTranscript = [&](std::string &why) -> std::FILE * {
    if (transcript.empty()) return stdout;
    std::FILE *file = std::fopen(transcript.c_str(), "w");
    if (file == nullptr) why = "cannot write the transcript " + transcript + ": " + ErrorText(GetLastError());
    return file;
  };
  w.frontEnd = ntui::MakeScriptFromText(
      text,
      {FileName(arguments.script), openTranscript,
       transcript.empty() ? "on the standard output" : transcript, ProgramName()},
      error);
  if (w.frontEnd == nullptr) {
    Report(error);
    return -1;
  }
  w.thread = GetCurrentThreadId();
  w.turnMessage = RegisterWindowMessageA("SetupToolkitScriptTurn");
  w.cbt = SetWindowsHookExA(WH_CBT, CbtHook, nullptr, w.thread);
  w.changes = SetWindowsHookExA(WH_CALLWNDPROCRET, ChangesHook, nullptr, w.thread);
  w.messages = SetWindowsHookExA(WH_GETMESSAGE, MessagesHook, nullptr, w.thread);
  w.timer = SetTimer(nullptr, 0, kTurnPeriod, nullptr);
  if (w.turnMessage == 0 || w.cbt == nullptr || w.changes == nullptr || w.messages == nullptr ||
      w.timer == 0) {
    Report("the script cannot watch the windows: " + ErrorText(GetLastError()));
    w.frontEnd.reset();
    return -1;
  }
  FollowTheEnd();
  std::atexit(EndAtExit);
  return 1;
}

void CursorShown(bool wait) {
  Watch &w = TheWatch();
  if (w.thread == GetCurrentThreadId()) Tell([&](ntui::FrontEnd &f) { f.Cursor(wait); });
}

void NamePicture(HWND control, HMODULE module, UINT number) {
  try {
    TheWatch().pictures[control] = ModuleName(module) + " " + std::to_string(number);
  } catch (...) {
  }
}

}  // namespace stf::host
