// ADVAPI32's registry calls on the machine's hive. An HKEY names a slot of this file's
// table, which holds the key's row id and the rights the key was opened with; every call
// is one statement or one transaction on the calling thread's connection.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "machine.h"
#include "registry_hive.h"

namespace ntcompat {

namespace {

// Win32's limits on names, in characters.
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;
// NT's registry is at most 512 keys deep below a root.
constexpr size_t kMaxKeyDepth = 512;

struct OpenKey {
  Hive *hive = nullptr;
  int64_t id = 0;
  REGSAM access = 0;
  bool localMachine = false;  // under HKEY_LOCAL_MACHINE, where only the administrator writes
  size_t depth = 0;           // keys below its root, 0 for the root itself
};

// Handle values carry a slot and the slot's generation, so a closed handle stays invalid
// after its slot is reused, and a forged one almost never names a live slot. They never
// come near the predefined keys, which have the top bit set.
class KeyTable {
 public:
  HKEY Insert(const OpenKey &key) {
    std::lock_guard lock(mutex_);
    size_t index;
    if (!free_.empty()) {
      index = free_.back();
      free_.pop_back();
    } else {
      if (slots_.size() >= kMaxSlots) return nullptr;
      index = slots_.size();
      slots_.emplace_back();
    }
    Slot &slot = slots_[index];
    slot.used = true;
    slot.key = key;
    return reinterpret_cast<HKEY>(static_cast<uintptr_t>(slot.generation) << kIndexBits |
                                  (index + 1));
  }

  bool Lookup(HKEY handle, OpenKey &key) {
    size_t index;
    uint32_t generation;
    if (!Decode(handle, index, generation)) return false;
    std::lock_guard lock(mutex_);
    if (index >= slots_.size() || !slots_[index].used || slots_[index].generation != generation) {
      return false;
    }
    key = slots_[index].key;
    return true;
  }

  bool Remove(HKEY handle) {
    size_t index;
    uint32_t generation;
    if (!Decode(handle, index, generation)) return false;
    std::lock_guard lock(mutex_);
    if (index >= slots_.size() || !slots_[index].used || slots_[index].generation != generation) {
      return false;
    }
    Slot &slot = slots_[index];
    slot.used = false;
    slot.generation = slot.generation == kMaxGeneration ? 1 : slot.generation + 1;
    free_.push_back(index);
    return true;
  }

 private:
  static constexpr int kIndexBits = 24;
  static constexpr size_t kMaxSlots = (size_t{1} << kIndexBits) - 1;
  static constexpr uint32_t kMaxGeneration = (uint32_t{1} << 30) - 1;

  struct Slot {
    uint32_t generation = 1;
    bool used = false;
    OpenKey key;
  };

  static bool Decode(HKEY handle, size_t &index, uint32_t &generation) {
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    size_t slot = value & ((uintptr_t{1} << kIndexBits) - 1);
    uintptr_t high = value >> kIndexBits;
    if (slot == 0 || high == 0 || high > kMaxGeneration) return false;
    index = slot - 1;
    generation = static_cast<uint32_t>(high);
    return true;
  }

