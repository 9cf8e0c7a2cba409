// A scratch machine for the fuzz targets that need one: made once in a fresh temporary folder
// and removed with it when the program ends, so that replays and fuzzing runs leave nothing.
#pragma once

#include <ntcompat.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

// The folder that holds the machine (the machine is its "m"), or empty when it cannot be made.
inline const std::string &UseScratchMachine() {
  static std::string folder;
  static bool made = [] {
    char pattern[] = "/tmp/ntfuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return false;
    folder = pattern;
    atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
    return NtcompatUseMachine((folder + "/m").c_str()) != FALSE;
  }();
  static const std::string none;
  return made ? folder : none;
}
