// The removal, step by step: the program group, the files the list names, the driver file,
// the driver service, the configuration and the registration record; then this program and
// its libraries, the folders setup made, the list, the directory and the empty folders setup
// made above it, and the setup record last of all, so that a removal cut short anywhere is
// finished by a rerun from BIN or from the media.
// A value goes only when it still holds what setup wrote, and a file or folder only when its
// final name is its place in the installation directory and it is no link, so whatever the
// administrator changed, added or linked stays and is named in the final notice.
#include <setupstf.h>
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "configuration.h"
#include "removal.h"

namespace {

constexpr const char *kGroup = "Rovanta";
constexpr const char *kRegistrationKey = "Software\\Zandrel\\Rovanta\\Registration";
constexpr const char *kSetupKey = "Software\\Zandrel\\Rovanta\\Setup";
constexpr const char *kRegistrationValues[] = {"CustomerName", "Organization"};
constexpr const char *kDirectoryRemovalValue = "RemovingDirectory";
constexpr const char *kSetupValues[] = {"InstallPath", "Version", kDirectoryRemovalValue};
// The product's own keys above its settings, the deepest first; Software stays.
constexpr const char *kProductKeys[] = {"Software\\Zandrel\\Rovanta", "Software\\Zandrel"};
constexpr const char *kDataDirectoryValue = "DataDirectory";
constexpr const char *kMachineRoot = "HKEY_LOCAL_MACHINE\\";

struct Removal {
  const char *directory;
  const char *resolved;  // the folder `directory` leads to, through its links
  RemovalReport *report;
  std::vector<std::string> heldFiles;  // full paths of listed files that stay
  std::vector<std::string> named;      // full paths already named in the report
};

void Keep(Removal &removal, const std::string &what, const char *why) {
  removal.report->kept.push_back(what + " (" + why + ")");
}

void KeepPath(Removal &removal, const std::string &path, const char *why) {
  for (const auto &named : removal.named) {
    if (_stricmp(named.c_str(), path.c_str()) == 0) return;
  }
  removal.named.push_back(path);
  Keep(removal, path, why);
}

// A name of the list as a path in `directory`.
std::string PathOf(const char *directory, const std::string &name) {
  return name == "." ? std::string(directory) : std::string(directory) + "\\" + name;
}

bool Exists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

const char *WhyNotDeleted(DWORD error) {
  switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return "in use by another program; run the removal again once it is closed";
    case ERROR_ACCESS_DENIED:
      return "read-only, or not to be deleted by this account";
    default:
      return "it could not be deleted";
  }
}

bool IsGone(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

constexpr const char *kLink = "a link, which the removal neither follows nor deletes";

// Where a name leads, after every link on its way and in its place.
enum class Place { There, Gone, Elsewhere, Unknown };

Place FinalPlace(const std::string &path, const std::string &expected) {
  HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // The machine refuses to follow a link out of its drive: access denied on the way.
    if (IsGone(error)) return Place::Gone;
    return error == ERROR_ACCESS_DENIED ? Place::Elsewhere : Place::Unknown;
  }
  char final[MAX_PATH + 8];
  DWORD length = GetFinalPathNameByHandleA(handle, final, sizeof final, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  CloseHandle(handle);
  if (length == 0 || length >= sizeof final) return Place::Unknown;
  const char *at = strncmp(final, "\\\\?\\", 4) == 0 ? final + 4 : final;
  return _stricmp(at, expected.c_str()) == 0 ? Place::There : Place::Elsewhere;
}

Place PlaceOf(const Removal &removal, const std::string &name) {
  return FinalPlace(PathOf(removal.directory, name), PathOf(removal.resolved, name));
}

// The first link on the way to `name`, or the name itself: what the notice names once for
// everything that lay through it.
std::string LinkOnTheWay(const Removal &removal, const std::string &name) {
  for (size_t end = name.find('\\');; end = name.find('\\', end + 1)) {
    std::string path = PathOf(removal.directory, name.substr(0, end));
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path.c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      FindClose(search);
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return path;
    }
    if (end == std::string::npos) return path;
  }
}