  std::mutex mutex_;
  std::vector<Slot> slots_;
  std::vector<size_t> free_;
};

KeyTable &Keys() {
  static auto *table = new KeyTable;  // never destroyed: handles may be closed at exit
  return *table;
}

bool IsPredefined(HKEY handle) {
  return handle == HKEY_LOCAL_MACHINE || handle == HKEY_CURRENT_USER;
}

// The key behind a handle: a predefined root of the current machine, or an open key.
DWORD Resolve(HKEY handle, OpenKey &key) {
  if (IsPredefined(handle)) {
    Machine &machine = Machine::Current();
    if (!machine.Usable()) return ERROR_REGISTRY_IO_FAILED;
    key.hive = &Hive::Of(machine);
    key.id = handle == HKEY_LOCAL_MACHINE ? kLocalMachineKey : kCurrentUserKey;
    key.access = KEY_ALL_ACCESS;
    key.localMachine = handle == HKEY_LOCAL_MACHINE;
  } else if (!Keys().Lookup(handle, key)) {
    return ERROR_INVALID_HANDLE;
  }
  return key.hive->Damage();
}

// Writes below HKEY_LOCAL_MACHINE belong to the machine's administrator; others are
// refused before anything is looked up, whatever the key's rights.
DWORD CheckWriter(const OpenKey &key) {
  return key.localMachine && !key.hive->Administrator() ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

DWORD CheckRight(const OpenKey &key, REGSAM right) {
  return (key.access & right) == right ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// A sub-key path: components between backslashes. A trailing backslash is allowed, a
// leading one or an empty component is not.
DWORD SplitPath(LPCSTR path, std::vector<std::string_view> &components) {
  components.clear();
  if (path == nullptr || *path == '\0') return ERROR_SUCCESS;
  std::string_view rest = path;
  if (rest.front() == '\\') return ERROR_BAD_PATHNAME;
  if (rest.back() == '\\') rest.remove_suffix(1);
  while (true) {
    size_t end = rest.find('\\');
    std::string_view component = rest.substr(0, end);
    if (component.empty()) return ERROR_BAD_PATHNAME;
    if (component.size() > kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
    components.push_back(component);
    if (end == std::string_view::npos) return ERROR_SUCCESS;
    rest.remove_prefix(end + 1);
  }
}

// What a lookup that found nothing under `key` means: the key itself may have gone.
DWORD MissingUnder(HiveConnection &connection, int64_t key, DWORD missing) {
  bool exists = false;
  DWORD error = connection.KeyExists(key, exists);
  if (error != ERROR_SUCCESS) return error;
  return exists ? missing : ERROR_KEY_DELETED;
}

DWORD Walk(HiveConnection &connection, int64_t base,
           const std::vector<std::string_view> &components, int64_t &id) {
  id = base;
  for (auto component : components) {
    int64_t parent = id;
    DWORD error = connection.FindKey(parent, component, id);
    if (error == ERROR_FILE_NOT_FOUND && parent == base) {
      return MissingUnder(connection, base, ERROR_FILE_NOT_FOUND);
    }
    if (error != ERROR_SUCCESS) return error;
  }
  return ERROR_SUCCESS;
}

// Finds or makes every component; `created` tells whether the last one is new. Runs
// inside the caller's transaction.
DWORD WalkCreating(HiveConnection &connection, int64_t base,
                   const std::vector<std::string_view> &components, int64_t &id, bool &created) {
  id = base;
  created = false;
  for (auto component : components) {
    int64_t parent = id;
    DWORD error = connection.FindKey(parent, component, id);
    created = error == ERROR_FILE_NOT_FOUND;
    if (created) error = connection.InsertKey(parent, component, id);
    if (error != ERROR_SUCCESS) return error;
  }
  return ERROR_SUCCESS;
}

// What a call works on: the key behind its handle, the components of its sub-key path
// (for calls that take one) and the calling thread's connection to the key's hive.
struct Target {
  OpenKey key;
  std::vector<std::string_view> path;
  HiveConnection *connection = nullptr;
};

enum class Writes { kNo, kYes };

// The checks every call makes before it touches the hive, in this order: the handle, the
// administrator rule for a call that writes, the handle's `right` (0 for none), the
// sub-key path when `subKey` is given, and then the connection.
DWORD Enter(HKEY handle, Writes writes, REGSAM right, Target &target,
            std::optional<LPCSTR> subKey = std::nullopt) {
  DWORD error = Resolve(handle, target.key);
  if (error == ERROR_SUCCESS && writes == Writes::kYes) error = CheckWriter(target.key);
  if (error == ERROR_SUCCESS) error = CheckRight(target.key, right);
  if (error == ERROR_SUCCESS && subKey) error = SplitPath(*subKey, target.path);
  if (error != ERROR_SUCCESS) return error;
  target.connection = HiveConnection::For(*target.key.hive, error);
  return target.connection != nullptr ? ERROR_SUCCESS : error;
}

// Ends the caller's transaction: committed when `error` says all went well, else undone.
DWORD Finish(HiveConnection &connection, DWORD error) {
  if (error == ERROR_SUCCESS) return connection.Commit();
  connection.Rollback();
  return error;
}

// A key path that would reach below NT's deepest level is refused before anything is made.
DWORD CheckDepth(const Target &target) {
  return target.key.depth + target.path.size() > kMaxKeyDepth ? ERROR_INVALID_PARAMETER
                                                               : ERROR_SUCCESS;
}

DWORD NewHandle(const OpenKey &key, PHKEY result) {
  HKEY handle = Keys().Insert(key);
  if (handle == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  *result = handle;
  return ERROR_SUCCESS;
}

// No C++ exception may leave a Win32 call; the only one the calls can meet is a failed
// allocation.
template <typename Body>
LONG Guarded(Body body) {
  try {
    return static_cast<LONG>(body());
  } catch (const std::bad_alloc &) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

std::string_view ValueName(LPCSTR name) { return name != nullptr ? name : ""; }

// Copies an enumerated name into a caller's buffer of *size characters: on success *size
// is the length without the NUL; a name that does not fit leaves both as they were.
DWORD DeliverName(const std::string &name, LPSTR buffer, LPDWORD size) {
  DWORD length = CopyOut(name.c_str(), name.size(), buffer, *size);
  if (length != name.size()) return ERROR_MORE_DATA;
  *size = length;
  return ERROR_SUCCESS;
}

// Copies a value read into a caller's buffer under RegQueryValueExA's rules.
DWORD DeliverValue(const HiveConnection::ValueRead &value, LPDWORD type, LPBYTE data,
                   LPDWORD size) {
  if (type != nullptr) *type = value.type;
  if (size != nullptr) *size = value.size;
  return data != nullptr && !value.copied ? ERROR_MORE_DATA : ERROR_SUCCESS;
}

DWORD CreateKey(HKEY parent, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result,
                LPDWORD disposition) {
  if (result == nullptr || (options & ~static_cast<DWORD>(REG_LEGAL_OPTION)) != 0) {
    return ERROR_INVALID_PARAMETER;
  }
  Target target;
  DWORD error = Enter(parent, Writes::kYes, 0, target, subKey);
  if (error != ERROR_SUCCESS) return error;
  if ((error = CheckDepth(target)) != ERROR_SUCCESS) return error;
  HiveConnection &connection = *target.connection;

  // Most creates meet a key that exists; they need no write lock.
  int64_t id;
  bool created = false;
  error = Walk(connection, target.key.id, target.path, id);
  if (error == ERROR_FILE_NOT_FOUND) {
    if ((error = CheckRight(target.key, KEY_CREATE_SUB_KEY)) != ERROR_SUCCESS) return error;
    if ((error = connection.Begin()) != ERROR_SUCCESS) return error;
    error = Finish(connection, WalkCreating(connection, target.key.id, target.path, id, created));
  }
  if (error != ERROR_SUCCESS) return error;
  OpenKey opened{target.key.hive, id, access, target.key.localMachine,
                 target.key.depth + target.path.size()};
  if ((error = NewHandle(opened, result)) != ERROR_SUCCESS) return error;
  if (disposition != nullptr) {
    *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  }
  return ERROR_SUCCESS;
}

DWORD OpenSubKey(HKEY parent, LPCSTR subKey, REGSAM access, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  Target target;
  DWORD error = Enter(parent, Writes::kNo, 0, target, subKey);
  if (error != ERROR_SUCCESS) return error;
  int64_t id;
  if ((error = Walk(*target.connection, target.key.id, target.path, id)) != ERROR_SUCCESS) {
    return error;
  }
  return NewHandle(OpenKey{target.key.hive, id, access, target.key.localMachine,
                           target.key.depth + target.path.size()},
                   result);
}

// The legacy calls hand back the key they were given when there is no sub-key.
DWORD SameKey(HKEY handle, PHKEY result) {
  OpenKey key;
  DWORD error = Resolve(handle, key);
  if (error == ERROR_SUCCESS) *result = handle;
  return error;
}

bool NoSubKey(LPCSTR subKey) { return subKey == nullptr || *subKey == '\0'; }

bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

DWORD QueryValue(HKEY handle, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                 LPDWORD size) {
  if (reserved != nullptr || (data != nullptr && size == nullptr)) return ERROR_INVALID_PARAMETER;
  Target target;
  DWORD error = Enter(handle, Writes::kNo, KEY_QUERY_VALUE, target);
  if (error != ERROR_SUCCESS) return error;
  HiveConnection::ValueRead value;
  value.buffer = data;
  value.capacity = size != nullptr ? *size : 0;
  if ((error = target.connection->GetValue(target.key.id, ValueName(name), value)) !=
      ERROR_SUCCESS) {
    return error;
  }
  if (!value.found) return MissingUnder(*target.connection, target.key.id, ERROR_FILE_NOT_FOUND);
  // A text stored without its NUL (by an older writer, or imported so) comes back
  // terminated when the caller's buffer has room for it, as NT hands it out.
  if (value.copied && IsText(value.type) && value.size > 0 && data[value.size - 1] != '\0' &&
      value.capacity > value.size) {
    data[value.size] = '\0';
  }
  return DeliverValue(value, type, data, size);
}

DWORD SetValue(HKEY handle, LPCSTR name, DWORD type, const BYTE *data, DWORD size) {
  if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
  if (name != nullptr && std::strlen(name) > kMaxValueNameLength) return ERROR_INVALID_PARAMETER;
  Target target;
  DWORD error = Enter(handle, Writes::kYes, KEY_SET_VALUE, target);
  if (error != ERROR_SUCCESS) return error;
  // NT keeps a text terminated even when the count left the NUL out (strlen(s) is a
  // common mistake): the value reads back with its NUL, and its size counts it.
  if ((type == REG_SZ || type == REG_EXPAND_SZ) && size > 0 && data[size - 1] != '\0') {
    std::string terminated(reinterpret_cast<const char *>(data), size);
    terminated.push_back('\0');
    return target.connection->SetValue(target.key.id, ValueName(name), type,
                                       reinterpret_cast<const BYTE *>(terminated.data()),
                                       size + 1);
  }
  return target.connection->SetValue(target.key.id, ValueName(name), type, data, size);
}

}  // namespace

}  // namespace ntcompat

using namespace ntcompat;

extern "C" NTCOMPAT_DLLEXPORT LONG WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR,
                                                          DWORD dwOptions, REGSAM samDesired,
                                                          LPSECURITY_ATTRIBUTES, PHKEY phkResult,
                                                          LPDWORD lpdwDisposition) {
  return Guarded(
      [&] { return CreateKey(hKey, lpSubKey, dwOptions, samDesired, phkResult, lpdwDisposition); });
}

extern "C" NTCOMPAT_DLLEXPORT LONG WINAPI RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey,
                                                        PHKEY phkResult) {
  return Guarded([&]() -> DWORD {
    if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
    if (NoSubKey(lpSubKey)) return SameKey(hKey, phkResult);
    return CreateKey(hKey, lpSubKey, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, phkResult, nullptr);
  });
}

extern "C" NTCOMPAT_DLLEXPORT LONG WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD,
                                                        REGSAM samDesired, PHKEY phkResult) {
  return Guarded([&] { return OpenSubKey(hKey, lpSubKey, samDesired, phkResult); });
}

extern "C" NTCOMPAT_DLLEXPORT LONG WINAPI RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
  return Guarded([&]() -> DWORD {
    if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
    if (NoSubKey(lpSubKey)) return SameKey(hKey, phkResult);
    return OpenSubKey(hKey, lpSubKey, KEY_ALL_ACCESS, phkResult);
  });
}

extern "C" NTCOMPAT_DLLEXPORT LONG WINAPI RegCloseKey(HKEY hKey) {
  return Guarded([&]() -> DWORD {
    if (IsPredefined(hKey)) return ERROR_SUCCESS;
    return Keys().Remove(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
  });
}

extern "C" NTCOMPAT_DLLEXPORT LONG WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
  return Guarded([&]() -> DWORD {
    if (lpSubKey == nullptr) return ERROR_INVALID_PARAMETER;
    Target target;
    DWORD error = Enter(hKey, Writes::kYes, 0, target, lpSubKey);
    if (error != ERROR_SUCCESS) return error;
    HiveConnection &connection = *target.connection;
    if ((error = connection.Begin()) != ERROR_SUCCESS) return error;
    int64_t id;
    bool subKeys = false;
    error = Walk(connection, target.key.id, target.path, id);
    // The roots stay, and as on NT a key goes only once its sub-keys have gone.
    if (error == ERROR_SUCCESS && (id == kLocalMachineKey || id == kCurrentUserKey)) {
      error = ERROR_ACCESS_DENIED;
    }
    if (error == ERROR_SUCCESS) error = connection.HasSubKeys(id, subKeys);
    if (error == ERROR_SUCCESS && subKeys) error = ERROR_ACCESS_DENIED;
    if (error == ERROR_SUCCESS) error = connection.DeleteKey(id);
    return Finish(connection, error);
  });
}

extern "C" NTCOMPAT_DLLEXPORT LONG WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
  return Guarded([&]() -> DWORD {
    Target target;
    DWORD error = Enter(hKey, Writes::kYes, KEY_SET_VALUE, target);
    if (error != ERROR_SUCCESS) return error;
    bool found = false;
    error = target.connection->DeleteValue(target.key.id, ValueName(lpValueName), found);
    if (error != ERROR_SUCCESS || found) return error;
    return MissingUnder(*target.connection, target.key.id, ERROR_FILE_NOT_FOUND);
  });
}

