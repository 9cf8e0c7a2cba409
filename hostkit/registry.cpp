// The registry family: keys below HKEY_LOCAL_MACHINE behind an opaque handle, the product's
// value kinds turned into registry types and back, the stored type checked on every read,
// and every failure reported as a status and as a fixed message for the caller's function.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "registry.h"

namespace {

// The type code that stands for the walk over sub-keys in messages.
constexpr DWORD kEnumKeysType = 65535;

// A flag is read through a buffer of its own; longer texts do not fit and fail the read.
constexpr DWORD kFlagBufferSize = 16;

// No registry error belongs to an allocation failure (the registry call before it
// succeeded), so the allocation message shows the platform's number for exhausted memory.
constexpr DWORD kAllocationError = ERROR_NOT_ENOUGH_MEMORY;

// A message that does not fit its buffer is built again with every text value (label, key
// name, value name) cut to this many characters, so that all its lines survive, the error
// number included. With all three at this length the longest message still fits.
constexpr int kCutTextLength = 255;
constexpr int kWhole = -1;  // as a printf precision: nothing is cut

// The longest name a sub-key can have on NT; an enumeration never hands back a longer one.
constexpr DWORD kLongestSubKeyName = 255;

const char *TypeName(DWORD type) {
  switch (type) {
    case REG_SZ:
      return "REG_SZ";
    case REG_DWORD:
      return "REG_DWORD";
    case REG_MULTI_SZ:
      return "REG_MULTI_SZ";
    case kEnumKeysType:
      return "REG_ENUM_KEYS";
    default:
      return "UNKNOWN";
  }
}

// A text value for printf's "%.*s": the platform takes null for "".
const char *Text(const char *text) { return text != nullptr ? text : ""; }

// Builds the whole text into `text`: the label prefix, then what `format` writes with
// every text value cut to `cut` characters. False when it did not fit.
template <typename Format>
bool Compose(char (&text)[OS_REG_MESSAGE_SIZE], const char *label, int cut, Format format) {
  int used = 0;
  if (label != nullptr && label[0] != '\0')
    used = snprintf(text, sizeof text, "%.*s: ", cut, label);
  if (used < 0 || static_cast<size_t>(used) >= sizeof text) return false;
  int rest = format(text + used, sizeof text - used, cut);
  return rest >= 0 && static_cast<size_t>(used + rest) < sizeof text;
}

// Hands one message to the caller's function, if there is one.
template <typename Format>
void Send(OsRegMessageFn messageFn, const char *label, Format format) {
  if (messageFn == nullptr) return;
  char text[OS_REG_MESSAGE_SIZE];
  if (!Compose(text, label, kWhole, format)) Compose(text, label, kCutTextLength, format);
  messageFn(text);
}

// The messages about a key: create, open, close and delete differ only in their verb.
void SendKeyMessage(OsRegMessageFn messageFn, const char *label, const char *verb,
                    const char *keyName, DWORD error) {
  Send(messageFn, label, [&](char *out, size_t room, int cut) {
    return snprintf(out, room,
                    "Unable to %s registry key\n"
                    "......KeyName:         %.*s\n"
                    "......RegistryError:   %lu",
                    verb, cut, Text(keyName), static_cast<unsigned long>(error));
  });
}

void SendDeleteValueMessage(const OsRegKey *key, const char *valueName, DWORD error) {
  Send(key->messageFn, key->label, [&](char *out, size_t room, int cut) {
    return snprintf(out, room,
                    "Unable to delete registry value\n"
                    "......KeyName:         %.*s\n"
                    "......ValueName:       %.*s\n"
                    "......RegistryError:   %lu",
                    cut, key->keyName, cut, Text(valueName),
                    static_cast<unsigned long>(error));
  });
}

// The messages about one value's data: reading, writing and allocating for it differ
// only in their headline.
constexpr const char *kReadHeadline = "Unable to read configuration entry from registry";
constexpr const char *kWriteHeadline = "Unable to write configuration entry to registry";
constexpr const char *kAllocationHeadline = "Unable to allocate memory to process registry";

void SendEntryMessage(const OsRegKey *key, const char *headline, const char *valueName, DWORD type,
                      DWORD error) {
  Send(key->messageFn, key->label, [&](char *out, size_t room, int cut) {
    return snprintf(out, room,
                    "%s\n"
                    "......KeyName:         %.*s\n"
                    "......ValueName:       %.*s\n"
                    "......DataType:        %s\n"
                    "......RegistryError:   %lu",
                    headline, cut, key->keyName, cut, Text(valueName), TypeName(type),
                    static_cast<unsigned long>(error));
  });
}

void SendReadMessage(const OsRegKey *key, const char *valueName, DWORD type, DWORD error) {
  SendEntryMessage(key, kReadHeadline, valueName, type, error);
}

void SendWriteMessage(const OsRegKey *key, const char *valueName, DWORD type, DWORD error) {
  SendEntryMessage(key, kWriteHeadline, valueName, type, error);
}

void SendAllocationMessage(const OsRegKey *key, const char *valueName, DWORD type) {
  SendEntryMessage(key, kAllocationHeadline, valueName, type, kAllocationError);
}

void SendTypeMessage(const OsRegKey *key, const char *valueName, DWORD expected, DWORD found) {
  Send(key->messageFn, key->label, [&](char *out, size_t room, int cut) {
    return snprintf(out, room,
                    "Unexpected data type encountered in registry\n"
                    "......KeyName:            %.*s\n"
                    "......ValueName:          %.*s\n"
                    "......ExpectedDataType:   %s\n"
                    "......FoundDataType:      %s",
                    cut, key->keyName, cut, Text(valueName), TypeName(expected), TypeName(found));
  });
}

OsStatus OpenOrCreateKey(bool create, const char *keyName, OsRegMessageFn messageFn,
                         const char *label, OsRegKey **key) {
  OsRegKey *record = static_cast<OsRegKey *>(calloc(1, sizeof(OsRegKey)));
  if (record == nullptr) return OS_ERR_NO_MEMORY;
  record->messageFn = messageFn;
  record->label = label;

  // A name that does not fit the handle is refused as the platform refuses an over-long
  // name: cutting it would reach another key.
  const char *name = Text(keyName);
  size_t length = strnlen(name, sizeof record->keyName);
  LONG error = ERROR_INVALID_PARAMETER;
  HKEY systemKey = nullptr;
  if (length < sizeof record->keyName) {
    memcpy(record->keyName, name, length + 1);
    error = create ? RegCreateKeyExA(HKEY_LOCAL_MACHINE, name, 0, const_cast<char *>(""),
                                     REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &systemKey,
                                     nullptr)
                   : RegOpenKeyExA(HKEY_LOCAL_MACHINE, name, 0, KEY_ALL_ACCESS, &systemKey);
  }
  if (error != ERROR_SUCCESS) {
    SendKeyMessage(messageFn, label, create ? "create" : "open", name, static_cast<DWORD>(error));
    free(record);
    return create ? OS_ERR_REG_KEY_CREATE : OS_ERR_REG_KEY_OPEN;
  }
  record->systemKey = systemKey;
  *key = record;
  return OS_OK;
}

// Queries a value straight into `data` of `size` bytes and checks its type; `size`
// receives the bytes read. The messages name `expected`'s type.
OsStatus QueryValue(OsRegKey *key, const char *valueName, DWORD expected, void *data, DWORD *size) {
  DWORD type = REG_NONE;
  LONG error =
      RegQueryValueExA(key->systemKey, valueName, nullptr, &type, static_cast<BYTE *>(data), size);
  if (error != ERROR_SUCCESS) {
    SendReadMessage(key, valueName, expected, static_cast<DWORD>(error));
    return OS_ERR_REG_VALUE_GET;
  }
  if (type != expected) {
    SendTypeMessage(key, valueName, expected, type);
    return OS_ERR_REG_TYPE;
  }
  return OS_OK;
}

OsStatus SetValue(OsRegKey *key, const char *valueName, DWORD type, const void *data, DWORD size) {
  LONG error =
      RegSetValueExA(key->systemKey, valueName, 0, type, static_cast<const BYTE *>(data), size);
  if (error != ERROR_SUCCESS) {
    SendWriteMessage(key, valueName, type, static_cast<DWORD>(error));
    return OS_ERR_REG_VALUE_SET;
  }
  return OS_OK;
}

void FreeItems(char **items, uint32_t count) {
  if (items != nullptr) {
    for (uint32_t i = 0; i < count; ++i) free(items[i]);
  }
  free(items);
}

void FreeList(OsRegStringList *list) {
  FreeItems(list->items, list->count);
  list->items = nullptr;
  list->count = 0;
}

// Where the items of a stored list end: before the list's final NUL, or at the end of a
// value whose last string lacks its NUL, so that nothing stored is dropped.
DWORD ItemsEnd(const char *bytes, DWORD size) {
  return size > 0 && bytes[size - 1] == '\0' ? size - 1 : size;
}

}  // namespace