// Whether `name` may go: it is where the list says, not through or in place of a link. What
// lies elsewhere stays, named by its link, and counts as a listed file that stayed.
bool MayRemove(Removal &removal, const std::string &name, bool *gone) {
  Place place = PlaceOf(removal, name);
  *gone = place == Place::Gone;
  if (place == Place::There || place == Place::Gone) return true;
  std::string path = PathOf(removal.directory, name);
  removal.heldFiles.push_back(path);
  if (place == Place::Elsewhere) {
    KeepPath(removal, LinkOnTheWay(removal, name), kLink);
  } else {
    KeepPath(removal, path, "it could not be looked at");
  }
  return false;
}

// Deletes a file of setup's, or keeps and names it with why: gone already is as good as
// removed.
bool DeleteOrKeep(Removal &removal, const std::string &path) {
  if (DeleteFileA(path.c_str())) return true;
  DWORD error = GetLastError();
  if (IsGone(error)) return true;
  removal.heldFiles.push_back(path);
  KeepPath(removal, path, WhyNotDeleted(error));
  return false;
}

// A file the list names, where the list says it is.
bool DeleteSetupFile(Removal &removal, const std::string &name) {
  bool gone;
  if (!MayRemove(removal, name, &gone)) return false;
  return gone || DeleteOrKeep(removal, PathOf(removal.directory, name));
}

// A copy of the platform's staged for `name` and left under "NAME.~stage<pid>-<n>" by a kill
// between its writing and its naming: setup's own, like a leftover INSTALL.NEW.
bool IsStagedCopyOf(const char *found, const std::string &listed) {
  const char *const kStaged = ".~stage";
  size_t base = listed.rfind('\\') + 1;  // npos + 1: no folder
  size_t length = listed.size() - base;
  if (_strnicmp(found, listed.c_str() + base, length) != 0 || strncmp(found + length, kStaged, strlen(kStaged)) != 0) {
    return false;
  }
  const char *at = found + length + strlen(kStaged);
  auto digits = [&at] {
    const char *start = at;
    while (*at >= '0' && *at <= '9') ++at;
    return at > start;
  };
  return digits() && *at++ == '-' && digits() && *at == '\0';
}

