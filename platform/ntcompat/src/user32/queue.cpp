// The message queue, one per thread: posted messages in order, then the quit flag, as Win32
// keeps WM_QUIT behind whatever was posted before it. Sent messages call the procedure
// directly, on the caller's thread.
#include <ntcompat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>

#include "../error.h"
#include "user32.h"

namespace ntcompat::user32 {

namespace {

// Win32's default quota of posted messages per queue.
constexpr size_t kQueueQuota = 10000;
#ifndef ERROR_NOT_ENOUGH_QUOTA
constexpr DWORD ERROR_NOT_ENOUGH_QUOTA = 1816;
#endif
// Actions a front end may get wrong in a row before the program is stopped rather than wait
// for ever on a front end that keeps repeating itself.
constexpr int kRefusedActionsInARow = 16;

struct Queue {
  std::deque<MSG> posted;
  bool quit = false;
  int quitCode = 0;
};

struct Queues {
  std::map<DWORD, Queue> byThread;
  std::condition_variable_any arrived;
};

Queues &TheQueues() {
  static auto *queues = new Queues;
  return *queues;
}

DWORD Now() {
  using namespace std::chrono;
  return static_cast<DWORD>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool InRange(UINT message, UINT first, UINT last) {
  return (first == 0 && last == 0) || (first <= message && message <= last);
}

bool IsWithin(HWND window, HWND filter) {
  for (WndPtr at = Peek(window); at != nullptr;
       at = (at->style & WS_CHILD) ? Peek(at->parent) : nullptr) {
    if (at->handle == filter) return true;
  }
  return false;
}

bool Matches(const MSG &msg, HWND filter, UINT first, UINT last) {
  if (!InRange(msg.message, first, last)) return false;
  if (filter == nullptr) return true;
  if (filter == reinterpret_cast<HWND>(-1)) return msg.hwnd == nullptr;
  return IsWithin(msg.hwnd, filter);
}

BOOL Post(DWORD thread, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard lock(Lock());
  Queue &queue = TheQueues().byThread[thread];
  if (queue.posted.size() >= kQueueQuota) return Fail(ERROR_NOT_ENOUGH_QUOTA);
  queue.posted.push_back(MSG{window, message, wParam, lParam, Now(), POINT{0, 0}});
  TheQueues().arrived.notify_all();
  return TRUE;
}

// Applies what the front end says; false when it named something that cannot take it.
bool Act(const ntui::Action &action, HWND active, bool post) {
  switch (action.kind) {
    case ntui::ActionKind::None:
      // Nothing to do is a poll's answer; a wait that gets it would only ask again.
      if (active == nullptr) return true;
      std::fprintf(stderr, "%s: the front end gave no action while a window waited\n", NtcompatProgramName());
      return false;
    case ntui::ActionKind::Stop:
      StopProcess(action.text);
    case ntui::ActionKind::Quit:
      PostQuitMessage(0);
      return true;
    default: {
      bool was = postNotifications;
      postNotifications = post;
      bool applied = ApplyAction(action, active);
      postNotifications = was;
      return applied;
    }
  }
}

thread_local int refusedInARow = 0;

// Keys that are down, as of the keyboard messages this thread has taken from its queue: the
// state GetKeyState reports is the queue's, not the keyboard's at this instant.
thread_local bool keysDown[256];

void NoteKey(const MSG &msg) {
  bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
  bool up = msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP;
  if (down || up) keysDown[msg.wParam & 0xFF] = down;
}

void Refused(bool applied) {
  if (applied) {
    refusedInARow = 0;
  } else if (++refusedInARow >= kRefusedActionsInARow) {
    StopProcess("the front end keeps acting on windows or controls that cannot take it");
  }
}

std::vector<ntui::Window> Views(const std::vector<WndPtr> &windows) {
  std::vector<ntui::Window> views;
  views.reserve(windows.size());
  for (auto &w : windows) views.push_back(View(w));
  return views;
}

}  // namespace

void PurgeQueue(HWND window) {
  std::lock_guard lock(Lock());
  for (auto &[thread, queue] : TheQueues().byThread) {
    std::erase_if(queue.posted, [&](const MSG &m) { return m.hwnd == window; });
  }
}

void RepostQuit(int code) { PostQuitMessage(code); }

void TakeAction(const ntui::Action &action, HWND active, bool post) {
  Refused(Act(action, active, post));
}

bool TakeMessage(MSG &msg, HWND window, UINT first, UINT last, bool remove) {
  std::lock_guard lock(Lock());
  Queue &queue = TheQueues().byThread[GetCurrentThreadId()];
  for (auto at = queue.posted.begin(); at != queue.posted.end(); ++at) {
    if (Matches(*at, window, first, last)) {
      msg = *at;
      if (remove) {
        queue.posted.erase(at);
        NoteKey(msg);
      }
      return true;
    }
  }
  // The quit is a thread's, not a window's: a filter on a window never sees it.
  if (queue.quit && (window == nullptr || window == reinterpret_cast<HWND>(-1)) &&
      InRange(WM_QUIT, first, last)) {
    msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0, Now(), POINT{0, 0}};
    if (remove) queue.quit = false;
    return true;
  }
  return false;
}

}  // namespace ntcompat::user32

