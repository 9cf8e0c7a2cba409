// The dialogs every program of setup shows alike: where a dialog is placed, how a template is
// shown and what a caller gets when it cannot be, notices and confirmations, and the
// please-wait pop-ups with the drain that keeps them painted.
#include <string.h>

#include "instmain.h"

namespace {

// What the dialogs say with a message box, each in one place.
const char kDialogFailedText[] = "Unable to display dialog";
const char kDialogFailedCaption[] = "System Error";
const char kPopupFailedText[] = "Unable to create POPUP thread";

// Notices, confirmations and the pop-ups: centred when they open, ended by buttons 1 and 2.
INT_PTR CALLBACK GenericDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    CenterOnFrame(dialog);
    return TRUE;
  }
  if (message == WM_COMMAND && (wParam == IDOK || wParam == IDCANCEL)) {
    EndDialog(dialog, static_cast<INT_PTR>(wParam));
    return TRUE;
  }
  return FALSE;
}

}  // namespace

// ---- Showing a template --------------------------------------------------------------

// A modal dialog of the program's own templates. A template that cannot be shown says so
// over the owner the dialog was to have, and gives -1 for the caller to turn into its own
// result. DialogBoxParamA also gives IDCANCEL when a quit ends its loop: a caller reading 2
// as Go Back or Exit gets what the flow says for it.
INT_PTR ShowModal(HWND owner, int templateNumber, DLGPROC procedure, LPARAM state) {
  INT_PTR result = DialogBoxParamA(setupRun.instance, MAKEINTRESOURCEA(templateNumber), owner,
                                   procedure, state);
  if (result == -1) MessageBoxA(owner, kDialogFailedText, kDialogFailedCaption, MB_OK | MB_ICONERROR);
  return result;
}

// A step's result: Continue (or OK), or 2 for everything else, a dialog not shown included.
INT_PTR StepResult(INT_PTR shown) { return shown == IDOK ? IDOK : IDCANCEL; }

// ---- Placement -----------------------------------------------------------------------

// Widths and heights are counted inclusively, one more than right - left, and the dialog is
// moved with those counts.
void CenterOnFrame(HWND dialog) {
  RECT box{}, frame{};
  GetWindowRect(dialog, &box);
  GetWindowRect(setupRun.frame, &frame);
  int width = box.right - box.left + 1;
  int height = box.bottom - box.top + 1;
  int frameWidth = frame.right - frame.left + 1;
  int frameHeight = frame.bottom - frame.top + 1;
  int x = frameWidth > width ? frame.left + ((frameWidth - width) >> 1) : frame.left;
  int y = frameHeight > height ? frame.top + ((frameHeight - height) >> 1) : frame.top;
  MoveWindow(dialog, x, y + 10, width, height, TRUE);
}

// ---- Notices and confirmations -------------------------------------------------------

INT_PTR ShowMessageDialog(HWND owner, int templateNumber) {
  return ShowModal(owner, templateNumber, GenericDlgProc, 0);
}

// ---- The please-wait pop-ups and the drain -------------------------------------------

// The caller's waits and writes go on without a pop-up when it cannot be made.
BOOL OpenPleaseWait(HWND owner, int templateNumber, PleaseWaitPopup *record) {
  record->owner = owner;
  record->templateNumber = templateNumber;
  record->popup = CreateDialogParamA(setupRun.instance, MAKEINTRESOURCEA(templateNumber), owner,
                                     GenericDlgProc, 0);
  if (record->popup == nullptr) MessageBoxA(owner, kPopupFailedText, nullptr, MB_OK | MB_ICONERROR);
  PumpMessages();
  return TRUE;
}

void ClosePleaseWait(PleaseWaitPopup *record) {
  if (record->popup != nullptr) {
    DestroyWindow(record->popup);
    record->popup = nullptr;
  }
  OsThreadSleep(0);
  PumpMessages();
  OsThreadSleep(0);
}

// A WM_QUIT is dispatched like any other message: only the fatal exit's drain reacts to it.
void PumpMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}
