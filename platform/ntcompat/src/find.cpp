// File search: FindFirstFileA, FindNextFileA and FindClose with Win32's wildcard rules.
// The folder is resolved once per search; each entry then costs one directory entry, one
// status and one attribute read.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "error.h"
#include "file.h"
#include "machine.h"
#include "process.h"

namespace ntcompat {

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// NT reads a search pattern with the old DOS habits kept (FindFirstFile rewrites it before
// the file system sees it):
//   - '?' matches one character, or none at the end of the name or before a dot, so
//     "TEM?????.???" finds TEMP.TXT and "a?" finds "a";
//   - '*' before a dot matches up to the last dot of the name, and a dot before a wildcard
//     or at the end of the pattern matches a dot or the end of the name: "*." finds the
//     names without a dot and "README.*" also finds README;
//   - "*" and "*.*" match every name.
// The match runs over the set of pattern positions reached so far (a small automaton), so
// it costs at most the product of the two lengths, and letters match without regard to case.
enum class Token : unsigned char { kLiteral, kAny, kOne, kStarToLastDot, kDotOrEnd };

struct PatternItem {
  Token token;
  char upper;  // for a literal
};

std::vector<PatternItem> ReadPattern(std::string_view pattern) {
  std::vector<PatternItem> items;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
    bool last = i + 1 == pattern.size();
    if (c == '?') {
      items.push_back({Token::kOne, 0});
    } else if (c == '*') {
      items.push_back({next == '.' ? Token::kStarToLastDot : Token::kAny, 0});
    } else if (c == '.' && (last || next == '?' || next == '*')) {
      items.push_back({Token::kDotOrEnd, 0});
    } else {
      items.push_back({Token::kLiteral, Upper(c)});
    }
  }
  return items;
}

bool Matches(std::string_view name, std::string_view pattern) {
  if (pattern == "*" || pattern == "*.*") return true;
  std::vector<PatternItem> items = ReadPattern(pattern);
  size_t lastDot = name.find_last_of('.');
  std::vector<char> now(items.size() + 1, 0), next(items.size() + 1, 0);
  // Adds position p and what it reaches without taking a character, before name[at].
  auto reach = [&](std::vector<char> &set, size_t p, size_t at) {
    bool atEnd = at == name.size();
    while (p <= items.size() && !set[p]) {
      set[p] = 1;
      if (p == items.size()) break;
      Token t = items[p].token;
      bool skips = t == Token::kAny || t == Token::kStarToLastDot ||
                   (t == Token::kOne && (atEnd || name[at] == '.')) ||
                   (t == Token::kDotOrEnd && atEnd);
      if (!skips) break;
      ++p;
    }
  };
  reach(now, 0, 0);
  for (size_t at = 0; at < name.size(); ++at) {
    std::fill(next.begin(), next.end(), 0);
    char c = name[at];
    bool any = false;
    for (size_t p = 0; p < items.size(); ++p) {
      if (!now[p]) continue;
      const PatternItem &item = items[p];
      switch (item.token) {
        case Token::kLiteral:
          if (Upper(c) == item.upper) reach(next, p + 1, at + 1), any = true;
          break;
        case Token::kOne:
          if (c != '.') reach(next, p + 1, at + 1), any = true;
          break;
        case Token::kDotOrEnd:
          if (c == '.') reach(next, p + 1, at + 1), any = true;
          break;
        case Token::kAny:
          reach(next, p, at + 1), any = true;
          break;
        case Token::kStarToLastDot:
          if (c != '.' || at != lastDot) reach(next, p, at + 1), any = true;
          break;
      }
    }
    if (!any) return false;
    now.swap(next);
  }
  return now[items.size()] != 0;
}

