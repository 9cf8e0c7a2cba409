// Program Manager groups as the toolkit keeps them in the machine's registry
// (platform/toolkit/include/stfgroups.h): listed with their items, in creation order.
#include <stfgroups.h>

#include <cstdio>

#include "ntmachine.h"

namespace ntmachine {

namespace {

// A registry value of a group: absent, of the type the toolkit writes, or of another type,
// which is shown as such rather than read as if it were text.
struct GroupValue {
  bool present = false;
  DWORD type = REG_NONE;
  std::string data;
};

GroupValue ReadValue(HKEY key, const char *name) {
  GroupValue value;
  DWORD size = 0;
  if (RegQueryValueExA(key, name, nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS) return value;
  value.data.assign(size, '\0');
  if (RegQueryValueExA(key, name, nullptr, &value.type, reinterpret_cast<BYTE *>(value.data.data()),
                       &size) != ERROR_SUCCESS) {
    return value;
  }
  value.data.resize(size);
  value.present = true;
  return value;
}

std::string TypeName(DWORD type) {
  switch (type) {
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    default: return "type " + std::to_string(type);
  }
}

// A text as the list shows it: in double quotes (one inside doubled), with what a terminal
// would take as a command escaped.
std::string Quote(const std::string &text) {
  std::string out = "\"";
  for (char c : Printable(text)) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// A REG_SZ value as its text, or what it is instead: "-" when absent, "(a REG_DWORD value)".
std::string TextOf(const GroupValue &value, bool quoted) {
  if (!value.present) return "-";
  if (value.type != REG_SZ) return "(a " + TypeName(value.type) + " value, not text)";
  std::string text = value.data;
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return quoted ? Quote(text) : Printable(text);
}

}  // namespace

int RunProgmanList(const Arguments &arguments) {
  if (!arguments.empty()) return ReportUsageError("progman list takes no arguments");
  HKEY groups = nullptr;
  LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, STF_GROUPS_KEY, 0, KEY_READ, &groups);
  if (status == ERROR_FILE_NOT_FOUND) {
    std::printf("no program group has been made on this machine\n");
    return kSucceeded;
  }
  if (status != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(status));
    return ReportWin32Failure("open the program groups");
  }
  int result = kSucceeded;
  DWORD listed = 0;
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
      result = ReportFailure("open the group " + Printable(name), "it cannot be read");
      continue;
    }
    GroupValue path = ReadValue(group, STF_GROUP_PATH_VALUE);
    GroupValue show = ReadValue(group, STF_GROUP_SHOW_VALUE);
    GroupValue items = ReadValue(group, STF_GROUP_ITEMS_VALUE);
    RegCloseKey(group);
    ++listed;
    std::printf("group %s path %s show %s\n", Quote(name).c_str(),
                path.present ? TextOf(path, true).c_str() : "\"\"", TextOf(show, false).c_str());
    if (items.present && items.type != REG_MULTI_SZ) {
      std::printf("  items: (a %s value, not a list)\n", TypeName(items.type).c_str());
      continue;
    }
    for (const auto &[title, command] : stf::DecodeGroupItems(items.data)) {
      std::printf("  item %s %s\n", Quote(title).c_str(), Printable(command).c_str());
    }
  }
  RegCloseKey(groups);
  if (listed == 0 && result == kSucceeded) std::printf("no program group has been made on this machine\n");
  return result;
}

}  // namespace ntmachine
