#include "win32path.h"

#include <array>

namespace ntcompat {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char ToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// What each byte is to the parser, so that one look per character finds the end of a name
// and what NT would refuse in it: the characters NT never allows in a file name, and the
// wildcards, allowed only where a pattern may stand.
enum CharacterKind : unsigned char { kOrdinary, kSeparator, kForbidden, kWildcard };
constexpr std::array<CharacterKind, 256> kKinds = [] {
  std::array<CharacterKind, 256> kinds{};
  for (int c = 0; c < 32; ++c) kinds[c] = kForbidden;
  for (unsigned char c : {'<', '>', ':', '"', '|'}) kinds[c] = kForbidden;
  kinds['*'] = kinds['?'] = kWildcard;
  kinds['\\'] = kinds['/'] = kSeparator;
  return kinds;
}();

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
    bool forbidden = false, wildcard = false;
    for (; end < rest.size(); ++end) {
      CharacterKind kind = kKinds[static_cast<unsigned char>(rest[end])];
      if (kind == kOrdinary) continue;
      if (kind == kSeparator) break;
      forbidden |= kind == kForbidden;
      wildcard |= kind == kWildcard;
    }
    if (end == pos) break;
    std::string_view name = rest.substr(pos, end - pos);
    pos = end;
    while (pos < rest.size() && IsSeparator(rest[pos])) ++pos;
    bool last = pos >= rest.size();

    if (name == ".") continue;
    if (name == "..") {
      if (!result.components.empty()) result.components.pop_back();
      continue;
    }
    // NT drops trailing dots and blanks; a name made only of them means "this directory".
    size_t keep = name.size();
    while (keep > 0 && (name[keep - 1] == '.' || name[keep - 1] == ' ')) --keep;
    if (keep == 0) continue;
    name = name.substr(0, keep);

    // (The dots and blanks taken off the end are ordinary characters.)
    bool wildcardsAllowed = wildcards == Wildcards::AllowedInLast && last;
    if (forbidden || (wildcard && !wildcardsAllowed)) return ERROR_INVALID_NAME;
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
