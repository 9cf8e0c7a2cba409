// Program Manager groups as the toolkit keeps them in the machine's registry
// (platform/toolkit/include/stfgroups.h): listed with their items, in creation order.
#include <stfgroups.h>

#include <cstdio>

#include "ntmachine.h"

namespace ntmachine {

namespace {

// A registry value of the group, or false when it is not there.
bool ReadValue(HKEY key, const char *name, std::string &data) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
  data.assign(size, '\0');
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(data.data()),
                       &size) != ERROR_SUCCESS) {
    return false;
  }
  data.resize(size);
  if (type == REG_SZ && !data.empty() && data.back() == '\0') data.pop_back();
  return true;
}

std::string Quote(const std::string &text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int RunProgmanList(const Arguments &arguments) {
  if (!arguments.empty()) return ReportUsageError("progman list takes no arguments");
  HKEY groups = nullptr;
  LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, STF_GROUPS_KEY, 0, KEY_READ, &groups);
  if (status == ERROR_FILE_NOT_FOUND) return kSucceeded;  // no group made yet
  if (status != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(status));
    return ReportWin32Failure("open the program groups");
  }
  int result = kSucceeded;
  for (DWORD index = 0;; ++index) {
    char name[256];
    DWORD length = sizeof name;
    status = RegEnumKeyExA(groups, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) {
      SetLastError(static_cast<DWORD>(status));
      result = ReportWin32Failure("list the program groups");
      break;
    }
    HKEY group = nullptr;
    if (RegOpenKeyExA(groups, name, 0, KEY_READ, &group) != ERROR_SUCCESS) {
      result = ReportFailure(std::string("open the group ") + name, "it cannot be read");
      continue;
    }
    std::string path, show, items;
    ReadValue(group, STF_GROUP_PATH_VALUE, path);
    bool shown = ReadValue(group, STF_GROUP_SHOW_VALUE, show);
    ReadValue(group, STF_GROUP_ITEMS_VALUE, items);
    RegCloseKey(group);
    std::printf("group %s path %s show %s\n", Quote(name).c_str(), Quote(path).c_str(),
                shown ? show.c_str() : "-");
    for (const auto &[title, command] : stf::DecodeGroupItems(items)) {
      std::printf("  item %s %s\n", Quote(title).c_str(), command.c_str());
    }
  }
  RegCloseKey(groups);
  return result;
}

}  // namespace ntmachine
