// Random bytes stored as a multi-string value: reading them must stay inside the value,
// keep every byte of it, and store back to a value that reads the same.
#include <windows.h>

#include <ntcompat.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_machine.h"
#include "hostkit.h"

namespace {

OsRegKey *FuzzKey() {
  static OsRegKey *key = [] {
    OsRegKey *opened = nullptr;
    if (UseScratchMachine().empty() || OsRegKeyCreate("Software\\Fuzz", nullptr, nullptr, &opened) != OS_OK) {
      abort();
    }
    return opened;
  }();
  return key;
}

std::vector<std::string> Read(OsRegKey *key, const char *name) {
  OsRegStringList list;
  if (OsRegMultiSzGet(key, name, &list) != OS_OK) abort();
  std::vector<std::string> items(list.items, list.items + list.count);
  OsRegMultiSzGetFree(&list);
  if (list.items != nullptr || list.count != 0) abort();
  return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  OsRegKey *key = FuzzKey();
  HKEY raw = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Fuzz", 0, KEY_ALL_ACCESS, &raw) !=
          ERROR_SUCCESS ||
      RegSetValueExA(raw, "Stored", 0, REG_MULTI_SZ, data, static_cast<DWORD>(size)) !=
          ERROR_SUCCESS) {
    abort();
  }
  RegCloseKey(raw);

  // The items, each with its NUL, give back the value up to its final NUL (a value whose
  // last string lacks its NUL gains one).
  std::vector<std::string> items = Read(key, "Stored");
  std::string joined;
  for (const std::string &item : items) joined += item + '\0';
  std::string stored(reinterpret_cast<const char *>(data), size);
  if (!stored.empty() && stored.back() == '\0') stored.pop_back();
  if (!stored.empty() && stored.back() != '\0') stored += '\0';
  if (joined != stored) abort();

  // What was read stores and reads back the same.
  std::vector<char *> pointers;
  for (std::string &item : items) pointers.push_back(item.data());
  OsRegStringList list = {pointers.data(), static_cast<uint32_t>(pointers.size())};
  if (OsRegMultiSzSet(key, "Again", &list) != OS_OK || Read(key, "Again") != items) abort();
  return 0;
}
