// The copy engine. The cost that matters is per file (2,000 small files are a typical
// server), so each file is one CopyFileA, a look at its source for the size only where the
// INF does not give it, and a folder check only when its destination folder differs from the
// previous file's.
#include "copy.h"

#include <setupstf.h>

#include <map>

#include "stfinternal.h"

namespace stf {

namespace {

// Every file counts for a little besides its bytes, so a list of empty files moves too.
constexpr std::uint64_t kFileWeight = 4096;

struct Found {
  bool exists = false;
  bool folder = false;
  std::uint64_t size = 0;
  FILETIME written{};
};

Found Look(const std::string &path) {
  Found found;
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA(path.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return found;
  FindClose(search);
  found.exists = true;
  found.folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  found.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  found.written = data.ftLastWriteTime;
  return found;
}

std::uint64_t Time(const FILETIME &time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

std::string FolderOf(const std::string &path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The drive letter of a full path, upper case; 0 when it has none.
char DriveOf(const std::string &path) {
  char full[MAX_PATH];
  DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH || full[1] != ':') return 0;
  char letter = full[0];
  return letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
}

// Whether the destination is to be written, from its OVERWRITE option.
bool Wanted(const CopyItem &item, const Found &source) {
  if (item.overwrite == inf::Overwrite::Always) return true;
  Found target = Look(item.destination);
  if (!target.exists) return true;
  if (item.overwrite == inf::Overwrite::Never) return false;
  return Time(target.written) < Time(source.written);
}

}  // namespace

int CopyFiles(const std::vector<CopyItem> &items, CopyDisplay &display) {
  // Nothing to copy shows nothing: a gauge and a billboard would only flash by.
  if (items.empty()) return grcOkay;
  // First the sizes, for the gauge and for the room each drive needs. A source that is
  // missing now is reported when its turn comes, where the user can answer Retry.
  std::vector<Found> sources(items.size());
  std::vector<bool> wanted(items.size());
  std::map<char, std::uint64_t> needed;
  std::uint64_t total = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    // OLDER compares the source's time, which only a look gives.
    if (items[i].sizeKnown && items[i].overwrite != inf::Overwrite::Older) {
      sources[i].exists = true;
      sources[i].size = items[i].size;
    } else {
      sources[i] = Look(items[i].source);
    }
    wanted[i] = Wanted(items[i], sources[i]);
    total += kFileWeight + (wanted[i] ? sources[i].size : 0);
    if (wanted[i]) {
      if (char drive = DriveOf(items[i].destination)) needed[drive] += sources[i].size;
    }
  }

  display.Start();
  for (const auto &[drive, bytes] : needed) {
    char root[4] = {drive, ':', '\\', '\0'};
    for (;;) {
      ULONGLONG free = 0;
      if (!FGetFreeSpace(root, &free) || free >= bytes) break;
      if (!display.RetryRoom(drive, bytes, free)) {
        display.Finish();
        return grcNoRoom;
      }
    }
  }

  std::uint64_t done = 0;
  std::string folderMade;
  for (size_t i = 0; i < items.size(); ++i) {
    const CopyItem &item = items[i];
    if (display.StopAsked() && display.ConfirmStop()) {
      display.Finish();
      return grcUserQuit;
    }
    display.Progress(item, done, total);
    if (wanted[i]) {
      for (;;) {
        std::string folder = FolderOf(item.destination);
        std::string reason;
        if (folder != folderMade && !folder.empty() && !FCreateDirWithParents(folder.c_str())) {
          reason = "the folder " + folder + " cannot be made: " + ErrorText(GetLastError());
        } else {
          folderMade = folder;
          if (CopyFileA(item.source.c_str(), item.destination.c_str(), FALSE)) break;
          reason = ErrorText(GetLastError());
        }
        if (!display.RetryFile(item, reason)) {
          display.Finish();
          return grcFileNotCopied;
        }
        sources[i] = Look(item.source);
      }
    }
    done += kFileWeight + (wanted[i] ? sources[i].size : 0);
  }
  display.Progress(CopyItem{}, total, total);
  display.Finish();
  return grcOkay;
}

}  // namespace stf
