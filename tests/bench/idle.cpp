// IDLE.EXE: a program of the stand-in that does nothing, for program_ratio.py to time a whole
// run (the loader, the run time's start, the exit) against a bare C program that does nothing.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }
