// File search and what is built on it: the search handle, the listing of a pattern, the
// tree walk with its callback, the walkers that delete, purge and add up, and the query
// of one path.
#include <stdlib.h>
#include <string.h>

#include "fileinfo.h"

struct OsFindContext {
  HANDLE search;
  WIN32_FIND_DATAA found;
  char directory[256];  // the pattern's directory part, up to its last separator
};

namespace {

constexpr size_t kPatternLimit = 240;
constexpr size_t kWorkingBuffer = 256;

// Fills an entry from the most recent find record. The volume reports no short names, so
// a long name keeps its first 12 characters in `name` and goes whole into `path`, which is
// what walks and purges build their paths from; a path that would not fit is refused.
OsStatus FillEntry(const OsFindContext &context, OsFileInfo *entry) {
  const WIN32_FIND_DATAA &found = context.found;
  const char *name = found.cAlternateFileName[0] ? found.cAlternateFileName : found.cFileName;
  size_t directoryLength = strlen(context.directory);
  size_t nameLength = strlen(name);
  if (directoryLength + nameLength >= sizeof entry->path) return kNameTooLong;

  size_t kept = nameLength < sizeof entry->name ? nameLength : sizeof entry->name - 1;
  memcpy(entry->name, name, kept);
  entry->name[kept] = '\0';
  memcpy(entry->path, context.directory, directoryLength);
  memcpy(entry->path + directoryLength, name, nameLength + 1);
  entry->attributes = AttributeWordFromPlatform(found.dwFileAttributes);
  entry->size = found.nFileSizeLow;
  entry->reserved = 0;
  // A time the calendar cannot show is left empty rather than failing the entry.
  if (!LocalDateTimeFromFileTime(found.ftCreationTime, &entry->created)) entry->created = {};
  if (!LocalDateTimeFromFileTime(found.ftLastAccessTime, &entry->accessed)) entry->accessed = {};
  if (!LocalDateTimeFromFileTime(found.ftLastWriteTime, &entry->written)) entry->written = {};
  return OS_OK;
}

bool IsDotEntry(const OsFileInfo &entry) {
  return strcmp(entry.name, ".") == 0 || strcmp(entry.name, "..") == 0;
}

// A listing that fails because there is nothing to list (no match, no such directory or
// drive) is an empty walk. Anything else (memory, a path grown too long) would leave the
// walk silently incomplete, so it stops the walk and is its result.
bool IsNothingToList(OsStatus status) {
  return status == OS_ERR_FILE_NOT_FOUND || status == OS_ERR_PATH_NOT_FOUND ||
         status == OS_ERR_NOT_DIR || status == OS_ERR_NO_MORE_FILES || status == ERROR_DIRECTORY;
}

// A symbolic link to a directory is listed like a directory; the purge removes the link
// and never enters it, so it cannot reach past the tree it empties.
bool IsDirectoryLink(const OsFileInfo &entry) {
  DWORD attributes = GetFileAttributesA(entry.path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// prefix[0, prefixLength) followed by suffix, into a working buffer; false when it would
// not fit.
bool Compose(char (&out)[kWorkingBuffer], const char *prefix, size_t prefixLength,
             const char *suffix) {
  size_t suffixLength = strlen(suffix);
  if (prefixLength + suffixLength >= kWorkingBuffer) return false;
  memcpy(out, prefix, prefixLength);
  memcpy(out + prefixLength, suffix, suffixLength + 1);
  return true;
}

// Starts a search and fills its first entry. With `directoriesOnly` the platform may leave
// files out (a hint it is free to ignore), which spares it describing entries that the
// caller skips anyway.
OsStatus StartSearch(const char *pattern, bool directoriesOnly, OsFileInfo *entry,
                     OsFindHandle *handle) {
  if (pattern == nullptr || entry == nullptr || handle == nullptr) return OS_ERR_INVALID;
  // The context keeps the directory part of 240 characters at most; a longer pattern
  // would give entries a cut directory, so it is refused whole.
  size_t length = strlen(pattern);
  if (length > kPatternLimit) return kNameTooLong;

  OsFindContext *context = static_cast<OsFindContext *>(calloc(1, sizeof(OsFindContext)));
  if (context == nullptr) return OS_ERR_NO_MEMORY;
  const char *separator = LastPathSeparator(pattern, length);
  size_t directoryLength = separator ? static_cast<size_t>(separator - pattern) + 1 : 0;
  memcpy(context->directory, pattern, directoryLength);
  context->directory[directoryLength] = '\0';

  context->search = FindFirstFileExA(
      pattern, FindExInfoStandard, &context->found,
      directoriesOnly ? FindExSearchLimitToDirectories : FindExSearchNameMatch, nullptr, 0);
  if (context->search == INVALID_HANDLE_VALUE) {
    OsStatus status = StatusFromLastCall();
    free(context);
    return status;
  }
  OsStatus status = FillEntry(*context, entry);
  if (status != OS_OK) {
    OsFindClose(context);
    return status;
  }
  *handle = context;
  return OS_OK;
}

// The entries a walk enters: directories other than "." and "..", and never a symbolic
// link to one, so a link that points back up the tree cannot make a walk loop. The find
// record still tells links apart, which the entry's attribute word no longer does.
bool IsSubdirectory(const OsFindContext &context) {
  const WIN32_FIND_DATAA &found = context.found;
  const char *name = found.cFileName;
  return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && strcmp(name, ".") != 0 &&
         strcmp(name, "..") != 0;
}

// Every entry of a search in one list, as OsFindAll gives it; with `subdirectoriesOnly`,
// only the subdirectories a walk enters.
OsStatus ListPattern(const char *pattern, bool subdirectoriesOnly, uint32_t *count,
                     OsFileInfo **list) {
  if (count == nullptr || list == nullptr) return OS_ERR_INVALID;
  *count = 0;
  OsFileInfo scratch;
  OsFindHandle search;
  OsStatus status = StartSearch(pattern, subdirectoriesOnly, &scratch, &search);
  if (status != OS_OK) return status;

  // The list grows by doubling, so a large directory costs no more per entry than a small
  // one, and is cut to its exact length at the end.
  uint32_t gathered = 0;
  uint32_t capacity = 16;
  OsFileInfo *entries = static_cast<OsFileInfo *>(calloc(capacity, sizeof(OsFileInfo)));
  if (entries == nullptr) status = OS_ERR_NO_MEMORY;
  while (status == OS_OK) {
    if (!subdirectoriesOnly || IsSubdirectory(*search)) {
      if (gathered == capacity) {
        void *grown = capacity <= UINT32_MAX / 2
                          ? realloc(entries, sizeof(OsFileInfo) * size_t{capacity} * 2)
                          : nullptr;
        if (grown == nullptr) {
          status = OS_ERR_NO_MEMORY;
          break;
        }
        entries = static_cast<OsFileInfo *>(grown);
        capacity *= 2;
      }
      entries[gathered++] = scratch;
    }
    status = OsFindNext(search, &scratch);
  }
  if (status == OS_ERR_NO_MORE_FILES) status = OS_OK;
  OsFindClose(search);

  *count = gathered;
  if (status != OS_OK || gathered == 0) {  // none: only a walk's listing of subdirectories
    free(entries);
    *list = nullptr;
    return status;
  }
  void *exact = realloc(entries, sizeof(OsFileInfo) * gathered);
  *list = exact ? static_cast<OsFileInfo *>(exact) : entries;
  return OS_OK;
}

OsStatus Walk(const char *pattern, uint32_t recurse, OsFindCallback callback, void *data,
              uint32_t *visited) {
  uint32_t count = 0;
  OsFileInfo *list = nullptr;
  OsStatus listing = OsFindAll(pattern, &count, &list);
  if (listing == OS_OK) {
    OsStatus status = OS_OK;
    for (uint32_t i = 0; i < count && status == OS_OK; ++i) {
      ++*visited;
      status = callback(&list[i], data);
    }
    OsFindAllFree(list);
    if (status != OS_OK) return status;
  } else if (!IsNothingToList(listing)) {
    return listing;
  }

  const char *separator = LastPathSeparator(pattern, strlen(pattern));
  if (!recurse || separator == nullptr) return OS_OK;

  char everything[kWorkingBuffer];
  if (!Compose(everything, pattern, static_cast<size_t>(separator - pattern) + 1, "*.*")) {
    return kNameTooLong;
  }
  listing = ListPattern(everything, true, &count, &list);
  if (listing != OS_OK) return IsNothingToList(listing) ? OsStatus{OS_OK} : listing;

  OsStatus status = OS_OK;
  for (uint32_t i = 0; i < count && status == OS_OK; ++i) {
    const OsFileInfo &entry = list[i];
    char subPattern[kWorkingBuffer];
    if (!Compose(subPattern, entry.path, strlen(entry.path), separator)) {
      status = kNameTooLong;
    } else {
      status = Walk(subPattern, recurse, callback, data, visited);
    }
  }
  OsFindAllFree(list);
  return status;
}

OsStatus DeleteEntry(const OsFileInfo *entry, void *) { return OsFileDelete(entry->path); }

OsStatus AddSize(const OsFileInfo *entry, void *total) {
  *static_cast<uint32_t *>(total) += entry->size;
  return OS_OK;
}

constexpr uint16_t kProtectingBits =
    OS_FILE_ATTR_READONLY | OS_FILE_ATTR_HIDDEN | OS_FILE_ATTR_SYSTEM;

OsStatus Purge(const char *directory, bool removeAtEnd) {
  // The directory, a separator and "*.*", as OsFilePathMake composes it.
  size_t length = strlen(directory);
  bool separated = length > 0 && IsPathSeparator(directory[length - 1]);
  if (length + (separated ? 0 : 1) + 3 >= kWorkingBuffer) return kNameTooLong;
  char pattern[kWorkingBuffer];
  OsFilePathMake(nullptr, directory, "*", "*", pattern);

  uint32_t count = 0;
  OsFileInfo *list = nullptr;
  OsStatus status = OsFindAll(pattern, &count, &list);
  if (status != OS_OK) {
    if (!IsNothingToList(status)) return status;
    count = 0;
    status = OS_OK;
  }

  for (uint32_t i = 0; i < count && status == OS_OK; ++i) {
    const OsFileInfo &entry = list[i];
    if (IsDotEntry(entry)) continue;
    bool isDirectory = (entry.attributes & OS_FILE_ATTR_DIRECTORY) != 0;
    if (isDirectory && IsDirectoryLink(entry)) {
      // The link goes by itself. Its attributes are those of what it leads to, which keeps
      // them: clearing them through the link would change a directory outside the tree.
      status = OsDirRemove(entry.path);
      continue;
    }
    if (entry.attributes & kProtectingBits) {
      uint16_t word = entry.attributes & ~kProtectingBits;
      if (word == 0) word = OS_FILE_ATTR_NORMAL;
      status = OsFileInfoSet(entry.path, &word, nullptr, nullptr, nullptr);
      if (status != OS_OK) break;
    }
    status = isDirectory ? Purge(entry.path, true) : OsFileDelete(entry.path);
  }
  if (list != nullptr) OsFindAllFree(list);

  if (status != OS_OK || !removeAtEnd) return status;
  return OsDirRemove(directory);
}

}  // namespace

OsStatus OsFindFirst(const char *pattern, OsFileInfo *entry, OsFindHandle *handle) {
  return StartSearch(pattern, false, entry, handle);
}

OsStatus OsFindNext(OsFindHandle handle, OsFileInfo *entry) {
  if (handle == nullptr || entry == nullptr) return OS_ERR_INVALID;
  if (!FindNextFileA(handle->search, &handle->found)) return StatusFromLastCall();
  return FillEntry(*handle, entry);
}

void OsFindClose(OsFindHandle handle) {
  if (handle == nullptr) return;
  FindClose(handle->search);
  free(handle);
}

OsStatus OsFindAll(const char *pattern, uint32_t *count, OsFileInfo **list) {
  return ListPattern(pattern, false, count, list);
}

void OsFindAllFree(OsFileInfo *list) { free(list); }

OsStatus OsFindFiles(const char *pattern, uint32_t recurse, OsFindCallback callback, void *data,
                     uint32_t *visited) {
  if (pattern == nullptr || callback == nullptr) return OS_ERR_INVALID;
  uint32_t count = 0;
  OsStatus status = Walk(pattern, recurse, callback, data, &count);
  if (visited != nullptr) *visited = count;
  return status;
}

OsStatus OsDirDelete(const char *pattern, uint32_t recurse) {
  return OsFindFiles(pattern, recurse, DeleteEntry, nullptr, nullptr);
}

OsStatus OsDirPurge(const char *path, uint32_t remove) {
  if (path == nullptr) return OS_ERR_INVALID;
  // An empty path would purge the current directory, which nobody names that way.
  if (path[0] == '\0') return OS_ERR_PATH_NOT_FOUND;
  return Purge(path, remove != 0);
}

OsStatus OsDirQuery(const char *pattern, uint32_t recurse, uint32_t *visited, uint32_t *total) {
  if (total == nullptr) return OS_ERR_INVALID;
  *total = 0;
  return OsFindFiles(pattern, recurse, AddSize, total, visited);
}

OsStatus OsFileQuery(const char *path, OsFileInfo *info) {
  OsFindHandle search;
  OsStatus status = OsFindFirst(path, info, &search);
  if (status == OS_OK) OsFindClose(search);
  return status;
}

OsStatus OsFileExist(const char *path) {
  OsFileInfo scratch;
  return OsFileQuery(path, &scratch);
}
