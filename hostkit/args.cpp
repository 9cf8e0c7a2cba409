// Argument lists: a command line cut into switches and plain arguments, and abbreviated
// names resolved against a table of keywords.
#include <string.h>

#include "hostkit.h"

namespace {

constexpr char kBlanks[] = " \t";
constexpr char kSwitchCharacters[] = "/-";
constexpr char kDelimiters[] = "/- \t";

constexpr size_t kNameMax = OS_ARG_NAME_SIZE - 1;
constexpr size_t kValueMax = OS_ARG_VALUE_SIZE - 1;

// Every length is checked before a byte is copied, so a record is never overrun whatever
// the text holds.
OsStatus StoreArgument(const char *argument, size_t length, OsArgEntry *entry) {
  if (length > OS_ARG_TEXT_MAX) return OS_ERR_ARG_TOO_LONG;
  const char *equals = static_cast<const char *>(memchr(argument, '=', length));
  size_t nameLength = equals != NULL ? static_cast<size_t>(equals - argument) : length;
  if (nameLength > kNameMax) return OS_ERR_ARG_TOO_LONG;
  memcpy(entry->name, argument, nameLength);
  if (equals == NULL) return OS_OK;
  size_t valueLength = length - nameLength - 1;
  if (valueLength > kValueMax) return OS_ERR_ARG_TOO_LONG;
  memcpy(entry->value, equals + 1, valueLength);
  return OS_OK;
}

}  // namespace

extern "C" HOSTKIT_API OsStatus OsArgListParse(const char *text, OsArgEntry *entries,
                                               uint16_t capacity, uint16_t *found) {
  memset(entries, 0, sizeof(OsArgEntry) * capacity);
  // Wider than the caller's count: a text of more than 65535 arguments must still reach the
  // test against capacity instead of wrapping back below it.
  uint32_t count = 0;
  *found = 0;
  OsStatus status = OS_OK;
  const char *p = text != NULL ? text : "";
  for (;;) {
    p += strspn(p, kBlanks);
    if (*p == '\0') break;
    ++count;
    if (count > capacity) {
      status = OS_ERR_ARG_TOO_MANY;
      break;
    }
    OsArgEntry *entry = &entries[count - 1];
    entry->type = OS_ARG_PLAIN;
    if (strchr(kSwitchCharacters, *p) != NULL) {
      entry->type = OS_ARG_SWITCH;
      ++p;
    }
    size_t length = strcspn(p, kDelimiters);
    status = StoreArgument(p, length, entry);
    if (status != OS_OK) break;
    p += length;
  }
  *found = static_cast<uint16_t>(count);  // capacity + 1 in 16 bits: 0 after 65535 records
  return status;
}

extern "C" HOSTKIT_API OsStatus OsArgValidate(const char *name, const char *const *keywords,
                                              uint16_t count, uint16_t *position) {
  size_t length = strlen(name);
  bool matched = false;
  for (uint16_t i = 0; i < count; ++i) {
    if (_strnicmp(keywords[i], name, length) != 0) continue;
    if (matched) return OS_ERR_ARG_AMBIGUOUS;
    *position = i;
    matched = true;
  }
  return matched ? OS_OK : OS_ERR_ARG_UNKNOWN;
}
