// What answers a program without the toolkit's frame (SETUP.EXE) on Win32 when nobody can,
// as the stand-in's unattended front end answers it: linked into every program by the
// platform's start-up (ntcompat_winmain), it watches the program's first thread from before
// WinMain when the program runs with a script or without a display. A message box whose one
// button is OK informs and has nothing to choose: it goes to the standard error as its two
// transcript lines and is answered OK. Any other question stops the program (status 3),
// saying how to run unattended. A program of the frame is the frame's: once the toolkit's
// MSSHLSTF.DLL is in the process, its front end answers, and this one lets every window be.
#include "windows_win32.h"  // first: it keeps ntui::MessageBox from Win32's macro

#include <cstdio>
#include <string>

#include "frameargs.h"
#include "stfinternal.h"
#include "transcript.h"

namespace stf::win32 {

namespace {

bool FrameOwnsTheWindows() { return GetModuleHandleA("MSSHLSTF.DLL") != nullptr; }

std::string Named(HWND owner) { return owner == nullptr ? "none" : "\"" + WindowText(owner) + "\""; }

[[noreturn]] void Stop(const std::string &what) {
  std::fprintf(stderr,
               "%s: no display to show \"%s\" on; run unattended with the frame arguments "
               "/script FILE (a script of the user's answers, see docs/ui.md)\n",
               ProgramName().c_str(), what.c_str());
  std::fflush(stderr);
  ExitProcess(ntui::kStoppedStatus);
}

void Answer(HWND window) {
  if (ClassOf(window) != kDialogClass || !IsWindowVisible(window)) return;
  if (!LooksLikeMessageBox(window)) Stop(WindowText(window));
  ntui::MessageBox box = ReadMessageBox(window, Named);
  if (box.buttons != ntui::Buttons::Ok) Stop(box.text);
  static ntui::Transcript errors(stderr, "the standard error", ProgramName());
  errors.Message(box);
  errors.Line("answer OK");
  for (HWND child : Children(window)) {
    if (GetDlgCtrlID(child) == IDOK) PostMessageA(child, BM_CLICK, 0, 0);
  }
}

// A window is activated before its dialog procedure has set it up (a message box's text and
// buttons come with WM_INITDIALOG under Wine), so it is answered from its own loop, by a timer
// of the window that the loop's first idle moment dispatches.
constexpr UINT_PTR kAnswerTimer = 0x5354;  // "ST"

void CALLBACK AnswerFromItsLoop(HWND window, UINT, UINT_PTR timer, DWORD) {
  KillTimer(window, timer);
  Answer(window);
}

LRESULT CALLBACK WatchActivation(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE && !FrameOwnsTheWindows())
    SetTimer(reinterpret_cast<HWND>(wParam), kAnswerTimer, USER_TIMER_MINIMUM, AnswerFromItsLoop);
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

bool WatchWhenUnattended() {
  if (FrameOwnsTheWindows() || (HaveDisplay() && !AsksForScript(GetCommandLineA()))) return false;
  return SetWindowsHookExA(WH_CBT, WatchActivation, nullptr, GetCurrentThreadId()) != nullptr;
}

// Set before WinMain, on the thread that runs it.
const bool watching = WatchWhenUnattended();

}  // namespace

}  // namespace stf::win32
