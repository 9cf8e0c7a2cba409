// How the toolkit reports failures: one line on the standard error per failure, naming what
// failed, so an unattended run leaves a reason behind.
#include <cstdio>

#include "stfinternal.h"

namespace stf {

void Report(const std::string &text) {
  std::fprintf(stderr, "setupstf: %s\n", text.c_str());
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