extern "C" NTCOMPAT_DLLEXPORT LONG WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName,
                                                           LPDWORD lpReserved, LPDWORD lpType,
                                                           LPBYTE lpData, LPDWORD lpcbData) {
  return Guarded(
      [&] { return QueryValue(hKey, lpValueName, lpReserved, lpType, lpData, lpcbData); });
}

extern "C" NTCOMPAT_DLLEXPORT LONG WINAPI RegQueryValueA(HKEY hKey, LPCSTR lpSubKey, LPSTR lpData,
                                                         PLONG lpcbData) {
  return Guarded([&]() -> DWORD {
    if (lpData != nullptr && lpcbData == nullptr) return ERROR_INVALID_PARAMETER;
    if (lpcbData != nullptr && *lpcbData < 0) return ERROR_INVALID_PARAMETER;
    // The key's own default value needs the right to query; a sub-key's is reached by
    // name, as an open would.
    Target target;
    REGSAM right = NoSubKey(lpSubKey) ? KEY_QUERY_VALUE : 0;
    DWORD error = Enter(hKey, Writes::kNo, right, target, lpSubKey);
    if (error != ERROR_SUCCESS) return error;
    int64_t id;
    if ((error = Walk(*target.connection, target.key.id, target.path, id)) != ERROR_SUCCESS) {
      return error;
    }
    HiveConnection::ValueRead value;
    value.buffer = reinterpret_cast<BYTE *>(lpData);
    value.capacity = lpcbData != nullptr ? static_cast<DWORD>(*lpcbData) : 0;
    if ((error = target.connection->GetValue(id, "", value)) != ERROR_SUCCESS) return error;
    // A key whose default value was never set reads as the empty text.
    if (!value.found) {
      value.found = true;
      value.type = REG_SZ;
      value.size = 1;
      value.copied = lpData != nullptr && value.capacity >= 1;
      if (value.copied) *lpData = '\0';
    }
    DWORD size = 0;
    error = DeliverValue(value, nullptr, reinterpret_cast<LPBYTE>(lpData), &size);
    if (lpcbData != nullptr) *lpcbData = static_cast<LONG>(size);
    return error;
  });
}

