// The system's real windows read as the front ends' records (ntui_view.h): what both of the
// Win32 front ends need, the frame's script (frontend_win32.cpp) and the start-up's answers
// for a program without a frame (unattended_win32.cpp).
#pragma once

#include <windows.h>
// The front ends' record of a message box is ntui::MessageBox, not Win32's MessageBoxA.
#undef MessageBox
#include <ntui_view.h>

#include <functional>
#include <string>
#include <vector>

namespace stf::win32 {

std::string WindowText(HWND window);
// The window's class in lower case ("button", "#32770").
std::string ClassOf(HWND window);
// The child windows in Z order, which for a dialog is its template's order.
std::vector<HWND> Children(HWND parent);
// The file name of a module as the file has it ("MSCUISTF.DLL"); empty when unknown.
std::string ModuleName(HMODULE module);

// The class of dialogs, a message box's too.
inline constexpr const char *kDialogClass = "#32770";

// A message box is a dialog of the system's own: statics, perhaps an icon, and the buttons that
// are its answers. Said of a dialog no template of a module was found for.
bool LooksLikeMessageBox(HWND dialog);
// The box as its transcript line tells it; `ownerName` names its owner window.
ntui::MessageBox ReadMessageBox(HWND box, const std::function<std::string(HWND)> &ownerName);

// Whether a person can see this session's windows: false on a window station that is not
// shown (a service's), under Wine's null graphics driver, and where no window can be made (a
// graphics driver without its screen).
bool HaveDisplay();

}  // namespace stf::win32
