// What the toolkit's DLLs call in each other beyond their exported interface. They are
// linked to each other at the host level, as the product links them; these calls carry no
// ordinal and are not for the product.
#pragma once

#include <windows.h>

#include <string>

// The toolkit's exports. On Win32 the linker takes them from the .def files, and the calls
// between the DLLs below are exported beside them, with ordinals of the linker's choice.
#ifdef _WIN32
#define STF_EXPORT
#define STF_INTERNAL extern "C" __declspec(dllexport)
#else
#define STF_EXPORT NTCOMPAT_DLLEXPORT
#define STF_INTERNAL extern "C" STF_EXPORT
#endif

// MSINSSTF: one file for the copy list; overwrite is stf::inf::Overwrite's value.
// `size` is the INF's SIZE= when `sizeKnown`; the copy then trusts it instead of looking.
STF_INTERNAL BOOL StfCopyListAdd(LPCSTR source, LPCSTR destination, int overwrite,
                                 BOOL sizeKnown, ULONGLONG size);

// MSUILSTF: the toolkit's open dialogs, newest last, which FKillNDialogs destroys.
STF_INTERNAL void StfTrackDialog(HWND dialog);
STF_INTERNAL void StfForgetDialog(HWND dialog);

namespace stf {

// The frame window's class, which the Win32 front end knows the frame by.
inline constexpr const char *kFrameClass = "StfFrame";

// The name of the program the user ran, which the toolkit's lines begin with ("setup").
std::string ProgramName();
// "PROGRAM: TEXT" on the standard error: how the toolkit says why a call failed.
void Report(const std::string &text);

// The reason for a Win32 error, in words where the toolkit's callers meet it.
std::string ErrorText(DWORD error);

// Runs `body`, which returns `T`, and gives `failed` instead when it throws: no exception
// ever crosses an export.
template <typename T, typename Body>
T Guard(T failed, Body body) noexcept {
  try {
    return body();
  } catch (...) {
    Report("out of memory");
    return failed;
  }
}

}  // namespace stf