extern "C" NTCOMPAT_DLLEXPORT LONG WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD,
                                                         DWORD dwType, CONST BYTE *lpData,
                                                         DWORD cbData) {
  return Guarded([&] { return SetValue(hKey, lpValueName, dwType, lpData, cbData); });
}

extern "C" NTCOMPAT_DLLEXPORT LONG WINAPI RegSetValueA(HKEY hKey, LPCSTR lpSubKey, DWORD dwType,
                                                       LPCSTR lpData, DWORD) {
  return Guarded([&]() -> DWORD {
    // The size is the text's own, whatever the caller says, as on NT.
    if (dwType != REG_SZ || lpData == nullptr) return ERROR_INVALID_PARAMETER;
    const BYTE *bytes = reinterpret_cast<const BYTE *>(lpData);
    DWORD size = static_cast<DWORD>(std::strlen(lpData) + 1);
    if (NoSubKey(lpSubKey)) return SetValue(hKey, "", REG_SZ, bytes, size);
    Target target;
    DWORD error = Enter(hKey, Writes::kYes, KEY_CREATE_SUB_KEY, target, lpSubKey);
    if (error == ERROR_SUCCESS) error = CheckDepth(target);
    if (error != ERROR_SUCCESS) return error;
    // The sub-key and its default value come in one change.
    HiveConnection &connection = *target.connection;
    if ((error = connection.Begin()) != ERROR_SUCCESS) return error;
    int64_t id;
    bool created;
    error = WalkCreating(connection, target.key.id, target.path, id, created);
    if (error == ERROR_SUCCESS) error = connection.SetValue(id, "", REG_SZ, bytes, size);
    return Finish(connection, error);
  });
}

