// A small Win32 program on the Setup Toolkit's frame: a modal dialog with every kind of control,
// a dialog wider than the frame, a modeless pop-up kept painted by draining the queue, and
// message boxes. Each dialog centres itself on the frame, 10 pixels low, as the product's
// dialogs do. It prints what the user chose and ends with the number of quit messages met.
#include <setupstf.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "uidemo.h"

namespace {

HWND frame;

void CentreOnFrame(HWND dialog) {
  RECT d, f;
  GetWindowRect(dialog, &d);
  GetWindowRect(frame, &f);
  int width = d.right - d.left + 1, height = d.bottom - d.top + 1;
  int frameWidth = f.right - f.left + 1, frameHeight = f.bottom - f.top + 1;
  int x = frameWidth > width ? f.left + ((frameWidth - width) >> 1) : f.left;
  int y = frameHeight > height ? f.top + ((frameHeight - height) >> 1) : f.top;
  MoveWindow(dialog, x, y + 10, width, height, TRUE);
}

char chosenName[17];
bool verify;
bool safe;

INT_PTR CALLBACK OptionsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      CentreOnFrame(dialog);
      SendDlgItemMessageA(dialog, IDC_NAME, EM_LIMITTEXT, sizeof chosenName - 1, 0);
      SetDlgItemTextA(dialog, IDC_NAME, reinterpret_cast<const char *>(lParam));
      CheckRadioButton(dialog, IDC_FAST, IDC_SAFE, IDC_FAST);
      return TRUE;
    case WM_COMMAND:
      if (wParam == IDOK) {
        char name[sizeof chosenName];
        GetDlgItemTextA(dialog, IDC_NAME, name, sizeof name);
        if (name[0] == '\0') {
          MessageBoxA(dialog, "A name is needed.", nullptr, MB_OK | MB_ICONERROR);
          SetFocus(GetDlgItem(dialog, IDC_NAME));
          return TRUE;
        }
        strcpy(chosenName, name);
        verify = IsDlgButtonChecked(dialog, IDC_VERIFY) == BST_CHECKED;
        safe = IsDlgButtonChecked(dialog, IDC_SAFE) == BST_CHECKED;
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (wParam == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

// Centres itself and ends on buttons 1 and 2; the pop-up has none and ends by DestroyWindow.
INT_PTR CALLBACK PlainProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    CentreOnFrame(dialog);
    return TRUE;
  }
  if (message == WM_COMMAND && (wParam == IDOK || wParam == IDCANCEL)) {
    EndDialog(dialog, static_cast<INT_PTR>(wParam));
    return TRUE;
  }
  return FALSE;
}

int quits;

void PumpMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) ++quits;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// Why a dialog could not be shown, in words.
const char *DialogFailure(DWORD error) {
  switch (error) {
    case ERROR_RESOURCE_NAME_NOT_FOUND: return "the program has no template of that number";
    case ERROR_RESOURCE_TYPE_NOT_FOUND: return "the program has no dialog templates";
    default: return "it could not be made";
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  // The frame prints its usage for /? and asks for nothing to run: that is a success.
  int frameUp = InitializeFrame(commandLine);
  if (frameUp == 0) return 0;
  if (frameUp < 0) return 1;
  frame = HwndFrame();
  SetWindowTextA(frame, "UI Demo");

  INT_PTR options = DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_OPTIONS), frame, OptionsProc,
                                    reinterpret_cast<LPARAM>("guest"));
  if (options == IDOK)
    printf("name %s verify %s mode %s\n", chosenName, verify ? "on" : "off", safe ? "safe" : "fast");
  else
    printf("options %d\n", static_cast<int>(options));

  DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_WIDE), frame, PlainProc, 0);

  HWND popup = CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_WAIT), frame, PlainProc, 0);
  for (int step = 1; popup != nullptr && step <= 3; ++step) {
    char note[32];
    snprintf(note, sizeof note, "Step %d of 3", step);
    SetDlgItemTextA(popup, IDC_NOTE, note);
    PumpMessages();
    Sleep(10);
  }
  if (popup != nullptr) DestroyWindow(popup);
  PumpMessages();

  int answer = MessageBoxA(frame, "Keep these settings?", "UI Demo", MB_YESNO | MB_ICONQUESTION);
  printf("answer %s\n", answer == IDYES ? "yes" : "no");
  // A template the program lacks: DialogBoxParamA gives -1 and says why in the last error.
  INT_PTR missing = DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_MISSING), frame, PlainProc, 0);
  DWORD error = GetLastError();
  if (missing == -1) {
    printf("dialog %d cannot be shown: %s (error %lu)\n", IDD_MISSING, DialogFailure(error),
           static_cast<unsigned long>(error));
  } else {
    printf("dialog %d was shown and ended with %d\n", IDD_MISSING, static_cast<int>(missing));
  }
  fflush(stdout);

  TerminateFrame();
  return quits;
}
