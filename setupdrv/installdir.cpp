// Where an installation may be: one rule for the Directory step and the removal, so that setup
// never installs where the removal would refuse to remove. A drive root, the Windows and system
// directories, the folders inside them and those above the Windows directory hold the
// machine's own files. A name that is no full path lands wherever the current directory is
// (setup's is its own temporary folder, deleted when setup ends). A name whose dots or links
// lead elsewhere than it reads would have the removal work in another folder than the one the
// administrator was shown.
#include <ctype.h>
#include <string.h>

#include "instmain.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Whether `folder` is `path` or one of the folders above it.
bool IsSameOrAbove(const char *folder, const char *path) {
  size_t length = strlen(folder);
  return _strnicmp(folder, path, length) == 0 && (path[length] == '\0' || path[length] == '\\');
}

// A part made only of dots and blanks other than "." itself: ".." climbs, and NT reads "..."
// or ". ." as the folder it is in, since it drops trailing dots and blanks.
bool HasDotsPart(const char *path) {
  for (const char *part = path; *part != '\0';) {
    size_t length = strcspn(part, "\\/");
    bool dotsOnly = length > 0 && strspn(part, ". ") >= length;
    if (dotsOnly && !(length == 1 && part[0] == '.')) return true;
    part += length;
    while (IsSeparator(*part)) ++part;
  }
  return false;
}

// Whether a folder along the full path `full` that exists already is a link: what lies
// beyond it is somewhere else. The first folder that is not there ends the walk, since the
// rest is made by setup.
bool PassesThroughLink(const char *full) {
  char folder[MAX_PATH];
  for (size_t at = 3;; ++at) {
    if (full[at] != '\\' && full[at] != '\0') continue;
    memcpy(folder, full, at);
    folder[at] = '\0';
    DWORD attributes = GetFileAttributesA(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
    if (full[at] == '\0') return false;
  }
}

}  // namespace

const char *RefusalOfInstallDirectory(const char *given, std::string *directory) {
  if (!isalpha(static_cast<unsigned char>(given[0])) || given[1] != ':') return "not a full path with a drive";
  // The setup record keeps a root without its backslash ("C:").
  if (strspn(given + 2, "\\/") == strlen(given + 2)) return "a drive root";
  if (!IsSeparator(given[2])) return "not a full path with a drive";
  char full[MAX_PATH];
  DWORD length = GetFullPathNameA(given, sizeof full, full, nullptr);
  if (length == 0 || length >= sizeof full) return "not a path this machine can use";
  while (length > 3 && full[length - 1] == '\\') full[--length] = '\0';
  if (length <= 3) return "a drive root";
  char windows[MAX_PATH];
  char system[MAX_PATH];
  UINT windowsLength = GetWindowsDirectoryA(windows, sizeof windows);
  UINT systemLength = GetSystemDirectoryA(system, sizeof system);
  if (windowsLength == 0 || windowsLength >= sizeof windows || systemLength == 0 || systemLength >= sizeof system) {
    return "not to be checked against the Windows directory";
  }
  if (_stricmp(full, windows) == 0) return "the Windows directory";
  if (_stricmp(full, system) == 0) return "the system directory";
  if (IsSameOrAbove(windows, full)) return "a folder inside the Windows directory";
  if (IsSameOrAbove(system, full)) return "a folder inside the system directory";
  if (IsSameOrAbove(full, windows)) return "a folder that holds the Windows directory";
  if (HasDotsPart(given)) return "a name whose dots lead elsewhere than it reads";
  if (PassesThroughLink(full)) return "reached through a link, which leads elsewhere than it reads";
  *directory = full;
  return nullptr;
}