extern "C" NTCOMPAT_DLLEXPORT LONG WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName,
                                                        LPDWORD lpcchName, LPDWORD lpReserved,
                                                        LPSTR lpClass, LPDWORD lpcchClass,
                                                        PFILETIME lpftLastWriteTime) {
  return Guarded([&]() -> DWORD {
    if (lpName == nullptr || lpcchName == nullptr || lpReserved != nullptr ||
        (lpClass != nullptr && lpcchClass == nullptr)) {
      return ERROR_INVALID_PARAMETER;
    }
    Target target;
    DWORD error = Enter(hKey, Writes::kNo, KEY_ENUMERATE_SUB_KEYS, target);
    if (error != ERROR_SUCCESS) return error;
    bool found = false;
    std::string name;
    if ((error = target.connection->SubKeyAt(target.key.id, dwIndex, found, name)) !=
        ERROR_SUCCESS) {
      return error;
    }
    if (!found) return MissingUnder(*target.connection, target.key.id, ERROR_NO_MORE_ITEMS);
    if ((error = DeliverName(name, lpName, lpcchName)) != ERROR_SUCCESS) return error;
    // Keys have no class here, and the hive keeps no times of last writing.
    if (lpcchClass != nullptr) {
      if (lpClass != nullptr && *lpcchClass == 0) return ERROR_MORE_DATA;
      if (lpClass != nullptr) *lpClass = '\0';
      *lpcchClass = 0;
    }
    if (lpftLastWriteTime != nullptr) *lpftLastWriteTime = FILETIME{};
    return ERROR_SUCCESS;
  });
}

