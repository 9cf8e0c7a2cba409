// MSUILSTF: the dialogs the toolkit has open. The copy registers its gauge and billboards
// here, so that FKillNDialogs can close them from a fatal exit in the middle of a copy.
#include <setupstf.h>

#include <algorithm>
#include <vector>

#include "stfinternal.h"

namespace {

std::vector<HWND> &Open() {
  static auto *open = new std::vector<HWND>;  // lives until the process ends
  return *open;
}

}  // namespace

extern "C" {

STF_EXPORT void StfTrackDialog(HWND dialog) {
  try {
    Open().push_back(dialog);
  } catch (...) {
    // Untracked, the dialog still goes with its owner, the frame.
    stf::Report("out of memory");
  }
}

STF_EXPORT void StfForgetDialog(HWND dialog) {
  auto &open = Open();
  open.erase(std::remove(open.begin(), open.end(), dialog), open.end());
}

STF_EXPORT BOOL WINAPI FKillNDialogs(INT count) {
  auto &open = Open();
  if (count < -1) {
    stf::Report("FKillNDialogs: the count must be -1 (all) or at least 0");
    return FALSE;
  }
  size_t kill = count == -1 ? open.size() : std::min(open.size(), static_cast<size_t>(count));
  BOOL all = TRUE;
  // Newest first, as they were stacked on the screen.
  for (size_t i = 0; i < kill; ++i) {
    HWND dialog = open.back();
    open.pop_back();
    // A dialog already gone with its owner counts as closed.
    if (IsWindow(dialog) && !DestroyWindow(dialog)) {
      stf::Report("a dialog of the toolkit cannot be closed: " + stf::ErrorText(GetLastError()));
      all = FALSE;
    }
  }
  return all;
}

}  // extern "C"