// Deletes the staged copies a kill left beside the listed file `name`.
void DeleteStagedCopies(Removal &removal, const std::string &name) {
  std::string folder = name.substr(0, name.rfind('\\') + 1);  // with its backslash; npos + 1: none
  std::vector<std::string> leftovers;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((PathOf(removal.directory, name) + ".~stage*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (IsStagedCopyOf(found.cFileName, name)) leftovers.push_back(folder + found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  for (const std::string &leftover : leftovers) DeleteSetupFile(removal, leftover);
}

// A folder setup made, when it is empty by now and is no link.
void RemoveSetupFolder(Removal &removal, const std::string &name) {
  bool gone;
  std::string path = PathOf(removal.directory, name);
  if (!MayRemove(removal, name, &gone) || gone) return;
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    KeepPath(removal, path, kLink);
    return;
  }
  RemoveDirectoryA(path.c_str());
}

// The removal program and the libraries beside it that it runs on.
constexpr const char *kOwnLibraries[] = {"HOSTKIT.DLL", "SVCBASE.DLL", "MSVCRT20.DLL", "MSSHLSTF.DLL", "MSINSSTF.DLL",
                                         "MSCOMSTF.DLL", "MSUILSTF.DLL", "MSDETSTF.DLL", "MSCUISTF.DLL"};

// The folder this program runs from, with its backslash, and its own path.
struct OwnPlace {
  char module[MAX_PATH];
  size_t folder;  // length of the folder's part of `module`
};

bool FindOwnPlace(OwnPlace *place) {
  DWORD length = GetModuleFileNameA(nullptr, place->module, sizeof place->module);
  if (length == 0 || length >= sizeof place->module) return false;
  const char *name = strrchr(place->module, '\\');
  place->folder = name != nullptr ? static_cast<size_t>(name - place->module) + 1 : 0;
  return true;
}

bool IsOwnFile(const OwnPlace &place, const std::string &path) {
  if (_stricmp(place.module, path.c_str()) == 0) return true;
  if (_strnicmp(place.module, path.c_str(), place.folder) != 0 || path.find('\\', place.folder) != std::string::npos) {
    return false;
  }
  return std::any_of(std::begin(kOwnLibraries), std::end(kOwnLibraries),
                     [&](const char *library) { return _stricmp(library, path.c_str() + place.folder) == 0; });
}

// ---- The removal program's own files -------------------------------------------------------
//
// NT keeps a running program's image and its DLLs from being deleted, but lets them be renamed.
// So this program's own files leave BIN by a move into a folder of their own on the same
// volume (the temporary folder, or the drive's root when that lies elsewhere), and BIN and the
// installation directory can go while it runs. That folder goes once the program has ended:
// the system's command interpreter, started last, waits for the program's file to be free and
// then removes the folder; where none can be started, MoveFileExA puts the deletion off until
// Windows NT next starts, and the notice says so.

constexpr const char *kParkingPrefix = "~RVNREMOVE";
constexpr const char *kBatchExtension = ".BAT";  // the batch lies beside the folder it removes

// The folder where this run parks its own files (not made yet), on the volume of `directory`.
std::string ParkingFolderFor(const char *directory) {
  char temp[MAX_PATH];
  DWORD length = GetTempPathA(sizeof temp, temp);
  std::string base;
  if (length > 0 && length < sizeof temp && toupper(temp[0]) == toupper(directory[0]) && temp[1] == ':') {
    base = temp;
  } else {
    base = std::string(directory, 2) + "\\";
  }
  if (base.back() != '\\') base += '\\';
  return base + kParkingPrefix + std::to_string(GetCurrentProcessId());
}

constexpr const char *kProgramName = "UNINST.EXE";

bool IsOwnFileName(const char *name) {
  return _stricmp(name, kProgramName) == 0 ||
         std::any_of(std::begin(kOwnLibraries), std::end(kOwnLibraries),
                     [&](const char *library) { return _stricmp(library, name) == 0; });
}

// Removes what an earlier run parked in `folder` and could not hand on (it was killed
// first): only the removal program's own names, then the folder once it is empty.
void RemoveParkedFolder(const std::string &folder) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && IsOwnFileName(found.cFileName)) {
        DeleteFileA((folder + "\\" + found.cFileName).c_str());
      }
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  RemoveDirectoryA(folder.c_str());
}

