// MSCUISTF: the custom-UI library the toolkit loads by name. Its resources are the frame's
// bitmap and the billboards; FModelessDlgProc is the procedure every billboard runs with.
#include <windows.h>

#include "stfinternal.h"

extern "C" {

// A billboard only shows its text. It takes no focus from the gauge beside it (FALSE to
// WM_INITDIALOG), and it swallows commands (Esc or Enter while it is active), since only the
// copy that opened it may close it.
STF_EXPORT INT_PTR CALLBACK FModelessDlgProc(HWND dialog, UINT message, WPARAM wParam,
                                                     LPARAM lParam) {
  return message == WM_COMMAND ? TRUE : FALSE;
}

}  // extern "C"