bool HasWildcards(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

class FindObject : public KernelObject {
 public:
  ~FindObject() override {
    if (dir != nullptr) closedir(dir);
  }

  DIR *dir = nullptr;
  std::string folder;     // host folder, ending in '/'
  std::string pattern;    // the final component of the caller's pattern
  int dotsLeft = 0;       // "." and ".." still to be listed: 2, 1 or 0
  std::string entryPath;  // scratch for attribute reads, reused from entry to entry

  // Only folders are asked for: entries the folder itself marks as other kinds are passed
  // over without being looked at.
  bool directoriesOnly = false;

  // One exact name found without listing the folder, for a pattern without wildcards.
  bool single = false;
  std::string singleName;
};

struct timespec Timespec(const struct statx_timestamp &t) {
  return {static_cast<time_t>(t.tv_sec), static_cast<long>(t.tv_nsec)};
}

// The facts of one entry of the search's folder; false when it vanished meanwhile.
// The entry is found relative to atFd, or by its whole path when atFd is AT_FDCWD.
bool Describe(FindObject &search, const char *name, int atFd, WIN32_FIND_DATAA &data) {
  search.entryPath.assign(search.folder).append(name);
  const char *where = atFd == AT_FDCWD ? search.entryPath.c_str() : name;
  struct statx sx;
  constexpr unsigned kWanted =
      STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_BTIME;
  if (statx(atFd, where, AT_SYMLINK_NOFOLLOW, kWanted, &sx) != 0) return false;
  struct stat st {};
  st.st_mode = sx.stx_mode;
  // A pending delete keeps its name listed while holders last; a leftover of a holder that
  // ended without closing goes now.
  if (IsDeletePending(st) && MeetPendingDelete(search.entryPath) == ERROR_FILE_NOT_FOUND)
    return false;
  bool isLink = S_ISLNK(st.st_mode);
  if (isLink) {
    struct stat target;
    if (fstatat(atFd, where, &target, 0) == 0 && S_ISDIR(target.st_mode))
      st.st_mode = target.st_mode;
  }
  DWORD stored = isLink             ? 0
                 : atFd == AT_FDCWD ? ReadStoredAttributes(where)
                                    : ReadStoredAttributesAt(atFd, name, search.entryPath.c_str());

  std::memset(&data, 0, sizeof data);
  data.dwFileAttributes = AttributesFrom(st, stored, isLink);
  // The creation time is the birth time, as for an open file; the write time where the file
  // system keeps none.
  data.ftCreationTime =
      FileTimeFromTimespec(Timespec((sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime));
  data.ftLastAccessTime = FileTimeFromTimespec(Timespec(sx.stx_atime));
  data.ftLastWriteTime = FileTimeFromTimespec(Timespec(sx.stx_mtime));
  ULONGLONG size = S_ISDIR(st.st_mode) ? 0 : sx.stx_size;
  data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFF);
  // Names on the host are at most 255 bytes, so they fit; no short alias exists.
  std::memcpy(data.cFileName, name, strnlen(name, sizeof data.cFileName - 1));
  return true;
}

bool NextEntry(FindObject &search, WIN32_FIND_DATAA &data) {
  if (search.single) {
    search.single = false;
    return Describe(search, search.singleName.c_str(), AT_FDCWD, data);
  }
  while (search.dotsLeft > 0) {
    const char *name = search.dotsLeft-- == 2 ? "." : "..";
    if (Matches(name, search.pattern) && Describe(search, name, dirfd(search.dir), data))
      return true;
  }
  while (dirent *entry = readdir(search.dir)) {
    const char *name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    if (search.directoriesOnly && entry->d_type != DT_DIR && entry->d_type != DT_LNK &&
        entry->d_type != DT_UNKNOWN) {
      continue;
    }
    if (!Matches(name, search.pattern)) continue;
    if (Describe(search, name, dirfd(search.dir), data)) return true;
  }
  return false;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

}  // namespace ntcompat

using namespace ntcompat;

namespace {

HANDLE StartSearch(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData, bool directoriesOnly) {
  if (lpFindFileData == nullptr) return Fail<HANDLE>(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  if (lpFileName == nullptr || *lpFileName == '\0') {
    return Fail<HANDLE>(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
  }
  std::string_view text = lpFileName;
  if (IsSeparator(text.back())) return Fail<HANDLE>(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);

  // The folder part is resolved once; the final component is the pattern.
  size_t cut = text.find_last_of("\\/");
  std::string folderText;
  std::string_view pattern;
  if (cut != std::string_view::npos) {
    folderText = text.substr(0, cut + 1);
    pattern = text.substr(cut + 1);
  } else if (text.size() >= 2 && text[1] == ':') {
    folderText = text.substr(0, 2);
    pattern = text.substr(2);
  } else {
    folderText = ".";
    pattern = text;
  }
  if (pattern.empty()) return Fail<HANDLE>(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  if (pattern.size() > kMaxComponent)
    return Fail<HANDLE>(ERROR_FILENAME_EXCED_RANGE, INVALID_HANDLE_VALUE);
  for (char c : pattern) {
    if (static_cast<unsigned char>(c) < 32 || std::strchr("<>:\"|", c) != nullptr) {
      return Fail<HANDLE>(ERROR_INVALID_NAME, INVALID_HANDLE_VALUE);
    }
  }
  Win32Path folder;
  DWORD error = ParseWin32Path(folderText, CurrentDirectory(), folder);
  if (error != ERROR_SUCCESS) return Fail<HANDLE>(error, INVALID_HANDLE_VALUE);
  std::string formatted = folder.Format();
  if (formatted.size() + (folder.components.empty() ? 0 : 1) + pattern.size() > kMaxFullPath) {
    return Fail<HANDLE>(ERROR_FILENAME_EXCED_RANGE, INVALID_HANDLE_VALUE);
  }

  Machine &machine = Machine::Current();
  auto search = std::make_shared<FindObject>();
  search->pattern = pattern;
  search->directoriesOnly = directoriesOnly;
  bool literal = !HasWildcards(pattern) && pattern != "." && pattern != "..";
  std::string host;
  if (literal) {
    // One name: resolved like any path, so a folder of any size is not listed for it.
    Win32Path full = folder;
    size_t keep = pattern.find_last_not_of(". ");  // NT drops trailing dots and blanks
    if (keep == std::string_view::npos)
      return Fail<HANDLE>(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    full.components.emplace_back(pattern.substr(0, keep + 1));
    error = machine.HostPath(full, host);
    // A search describes the entry and never follows it, as on NT: a link out of the drive,
    // which a resolution refuses, is found as a listing of its folder finds it.
    if (error == ERROR_ACCESS_DENIED) literal = false;
    else if (error != ERROR_SUCCESS) return Fail<HANDLE>(error, INVALID_HANDLE_VALUE);
  }
  if (literal) {
    size_t slash = host.find_last_of('/');
    search->folder = host.substr(0, slash + 1);
    search->singleName = host.substr(slash + 1);
    struct stat st;
    if (lstat(host.c_str(), &st) != 0) {
      return Fail<HANDLE>(errno == ENOENT ? PathError(host, ENOENT) : ERROR_PATH_NOT_FOUND,
                          INVALID_HANDLE_VALUE);
    }
    search->single = true;
  } else {
    Machine::HostEntry entry;
    error = machine.HostPath(folder, host, &entry);
    if (error != ERROR_SUCCESS) return Fail<HANDLE>(error, INVALID_HANDLE_VALUE);
    // Listed through the folder the resolution checked, never what its name leads to now.
    int listing = OpenEntry(host, &entry, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing >= 0 && (search->dir = fdopendir(listing)) == nullptr) close(listing);
    if (search->dir == nullptr) {
      return Fail<HANDLE>(
          errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno),
          INVALID_HANDLE_VALUE);
    }
    search->folder = host == "/" ? host : host + "/";
    search->dotsLeft = folder.components.empty() ? 0 : 2;  // a drive's root lists neither
  }
  search->entryPath.reserve(search->folder.size() + 256);

  if (!NextEntry(*search, *lpFindFileData)) {
    return Fail<HANDLE>(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  }
  HANDLE handle = InsertHandle(std::move(search));
  return handle != nullptr ? handle : INVALID_HANDLE_VALUE;
}

}  // namespace

extern "C" NTCOMPAT_DLLEXPORT HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName,
                                                           LPWIN32_FIND_DATAA lpFindFileData) {
  return StartSearch(lpFileName, lpFindFileData, false);
}

extern "C" NTCOMPAT_DLLEXPORT HANDLE WINAPI
FindFirstFileExA(LPCSTR lpFileName, FINDEX_INFO_LEVELS fInfoLevelId, LPVOID lpFindFileData,
                 FINDEX_SEARCH_OPS fSearchOp, LPVOID lpSearchFilter, DWORD dwAdditionalFlags) {
  if ((fInfoLevelId != FindExInfoStandard && fInfoLevelId != FindExInfoBasic) ||
      (fSearchOp != FindExSearchNameMatch && fSearchOp != FindExSearchLimitToDirectories) ||
      lpSearchFilter != nullptr || (dwAdditionalFlags & ~FIND_FIRST_EX_LARGE_FETCH) != 0) {
    // Case-sensitive searches and device searches have no meaning on this machine.
    return Fail<HANDLE>(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  }
  return StartSearch(lpFileName, static_cast<LPWIN32_FIND_DATAA>(lpFindFileData),
                     fSearchOp == FindExSearchLimitToDirectories);
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI FindNextFileA(HANDLE hFindFile,
                                                        LPWIN32_FIND_DATAA lpFindFileData) {
  auto search = LookupHandleAs<FindObject>(hFindFile);
  if (!search) return Fail(ERROR_INVALID_HANDLE);
  if (lpFindFileData == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  WIN32_FIND_DATAA data;
  if (search->dir == nullptr && !search->single) return Fail(ERROR_NO_MORE_FILES);
  if (!NextEntry(*search, data)) return Fail(ERROR_NO_MORE_FILES);
  *lpFindFileData = data;
  return TRUE;
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI FindClose(HANDLE hFindFile) {
  if (!LookupHandleAs<FindObject>(hFindFile)) return Fail(ERROR_INVALID_HANDLE);
  return CloseHandle(hFindFile);
}