extern "C" NTCOMPAT_DLLEXPORT LONG WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName,
                                                        LPDWORD lpcchValueName, LPDWORD lpReserved,
                                                        LPDWORD lpType, LPBYTE lpData,
                                                        LPDWORD lpcbData) {
  return Guarded([&]() -> DWORD {
    if (lpValueName == nullptr || lpcchValueName == nullptr || lpReserved != nullptr ||
        (lpData != nullptr && lpcbData == nullptr)) {
      return ERROR_INVALID_PARAMETER;
    }
    Target target;
    DWORD error = Enter(hKey, Writes::kNo, KEY_QUERY_VALUE, target);
    if (error != ERROR_SUCCESS) return error;
    HiveConnection::ValueRead value;
    value.buffer = lpData;
    value.capacity = lpcbData != nullptr ? *lpcbData : 0;
    std::string name;
    if ((error = target.connection->ValueAt(target.key.id, dwIndex, name, value)) !=
        ERROR_SUCCESS) {
      return error;
    }
    if (!value.found) return MissingUnder(*target.connection, target.key.id, ERROR_NO_MORE_ITEMS);
    if ((error = DeliverName(name, lpValueName, lpcchValueName)) != ERROR_SUCCESS) return error;
    return DeliverValue(value, lpType, lpData, lpcbData);
  });
}

extern "C" NTCOMPAT_DLLEXPORT LONG NtcompatRegTransact(HKEY hKey, LONG (*body)(void *context),
                                                      void *context) {
  return Guarded([&]() -> DWORD {
    if (body == nullptr) return ERROR_INVALID_PARAMETER;
    Target target;
    DWORD error = Enter(hKey, Writes::kYes, 0, target);
    if (error != ERROR_SUCCESS) return error;
    HiveConnection &connection = *target.connection;
    if ((error = connection.Begin()) != ERROR_SUCCESS) return error;
    // The calls in the body find this thread's connection in the transaction and join it.
    try {
      error = static_cast<DWORD>(body(context));
    } catch (...) {
      connection.Rollback();
      throw;
    }
    return Finish(connection, error);
  });
}