using namespace ntcompat;
using namespace ntcompat::user32;

extern "C" NTCOMPAT_DLLEXPORT LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam,
                                                         LPARAM lParam) {
  WndPtr window = Find(hWnd);
  if (window == nullptr) return 0;
  return window->proc(hWnd, Msg, wParam, lParam);
}

#define NT_HWND_BROADCAST reinterpret_cast<HWND>(0xFFFF)

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam,
                                                      LPARAM lParam) {
  if (hWnd == nullptr) return Post(GetCurrentThreadId(), nullptr, Msg, wParam, lParam);
  if (hWnd == NT_HWND_BROADCAST) {
    for (auto &w : TopLevelWindows()) Post(w->thread, w->handle, Msg, wParam, lParam);
    return TRUE;
  }
  WndPtr window = Find(hWnd);
  if (window == nullptr) return FALSE;
  return Post(window->thread, hWnd, Msg, wParam, lParam);
}

extern "C" NTCOMPAT_DLLEXPORT void WINAPI PostQuitMessage(int nExitCode) {
  std::lock_guard lock(Lock());
  Queue &queue = TheQueues().byThread[GetCurrentThreadId()];
  queue.quit = true;
  queue.quitCode = nExitCode;
  TheQueues().arrived.notify_all();
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin,
                                                      UINT wMsgFilterMax, UINT wRemoveMsg) {
  if (lpMsg == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (hWnd != nullptr && hWnd != reinterpret_cast<HWND>(-1) && Find(hWnd) == nullptr) return FALSE;
  Flush();
  // The user may have done something to a window that is up while the program was busy.
  if (ntui::FrontEnd *frontEnd = ntui::Active()) {
    std::vector<WndPtr> shown = ShownWindows();
    if (!shown.empty()) {
      std::vector<ntui::Window> views = Views(shown);
      std::vector<const ntui::Window *> pointers;
      for (auto &v : views) pointers.push_back(&v);
      ntui::Action action;
      try {
        action = frontEnd->PollAction(pointers);
      } catch (const std::exception &e) {
        StopProcess(std::string("the front end failed: ") + e.what());
      }
      TakeAction(action, nullptr, true);
    }
  }
  return TakeMessage(*lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0);
}

// Waits for a message: with a window up, for what the user does to it; with none, for
// another thread's post.
extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin,
                                                     UINT wMsgFilterMax) {
  if (lpMsg == nullptr) return Fail<BOOL>(ERROR_INVALID_PARAMETER, -1);
  if (hWnd != nullptr && hWnd != reinterpret_cast<HWND>(-1) && Find(hWnd) == nullptr) return -1;
  for (;;) {
    if (TakeMessage(*lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true)) {
      return lpMsg->message != WM_QUIT;
    }
    Flush();
    HWND active = GetActiveWindow();
    if (WndPtr window = Peek(active)) {
      ntui::Action action;
      try {
        action = ntui::Current().WaitForAction(View(window));
      } catch (const std::exception &e) {
        StopProcess(std::string("the front end failed: ") + e.what());
      }
      TakeAction(action, active, true);
      continue;
    }
    std::unique_lock lock(Lock());
    Queue &queue = TheQueues().byThread[GetCurrentThreadId()];
    if (queue.posted.empty() && !queue.quit) TheQueues().arrived.wait(lock);
  }
}

// Keys become characters as an unshifted US keyboard types them.
extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI TranslateMessage(const MSG *lpMsg) {
  if (lpMsg == nullptr) return FALSE;
  constexpr UINT kSysKeyDown = 0x0104, kSysKeyUp = 0x0105;
  if (lpMsg->message == WM_KEYDOWN) {
    auto key = static_cast<unsigned>(lpMsg->wParam);
    int c = -1;
    if (key >= 'A' && key <= 'Z') c = static_cast<int>(key - 'A' + 'a');
    if ((key >= '0' && key <= '9') || key == 0x20 || key == 0x08 || key == 0x09 || key == 0x0D ||
        key == 0x1B) {
      c = static_cast<int>(key);
    }
    if (c >= 0) PostMessageA(lpMsg->hwnd, WM_CHAR, static_cast<WPARAM>(c), lpMsg->lParam);
    return TRUE;
  }
  return lpMsg->message == WM_KEYUP || lpMsg->message == kSysKeyDown || lpMsg->message == kSysKeyUp;
}

extern "C" NTCOMPAT_DLLEXPORT LRESULT WINAPI DispatchMessageA(const MSG *lpMsg) {
  if (lpMsg == nullptr || lpMsg->hwnd == nullptr) return 0;
  WndPtr window = Find(lpMsg->hwnd);
  if (window == nullptr) return 0;
  return window->proc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

extern "C" NTCOMPAT_DLLEXPORT SHORT WINAPI GetKeyState(int nVirtKey) {
  if (nVirtKey < 0 || nVirtKey > 0xFF) return 0;
  return keysDown[nVirtKey] ? static_cast<SHORT>(0x8000) : 0;
}
