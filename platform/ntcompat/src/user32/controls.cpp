// The predefined control classes: STATIC (text, icon, bitmap), BUTTON (push buttons, check
// boxes, radio buttons, group boxes), EDIT (single line) and the progress gauge.
#include <algorithm>
#include <climits>

#include "user32.h"

namespace ntcompat::user32 {

namespace {

// What a user may type into an edit nobody limited; EM_LIMITTEXT 0 lifts the limit to NT's
// largest.
constexpr int kDefaultEditLimit = 32767;
constexpr int kLargestEditLimit = 0x7FFFFFFE;

int EffectiveLimit(const Wnd &edit) { return edit.limit > 0 ? edit.limit : kDefaultEditLimit; }

void Notify(const WndPtr &control, WORD code) { NotifyParent(control, code); }

}  // namespace

thread_local bool postNotifications = false;

void NotifyParent(const WndPtr &control, WORD code) {
  WndPtr parent = Peek(control->parent);
  if (parent == nullptr) return;
  WPARAM wParam = MAKEWPARAM(control->id, code);
  auto lParam = reinterpret_cast<LPARAM>(control->handle);
  if (postNotifications) {
    PostMessageA(parent->handle, WM_COMMAND, wParam, lParam);
  } else {
    SendMessageA(parent->handle, WM_COMMAND, wParam, lParam);
  }
}

bool IsRadio(const Wnd &window) {
  DWORD type = ButtonType(window.style);
  return window.kind == WindowClass::Button && (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON);
}

bool IsCheckBox(const Wnd &window) {
  DWORD type = ButtonType(window.style);
  return window.kind == WindowClass::Button &&
         (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE ||
          type == BS_AUTO3STATE);
}

// A group runs from a control with WS_GROUP (or the first control) to the next one with it.
void PickRadio(const WndPtr &button) {
  Batch batch;
  button->check = BST_CHECKED;
  Changed(button);
  WndPtr parent = Peek(button->parent);
  if (parent == nullptr) return;
  std::vector<HWND> siblings;
  {
    std::lock_guard lock(Lock());
    siblings = parent->children;
  }
  auto at = std::find(siblings.begin(), siblings.end(), button->handle);
  if (at == siblings.end()) return;
  size_t first = static_cast<size_t>(at - siblings.begin());
  while (first > 0) {
    WndPtr w = Peek(siblings[first]);
    if (w != nullptr && (w->style & WS_GROUP)) break;
    --first;
  }
  for (size_t i = first; i < siblings.size(); ++i) {
    WndPtr w = Peek(siblings[i]);
    if (w == nullptr) continue;
    if (i > first && (w->style & WS_GROUP)) break;
    if (w != button && ButtonType(w->style) == BS_AUTORADIOBUTTON && w->kind == WindowClass::Button &&
        w->check != BST_UNCHECKED) {
      w->check = BST_UNCHECKED;
      Changed(w);
    }
  }
}

void Click(const WndPtr &button) {
  Batch batch;
  ntui::ActionKind done = ntui::ActionKind::Press;
  switch (ButtonType(button->style)) {
    case BS_AUTOCHECKBOX:
      button->check = button->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
      done = button->check == BST_CHECKED ? ntui::ActionKind::Check : ntui::ActionKind::Clear;
      Changed(button);
      break;
    case BS_AUTO3STATE:
      button->check = (button->check + 1) % 3;
      done = button->check == BST_CHECKED ? ntui::ActionKind::Check : ntui::ActionKind::Clear;
      Changed(button);
      break;
    case BS_AUTORADIOBUTTON:
      PickRadio(button);
      done = ntui::ActionKind::Pick;
      break;
    default:
      break;
  }
  Did(button, done, button->id);
  Notify(button, BN_CLICKED);
}

void TypeText(const WndPtr &edit, const std::string &text) {
  Batch batch;
  size_t limit = static_cast<size_t>(EffectiveLimit(*edit));
  bool cut = text.size() > limit;
  edit->text = cut ? text.substr(0, limit) : text;
  edit->modified = true;
  edit->allSelected = false;
  Changed(edit);
  Notify(edit, EN_UPDATE);
  Notify(edit, EN_CHANGE);
  if (cut) Notify(edit, EN_MAXTEXT);
}

LRESULT CALLBACK StaticProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WndPtr window = Peek(hWnd);
  if (window == nullptr) return 0;
  switch (msg) {
    case STM_SETICON:
    case STM_SETIMAGE: {
      HANDLE image = reinterpret_cast<HANDLE>(msg == STM_SETICON ? wParam : static_cast<WPARAM>(lParam));
      HANDLE old = window->image;
      window->image = image;
      window->picture = PictureName(image);
      Changed(window);
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETICON:
    case STM_GETIMAGE:
      return reinterpret_cast<LRESULT>(window->image);
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    default:
      return DefWindowProcA(hWnd, msg, wParam, lParam);
  }
}

LRESULT CALLBACK ButtonProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WndPtr window = Peek(hWnd);
  if (window == nullptr) return 0;
  switch (msg) {
    case BM_GETCHECK:
      return IsCheckBox(*window) || IsRadio(*window) ? window->check : BST_UNCHECKED;
    case BM_SETCHECK: {
      if (!IsCheckBox(*window) && !IsRadio(*window)) return 0;
      UINT state = static_cast<UINT>(wParam) & 3;
      if (state == BST_INDETERMINATE && ButtonType(window->style) != BS_3STATE &&
          ButtonType(window->style) != BS_AUTO3STATE) {
        state = BST_CHECKED;
      }
      if (state != window->check) {
        window->check = state;
        Changed(window);
      }
      return 0;
    }
    case BM_GETSTATE:
      return window->check | (GetFocus() == hWnd ? BST_FOCUS : 0);
    case BM_SETSTYLE:
      window->style = (window->style & 0xFFFF0000u) | LOWORD(wParam);
      Changed(window);
      return 0;
    case BM_CLICK:
      if ((window->style & WS_DISABLED) == 0) Click(window);
      return 0;
    case WM_GETDLGCODE:
      switch (ButtonType(window->style)) {
        case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case BS_PUSHBUTTON: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
        case BS_GROUPBOX: return DLGC_STATIC;
        default: return DLGC_BUTTON;
      }
    case WM_KEYDOWN:
      if (wParam == VK_SPACE) window->spaceDown = true;
      return 0;
    case WM_KEYUP:
      // Space clicks a button when it comes up, as a mouse button does.
      if (wParam == VK_SPACE && window->spaceDown) {
        window->spaceDown = false;
        if ((window->style & WS_DISABLED) == 0) Click(window);
      }
      return 0;
    default:
      return DefWindowProcA(hWnd, msg, wParam, lParam);
  }
}

