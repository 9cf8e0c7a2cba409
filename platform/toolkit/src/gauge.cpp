// The copy as the user sees it: the gauge dialog (MSINSSTF's own template) where ProSetPos
// put it, and the billboards, each shown for its share of the copy. Between files the queue
// is drained, so the dialogs stay alive and Cancel (or a quit) reaches the copy.
#include <setupstf.h>

// The progress bar's messages; after <windows.h>, whose types it uses.
#include <commctrl.h>

#include "install.h"
#include "stfhost.h"
#include "stfinternal.h"

namespace stf {

namespace {

constexpr const char *kCaption = "Setup";

class GaugeDisplay final : public CopyDisplay {
 public:
  explicit GaugeDisplay(InstallState &state) : state_(state) {
    for (const auto &billboard : state.billboards) shares_ += billboard.share;
  }

  void Start() override {
    if (!host::LoadProgressBarClass()) return;
    HINSTANCE self = GetModuleHandleA("MSINSSTF.DLL");
    gauge_ = CreateDialogParamA(self, MAKEINTRESOURCEA(kGaugeDialog), state_.frame, GaugeProc,
                                reinterpret_cast<LPARAM>(this));
    if (gauge_ == nullptr) {
      Report("the progress gauge cannot be shown: " + ErrorText(GetLastError()));
      return;
    }
    POINT at = {state_.gaugeX, state_.gaugeY};
    ClientToScreen(state_.frame, &at);
    RECT rect;
    GetWindowRect(gauge_, &rect);
    MoveWindow(gauge_, at.x, at.y, rect.right - rect.left, rect.bottom - rect.top, TRUE);
    SendDlgItemMessageA(gauge_, kGaugeBar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    SendDlgItemMessageA(gauge_, kGaugeBar, PBM_SETPOS, 0, 0);
    ShowWindow(gauge_, SW_SHOW);
    StfTrackDialog(gauge_);
  }

  void Progress(const CopyItem &next, std::uint64_t done, std::uint64_t total) override {
    if (done > total) done = total;
    int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
    ShowBillboardFor(total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total));
    // The gauge is redrawn once per percent, not once per file: a server's 2,000 small
    // files would otherwise cost the front end 2,000 redraws.
    if (gauge_ == nullptr || percent == percent_) return;
    percent_ = percent;
    if (!next.destination.empty()) {
      size_t slash = next.destination.find_last_of("\\/");
      std::string text = "Copying " + next.destination.substr(slash + 1) + " ...";
      SetDlgItemTextA(gauge_, kGaugeText, text.c_str());
    }
    SendDlgItemMessageA(gauge_, kGaugeBar, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
  }

  bool StopAsked() override {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        stop_ = true;
        continue;
      }
      // The gauge is a modeless dialog: its keys (Esc, Space on Cancel) are the dialog
      // manager's only when the loop hands them to it.
      if (gauge_ != nullptr && IsDialogMessageA(gauge_, &message)) continue;
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    bool asked = stop_;
    stop_ = false;
    return asked;
  }

  bool ConfirmStop() override {
    int answer = MessageBoxA(Owner(),
                             "Do you want to stop copying the files?\n\n"
                             "The files copied so far stay where they are.",
                             kCaption, MB_YESNO | MB_ICONQUESTION);
    // No answer at all (the box could not be shown) keeps the stop the user asked for.
    return answer != IDNO;
  }

  bool RetryFile(const CopyItem &item, const std::string &reason) override {
    std::string text = "The file " + item.source + " cannot be copied to " + item.destination +
                       ": " + reason + ".";
    Report(text);
    return MessageBoxA(Owner(), text.c_str(), kCaption, MB_RETRYCANCEL | MB_ICONERROR) ==
           IDRETRY;
  }

  bool RetryRoom(char drive, std::uint64_t needed, std::uint64_t free) override {
    std::string text = std::string("There is not enough room on drive ") + drive +
                       ": for the files: " + std::to_string(needed) + " bytes are needed and " +
                       std::to_string(free) +
                       " are free.\n\nMake room and choose Retry, or choose Cancel.";
    Report(text);
    return MessageBoxA(Owner(), text.c_str(), kCaption, MB_RETRYCANCEL | MB_ICONERROR) ==
           IDRETRY;
  }

  void Named(const CopyItem &item) override {
    if (state_.copyNotify != nullptr) state_.copyNotify(item.destination.c_str(), state_.copyNotifyContext);
  }

  void Finish() override {
    CloseBillboard();
    if (gauge_ != nullptr) {
      StfForgetDialog(gauge_);
      if (IsWindow(gauge_)) DestroyWindow(gauge_);
      gauge_ = nullptr;
    }
  }

  ~GaugeDisplay() override { Finish(); }

 private:
  static INT_PTR CALLBACK GaugeProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
      auto *self = reinterpret_cast<GaugeDisplay *>(GetWindowLongPtrA(dialog, DWLP_USER));
      if (self != nullptr) self->stop_ = true;
      return TRUE;
    }
    return FALSE;
  }

  HWND Owner() const {
    if (gauge_ != nullptr && IsWindow(gauge_)) return gauge_;
    return state_.frame;
  }

  // The billboard whose share holds `fraction` of the copy.
  void ShowBillboardFor(double fraction) {
    if (shares_ == 0) return;
    double covered = 0;
    size_t index = state_.billboards.size() - 1;
    for (size_t i = 0; i < state_.billboards.size(); ++i) {
      covered += static_cast<double>(state_.billboards[i].share) / static_cast<double>(shares_);
      if (fraction < covered) {
        index = i;
        break;
      }
    }
    if (static_cast<long>(index) == shown_) return;
    CloseBillboard();
    shown_ = static_cast<long>(index);
    const Billboard &billboard = state_.billboards[index];
    billboard_ = CreateDialogParamA(billboard.module, MAKEINTRESOURCEA(billboard.dialog),
                                    state_.frame, billboard.procedure, 0);
    if (billboard_ == nullptr) {
      // A billboard is only something to read while the files are copied; the copy goes on
      // without it.
      Report("the billboard " + std::to_string(billboard.dialog) +
             " cannot be shown: " + ErrorText(GetLastError()));
      return;
    }
    ShowWindow(billboard_, SW_SHOW);
    StfTrackDialog(billboard_);
  }

  void CloseBillboard() {
    if (billboard_ == nullptr) return;
    StfForgetDialog(billboard_);
    if (IsWindow(billboard_)) DestroyWindow(billboard_);
    billboard_ = nullptr;
  }

  InstallState &state_;
  LONG shares_ = 0;
  HWND gauge_ = nullptr;
  HWND billboard_ = nullptr;
  long shown_ = -1;
  int percent_ = -1;
  bool stop_ = false;
};

}  // namespace

int CopyWithGauge(InstallState &state) {
  GaugeDisplay display(state);
  return CopyFiles(state.copyList, display);
}

}  // namespace stf
