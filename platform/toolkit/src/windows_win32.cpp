// The system's real windows read as the front ends' records.
#include "windows_win32.h"

#include <algorithm>

namespace stf::win32 {

std::string ModuleName(HMODULE module) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(module, path, sizeof path);
  if (length == 0 || length >= sizeof path) return {};
  // The name as the file has it ("MSCUISTF.DLL"), not as LoadLibraryA was given it.
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(path, &found);
  if (search != INVALID_HANDLE_VALUE) {
    FindClose(search);
    return found.cFileName;
  }
  std::string name(path, length);
  return name.substr(name.find_last_of("\\/") + 1);
}

std::string WindowText(HWND window) {
  int length = GetWindowTextLengthA(window);
  std::string text(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
  int got = GetWindowTextA(window, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<size_t>(std::max(got, 0)));
  return text;
}

std::string ClassOf(HWND window) {
  char name[64] = "";
  GetClassNameA(window, name, sizeof name);
  CharLowerA(name);
  return name;
}

std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> children;
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
    children.push_back(child);
  return children;
}

bool LooksLikeMessageBox(HWND dialog) {
  bool answer = false;
  for (HWND child : Children(dialog)) {
    std::string kind = ClassOf(child);
    if (kind == "button") {
      int id = GetDlgCtrlID(child);
      if (id < IDOK || id > IDHELP) return false;
      answer = true;
    } else if (kind != "static") {
      return false;
    }
  }
  return answer;
}

namespace {

struct OthersSeen {
  HWND box;
  bool shown = false;
  bool enabled = false;
};

BOOL CALLBACK SeeOther(HWND window, LPARAM context) {
  auto *seen = reinterpret_cast<OthersSeen *>(context);
  if (window == seen->box || !IsWindowVisible(window)) return TRUE;
  seen->shown = true;
  seen->enabled = seen->enabled || IsWindowEnabled(window);
  return TRUE;
}

}  // namespace

ntui::MessageBox ReadMessageBox(HWND box, const std::function<std::string(HWND)> &ownerName) {
  ntui::MessageBox view;
  view.caption = WindowText(box);
  std::vector<int> answers;
  for (HWND child : Children(box)) {
    if (!(GetWindowLongA(child, GWL_STYLE) & WS_VISIBLE)) continue;
    std::string kind = ClassOf(child);
    if (kind == "button") {
      answers.push_back(GetDlgCtrlID(child));
    } else if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
      auto icon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
      const struct {
        LPCSTR name;
        ntui::Icon icon;
      } kIcons[] = {{IDI_HAND, ntui::Icon::Error}, {IDI_QUESTION, ntui::Icon::Question},
                    {IDI_EXCLAMATION, ntui::Icon::Warning}, {IDI_ASTERISK, ntui::Icon::Information}};
      for (const auto &known : kIcons) {
        if (icon != nullptr && icon == LoadIconA(nullptr, known.name)) view.icon = known.icon;
      }
    } else if (kind == "static") {
      view.text = WindowText(child);
    }
  }
  std::sort(answers.begin(), answers.end());
  const struct {
    std::vector<int> ids;
    ntui::Buttons buttons;
  } kSets[] = {{{IDOK}, ntui::Buttons::Ok},
               {{IDOK, IDCANCEL}, ntui::Buttons::OkCancel},
               {{IDABORT, IDRETRY, IDIGNORE}, ntui::Buttons::AbortRetryIgnore},
               {{IDCANCEL, IDYES, IDNO}, ntui::Buttons::YesNoCancel},
               {{IDYES, IDNO}, ntui::Buttons::YesNo},
               {{IDCANCEL, IDRETRY}, ntui::Buttons::RetryCancel}};
  for (const auto &set : kSets) {
    if (set.ids == answers) view.buttons = set.buttons;
  }
  HWND owner = GetWindow(box, GW_OWNER);
  view.owner = ownerName(owner);
  // MB_TASKMODAL: a box without an owner while the thread's other shown windows wait.
  if (owner == nullptr) {
    OthersSeen seen{box};
    EnumThreadWindows(GetCurrentThreadId(), SeeOther, reinterpret_cast<LPARAM>(&seen));
    view.taskModal = seen.shown && !seen.enabled;
  }
  return view;
}

bool HaveDisplay() {
  // A service's window station is not shown; nobody could answer a dialog there.
  USEROBJECTFLAGS flags = {};
  HWINSTA station = GetProcessWindowStation();
  if (station != nullptr &&
      GetUserObjectInformationA(station, UOI_FLAGS, &flags, sizeof flags, nullptr) &&
      !(flags.dwFlags & WSF_VISIBLE))
    return false;
  // Wine's null graphics driver makes windows that no screen shows. It is the driver the
  // registry names for the session (HKCU\Software\Wine\Drivers, Graphics), which NT lacks.
  HKEY drivers;
  bool null = false;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\Drivers", 0, KEY_QUERY_VALUE, &drivers) ==
      ERROR_SUCCESS) {
    char driver[32] = "";
    DWORD type = 0, size = sizeof driver - 1;
    null = RegQueryValueExA(drivers, "Graphics", nullptr, &type, reinterpret_cast<BYTE *>(driver),
                            &size) == ERROR_SUCCESS &&
           type == REG_SZ && lstrcmpiA(driver, "null") == 0;
    RegCloseKey(drivers);
  }
  if (null) return false;
  // A graphics driver that cannot reach its screen (Wine's X11 one without an X server to
  // open) refuses every top-level window; NT makes one on any desktop a person sees. So a
  // hidden window is made and let go again.
  HWND probe = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                               nullptr);
  if (probe == nullptr) return false;
  DestroyWindow(probe);
  return true;
}

}  // namespace stf::win32