LRESULT CALLBACK EditProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WndPtr window = Peek(hWnd);
  if (window == nullptr) return 0;
  switch (msg) {
    case EM_LIMITTEXT:
      window->limit = wParam == 0 || wParam > static_cast<WPARAM>(kLargestEditLimit)
                          ? kLargestEditLimit
                          : static_cast<int>(wParam);
      Changed(window);
      return 0;
    case EM_GETLIMITTEXT:
      return EffectiveLimit(*window);
    case WM_GETDLGCODE:
      return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case EM_GETMODIFY:
      return window->modified;
    case EM_SETMODIFY:
      window->modified = wParam != 0;
      return 0;
    case EM_SETREADONLY:
      window->style = wParam ? (window->style | ES_READONLY) : (window->style & ~ES_READONLY);
      Changed(window);
      return TRUE;
    case EM_SETSEL: {
      // Only the whole text is told apart (the dialog manager selects it as an edit takes the
      // focus); any other selection leaves the caret at the end. A start of -1 selects none.
      auto length = static_cast<long long>(window->text.size());
      long long start = static_cast<int>(wParam), end = static_cast<int>(lParam);
      if (end < 0 || end > length) end = length;
      bool all = start == 0 && end == length && length > 0;
      if (all != window->allSelected) {
        window->allSelected = all;
        Changed(window);
      }
      return 0;
    }
    case EM_GETSEL: {
      auto length = static_cast<DWORD>(window->text.size());
      DWORD start = window->allSelected ? 0 : length;
      if (wParam != 0) *reinterpret_cast<DWORD *>(wParam) = start;
      if (lParam != 0) *reinterpret_cast<DWORD *>(lParam) = length;
      return MAKELRESULT(std::min<DWORD>(start, 0xFFFF), std::min<DWORD>(length, 0xFFFF));
    }
    case WM_CHAR: {
      // Typing at the end of the text; a character beyond the limit is refused as NT does.
      if (window->style & ES_READONLY) return 0;
      // A selected text is replaced by the first key, or removed by Backspace.
      std::string text = window->allSelected ? std::string() : window->text;
      bool replaced = window->allSelected;
      window->allSelected = false;
      auto c = static_cast<unsigned char>(wParam);
      if (c == '\b') {
        if (replaced) {
          TypeText(window, text);
          return 0;
        }
        if (text.empty()) return 0;
        text.pop_back();
      } else if (c >= 0x20) {
        if (text.size() >= static_cast<size_t>(EffectiveLimit(*window))) {
          Notify(window, EN_MAXTEXT);
          return 0;
        }
        text.push_back(static_cast<char>(c));
      } else {
        return 0;
      }
      TypeText(window, text);
      return 0;
    }
    case WM_SETTEXT: {
      // A program's text is not cut: the limit is on what the user types.
      Batch batch;
      LRESULT result = DefWindowProcA(hWnd, msg, wParam, lParam);
      window->modified = false;
      window->allSelected = false;
      Notify(window, EN_UPDATE);
      Notify(window, EN_CHANGE);
      return result;
    }
    default:
      return DefWindowProcA(hWnd, msg, wParam, lParam);
  }
}

