// How the toolkit reports failures: one line on the standard error per failure, naming what
// failed, so an unattended run leaves a reason behind.
#include <cstdio>

#include "stfinternal.h"

namespace stf {

// The stand-in keeps the name of the program the user ran in NTCOMPAT_PROGRAM for the programs
// it starts (SETUP.EXE's INSTMAIN speaks as setup); otherwise the program's own file name.
std::string ProgramName() {
  char buffer[MAX_PATH];
  DWORD length = GetEnvironmentVariableA("NTCOMPAT_PROGRAM", buffer, sizeof buffer);
  if (length > 0 && length < sizeof buffer) return std::string(buffer, length);
  length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  std::string name = length > 0 && length < sizeof buffer ? std::string(buffer, length) : "setupstf";
  name.erase(0, name.find_last_of("\\/") + 1);
  if (size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
  for (char &c : name) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return name;
}

void Report(const std::string &text) {
  std::fprintf(stderr, "%s: %s\n", ProgramName().c_str(), text.c_str());
  std::fflush(stderr);
}

std::string ErrorText(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return "the file was not found";
    case ERROR_PATH_NOT_FOUND: return "the folder was not found";
    case ERROR_ACCESS_DENIED: return "access is denied";
    case ERROR_NOT_ENOUGH_MEMORY: return "not enough memory";
    case ERROR_INVALID_DRIVE: return "no such drive";
    case ERROR_SHARING_VIOLATION: return "the file is in use";
    case ERROR_DISK_FULL: return "the disk is full";
    case ERROR_WRITE_PROTECT: return "the medium is write-protected";
    case ERROR_INVALID_NAME: return "the name is not valid";
    case ERROR_FILENAME_EXCED_RANGE: return "the path is too long";
    case ERROR_ALREADY_EXISTS: return "it exists already";
    default: return "error " + std::to_string(error);
  }
}

}  // namespace stf
