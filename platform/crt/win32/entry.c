/* MSVCRT20.DLL's entry point: nothing to set up, the run time it forwards to has its own. */
#include <windows.h>

BOOL WINAPI MsvcrtEntry(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reason;
  (void)reserved;
  return TRUE;
}
