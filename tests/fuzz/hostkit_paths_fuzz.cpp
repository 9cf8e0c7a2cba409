// Random text as the paths and patterns of HOSTKIT's file families: searches, listings,
// queries, the directory test and the path rules must refuse what does not fit and never
// overrun a record or a working buffer. Only calls that change nothing on disk.
#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>

#include <ntcompat.h>

#include "fuzz_machine.h"
#include "hostkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = [] {
    if (UseScratchMachine().empty()) return false;
    // A few entries with long names, so searches meet paths near their limits.
    CreateDirectoryA("C:\\DATA", nullptr);
    std::string name = "C:\\DATA\\" + std::string(200, 'n');
    HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return true;
  }();
  if (!ready) abort();
  // Relative paths of the input resolve in C:\DATA. The host's own directory comes back
  // after each input, since the fuzzing engine reads its corpus by relative paths.
  static const std::filesystem::path hostDirectory = std::filesystem::current_path();
  if (!SetCurrentDirectoryA("C:\\DATA")) abort();

  std::string text(reinterpret_cast<const char *>(data), size);
  text = text.substr(0, text.find('\0'));
  const char *path = text.c_str();

  OsFileInfo entry;
  OsFindHandle search;
  if (OsFindFirst(path, &entry, &search) == OS_OK) {
    do {
      if (strnlen(entry.name, sizeof entry.name) >= sizeof entry.name) abort();
      if (strnlen(entry.path, sizeof entry.path) >= sizeof entry.path) abort();
    } while (OsFindNext(search, &entry) == OS_OK);
    OsFindClose(search);
  }
  uint32_t count = 0;
  OsFileInfo *list = nullptr;
  if (OsFindAll(path, &count, &list) == OS_OK) OsFindAllFree(list);
  OsFileExist(path);
  OsFileInfoGet(path, &entry);
  uint32_t total = 0;
  OsDirQuery(path, 1, nullptr, &total);

  std::string writable = text;
  OsDirExist(writable.data(), 0);
  if (writable != text) abort();

  char drive[3], directory[256], name[256], extension[256];
  OsFilePathSplit(path, drive, directory, name, extension);
  char full[255];
  OsFilePathExpand(full, path);

  std::error_code ignored;
  std::filesystem::current_path(hostDirectory, ignored);
  return 0;
}
