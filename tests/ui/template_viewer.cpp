// Shows every dialog template of the resource script it is built with, one after another, on
// the terminal front end, each placed as the product places its dialogs (centred on a frame
// that is the whole screen, 10 pixels low); Esc or Enter goes on to the next. Before the first
// it prints what each template should show on the standard output, one line a text:
//
//   template N
//   caption TEXT | static TEXT | button TEXT | check TEXT | radio TEXT | icon MARKER
//   end                           after the last
//
// labels without their '&' marks. A static the program fills (an empty one in the template)
// is given a text of 64 characters with an '&' in it, as a person might type.
#include <ntresource.h>
#include <ntui.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <memory>
#include <string>

extern "C" const NtResourceDirectory NtcompatResourceDirectory;

namespace {

// What a person might have typed into control `id`: 64 characters, an '&' among them, and
// the control's number first, so that each is told from the others on the screen.
std::string Typed(int id) {
  std::string text = std::to_string(id) + " Analytical Engines & Difference Engines of London, Ltd.";
  text.resize(64, '.');
  return text;
}

std::string Unmarked(const char *text) {
  std::string out;
  for (const char *p = text; *p != '\0'; ++p) {
    if (*p == '&' && p[1] != '\0') ++p;
    out += *p;
  }
  return out;
}

const char *Marker(const char *icon) {
  if (strcmp(icon, "#32513") == 0) return "(X)";
  if (strcmp(icon, "#32514") == 0) return "(?)";
  if (strcmp(icon, "#32515") == 0) return "/!\\";
  if (strcmp(icon, "#32516") == 0) return "(i)";
  return "?";
}

bool IsText(const NtDialogItem &item) {
  return _stricmp(item.className, "STATIC") == 0 && (item.style & SS_TYPEMASK) != SS_ICON &&
         item.text != nullptr && *item.text != '\0';
}

// A passage split into two statics stacked with no gap is one text: it reads on from the one
// to the other, with no blank row between.
bool Continues(const NtDialogItem &first, const NtDialogItem &next) {
  return IsText(first) && IsText(next) && next.x == first.x && next.y == first.y + first.cy;
}

void Print(const NtDialogTemplate &t) {
  printf("template %u\ncaption %s\n", t.number, t.caption != nullptr ? t.caption : "");
  for (WORD i = 0; i < t.itemCount; ++i) {
    const NtDialogItem &item = t.items[i];
    const char *text = item.text != nullptr ? item.text : "";
    DWORD type = item.style & SS_TYPEMASK;
    if (_stricmp(item.className, "STATIC") == 0) {
      if (type == SS_ICON) {
        printf("icon %s\n", Marker(text));
      } else if (*text == '\0') {
        printf("static %s\n", Typed(item.id).c_str());
      } else {
        std::string passage = (item.style & SS_NOPREFIX) ? text : Unmarked(text);
        while (i + 1 < t.itemCount && Continues(t.items[i], t.items[i + 1])) {
          passage += " " + Unmarked(t.items[++i].text);
        }
        printf("static %s\n", passage.c_str());
      }
    } else if (_stricmp(item.className, "BUTTON") == 0) {
      DWORD kind = item.style & BS_TYPEMASK;
      const char *what = kind == BS_AUTOCHECKBOX || kind == BS_CHECKBOX ? "check"
                         : kind == BS_AUTORADIOBUTTON || kind == BS_RADIOBUTTON ? "radio"
                         : kind == BS_GROUPBOX ? "static"
                         : "button";
      printf("%s %s\n", what, Unmarked(text).c_str());
    }
  }
}

INT_PTR CALLBACK ViewerProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    RECT d;
    GetWindowRect(dialog, &d);
    int width = d.right - d.left + 1, height = d.bottom - d.top + 1;
    int screenWidth = GetSystemMetrics(SM_CXSCREEN) + 1, screenHeight = GetSystemMetrics(SM_CYSCREEN) + 1;
    MoveWindow(dialog, (screenWidth - width) >> 1, ((screenHeight - height) >> 1) + 10, width,
               height, TRUE);
    // The statics the program fills show what a person typed.
    for (int id = 1000; id < 1100; ++id) {
      HWND item = GetDlgItem(dialog, id);
      char text[8];
      if (item != nullptr && GetWindowTextA(item, text, sizeof text) == 0) {
        SetWindowTextA(item, Typed(id).c_str());
      }
    }
    return TRUE;
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(dialog, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  std::string error;
  std::unique_ptr<ntui::FrontEnd> tui = ntui::MakeTui(error);
  if (!tui) {
    fprintf(stderr, "template_viewer: %s\n", error.c_str());
    return 1;
  }
  ntui::Use(std::move(tui));
  const NtResourceDirectory &resources = NtcompatResourceDirectory;
  for (DWORD i = 0; i < resources.dialogCount; ++i) Print(resources.dialogs[i]);
  printf("end\n");
  fflush(stdout);
  for (DWORD i = 0; i < resources.dialogCount; ++i) {
    if (DialogBoxParamA(instance, MAKEINTRESOURCEA(resources.dialogs[i].number), nullptr,
                        ViewerProc, 0) < 0) {
      return 2;
    }
  }
  return 0;
}
