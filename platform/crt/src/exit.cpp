// exit() of the Win32 run time: atexit work, then the process ends with the whole 32-bit
// code. Product binaries reach this through their link; see cmake/NtModule.cmake.
#include <windows.h>

extern "C" NTCOMPAT_DLLEXPORT __attribute__((noreturn)) void __wrap_exit(int status) {
  // ExitProcess runs the atexit handlers through the host's exit and hands the full code
  // to a stand-in parent; a shell sees it cut to what fits its eight bits.
  ExitProcess(static_cast<UINT>(status));
}
