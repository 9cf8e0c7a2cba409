// MSSHLSTF: the frame window, the symbol table and the wait cursor. InitializeFrame also
// has the platform pick what shows every window of the run, from the frame arguments.
#include <setupstf.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "frameargs.h"
#include "outcome.h"
#include "stfhost.h"
#include "stfinternal.h"

namespace {

constexpr int kBitmapControl = 1;

struct Shell {
  HWND frame = nullptr;
  HWND bitmapControl = nullptr;
  HBITMAP bitmap = nullptr;
  HMODULE bitmapModule = nullptr;
  bool classRegistered = false;
  std::vector<std::pair<std::string, std::string>> symbols;
};

Shell &TheShell() {
  static auto *shell = new Shell;  // lives until the process ends
  return *shell;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Closing the frame is the user asking setup to quit; setup's own loops meet the quit.
  if (message == WM_CLOSE) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

int Initialize(LPSTR text) {
  Shell &shell = TheShell();
  if (shell.frame != nullptr) {
    stf::Report("InitializeFrame: the frame is up already");
    return -1;
  }
  stf::FrameArguments arguments;
  std::string error;
  bool parsed = stf::ParseFrameArguments(text != nullptr ? text : "", arguments, error);
  stf::ReportOutcome(parsed ? !arguments.script.empty() : stf::AsksForScript(text != nullptr ? text : ""));
  if (!parsed) {
    stf::Report(error);
    std::fprintf(stderr, "%s\n", stf::kFrameUsage);
    return -1;
  }
  if (arguments.usage) {
    std::printf("%s\n", stf::kFrameUsage);
    std::fflush(stdout);
    return 0;
  }
  if (stf::host::ChooseFrontEnd(arguments) < 0) return -1;

  HINSTANCE instance = GetModuleHandleA(nullptr);
  if (!shell.classRegistered) {
    WNDCLASSA frameClass = {};
    frameClass.lpfnWndProc = FrameProc;
    frameClass.hInstance = instance;
    frameClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // The frame fills the screen behind the dialogs: painted in the desktop's colour, so
    // no part of it shows what was there before.
    frameClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BACKGROUND + 1));
    frameClass.lpszClassName = stf::kFrameClass;
    if (RegisterClassA(&frameClass) == 0) {
      stf::Report("the frame's class cannot be registered: " + stf::ErrorText(GetLastError()));
      return -1;
    }
    shell.classRegistered = true;
  }
  shell.frame = CreateWindowExA(0, stf::kFrameClass, "", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                nullptr, nullptr, instance, nullptr);
  if (shell.frame == nullptr) {
    stf::Report("the frame cannot be made: " + stf::ErrorText(GetLastError()));
    return -1;
  }
  ShowWindow(shell.frame, SW_SHOWMAXIMIZED);
  UpdateWindow(shell.frame);
  return 1;
}

bool SetBitmap(LPCSTR library, UINT number) {
  Shell &shell = TheShell();
  if (shell.frame == nullptr) {
    stf::Report("FSetBitmap: the frame is not up");
    return false;
  }
  if (library == nullptr || number == 0 || number > 0xFFFF) {
    stf::Report("FSetBitmap: a library and a bitmap number from 1 to 65535 are needed");
    return false;
  }
  HMODULE module = LoadLibraryA(library);
  if (module == nullptr) {
    stf::Report(std::string("the bitmap library ") + library + " cannot be loaded: " +
                stf::ErrorText(GetLastError()));
    return false;
  }
  HBITMAP bitmap = LoadBitmapA(module, MAKEINTRESOURCEA(number));
  if (bitmap == nullptr) {
    stf::Report(std::string(library) + " has no bitmap " + std::to_string(number));
    FreeLibrary(module);
    return false;
  }
  if (shell.bitmapControl == nullptr) {
    shell.bitmapControl = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_BITMAP, 0,
                                          0, 0, 0, shell.frame,
                                          reinterpret_cast<HMENU>(kBitmapControl),
                                          GetModuleHandleA(nullptr), nullptr);
    if (shell.bitmapControl == nullptr) {
      stf::Report("the frame's bitmap cannot be shown: " + stf::ErrorText(GetLastError()));
      DeleteObject(bitmap);
      FreeLibrary(module);
      return false;
    }
  }
  stf::host::NamePicture(shell.bitmapControl, module, number);
  SendMessageA(shell.bitmapControl, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
  if (shell.bitmap != nullptr) DeleteObject(shell.bitmap);
  if (shell.bitmapModule != nullptr) FreeLibrary(shell.bitmapModule);
  shell.bitmap = bitmap;
  shell.bitmapModule = module;
  return true;
}

