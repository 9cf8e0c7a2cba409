// MSINSSTF's state between its calls: what FInitializeInstall set up, the copy list and the
// billboards of the next copy.
#pragma once

#include <setupstf.h>
#include <windows.h>

#include <string>
#include <vector>

#include "copy.h"

namespace stf {

struct Billboard {
  HMODULE module = nullptr;  // loaded by FAddToBillboardList, freed when the copy is done
  WORD dialog = 0;
  DLGPROC procedure = nullptr;
  LONG share = 0;
};

struct InstallState {
  bool initialized = false;
  HINSTANCE instance = nullptr;
  HWND frame = nullptr;
  std::vector<CopyItem> copyList;
  std::vector<Billboard> billboards;
  int gaugeX = 0, gaugeY = 0;  // ProSetPos, pixels from the frame's client area
  STF_COPY_NOTIFY copyNotify = nullptr;  // FSetCopyNotify, for every copy until set again
  LPVOID copyNotifyContext = nullptr;
};

InstallState &Install();

// The display of a copy: the gauge dialog at the ProSetPos place and the billboards in turn.
int CopyWithGauge(InstallState &state);

// The gauge's template in MSINSSTF's resources, and its controls.
inline constexpr int kGaugeDialog = 100;
inline constexpr int kGaugeText = 101;
inline constexpr int kGaugeBar = 102;

}  // namespace stf