extern "C" {

HOSTKIT_API OsStatus OsRegKeyCreate(const char *keyName, OsRegMessageFn messageFn,
                                    const char *label, OsRegKey **key) {
  return OpenOrCreateKey(true, keyName, messageFn, label, key);
}

HOSTKIT_API OsStatus OsRegKeyOpen(const char *keyName, OsRegMessageFn messageFn, const char *label,
                                  OsRegKey **key) {
  return OpenOrCreateKey(false, keyName, messageFn, label, key);
}

HOSTKIT_API OsStatus OsRegKeyClose(OsRegKey *key) {
  LONG error = RegCloseKey(key->systemKey);
  if (error != ERROR_SUCCESS) {
    SendKeyMessage(key->messageFn, key->label, "close", key->keyName, static_cast<DWORD>(error));
    return OS_ERR_REG_KEY_CLOSE;
  }
  free(key);
  return OS_OK;
}

HOSTKIT_API OsStatus OsRegKeyDelete(const char *keyName, OsRegMessageFn messageFn,
                                    const char *label) {
  LONG error = RegDeleteKeyA(HKEY_LOCAL_MACHINE, keyName);
  if (error != ERROR_SUCCESS) {
    SendKeyMessage(messageFn, label, "delete", keyName, static_cast<DWORD>(error));
    return OS_ERR_REG_DELETE;
  }
  return OS_OK;
}

HOSTKIT_API int OsRegKeyExists(const char *keyName) {
  HKEY systemKey = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName, 0, KEY_READ, &systemKey) != ERROR_SUCCESS) {
    return 0;
  }
  RegCloseKey(systemKey);
  return 1;
}

