// MSINSSTF: Program Manager groups, kept in the machine's registry (include/stfgroups.h).
// Every call opens the group's key, makes its one change and closes it again, so a group is
// always whole on disk whatever happens to setup afterwards.
#include <setupstf.h>
#include <stfgroups.h>

#include <new>
#include <string>

#include "stfhost.h"
#include "stfinternal.h"

namespace {

bool HasControl(std::string_view text) {
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return true;
  }
  return false;
}

bool SameTitle(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// A group name is one registry key name: no backslash, and within the limit.
bool CheckGroup(LPCSTR group) {
  std::string_view name = group != nullptr ? group : "";
  if (name.empty() || name.size() > STF_GROUP_NAME_MAX || HasControl(name) ||
      name.find('\\') != std::string_view::npos) {
    stf::Report("\"" + std::string(name.substr(0, 64)) +
                "\" is no group name (1 to 255 characters, no backslash)");
    return false;
  }
  return true;
}

std::string GroupKey(LPCSTR group) { return std::string(STF_GROUPS_KEY) + "\\" + group; }

bool Failed(LONG status, const std::string &what) {
  stf::Report(what + ": " + stf::ErrorText(static_cast<DWORD>(status)));
  return false;
}

// Opens an existing group's key (create: makes it when missing).
bool OpenGroup(LPCSTR group, bool create, HKEY &key) {
  std::string path = GroupKey(group);
  LONG status = create ? RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                         KEY_ALL_ACCESS, nullptr, &key, nullptr)
                       : RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key);
  if (status == ERROR_FILE_NOT_FOUND && !create) {
    stf::Report(std::string("the group ") + group + " does not exist");
    return false;
  }
  if (status != ERROR_SUCCESS) return Failed(status, std::string("open the group ") + group);
  return true;
}

bool SetText(HKEY key, LPCSTR name, std::string_view text, LPCSTR group) {
  std::string data(text);
  LONG status = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(data.c_str()),
                               static_cast<DWORD>(data.size() + 1));
  return status == ERROR_SUCCESS || Failed(status, std::string("write the group ") + group);
}

LONG ReadItems(HKEY key, stf::GroupItems &items) {
  DWORD type = 0, size = 0;
  LONG status = RegQueryValueExA(key, STF_GROUP_ITEMS_VALUE, nullptr, &type, nullptr, &size);
  if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (status != ERROR_SUCCESS) return status;
  std::string data(size, '\0');
  status = RegQueryValueExA(key, STF_GROUP_ITEMS_VALUE, nullptr, &type,
                            reinterpret_cast<BYTE *>(data.data()), &size);
  if (status != ERROR_SUCCESS) return status;
  data.resize(size);
  items = stf::DecodeGroupItems(data);
  return ERROR_SUCCESS;
}

// One item put into a group's list: replacing the item of the same title, else at the end.
struct ItemChange {
  HKEY key;
  std::string_view title, command;
  const char *step = "read";  // what failed, for the report
};

// Reads the list, changes it and writes it back. Run as one registry transaction, so that
// setups adding items at once each see the others' items and none is lost.
LONG PutItem(void *context) {
  auto &change = *static_cast<ItemChange *>(context);
  try {
    stf::GroupItems items;
    if (LONG status = ReadItems(change.key, items); status != ERROR_SUCCESS) return status;
    bool replaced = false;
    for (auto &[oldTitle, oldCommand] : items) {
      if (SameTitle(oldTitle, change.title)) {
        oldTitle = change.title;
        oldCommand = change.command;
        replaced = true;
        break;
      }
    }
    if (!replaced) items.emplace_back(std::string(change.title), std::string(change.command));
    std::string data = stf::EncodeGroupItems(items);
    change.step = "write";
    return RegSetValueExA(change.key, STF_GROUP_ITEMS_VALUE, 0, REG_MULTI_SZ,
                          reinterpret_cast<const BYTE *>(data.data()),
                          static_cast<DWORD>(data.size()));
  } catch (const std::bad_alloc &) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

}  // namespace

