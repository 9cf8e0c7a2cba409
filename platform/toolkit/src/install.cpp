// MSINSSTF: the install state, the copy list and the billboards, and the copy itself.
#include <setupstf.h>

#include "install.h"
#include "stfinternal.h"

namespace stf {

InstallState &Install() {
  static InstallState *state = new InstallState;  // lives until the process ends
  return *state;
}

namespace {

void FreeBillboards(InstallState &state) {
  for (auto &billboard : state.billboards) FreeLibrary(billboard.module);
  state.billboards.clear();
}

}  // namespace

}  // namespace stf

using stf::Install;

extern "C" {

STF_EXPORT BOOL WINAPI FInitializeInstall(HINSTANCE instance, HWND frame) {
  return stf::Guard<BOOL>(FALSE, [&]() -> BOOL {
    auto &state = Install();
    if (frame == nullptr || !IsWindow(frame)) {
      stf::Report("FInitializeInstall: the frame window is not up");
      return FALSE;
    }
    state.initialized = true;
    state.instance = instance;
    state.frame = frame;
    return TRUE;
  });
}

STF_EXPORT void WINAPI ResetCopyList(void) { Install().copyList.clear(); }

STF_EXPORT BOOL StfCopyListAdd(LPCSTR source, LPCSTR destination, int overwrite,
                                       BOOL sizeKnown, ULONGLONG size) {
  return stf::Guard<BOOL>(FALSE, [&]() -> BOOL {
    Install().copyList.push_back({source, destination,
                                  static_cast<stf::inf::Overwrite>(overwrite),
                                  sizeKnown != FALSE, size});
    return TRUE;
  });
}

STF_EXPORT BOOL WINAPI FAddToBillboardList(LPCSTR library, WORD dialog,
                                                   LPCSTR procedure, LONG ticks) {
  return stf::Guard<BOOL>(FALSE, [&]() -> BOOL {
    if (library == nullptr || procedure == nullptr || ticks <= 0) {
      stf::Report("FAddToBillboardList: a library, a procedure and a share above 0 are needed");
      return FALSE;
    }
    // Both are looked up now, so that a distribution without them fails before the copy
    // rather than in the middle of it.
    HMODULE module = LoadLibraryA(library);
    if (module == nullptr) {
      stf::Report(std::string("the billboard library ") + library + " cannot be loaded: " +
                  stf::ErrorText(GetLastError()));
      return FALSE;
    }
    auto entry = reinterpret_cast<DLGPROC>(GetProcAddress(module, procedure));
    if (entry == nullptr) {
      stf::Report(std::string(library) + " has no procedure " + procedure);
      FreeLibrary(module);
      return FALSE;
    }
    Install().billboards.push_back({module, dialog, entry, ticks});
    return TRUE;
  });
}

STF_EXPORT void WINAPI ProSetPos(INT x, INT y) {
  Install().gaugeX = x;
  Install().gaugeY = y;
}

STF_EXPORT INT WINAPI GrcCopyFilesInCopyList(HINSTANCE instance) {
  return stf::Guard<INT>(grcNotOkay, [&]() -> INT {
    auto &state = Install();
    if (!state.initialized) {
      stf::Report("GrcCopyFilesInCopyList: FInitializeInstall has not run");
      return grcNotOkay;
    }
    // A copy uses up its lists: the next copy names its own files and billboards.
    int result = stf::CopyWithGauge(state);
    state.copyList.clear();
    stf::FreeBillboards(state);
    return result;
  });
}

STF_EXPORT void WINAPI FSetCopyNotify(STF_COPY_NOTIFY notify, LPVOID context) {
  Install().copyNotify = notify;
  Install().copyNotifyContext = context;
}

STF_EXPORT void WINAPI TerminateInstall(void) {
  auto &state = Install();
  FKillNDialogs(-1);
  stf::FreeBillboards(state);
  state.copyList.clear();
  state.copyList.shrink_to_fit();
  state = stf::InstallState{};
}

}  // extern "C"
