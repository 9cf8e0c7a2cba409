// A program of the product's shape: it starts at WinMain and ends through the run time.
//   exit N      ends through the run time's exit(N)
//   return N    returns N from WinMain
#include <stdlib.h>
#include <string.h>
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR lpCmdLine, int) {
  unsigned long code = strtoul(lpCmdLine + (strncmp(lpCmdLine, "exit ", 5) == 0 ? 5 : 7), nullptr, 0);
  if (strncmp(lpCmdLine, "exit ", 5) == 0) exit(static_cast<int>(code));
  return static_cast<int>(code);
}
