// Random files walked by key: lines of any length, NUL bytes and stray carriage returns
// never overrun the 128-byte line buffer, every value lies inside it, and the line number,
// the search and the whole-file count agree.
#include <ntcompat.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fuzz_machine.h"
#include "hostkit.h"

namespace {

const char kPath[] = "C:\\fuzz.cfg";

const std::string &HostPath() {
  static const std::string path = [] {
    if (UseScratchMachine().empty()) abort();
    char host[NTCOMPAT_HOST_PATH_SIZE];
    DWORD length = NtcompatGetHostPath(kPath, host, sizeof host);
    if (length == 0 || length >= sizeof host) abort();
    return std::string(host, length);
  }();
  return path;
}

bool InLine(const char *p, const char *line) { return p >= line && p < line + OS_CFG_LINE_SIZE; }

}  // namespace

// Input: the key up to the first line feed (at most 40 bytes), then the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string input(reinterpret_cast<const char *>(data), size);
  size_t split = input.find('\n');
  if (split == std::string::npos || split > 40) return 0;
  std::string key = input.substr(0, split);
  key = key.substr(0, key.find('\0'));
  {
    std::ofstream out(HostPath(), std::ios::binary | std::ios::trunc);
    out << input.substr(split + 1);
  }
  std::unique_ptr<char[]> line(new char[OS_CFG_LINE_SIZE]);

  OsCfgFile *file = nullptr;
  if (OsCfgOpen(kPath, &file) != OS_OK) abort();
  uint32_t found = 0;
  uint32_t lastLine = 0;
  const char *value = nullptr;
  OsStatus status;
  while ((status = OsCfgKeySearch(file, key.c_str(), line.get(), &value)) == OS_OK) {
    ++found;
    if (!InLine(value, line.get()) || memchr(line.get(), '\0', OS_CFG_LINE_SIZE) == NULL) abort();
    if (OsCfgLineNumberGet(file) <= lastLine) abort();
    lastLine = OsCfgLineNumberGet(file);
  }
  if (status != OS_ERR_CFG_EOF) abort();
  uint16_t count = 0;
  if (OsCfgKeyCount(kPath, key.c_str(), &count) != OS_OK || count != static_cast<uint16_t>(found))
    abort();

  // Every piece read one by one: as many as the line number counts.
  if (OsCfgLineNumberSet(file, 0) != OS_OK || OsCfgLineNumberGet(file) != 0) abort();
  uint32_t pieces = 0;
  while (OsCfgGets(file, line.get()) == OS_OK) {
    ++pieces;
    if (strlen(line.get()) > OS_CFG_LINE_SIZE - 1) abort();
  }
  if (OsCfgLineNumberGet(file) != pieces) abort();
  if (OsCfgLineNumberSet(file, pieces + 1) != OS_ERR_CFG_EOF || OsCfgLineNumberGet(file) != pieces)
    abort();
  if (OsCfgLineNumberSet(file, pieces / 2) != OS_OK) abort();
  // Reading key by key from the middle never lets a value point outside the line.
  while ((status = OsCfgKeyRead(file, key.c_str(), line.get(), &value)) != OS_ERR_CFG_EOF) {
    if (status != OS_OK && status != OS_ERR_CFG_OTHER_KEY) abort();
    if (status == OS_OK && !InLine(value, line.get())) abort();
  }
  OsCfgClose(file);
  return 0;
}