extern "C" {

STF_EXPORT BOOL WINAPI FCreateProgManGroup(LPCSTR group, LPCSTR path, INT cmo) {
  return stf::Guard<BOOL>(FALSE, [&]() -> BOOL {
    if (!CheckGroup(group)) return FALSE;
    std::string_view where = path != nullptr ? path : "";
    if (where.size() > STF_ITEM_COMMAND_MAX || HasControl(where)) {
      stf::Report(std::string("the path of the group ") + group + " is not valid");
      return FALSE;
    }
    HKEY key = nullptr;
    if (!OpenGroup(group, true, key)) return FALSE;
    bool ok = SetText(key, STF_GROUP_PATH_VALUE, where, group);
    RegCloseKey(key);
    return ok;
  });
}

STF_EXPORT BOOL WINAPI FShowProgManGroup(LPCSTR group, LPCSTR show, INT cmo) {
  return stf::Guard<BOOL>(FALSE, [&]() -> BOOL {
    if (!CheckGroup(group)) return FALSE;
    // The show command is a ShowWindow number in decimal, SW_HIDE (0) to SW_FORCEMINIMIZE (11).
    std::string_view text = show != nullptr ? show : "";
    int value = 0;
    bool number = !text.empty() && text.size() <= 2;
    for (char c : text) {
      number = number && c >= '0' && c <= '9';
      value = value * 10 + (c - '0');
    }
    if (!number || value > 11) {
      stf::Report("\"" + std::string(text.substr(0, 16)) + "\" is no show command (0 to 11)");
      return FALSE;
    }
    HKEY key = nullptr;
    if (!OpenGroup(group, false, key)) return FALSE;
    bool ok = SetText(key, STF_GROUP_SHOW_VALUE, std::to_string(value), group);
    RegCloseKey(key);
    return ok;
  });
}

STF_EXPORT BOOL WINAPI FCreateProgManItem(LPCSTR group, LPCSTR item, LPCSTR command,
                                                  INT cmo) {
  return stf::Guard<BOOL>(FALSE, [&]() -> BOOL {
    if (!CheckGroup(group)) return FALSE;
    std::string_view title = item != nullptr ? item : "";
    std::string_view line = command != nullptr ? command : "";
    if (title.empty() || title.size() > STF_ITEM_TITLE_MAX || HasControl(title)) {
      stf::Report("\"" + std::string(title.substr(0, 64)) +
                  "\" is no item title (1 to 255 characters)");
      return FALSE;
    }
    if (line.size() > STF_ITEM_COMMAND_MAX || HasControl(line)) {
      stf::Report("the command line of the item " + std::string(title) +
                  " is longer than 1023 characters or holds a control character");
      return FALSE;
    }
    HKEY key = nullptr;
    if (!OpenGroup(group, false, key)) return FALSE;
    ItemChange change{key, title, line};
    LONG status = stf::host::ChangeGroup(key, PutItem, &change);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ||
           Failed(status, std::string(change.step) + " the group " + group);
  });
}

STF_EXPORT BOOL WINAPI FRemoveProgManGroup(LPCSTR group, INT cmo) {
  return stf::Guard<BOOL>(FALSE, [&]() -> BOOL {
    if (!CheckGroup(group)) return FALSE;
    LONG status = RegDeleteKeyA(HKEY_LOCAL_MACHINE, GroupKey(group).c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
      return Failed(status, std::string("removing the group ") + group);
    }
    // The groups' key exists for its groups: with the last one gone it goes too, so a machine
    // whose groups were all removed reads as one that never had any. A group made meanwhile
    // keeps it (a key with sub-keys cannot be deleted).
    HKEY groups = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, STF_GROUPS_KEY, 0, KEY_ALL_ACCESS, &groups) != ERROR_SUCCESS) {
      return TRUE;
    }
    char name[STF_GROUP_NAME_MAX + 1];  // a group is one key name
    DWORD length = sizeof name;
    bool empty = RegEnumKeyExA(groups, 0, name, &length, nullptr, nullptr, nullptr, nullptr) ==
                     ERROR_NO_MORE_ITEMS &&
                 RegEnumValueA(groups, 0, name, &(length = sizeof name), nullptr, nullptr, nullptr,
                               nullptr) == ERROR_NO_MORE_ITEMS;
    RegCloseKey(groups);
    if (empty) RegDeleteKeyA(HKEY_LOCAL_MACHINE, STF_GROUPS_KEY);
    return TRUE;
  });
}

}  // extern "C"