HOSTKIT_API OsStatus OsRegEnumerateSubKeys(OsRegKey *key, OsRegStringList *list) {
  char **names = nullptr;
  uint32_t count = 0;
  for (DWORD index = 0;; ++index) {
    // The whole buffer is offered: a name of the longest length needs all of it with its NUL.
    char name[kLongestSubKeyName + 1];
    DWORD length = sizeof name;
    LONG error =
        RegEnumKeyExA(key->systemKey, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (error == ERROR_NO_MORE_ITEMS) break;
    if (error != ERROR_SUCCESS) {
      // A walk cut short is not a complete list: report it rather than hand back part.
      SendReadMessage(key, "N/A", kEnumKeysType, static_cast<DWORD>(error));
      FreeItems(names, count);
      return OS_ERR_REG_VALUE_GET;
    }
    char **grown = static_cast<char **>(realloc(names, (count + 1) * sizeof *names));
    char *copy = grown != nullptr ? static_cast<char *>(malloc(length + 1)) : nullptr;
    if (grown != nullptr) names = grown;
    if (copy == nullptr) {
      SendAllocationMessage(key, "N/A", kEnumKeysType);
      FreeItems(names, count);
      return OS_ERR_NO_MEMORY;
    }
    memcpy(copy, name, length + 1);
    names[count++] = copy;
  }
  list->items = names;
  list->count = count;
  return OS_OK;
}

HOSTKIT_API void OsRegEnumerateSubKeysFree(OsRegStringList *list) { FreeList(list); }

HOSTKIT_API OsStatus OsRegStringGet(OsRegKey *key, const char *valueName, char *buffer,
                                    uint32_t size) {
  DWORD read = size;
  OsStatus status = QueryValue(key, valueName, REG_SZ, buffer, &read);
  if (status != OS_OK) return status;
  // Values are stored as their writer gave them, so a text may lack its NUL; the caller
  // is promised a terminated text or a failure, never an open end.
  if (read == 0 || buffer[read - 1] != '\0') {
    if (read >= size) {
      SendReadMessage(key, valueName, REG_SZ, ERROR_MORE_DATA);
      return OS_ERR_REG_VALUE_GET;
    }
    buffer[read] = '\0';
  }
  return OS_OK;
}

HOSTKIT_API OsStatus OsRegStringSet(OsRegKey *key, const char *valueName, const char *text) {
  size_t size = strlen(text) + 1;
  if (size > UINT32_MAX) {
    SendWriteMessage(key, valueName, REG_SZ, ERROR_INVALID_PARAMETER);
    return OS_ERR_REG_VALUE_SET;
  }
  return SetValue(key, valueName, REG_SZ, text, static_cast<DWORD>(size));
}

HOSTKIT_API OsStatus OsRegUintGet(OsRegKey *key, const char *valueName, uint32_t *value) {
  DWORD read = sizeof *value;
  OsStatus status = QueryValue(key, valueName, REG_DWORD, value, &read);
  if (status == OS_OK && read != sizeof *value) {
    // A REG_DWORD of another length, from some other writer: no number to hand back.
    SendReadMessage(key, valueName, REG_DWORD, ERROR_INVALID_DATA);
    return OS_ERR_REG_VALUE_GET;
  }
  return status;
}

HOSTKIT_API OsStatus OsRegUintSet(OsRegKey *key, const char *valueName, uint32_t value) {
  return SetValue(key, valueName, REG_DWORD, &value, sizeof value);
}

HOSTKIT_API OsStatus OsRegBooleanGet(OsRegKey *key, const char *valueName, uint8_t *flag) {
  char text[kFlagBufferSize] = {};
  DWORD read = sizeof text;
  OsStatus status = QueryValue(key, valueName, REG_SZ, text, &read);
  if (status != OS_OK) return status;
  *flag = text[0] == 'y' || text[0] == 'Y' ? 1 : 0;
  return OS_OK;
}

HOSTKIT_API OsStatus OsRegBooleanSet(OsRegKey *key, const char *valueName, uint8_t flag) {
  static const char kYes[] = "YES";
  static const char kNo[] = "NO";
  return flag != 0 ? SetValue(key, valueName, REG_SZ, kYes, sizeof kYes)
                   : SetValue(key, valueName, REG_SZ, kNo, sizeof kNo);
}

HOSTKIT_API OsStatus OsRegBinaryGet(OsRegKey *key, const char *valueName, void *buffer,
                                    uint32_t size) {
  DWORD read = size;
  return QueryValue(key, valueName, REG_BINARY, buffer, &read);
}

HOSTKIT_API OsStatus OsRegBinarySet(OsRegKey *key, const char *valueName, const void *data,
                                    uint32_t size) {
  return SetValue(key, valueName, REG_BINARY, data, size);
}

HOSTKIT_API OsStatus OsRegMultiSzGet(OsRegKey *key, const char *valueName, OsRegStringList *list) {
  list->items = nullptr;
  list->count = 0;

  DWORD size = 0;
  OsStatus status = QueryValue(key, valueName, REG_MULTI_SZ, nullptr, &size);
  if (status != OS_OK || size == 0) return status;

  char *bytes = static_cast<char *>(calloc(size, 1));
  if (bytes == nullptr) {
    SendAllocationMessage(key, valueName, REG_MULTI_SZ);
    return OS_ERR_NO_MEMORY;
  }
  // The value may have changed since its size was asked; the second answer is the one
  // the bytes belong to.
  status = QueryValue(key, valueName, REG_MULTI_SZ, bytes, &size);
  if (status != OS_OK) {
    free(bytes);
    return status;
  }

  // Each string is measured within the value, so a value without its final NUL cannot
  // lead the count past the buffer.
  DWORD end = ItemsEnd(bytes, size);
  uint32_t count = 0;
  for (DWORD at = 0; at < end; at += strnlen(bytes + at, end - at) + 1) ++count;

  char **items = count > 0 ? static_cast<char **>(calloc(count, sizeof *items)) : nullptr;
  status = count > 0 && items == nullptr ? OS_ERR_NO_MEMORY : OS_OK;
  DWORD at = 0;
  for (uint32_t i = 0; status == OS_OK && i < count; ++i) {
    size_t length = strnlen(bytes + at, end - at);
    items[i] = static_cast<char *>(malloc(length + 1));
    if (items[i] == nullptr) {
      status = OS_ERR_NO_MEMORY;
      break;
    }
    memcpy(items[i], bytes + at, length);
    items[i][length] = '\0';
    at += static_cast<DWORD>(length) + 1;
  }
  free(bytes);
  if (status != OS_OK) {
    SendAllocationMessage(key, valueName, REG_MULTI_SZ);
    FreeItems(items, count);  // the slots not reached are still null
    return status;
  }
  list->items = items;
  list->count = count;
  return OS_OK;
}

HOSTKIT_API void OsRegMultiSzGetFree(OsRegStringList *list) { FreeList(list); }

HOSTKIT_API OsStatus OsRegMultiSzSet(OsRegKey *key, const char *valueName,
                                     const OsRegStringList *list) {
  size_t sum = 0;
  for (uint32_t i = 0; i < list->count; ++i) sum += strlen(list->items[i]) + 1;
  if (sum == 0) return SetValue(key, valueName, REG_MULTI_SZ, "", 0);
  if (sum >= UINT32_MAX) {
    SendWriteMessage(key, valueName, REG_MULTI_SZ, ERROR_INVALID_PARAMETER);
    return OS_ERR_REG_VALUE_SET;
  }

  char *bytes = static_cast<char *>(malloc(sum + 1));
  if (bytes == nullptr) {
    SendAllocationMessage(key, valueName, REG_MULTI_SZ);
    return OS_ERR_NO_MEMORY;
  }
  char *at = bytes;
  for (uint32_t i = 0; i < list->count; ++i) {
    size_t length = strlen(list->items[i]) + 1;
    memcpy(at, list->items[i], length);
    at += length;
  }
  *at = '\0';
  OsStatus status = SetValue(key, valueName, REG_MULTI_SZ, bytes, static_cast<DWORD>(sum + 1));
  free(bytes);
  return status;
}

HOSTKIT_API OsStatus OsRegValueDelete(OsRegKey *key, const char *valueName) {
  LONG error = RegDeleteValueA(key->systemKey, valueName);
  if (error != ERROR_SUCCESS) {
    SendDeleteValueMessage(key, valueName, static_cast<DWORD>(error));
    return OS_ERR_REG_DELETE;
  }
  return OS_OK;
}

HOSTKIT_API int OsRegValueExists(OsRegKey *key, const char *valueName) {
  DWORD type = REG_NONE;
  DWORD size = 0;
  return RegQueryValueExA(key->systemKey, valueName, nullptr, &type, nullptr, &size) ==
                 ERROR_SUCCESS
             ? 1
             : 0;
}

}  // extern "C"