bool SetSymbol(LPCSTR name, LPCSTR value) {
  std::string_view key = name != nullptr ? name : "";
  if (key.empty() || key.size() > STF_SYMBOL_NAME_MAX) {
    stf::Report("FSetSymbolValue: a symbol name has 1 to " +
                std::to_string(STF_SYMBOL_NAME_MAX) + " characters");
    return false;
  }
  if (value == nullptr) {
    stf::Report("FSetSymbolValue: no value for " + std::string(key));
    return false;
  }
  std::string_view text = value;
  if (text.size() > STF_SYMBOL_VALUE_MAX) {
    stf::Report("FSetSymbolValue: the value of " + std::string(key) + " is longer than " +
                std::to_string(STF_SYMBOL_VALUE_MAX) + " characters");
    return false;
  }
  auto &symbols = TheShell().symbols;
  for (auto &[oldName, oldValue] : symbols) {
    if (SameName(oldName, key)) {
      oldValue = text;
      return true;
    }
  }
  if (symbols.size() >= STF_SYMBOL_COUNT_MAX) {
    stf::Report("FSetSymbolValue: the table holds " + std::to_string(STF_SYMBOL_COUNT_MAX) +
                " symbols already");
    return false;
  }
  symbols.emplace_back(std::string(key), std::string(text));
  return true;
}

}  // namespace

extern "C" {

STF_EXPORT INT WINAPI InitializeFrame(LPSTR frameArguments) {
  return stf::Guard<INT>(-1, [&] { return Initialize(frameArguments); });
}

STF_EXPORT HWND WINAPI HwndFrame(void) { return TheShell().frame; }

STF_EXPORT HINSTANCE WINAPI HinstFrame(void) {
  return TheShell().frame != nullptr ? GetModuleHandleA(nullptr) : nullptr;
}

STF_EXPORT BOOL WINAPI FSetBitmap(LPCSTR library, UINT bitmap) {
  return stf::Guard<BOOL>(FALSE, [&]() -> BOOL { return SetBitmap(library, bitmap); });
}

STF_EXPORT BOOL WINAPI FSetSymbolValue(LPCSTR name, LPCSTR value) {
  return stf::Guard<BOOL>(FALSE, [&]() -> BOOL { return SetSymbol(name, value); });
}

STF_EXPORT DWORD WINAPI CbGetSymbolValue(LPCSTR name, LPSTR buffer, DWORD size) {
  if (name == nullptr) return 0;
  for (const auto &[key, value] : TheShell().symbols) {
    if (!SameName(key, name)) continue;
    if (buffer == nullptr || value.size() + 1 > size) return static_cast<DWORD>(value.size() + 1);
    value.copy(buffer, value.size());
    buffer[value.size()] = '\0';
    return static_cast<DWORD>(value.size());
  }
  return 0;
}

STF_EXPORT HCURSOR WINAPI HShowWaitCursor(void) {
  HCURSOR wait = LoadCursorA(nullptr, IDC_WAIT);
  if (wait == nullptr) {
    stf::Report("the wait cursor cannot be loaded");
    return nullptr;
  }
  HCURSOR previous = SetCursor(wait);
  stf::host::CursorShown(true);
  // Before any cursor was set the arrow is what the user saw.
  return previous != nullptr ? previous : LoadCursorA(nullptr, IDC_ARROW);
}

STF_EXPORT BOOL WINAPI FRestoreCursor(HCURSOR previous) {
  if (previous == nullptr) {
    stf::Report("FRestoreCursor: no cursor to restore");
    return FALSE;
  }
  SetCursor(previous);
  stf::host::CursorShown(previous == LoadCursorA(nullptr, IDC_WAIT));
  return TRUE;
}

STF_EXPORT BOOL WINAPI FSetRunOutcome(UINT status, LPCSTR text) {
  return stf::Guard<BOOL>(FALSE, [&]() -> BOOL { return stf::SetRunOutcome(status, text); });
}

STF_EXPORT void WINAPI TerminateFrame(void) {
  Shell &shell = TheShell();
  if (shell.frame != nullptr && IsWindow(shell.frame)) DestroyWindow(shell.frame);
  shell.frame = nullptr;
  shell.bitmapControl = nullptr;
  if (shell.bitmap != nullptr) DeleteObject(shell.bitmap);
  shell.bitmap = nullptr;
  if (shell.bitmapModule != nullptr) FreeLibrary(shell.bitmapModule);
  shell.bitmapModule = nullptr;
  if (shell.classRegistered) UnregisterClassA(stf::kFrameClass, GetModuleHandleA(nullptr));
  shell.classRegistered = false;
  shell.symbols.clear();
}

}  // extern "C"
