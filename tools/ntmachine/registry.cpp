// reg export and reg import: the machine's registry as .reg text (REGEDIT4, or version 5 in
// UTF-16LE), through the Win32 registry calls like any program on the machine.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string_view>

#include "ntmachine.h"
#include "regedit4.h"

namespace ntmachine {

namespace {

struct Root {
  const char *name;
  const char *abbreviation;
  HKEY key;
};
const Root kRoots[] = {
    {"HKEY_LOCAL_MACHINE", "HKLM", HKEY_LOCAL_MACHINE},
    {"HKEY_CURRENT_USER", "HKCU", HKEY_CURRENT_USER},
};

bool SameIgnoringCase(const std::string &a, const char *b) {
  return a.size() == std::strlen(b) && strncasecmp(a.c_str(), b, a.size()) == 0;
}

// "HKEY_LOCAL_MACHINE\Software": the root and the path below it.
bool SplitKeyName(const std::string &name, const Root *&root, std::string &below) {
  size_t slash = name.find('\\');
  std::string first = name.substr(0, slash);
  for (const auto &r : kRoots) {
    if (SameIgnoringCase(first, r.name) || SameIgnoringCase(first, r.abbreviation)) {
      root = &r;
      below = slash == std::string::npos ? std::string() : name.substr(slash + 1);
      return true;
    }
  }
  return false;
}

std::string RegistryReason(LONG error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return "no such key";
    case ERROR_ACCESS_DENIED:
      // Either cause gives 5: HKEY_LOCAL_MACHINE of someone not the machine's administrator,
      // or a hive that cannot be written, which the stand-in names on its own line.
      return "access is denied (HKEY_LOCAL_MACHINE is written by the machine's administrator "
             "only, and no key while the hive cannot be written)";
    case ERROR_INVALID_HANDLE:
      return "the key is not open";
    case ERROR_INVALID_PARAMETER:
      return "a name is too long or not valid";
    case ERROR_BAD_PATHNAME:
      return "the key's name has an empty part";
    case ERROR_REGISTRY_CORRUPT:
      return "the machine's registry hive is damaged";
    case ERROR_REGISTRY_IO_FAILED:
      return "the machine's registry hive could not be read or written";
    case ERROR_KEY_DELETED:
      return "the key was deleted meanwhile";
    case ERROR_DISK_FULL:
      return "the disk is full";
    default:
      return "error " + std::to_string(error);
  }
}

int ReportRegistryFailure(const std::string &what, LONG error) {
  return ReportFailure(what, RegistryReason(error));
}

// Closes a key when the walk leaves it, on every path.
class OpenedKey {
 public:
  OpenedKey() = default;
  ~OpenedKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  OpenedKey(const OpenedKey &) = delete;
  OpenedKey &operator=(const OpenedKey &) = delete;
  HKEY *Out() { return &key_; }
  void Reset(HKEY key) {
    if (key_ != nullptr) RegCloseKey(key_);
    key_ = key;
  }
  HKEY Get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

LONG ReadValues(HKEY key, std::vector<regedit4::Value> &values) {
  std::vector<char> name(MAX_VALUE_NAME + 1);
  std::vector<BYTE> data;
  for (DWORD index = 0;; ++index) {
    regedit4::Value value;
    LONG result;
    // The value may grow between asking its size and reading it; ask again then.
    do {
      DWORD nameSize = static_cast<DWORD>(name.size());
      DWORD size = 0;
      result = RegEnumValueA(key, index, name.data(), &nameSize, nullptr, nullptr, nullptr, &size);
      if (result != ERROR_SUCCESS) break;
      data.resize(size);
      nameSize = static_cast<DWORD>(name.size());
      result = RegEnumValueA(key, index, name.data(), &nameSize, nullptr, &value.type, data.data(),
                             &size);
      if (result == ERROR_SUCCESS) {
        value.name.assign(name.data(), nameSize);
        value.data.assign(reinterpret_cast<const char *>(data.data()), size);
      }
    } while (result == ERROR_MORE_DATA);
    if (result == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (result != ERROR_SUCCESS) return result;
    values.push_back(std::move(value));
  }
}

LONG ReadSubKeys(HKEY key, std::vector<std::string> &names) {
  char name[MAX_KEY_LENGTH + 1];
  for (DWORD index = 0;; ++index) {
    DWORD size = sizeof name;
    LONG result = RegEnumKeyExA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (result != ERROR_SUCCESS) return result;
    names.emplace_back(name, size);
  }
}

// Writes text of the export to the standard output in the file's encoding. fwrite, since
// UTF-16 text is full of NULs.
void WriteExport(std::string_view text, regedit4::Version version) {
  std::string encoded;
  if (version == regedit4::Version::kUnicode) {
    encoded = regedit4::EncodeUnicode(text);
    text = encoded;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
}

// Prints one key's header and values. A value or key that the format cannot carry is
// reported and left out; the rest of its key still goes.
int ExportKey(HKEY key, const std::string &path, regedit4::Version version) {
  regedit4::Key exported{path, {}, 0};
  if (LONG result = ReadValues(key, exported.values); result != ERROR_SUCCESS) {
    return ReportRegistryFailure("read the values of " + path, result);
  }
  int status = kSucceeded;
  std::vector<regedit4::Value> writable;
  for (auto &value : exported.values) {
    if (value.name.find_first_of("\r\n") != std::string::npos) {
      status = ReportFailure("export a value of " + path,
                             "its name holds a line break, which a .reg file cannot carry");
    } else {
      writable.push_back(std::move(value));
    }
  }
  exported.values = std::move(writable);
  std::string text, reason;
  if (regedit4::Format(exported, text, reason, version)) {
    WriteExport(text, version);
  } else {
    status = ReportFailure("export " + path, reason);
  }
  return status;
}

// Prints one key and everything below it, depth first in the registry's order. The walk keeps
// its own stack rather than recursing, so that no depth of the hive can overflow the tool's:
// a frame a level, holding the key open for its sub-keys, and one path that grows and shrinks
// with the walk.
int ExportTree(HKEY start, const std::string &below, const std::string &startPath,
               regedit4::Version version) {
  struct Level {
    OpenedKey key;
    std::vector<std::string> subKeys;
    size_t next = 0;
    size_t pathLength = 0;  // of the path up to this key
  };
  std::vector<std::unique_ptr<Level>> levels;
  std::string path = startPath;
  int status = kSucceeded;
  // Opens `name` below `parent` at the end of `path`, prints it, and goes down into it.
  auto enter = [&](HKEY parent, const std::string &name) {
    auto level = std::make_unique<Level>();
    level->pathLength = path.size();
    LONG result = RegOpenKeyExA(parent, name.c_str(), 0, KEY_READ, level->key.Out());
    if (result != ERROR_SUCCESS) {
      status = ReportRegistryFailure("open " + path, result);
      return;
    }
    if (ExportKey(level->key.Get(), path, version) != kSucceeded) status = kFailed;
    if ((result = ReadSubKeys(level->key.Get(), level->subKeys)) != ERROR_SUCCESS) {
      status = ReportRegistryFailure("list the sub-keys of " + path, result);
      return;
    }
    levels.push_back(std::move(level));
  };
  enter(start, below);
  while (!levels.empty()) {
    Level &level = *levels.back();
    if (level.next == level.subKeys.size()) {
      levels.pop_back();
      continue;
    }
    const std::string &name = level.subKeys[level.next++];
    path.resize(level.pathLength);
    path += "\\" + name;
    enter(level.key.Get(), name);
  }
  return status;
}

// The path below `root` as the registry spells it, so that an export names its keys as
// they were made, whatever case the user typed.
LONG StoredPath(HKEY root, const std::string &below, std::string &stored) {
  stored.clear();
  OpenedKey walked;  // the key reached so far, closed as the walk moves on
  HKEY parent = root;
  std::istringstream components(below);
  for (std::string component; std::getline(components, component, '\\');) {
    std::vector<std::string> names;
    LONG result = ReadSubKeys(parent, names);
    if (result != ERROR_SUCCESS) return result;
    std::string spelled = component;
    for (const auto &name : names) {
      if (SameIgnoringCase(name, component.c_str())) spelled = name;
    }
    stored += (stored.empty() ? "" : "\\") + spelled;
    HKEY next = nullptr;
    result = RegOpenKeyExA(parent, spelled.c_str(), 0, KEY_READ, &next);
    if (result != ERROR_SUCCESS) return result;
    walked.Reset(next);
    parent = next;
  }
  return ERROR_SUCCESS;
}

}  // namespace

int RunRegExport(const Arguments &given) {
  regedit4::Version version = regedit4::Version::kRegedit4;
  Arguments arguments;
  for (const auto &argument : given) {
    if (argument == "--unicode") {
      version = regedit4::Version::kUnicode;
    } else {
      arguments.push_back(argument);
    }
  }
  if (arguments.size() > 1) return ReportUsageError("reg export takes at most one key");
  std::vector<std::pair<const Root *, std::string>> starts;
  if (arguments.empty()) {
    for (const auto &root : kRoots) starts.emplace_back(&root, "");
  } else {
    const Root *root;
    std::string below;
    if (!SplitKeyName(arguments[0], root, below)) {
      return ReportUsageError("a key begins with HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER: " +
                              arguments[0]);
    }
    while (!below.empty() && below.back() == '\\') below.pop_back();
    // Found before anything is printed, so a bad key prints nothing at all.
    std::string stored;
    LONG result = StoredPath(root->key, below, stored);
    if (result != ERROR_SUCCESS) return ReportRegistryFailure("open " + arguments[0], result);
    starts.emplace_back(root, stored);
  }
  if (version == regedit4::Version::kUnicode) {
    std::fwrite(regedit4::kUnicodeByteOrderMark.data(), 1, regedit4::kUnicodeByteOrderMark.size(),
                stdout);
  }
  WriteExport(std::string(version == regedit4::Version::kUnicode ? regedit4::kUnicodeFirstLine
                                                                 : regedit4::kFirstLine) +
                  "\n\n",
              version);
  int status = kSucceeded;
  for (const auto &[root, below] : starts) {
    std::string path = below.empty() ? root->name : std::string(root->name) + "\\" + below;
    if (ExportTree(root->key, below, path, version) != kSucceeded) status = kFailed;
  }
  return status;
}

namespace {

// The largest .reg file read: the whole file is held in memory and checked before anything is
// applied, and a registry export of a whole installed server is a few MiB.
constexpr size_t kLargestRegFile = 256 * 1024 * 1024;

// NT's limit of nesting below a root key.
constexpr size_t kDeepestKey = 512;

// Why the registry would refuse a key or one of its values, checked for the whole file
// before anything is applied; empty when it would take them.
std::string KeyProblem(const regedit4::Key &key, const std::string &below) {
  size_t depth = 0;
  for (std::string_view rest = below; !below.empty(); ++depth) {
    size_t end = rest.find('\\');
    std::string_view part = rest.substr(0, end);
    if (part.empty()) return "the key's name has an empty part";
    if (part.size() > MAX_KEY_LENGTH) {
      return "a part of the key's name is longer than " + std::to_string(MAX_KEY_LENGTH) +
             " characters";
    }
    if (end == std::string_view::npos) {
      ++depth;
      break;
    }
    rest.remove_prefix(end + 1);
  }
  if (depth > kDeepestKey) {
    return "the key is " + std::to_string(depth) + " levels deep; the registry takes at most " +
           std::to_string(kDeepestKey);
  }
  for (const auto &value : key.values) {
    if (value.name.size() > MAX_VALUE_NAME) {
      return "a value's name is longer than " + std::to_string(MAX_VALUE_NAME) + " characters";
    }
  }
  return {};
}

// Each key and each value is a change of its own: a failure part way stops the import and
// says where, and what came before it stays.
int ApplyKeys(const std::string &file, const std::vector<regedit4::Key> &keys,
              const std::vector<std::pair<const Root *, std::string>> &targets) {
  for (size_t k = 0; k < keys.size(); ++k) {
    const auto &key = keys[k];
    const auto &[root, below] = targets[k];
    std::string where = file + " line " + std::to_string(key.line);
    OpenedKey opened;
    LONG result = RegCreateKeyExA(root->key, below.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, opened.Out(), nullptr);
    if (result != ERROR_SUCCESS) {
      return ReportRegistryFailure(where + ": create " + key.path, result);
    }
    for (const auto &value : key.values) {
      result = RegSetValueExA(opened.Get(), value.name.c_str(), 0, value.type,
                              reinterpret_cast<const BYTE *>(value.data.data()),
                              static_cast<DWORD>(value.data.size()));
      if (result != ERROR_SUCCESS) {
        return ReportRegistryFailure(
            where + ": set " +
                (value.name.empty() ? "the default value" : "\"" + value.name + "\"") + " of " +
                key.path,
            result);
      }
    }
  }
  return kSucceeded;
}

}  // namespace

int RunRegImport(const Arguments &arguments) {
  if (arguments.size() != 1) return ReportUsageError("reg import takes one file");
  const std::string &file = arguments[0];
  std::string text, reason;
  if (!ReadHostFile(file, kLargestRegFile, text, reason)) return ReportFailure("read " + file, reason);

  // The whole file is read and checked before the registry is touched: a bad file changes
  // nothing.
  std::vector<regedit4::Key> keys;
  regedit4::Error error;
  if (!regedit4::Parse(text, keys, error)) {
    return ReportFailure(file + " line " + std::to_string(error.line), error.reason);
  }
  std::vector<std::pair<const Root *, std::string>> targets;
  size_t valueCount = 0;
  for (const auto &key : keys) {
    const Root *root;
    std::string below;
    if (!SplitKeyName(key.path, root, below)) {
      return ReportFailure(file + " line " + std::to_string(key.line),
                           "a key begins with HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER");
    }
    if (std::string problem = KeyProblem(key, below); !problem.empty()) {
      return ReportFailure(file + " line " + std::to_string(key.line), problem);
    }
    targets.emplace_back(root, below);
    valueCount += key.values.size();
  }
  if (int status = ApplyKeys(file, keys, targets); status != kSucceeded) return status;
  std::printf("imported %zu value%s in %zu key%s\n", valueCount, valueCount == 1 ? "" : "s",
              keys.size(), keys.size() == 1 ? "" : "s");
  return kSucceeded;
}

}  // namespace ntmachine
