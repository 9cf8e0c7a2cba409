// Message boxes: the front end shows them and answers with the button pressed. The thread
// waits on the front end meanwhile, so no message is dispatched while a box is up.
#include "../error.h"
#include "user32.h"

#ifndef ERROR_INVALID_MSGBOX_STYLE
#define ERROR_INVALID_MSGBOX_STYLE 1438
#endif

using namespace ntcompat;
using namespace ntcompat::user32;

namespace {

struct Layout {
  ntui::Buttons buttons;
  std::vector<int> answers;  // the identifiers its buttons give
};

const Layout kLayouts[] = {
    {ntui::Buttons::Ok, {IDOK}},
    {ntui::Buttons::OkCancel, {IDOK, IDCANCEL}},
    {ntui::Buttons::AbortRetryIgnore, {IDABORT, IDRETRY, IDIGNORE}},
    {ntui::Buttons::YesNoCancel, {IDYES, IDNO, IDCANCEL}},
    {ntui::Buttons::YesNo, {IDYES, IDNO}},
    {ntui::Buttons::RetryCancel, {IDRETRY, IDCANCEL}},
};

ntui::Icon IconOf(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return ntui::Icon::Error;
    case MB_ICONQUESTION: return ntui::Icon::Question;
    case MB_ICONEXCLAMATION: return ntui::Icon::Warning;
    case MB_ICONASTERISK: return ntui::Icon::Information;
    default: return ntui::Icon::None;
  }
}

}  // namespace

extern "C" NTCOMPAT_DLLEXPORT int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption,
                                                    UINT uType) {
  WndPtr owner;
  if (hWnd != nullptr && (owner = Find(hWnd)) == nullptr) return 0;
  UINT kind = uType & MB_TYPEMASK;
  if (kind >= sizeof kLayouts / sizeof kLayouts[0]) return Fail<int>(ERROR_INVALID_MSGBOX_STYLE, 0);
  const Layout &layout = kLayouts[kind];
  ntui::MessageBox box;
  box.text = lpText != nullptr ? lpText : "";
  box.caption = lpCaption != nullptr ? lpCaption : "Error";
  box.icon = IconOf(uType);
  box.buttons = layout.buttons;
  box.owner = OwnerName(owner != nullptr ? TopLevel(owner)->handle : nullptr);
  box.taskModal = (uType & MB_TASKMODAL) != 0;
  Flush();
  std::string stop;
  int answer = 0;
  try {
    answer = ntui::Current().ShowMessageBox(box, stop);
  } catch (const std::exception &e) {
    StopProcess(std::string("the front end failed: ") + e.what());
  }
  if (answer == 0) StopProcess(stop.empty() ? "no answer to the message \"" + box.text + "\"" : stop);
  for (int id : layout.answers) {
    if (id == answer) return answer;
  }
  StopProcess("the front end answered " + std::to_string(answer) + " to the message \"" + box.text +
              "\", which has no such button");
}
