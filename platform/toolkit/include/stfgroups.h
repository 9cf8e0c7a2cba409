/* How the toolkit keeps Program Manager groups in the machine: one registry key per group
 * under HKEY_LOCAL_MACHINE, so a group survives as the registry does and is read back by
 * `ntmachine progman list`. docs/toolkit.md says why the registry.
 *
 *   HKEY_LOCAL_MACHINE\SOFTWARE\Program Groups\<group>
 *     Path   REG_SZ        the path the group was created with (may be empty)
 *     Show   REG_SZ        the last show command given (FShowProgManGroup), absent before
 *     Items  REG_MULTI_SZ  one string per item, in creation order: title, a tab, command
 */
#ifndef STFGROUPS_H
#define STFGROUPS_H

#define STF_GROUPS_KEY "SOFTWARE\\Program Groups"
#define STF_GROUP_PATH_VALUE "Path"
#define STF_GROUP_SHOW_VALUE "Show"
#define STF_GROUP_ITEMS_VALUE "Items"
#define STF_ITEM_SEPARATOR '\t'

#ifdef __cplusplus
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace stf {

using GroupItems = std::vector<std::pair<std::string, std::string>>;  // title, command

/* The data of an Items value: each item's title, the tab and its command, NUL after each,
 * and the NUL that ends the list. */
inline std::string EncodeGroupItems(const GroupItems &items) {
  std::string data;
  for (const auto &[title, command] : items) {
    data += title;
    data += STF_ITEM_SEPARATOR;
    data += command;
    data += '\0';
  }
  data += '\0';
  return data;
}

/* The items of an Items value; a string without the tab is an item without a command. */
inline GroupItems DecodeGroupItems(std::string_view data) {
  GroupItems items;
  while (!data.empty() && data.front() != '\0') {
    size_t end = data.find('\0');
    std::string_view entry = data.substr(0, end);
    size_t tab = entry.find(STF_ITEM_SEPARATOR);
    items.emplace_back(std::string(entry.substr(0, tab)),
                       tab == std::string_view::npos ? std::string()
                                                     : std::string(entry.substr(tab + 1)));
    data = end == std::string_view::npos ? std::string_view() : data.substr(end + 1);
  }
  return items;
}

}  // namespace stf
#endif

#endif
