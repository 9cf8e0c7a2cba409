#include "win32path.h"

namespace ntcompat {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char ToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Characters NT never allows in a file name.
bool IsForbidden(char c, bool wildcardsAllowed) {
  auto u = static_cast<unsigned char>(c);
  if (u < 32) return true;
  switch (c) {
    case '<': case '>': case ':': case '"': case '|': return true;
    case '*': case '?': return !wildcardsAllowed;
    default: return false;
  }
}

// Input longer than this cannot become a valid path whatever it holds; refusing it early
// keeps the parser's work bounded.
constexpr size_t kMaxInput = 32767;

}  // namespace

std::string Win32Path::Format() const {
  std::string text{drive, ':'};
  if (components.empty()) return text + '\\';
  for (const auto &c : components) {
    text += '\\';
    text += c;
  }
  return text;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToUpper(a[i]) != ToUpper(b[i])) return false;
  }
  return true;
}

DWORD ParseWin32Path(std::string_view path, const Win32Path &currentDirectory, Win32Path &out,
                     Wildcards wildcards) {
  if (path.empty()) return ERROR_PATH_NOT_FOUND;
  if (path.size() > kMaxInput) return ERROR_FILENAME_EXCED_RANGE;
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    return ERROR_BAD_NETPATH;  // UNC names and device namespaces have no place on the machine
  }

  Win32Path result;
  result.components.reserve(12);  // most paths are that deep or less: one allocation
  std::string_view rest = path;
  if (path.size() >= 2 && path[1] == ':' && IsDriveLetter(path[0])) {
    result.drive = ToUpper(path[0]);
    rest.remove_prefix(2);
    if (rest.empty() || !IsSeparator(rest.front())) {
      // Only the current drive remembers a directory; other drives start at their root.
      if (result.drive == currentDirectory.drive) result.components = currentDirectory.components;
    }
  } else {
    result.drive = currentDirectory.drive;
    if (!IsSeparator(rest.front())) result.components = currentDirectory.components;
  }

  size_t pos = 0;
  while (pos < rest.size()) {
    while (pos < rest.size() && IsSeparator(rest[pos])) ++pos;
    size_t end = pos;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    if (end == pos) break;
    std::string_view name = rest.substr(pos, end - pos);
    bool last = end >= rest.size() || rest.find_first_not_of("\\/", end) == std::string_view::npos;
    pos = end;

    if (name == ".") continue;
    if (name == "..") {
      if (!result.components.empty()) result.components.pop_back();
      continue;
    }
    // NT drops trailing dots and blanks; a name made only of them means "this directory".
    size_t keep = name.find_last_not_of(". ");
    if (keep == std::string_view::npos) continue;
    name = name.substr(0, keep + 1);

    bool wildcardsAllowed = wildcards == Wildcards::AllowedInLast && last;
    for (char c : name) {
      if (IsForbidden(c, wildcardsAllowed)) return ERROR_INVALID_NAME;
    }
    if (name.size() > kMaxComponent) return ERROR_FILENAME_EXCED_RANGE;
    result.components.emplace_back(name);
  }

  size_t length = 3;  // "C:\"
  for (const auto &c : result.components) length += c.size() + 1;
  if (!result.components.empty()) --length;
  if (length > kMaxFullPath) return ERROR_FILENAME_EXCED_RANGE;

  out = std::move(result);
  return ERROR_SUCCESS;
}

}  // namespace ntcompat