LRESULT CALLBACK ProgressProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WndPtr window = Peek(hWnd);
  if (window == nullptr) return 0;
  auto clamp = [&] {
    int lo = std::min(window->low, window->high);
    int hi = std::max(window->low, window->high);
    window->position = std::clamp(window->position, lo, hi);
  };
  auto oldRange = [&] {
    return MAKELRESULT(static_cast<WORD>(window->low), static_cast<WORD>(window->high));
  };
  switch (msg) {
    case PBM_SETRANGE: {
      LRESULT old = oldRange();
      window->low = LOWORD(lParam);
      window->high = HIWORD(lParam);
      clamp();
      Changed(window);
      return old;
    }
    case PBM_SETRANGE32: {
      LRESULT old = oldRange();
      window->low = static_cast<int>(wParam);
      window->high = static_cast<int>(lParam);
      clamp();
      Changed(window);
      return old;
    }
    case PBM_GETRANGE: {
      if (lParam != 0) {
        auto *range = reinterpret_cast<PBRANGE *>(lParam);
        range->iLow = window->low;
        range->iHigh = window->high;
      }
      return wParam ? window->low : window->high;
    }
    case PBM_SETPOS: {
      int old = window->position;
      window->position = static_cast<int>(wParam);
      clamp();
      if (old != window->position) Changed(window);
      return old;
    }
    case PBM_DELTAPOS: {
      int old = window->position;
      long long moved = static_cast<long long>(old) + static_cast<int>(wParam);
      window->position = static_cast<int>(std::clamp<long long>(moved, INT_MIN, INT_MAX));
      clamp();
      if (old != window->position) Changed(window);
      return old;
    }
    case PBM_SETSTEP: {
      int old = window->step;
      window->step = static_cast<int>(wParam);
      return old;
    }
    case PBM_STEPIT: {
      // Past the end the gauge starts over, as the common control does.
      int old = window->position;
      long long moved = static_cast<long long>(old) + window->step;
      int hi = std::max(window->low, window->high);
      window->position = moved > hi ? std::min(window->low, window->high) : static_cast<int>(moved);
      clamp();
      Changed(window);
      return old;
    }
    case PBM_GETPOS:
      return window->position;
    default:
      return DefWindowProcA(hWnd, msg, wParam, lParam);
  }
}

}  // namespace ntcompat::user32
