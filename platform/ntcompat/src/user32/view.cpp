// What the front end sees: a plain record of each visible top-level window, sent when it
// appears, changes or goes. Changes within one call reach the front end once.
#include <ntcompat.h>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "../process.h"
#include "user32.h"

namespace ntcompat::user32 {

namespace {

// Nesting depth of open batches on this thread; above 0, Changed only queues.
thread_local int batchDepth = 0;
// Handles rather than pointers: a window destroyed before the flush is no longer found and is
// skipped. Changed keeps each handle here once.
thread_local std::vector<HWND> dirty;
unsigned long shownCount = 0;  // under the table's lock

// An edit with exactly this limit is sent with the record's own default limit instead, see
// AddControls.
constexpr int kLargestEditLimit = 0x7FFFFFFE;

// A front end that fails cannot show the program any more; nothing sensible goes on.
template <typename F>
void Tell(F &&call) {
  try {
    call(ntui::Current());
  } catch (const std::exception &e) {
    // StopProcess does not return, so callers of Tell need no path for a failed front end.
    StopProcess(std::string("the front end failed: ") + e.what());
  }
}

// Worked out from the style at each call, so a type changed through GWL_STYLE shows in the next
// record. Custom and dialog children count as Static.
ntui::ControlKind KindOf(const Wnd &w) {
  switch (w.kind) {
    case WindowClass::Static:
      switch (w.style & SS_TYPEMASK) {
        case SS_ICON: return ntui::ControlKind::Icon;
        case SS_BITMAP: return ntui::ControlKind::Bitmap;
        default: return ntui::ControlKind::Static;
      }
    case WindowClass::Button:
      switch (ButtonType(w.style)) {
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
    case WindowClass::Edit: return ntui::ControlKind::Edit;
    case WindowClass::Progress: return ntui::ControlKind::Gauge;
    default: return ntui::ControlKind::Static;
  }
}

// Flattens the tree depth first, each control before its own children. `origin` is the top-level
// window's client origin on the screen, so nested controls share one coordinate system: with
// origin (103, 122), a control at screen (113, 142) is recorded at (10, 20).
void AddControls(const WndPtr &parent, POINT origin, std::vector<ntui::Control> &out) {
  std::vector<HWND> children = ChildrenOf(parent);
  for (HWND handle : children) {
    WndPtr w = Peek(handle);
    if (w == nullptr) continue;
    ntui::Control c;
    c.id = w->id;
    c.kind = KindOf(*w);
    bool picture = c.kind == ntui::ControlKind::Icon || c.kind == ntui::ControlKind::Bitmap;
    c.text = picture ? w->picture : w->text;
    RECT r = ScreenRect(w);
    c.rect = ntui::Rect{r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y};
    c.checked = w->check == BST_CHECKED;
    c.enabled = (w->style & WS_DISABLED) == 0;
    c.visible = (w->style & WS_VISIBLE) != 0;
    c.noPrefix = w->kind == WindowClass::Static && (w->style & SS_NOPREFIX) != 0;
    if (w->kind == WindowClass::Edit && w->limit != kLargestEditLimit) c.limit = w->limit;
    c.selected = w->kind == WindowClass::Edit && w->allSelected;
    if (w->kind == WindowClass::Progress) {
      // The gauge is shifted to start at 0 and its ends may be reversed: low 50, high 10 and
      // position 30 give position 20 of range 40.
      c.position = w->position - std::min(w->low, w->high);
      c.range = std::max(w->low, w->high) - std::min(w->low, w->high);
    }
    out.push_back(std::move(c));
    AddControls(w, origin, out);
  }
}

}  // namespace

Batch::Batch() { ++batchDepth; }

Batch::~Batch() {
  if (--batchDepth == 0) Flush();
}

// A null owner names no window and gives "none"; a dialog without a template number is named by
// its quoted caption.
std::string OwnerName(HWND owner) {
  WndPtr w = Peek(owner);
  if (w == nullptr) return "none";
  if (w->kind == WindowClass::Dialog && w->templateNumber > 0) {
    return "dialog " + std::to_string(w->templateNumber);
  }
  return "\"" + w->text + "\"";
}

ntui::Window View(const WndPtr &top) {
  ntui::Window view;
  view.handle = reinterpret_cast<std::uintptr_t>(top->handle);
  view.kind = top->kind == WindowClass::Dialog ? ntui::WindowKind::Dialog : ntui::WindowKind::Frame;
  view.templateNumber = top->templateNumber;
  view.module = top->module;
  view.caption = top->text;
  RECT r = ScreenRect(top);
  view.rect = ntui::Rect{r.left, r.top, r.right, r.bottom};
  POINT origin = ClientOrigin(top);
  RECT client;
  GetClientRect(top->handle, &client);
  view.client = ntui::Rect{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
  view.owner = OwnerName(top->owner);
  view.modal = top->modal;
  WndPtr focus = Peek(GetFocus());
  // A control of this window that has the focus wins, then the one that last had it. When the
  // window itself has the focus, neither is named.
  if (focus != nullptr && focus != top && TopLevel(focus) == top) {
    view.focus = focus->id;
  } else if (WndPtr last = Peek(top->lastFocus); last != nullptr && focus != top) {
    view.focus = last->id;
  }
  AddControls(top, origin, view.controls);
  return view;
}

// Windows not yet announced are ignored, as Shown will carry their whole state.
void Changed(const WndPtr &window) {
  WndPtr top = TopLevel(window);
  if (top == nullptr || !top->announced) return;
  if (batchDepth > 0) {
    if (std::find(dirty.begin(), dirty.end(), top->handle) == dirty.end()) dirty.push_back(top->handle);
    return;
  }
  ntui::Window view = View(top);
  Tell([&](ntui::FrontEnd &f) { f.Changed(view); });
}

void Flush() {
  while (!dirty.empty()) {
    // The record is built now, not when the change was queued, so several changes arrive as their
    // final state. The handle leaves the list before the call, so one queued again meanwhile is
    // sent again.
    HWND handle = dirty.front();
    dirty.erase(dirty.begin());
    WndPtr w = Peek(handle);
    if (w == nullptr || !w->announced) continue;
    ntui::Window view = View(w);
    Tell([&](ntui::FrontEnd &f) { f.Changed(view); });
  }
}

void Announce(const WndPtr &top) {
  if (top->destroyed || top->building || (top->style & WS_VISIBLE) == 0) return;
  if (top->announced) {
    Changed(top);
    return;
  }
  // Earlier changes reach the front end before the new window does.
  Flush();
  {
    std::lock_guard lock(Lock());
    top->announced = true;
    // A window hidden and shown again gets a higher number and so comes out on top.
    top->shownOrder = ++shownCount;
  }
  // Shown carries the full record, so a queued change would only repeat it.
  dirty.erase(std::remove(dirty.begin(), dirty.end(), top->handle), dirty.end());
  ntui::Window view = View(top);
  Tell([&](ntui::FrontEnd &f) { f.Shown(view); });
}

void Withdraw(const WndPtr &top) {
  if (!top->announced) return;
  // Its own queued change is dropped, the others are sent, and only then is it reported closed.
  // Clearing `announced` before that call makes later changes to it silent.
  dirty.erase(std::remove(dirty.begin(), dirty.end(), top->handle), dirty.end());
  Flush();
  top->announced = false;
  auto handle = reinterpret_cast<std::uintptr_t>(top->handle);
  Tell([&](ntui::FrontEnd &f) { f.Closed(handle); });
}

std::vector<WndPtr> ShownWindows() {
  std::vector<WndPtr> shown;
  for (auto &w : TopLevelWindows()) {
    if (w->announced) shown.push_back(w);
  }
  std::sort(shown.begin(), shown.end(),
            [](const WndPtr &a, const WndPtr &b) { return a->shownOrder < b->shownOrder; });
  return shown;
}

void Did(const WndPtr &window, ntui::ActionKind kind, int id) {
  WndPtr top = window != nullptr ? TopLevel(window) : nullptr;
  if (top == nullptr || !top->announced) return;
  // Pending changes go out before the report of the action.
  Flush();
  ntui::Action done;
  done.kind = kind;
  done.window = reinterpret_cast<std::uintptr_t>(top->handle);
  done.control = id;
  Tell([&](ntui::FrontEnd &f) { f.Done(done); });
}

void StopProcess(const std::string &why) {
  EndFrontEnd(ntui::kStoppedStatus);
  std::fprintf(stderr, "%s: %s\n", NtcompatProgramName(), why.c_str());
  std::fflush(stderr);
  ExitProcess(ntui::kStoppedStatus);
}

}  // namespace ntcompat::user32