// Each parked folder that no running removal holds on the volume of `directory`.
void RemoveParkedFolders(const char *directory) {
  std::string own = ParkingFolderFor(directory);
  std::string base = own.substr(0, own.rfind('\\') + 1);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((base + kParkingPrefix + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  std::vector<std::string> folders;
  std::vector<std::string> batches;
  do {
    const char *digits = found.cFileName + strlen(kParkingPrefix);
    size_t count = strspn(digits, "0123456789");
    DWORD kind = found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    if (count > 0 && digits[count] == '\0' && kind == FILE_ATTRIBUTE_DIRECTORY) {
      folders.push_back(base + found.cFileName);
    } else if (count > 0 && _stricmp(digits + count, kBatchExtension) == 0 && kind == 0) {
      batches.push_back(base + found.cFileName);
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
  for (const std::string &folder : folders) {
    if (_stricmp(folder.c_str(), own.c_str()) != 0) RemoveParkedFolder(folder);
  }
  for (const std::string &batch : batches) {
    if (_stricmp(batch.c_str(), (own + kBatchExtension).c_str()) != 0) DeleteFileA(batch.c_str());
  }
}

std::string SystemDriverPath(const char *name) {
  char system[MAX_PATH];
  UINT length = GetSystemDirectoryA(system, sizeof system);
  if (length == 0 || length >= sizeof system) return "";
  return std::string(system) + "\\DRIVERS\\" + name;
}

// A file this program runs on: deleted where nothing maps it, else moved out of the
// installation into the parking folder, made at the first such file.
void DeleteOrParkOwnFile(Removal &removal, const std::string &name) {
  bool gone;
  if (!MayRemove(removal, name, &gone) || gone) return;
  std::string path = PathOf(removal.directory, name);
  if (DeleteFileA(path.c_str()) || IsGone(GetLastError())) return;
  if (GetLastError() == ERROR_ACCESS_DENIED) {  // a running image, which NT lets be renamed
    std::string &parked = removal.report->parkingFolder;
    if (parked.empty()) {
      parked = ParkingFolderFor(removal.directory);
      if (!CreateDirectoryA(parked.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) parked.clear();
    }
    std::string target = parked + "\\" + name.substr(name.rfind('\\') + 1);
    if (!parked.empty() && MoveFileExA(path.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return;
  }
  DeleteOrKeep(removal, path);
}

// NT keeps a process's current directory, and every folder above it, from being removed: a
// removal started at a prompt in BIN moves to the system directory before the folders go.
void LeaveTheInstallation(const char *directory) {
  char current[MAX_PATH];
  DWORD length = GetCurrentDirectoryA(sizeof current, current);
  size_t inside = strlen(directory);
  if (length == 0 || length >= sizeof current || _strnicmp(current, directory, inside) != 0 ||
      (current[inside] != '\0' && current[inside] != '\\')) {
    return;
  }
  char system[MAX_PATH];
  UINT systemLength = GetSystemDirectoryA(system, sizeof system);
  if (systemLength > 0 && systemLength < sizeof system) SetCurrentDirectoryA(system);
}

// ---- Registry ----------------------------------------------------------------------------

// The longest names NT gives a key and a value; an enumeration never hands back longer ones.
constexpr DWORD kLongestKeyName = 255;
constexpr DWORD kLongestValueName = 16383;

bool KeyIsEmpty(HKEY key) {
  char name[kLongestKeyName + 1];
  DWORD length = sizeof name;
  if (RegEnumKeyExA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_NO_MORE_ITEMS) {
    return false;
  }
  length = sizeof name;
  return RegEnumValueA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_NO_MORE_ITEMS;
}

// Deletes the key when it holds nothing any more; a key with something in it stays.
void DeleteKeyIfEmpty(const char *keyName) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  bool empty = KeyIsEmpty(key);
  RegCloseKey(key);
  if (empty) RegDeleteKeyA(HKEY_LOCAL_MACHINE, keyName);
}

struct ValueSeen {
  std::string name;
  StoredValue value;
  bool readable;  // it fitted the buffer; a larger one is nobody's default
};

std::vector<ValueSeen> ReadValues(HKEY key) {
  std::vector<ValueSeen> values;
  for (DWORD index = 0;; ++index) {
    char name[kLongestValueName + 1];
    DWORD nameLength = sizeof name;
    ValueSeen seen{};
    seen.value.size = sizeof seen.value.data;
    LONG status = RegEnumValueA(key, index, name, &nameLength, nullptr, &seen.value.type,
                                seen.value.data, &seen.value.size);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) break;
    seen.name = name;
    seen.readable = status == ERROR_SUCCESS;
    values.push_back(seen);
  }
  return values;
}

bool Same(const StoredValue &a, const StoredValue &b) {
  return a.type == b.type && a.size == b.size && memcmp(a.data, b.data, a.size) == 0;
}

// Each value of the key goes unless `whyKept` gives a reason to keep it, which the notice then
// names; then the key goes when nothing is left in it.
template <typename WhyKept>
void RemoveValues(Removal &removal, const char *keyName, WhyKept whyKept) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  for (const ValueSeen &seen : ReadValues(key)) {
    const char *why = whyKept(seen);
    if (why == nullptr && RegDeleteValueA(key, seen.name.c_str()) != ERROR_SUCCESS) why = "it could not be deleted";
    if (why != nullptr) Keep(removal, std::string(kMachineRoot) + keyName + ": " + seen.name, why);
  }
  RegCloseKey(key);
  DeleteKeyIfEmpty(keyName);
}

// A configuration or service value goes only while it holds what setup wrote.
void RemoveSetupValues(Removal &removal, const char *keyName) {
  RemoveValues(removal, keyName, [&](const ValueSeen &seen) -> const char * {
    StoredValue setupValue;
    if (!GetConfigDefault(keyName, seen.name.c_str(), removal.directory, &setupValue)) {
      return "not written by setup";
    }
    return seen.readable && Same(seen.value, setupValue) ? nullptr : "changed since setup wrote it";
  });
}

// A record's values are setup's whatever they hold; any other value of its key stays. A key
// of nothing but the record's goes in one change, so that a removal cut short never leaves
// half a record, which would no longer find the installation.
template <size_t N>
void RemoveRecord(Removal &removal, const char *keyName, const char *const (&names)[N]) {
  auto ours = [&](const std::string &value) {
    return std::any_of(std::begin(names), std::end(names),
                       [&](const char *name) { return _stricmp(name, value.c_str()) == 0; });
  };
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  std::vector<ValueSeen> values = ReadValues(key);
  RegCloseKey(key);
  bool onlyOurs = std::all_of(values.begin(), values.end(), [&](const ValueSeen &seen) { return ours(seen.name); });
  if (onlyOurs && RegDeleteKeyA(HKEY_LOCAL_MACHINE, keyName) == ERROR_SUCCESS) return;
  RemoveValues(removal, keyName,
               [&](const ValueSeen &seen) -> const char * { return ours(seen.name) ? nullptr : "not written by setup"; });
}

// Set on the setup record once the removal has come to the list and the installation
// directory setup made: the list goes first, and a rerun after it still knows the folder and
// the folders setup made above it. It holds 1 and the number of those folders.
void MarkDirectoryRemoval(unsigned parents) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSetupKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  DWORD mark = 1 + parents;
  RegSetValueExA(key, kDirectoryRemovalValue, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&mark), sizeof mark);
  RegCloseKey(key);
}

struct DirectoryRemovalMark {
  bool marked = false;
  unsigned parents = 0;
};

DirectoryRemovalMark ReadDirectoryRemovalMark() {
  DirectoryRemovalMark mark;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSetupKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return mark;
  DWORD value = 0;
  DWORD type = 0;
  DWORD size = sizeof value;
  LONG status = RegQueryValueExA(key, kDirectoryRemovalValue, nullptr, &type, reinterpret_cast<BYTE *>(&value), &size);
  RegCloseKey(key);
  mark.marked = status == ERROR_SUCCESS || status == ERROR_MORE_DATA;
  // Any other value marks the directory alone, as an older removal's 1 does.
  if (status == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value && value > 1 &&
      value - 1 <= INSTALLED_LIST_PARENTS_LIMIT) {
    mark.parents = value - 1;
  }
  return mark;
}

// A directory value as it stands, or `fallback` when there is none.
std::string ReadDirectoryValue(const char *keyName, const std::string &fallback) {
  char text[MAX_PATH];
  DWORD size = sizeof text - 1;
  DWORD type = 0;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return fallback;
  LONG status = RegQueryValueExA(key, kDataDirectoryValue, nullptr, &type, reinterpret_cast<BYTE *>(text), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0) return fallback;
  text[size] = '\0';
  return text;
}

// ---- Folders -----------------------------------------------------------------------------

int Depth(const std::string &name) {
  return name == "." ? -1 : static_cast<int>(std::count(name.begin(), name.end(), '\\'));
}

// The folders above the directory that setup made with it, nearest first, each only when it
// is empty and is where its name reads, through no link; never a root. The first that stays
// holds the others, which stay with it.
void RemoveSetupParents(Removal &removal, unsigned parents) {
  std::string folder = removal.directory;
  for (unsigned level = 1; level <= parents; ++level) {
    size_t cut = folder.rfind('\\');
    if (cut == std::string::npos || cut <= 2) return;
    folder.resize(cut);
    Place place = FinalPlace(folder, folder);
    if (place == Place::Gone) continue;
    DWORD attributes = GetFileAttributesA(folder.c_str());
    bool link = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (place != Place::There || link) {
      KeepPath(removal, folder, place == Place::Unknown && !link ? "it could not be looked at" : kLink);
      return;
    }
    if (RemoveDirectoryA(folder.c_str()) || IsGone(GetLastError())) continue;
    KeepPath(removal, folder,
             GetLastError() == ERROR_DIR_NOT_EMPTY ? "made by setup, and holds what setup did not put there"
                                                   : "made by setup; it could not be deleted");
    return;
  }
}

// What is left in `folder` is the administrator's: each entry is named, folders whole.
void NameWhatIsLeft(Removal &removal, const std::string &folder, bool intoSetupFolders) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = found.cFileName;
    if (name == "." || name == ".." || _stricmp(name.c_str(), INSTALLED_LIST_NAME) == 0 ||
        _stricmp(name.c_str(), INSTALLED_LIST_STAGED_NAME) == 0) {
      continue;
    }
    std::string path = folder + "\\" + name;
    bool setupFolder = _stricmp(name.c_str(), "BIN") == 0 || _stricmp(name.c_str(), "SCRIPTS") == 0;
    bool folder = (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
                  FILE_ATTRIBUTE_DIRECTORY;
    if (intoSetupFolders && setupFolder && folder) {
      NameWhatIsLeft(removal, path, false);
      continue;
    }
    KeepPath(removal, path, "not put there by setup");
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

}  // namespace

void RemoveInstallation(const char *directory, const char *resolved, const InstalledList &list,
                        RemovalReport *report) {
  Removal removal{directory, resolved, report, {}, {}};

  // 1. The program group.
  PumpMessages();
  if (!FRemoveProgManGroup(kGroup, 1)) Keep(removal, "The program group Rovanta", "it could not be removed");

  // 2. The files setup put into the installation directory, but this program and what it
  // runs on: a rerun from BIN needs them while anything else is left.
  PumpMessages();
  OwnPlace own;
  bool ownKnown = FindOwnPlace(&own);
  std::vector<std::string> ownFiles;
  for (const std::string &name : list.files) {
    DeleteStagedCopies(removal, name);
    if (ownKnown && IsOwnFile(own, PathOf(directory, name))) {
      ownFiles.push_back(name);
    } else {
      DeleteSetupFile(removal, name);
    }
  }

  // 3. The driver file.
  PumpMessages();
  if (list.driver) {
    // With the staged copy a kill during setup's copy may have left.
    for (const char *name : {DRIVER_FILE_NAME, DRIVER_STAGED_NAME}) {
      std::string driver = SystemDriverPath(name);
      if (!driver.empty()) DeleteOrKeep(removal, driver);
    }
  }

  // 4. The driver service.
  PumpMessages();
  for (const char *key : kScsiServiceKeys) RemoveSetupValues(removal, key);

  // 5. The configuration, its data folders noted first: they are kept.
  PumpMessages();
  std::string cache = ReadDirectoryValue(kServerConfigKeys[0], std::string(directory) + "\\CACHE");
  std::string database = ReadDirectoryValue(kServerConfigKeys[2], std::string(directory) + "\\DB");
  for (const char *key : kServerConfigKeys) RemoveSetupValues(removal, key);
  if (Exists(cache)) KeepPath(removal, cache, "the cache directory");
  if (Exists(database)) KeepPath(removal, database, "the database directory");

  // 6. Once nothing listed stays: the registration record, then this program and its
  // libraries, which a rerun from the media does without. Until then the records name the
  // installation, and the program is there, for the run that finishes the job.
  PumpMessages();
  if (removal.heldFiles.empty()) {
    RemoveRecord(removal, kRegistrationKey, kRegistrationValues);
    RemoveParkedFolders(directory);  // what a removal killed before its hand-over left
    // The program before its libraries: while it is there, it can run.
    std::stable_partition(ownFiles.begin(), ownFiles.end(), [&](const std::string &name) {
      return _stricmp(PathOf(directory, name).c_str(), own.module) == 0;
    });
    for (const std::string &name : ownFiles) DeleteOrParkOwnFile(removal, name);
  } else {
    for (const std::string &name : ownFiles) {
      if (Exists(PathOf(directory, name))) KeepPath(removal, PathOf(directory, name), "kept to run the removal again");
    }
  }

  // 7. The folders setup made, the deepest first; then the list, the installation directory
  // itself and the folders setup made above it, nearest first, which the setup record marks
  // first, so that a rerun after the list went still takes them.
  PumpMessages();
  if (removal.heldFiles.empty()) {
    LeaveTheInstallation(directory);
    std::vector<std::string> folders = list.folders;
    std::stable_sort(folders.begin(), folders.end(),
                     [](const std::string &a, const std::string &b) { return Depth(a) > Depth(b); });
    DirectoryRemovalMark mark = ReadDirectoryRemovalMark();
    bool ownDirectory = mark.marked;
    unsigned parents = std::max(list.parents, mark.parents);
    for (const std::string &folder : folders) {
      if (folder == ".") {
        ownDirectory = true;
      } else {
        RemoveSetupFolder(removal, folder);
      }
    }
    if (ownDirectory) MarkDirectoryRemoval(parents);
    DeleteSetupFile(removal, INSTALLED_LIST_STAGED_NAME);  // one a kill left unnamed
    DeleteSetupFile(removal, INSTALLED_LIST_NAME);
    if (ownDirectory && removal.heldFiles.empty()) RemoveSetupFolder(removal, ".");
    if (ownDirectory && removal.heldFiles.empty() && !Exists(directory)) RemoveSetupParents(removal, parents);
  }

  // 8. The setup record, once nothing it guards is left, and the product's keys once empty.
  PumpMessages();
  report->filesRemain = !removal.heldFiles.empty();
  if (!report->filesRemain) RemoveRecord(removal, kSetupKey, kSetupValues);
  RemoveEmptyProductKeys();
  if (Exists(directory)) {
    NameWhatIsLeft(removal, directory, true);
    // Left empty, it is a folder the list does not say setup made: the notice says it stays.
    if (IsEmptyFolder(directory)) KeepPath(removal, directory, "not made by setup");
  }
}

void RemoveEmptyProductKeys() {
  for (const char *key : kProductKeys) DeleteKeyIfEmpty(key);
}

void RemoveParkedCopies() {
  char temp[MAX_PATH];
  DWORD length = GetTempPathA(sizeof temp, temp);
  if (length > 0 && length < sizeof temp) RemoveParkedFolders(temp);
}

// The interpreter's batch, beside the folder: it deletes the program's file until that is free
// (the program has ended, and with it every DLL it mapped), then the folder with everything in
// it, then itself. It lies outside the folder since an interpreter may hold its batch open
// while it runs (Wine's does), and a batch deleted so stays until it ends; NT's interpreter
// reads it line by line and complains of the vanished batch, to NUL with its other output.
ParkedFate HandOverParkedFiles(const std::string &folder) {
  std::string program = folder + "\\" + kProgramName;
  std::string batchPath = folder + kBatchExtension;
  std::string batch = "@echo off\r\n:wait\r\ndel \"" + program + "\" 2>nul\r\nif exist \"" + program +
                      "\" goto wait\r\nrd /s /q \"" + folder + "\"\r\ndel \"" + batchPath + "\" 2>nul\r\n";
  HANDLE file = CreateFileA(batchPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  bool wrote = file != INVALID_HANDLE_VALUE &&
               WriteFile(file, batch.data(), static_cast<DWORD>(batch.size()), &written, nullptr) &&
               written == batch.size();
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);

  char system[MAX_PATH];
  UINT length = GetSystemDirectoryA(system, sizeof system);
  if (wrote && length > 0 && length < sizeof system) {
    std::string command = std::string("\"") + system + "\\CMD.EXE\" /C \"" + batchPath + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE nothing = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                 OPEN_EXISTING, 0, nullptr);
    if (nothing != INVALID_HANDLE_VALUE) {
      startup.dwFlags = STARTF_USESTDHANDLES;
      startup.hStdInput = startup.hStdOutput = startup.hStdError = nothing;
    }
    PROCESS_INFORMATION started = {};
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    // Its current directory is the system's, never the folder it is to remove.
    BOOL ok = CreateProcessA(nullptr, line.data(), nullptr, nullptr, nothing != INVALID_HANDLE_VALUE,
                             DETACHED_PROCESS, nullptr, system, &startup, &started);
    if (nothing != INVALID_HANDLE_VALUE) CloseHandle(nothing);
    if (ok) {
      CloseHandle(started.hThread);
      CloseHandle(started.hProcess);
      return ParkedFate::GoesAtTheEnd;
    }
  }

  // Nothing else serves: each file, then the folder, at the system's next start.
  DeleteFileA(batchPath.c_str());
  bool delayed = true;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
      delayed &= MoveFileExA((folder + "\\" + found.cFileName).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  delayed &= MoveFileExA(folder.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
  return delayed ? ParkedFate::GoesAtTheNextStart : ParkedFate::Stays;
}
