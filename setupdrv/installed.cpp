// The installed-file list: INSTALL.LST in the installation directory, one entry a line,
//
//   folder BIN            a folder setup made ("." for the installation directory itself)
//   parent 1              a folder above the directory that setup made with it, as levels
//                         up (1 its parent, 2 that one's parent, ...)
//   file BIN\TSY.EXE      a file the copy put there
//   driver DEVCLAIM.SYS   the driver file placed in the system's DRIVERS folder (and its
//                         staged copy, DRIVER_STAGED_NAME)
//
// Names are relative to the directory, so the list never names a place outside it but the
// empty folders setup made above it. The list takes its name only whole, its header and
// folders written before the copy's first file; the setup driver then adds each file once
// the copy has named it whole, so a list is true at every moment: an interrupted copy leaves
// a list of what it put there, and a file named but not yet listed (a kill between the two)
// is only kept by the removal, never lost. The removal reads it.
#include <setupstf.h>
#include <string.h>

#include "instmain.h"

namespace {

constexpr const char *kHeader =
    "; Rovanta: what setup put into this folder, for the removal program UNINST.EXE.\r\n";

struct Keeper {
  bool whole = false;       // the file holds every entry of `list`, its header first
  bool unreadable = false;  // a list is there that cannot be read: added to, never replaced
  InstalledList list;       // what the file holds, so each entry goes in once
};

Keeper keeper;

bool SameText(const std::string &a, const char *b) { return _stricmp(a.c_str(), b) == 0; }

bool Holds(const std::vector<std::string> &names, const std::string &name) {
  for (const auto &held : names) {
    if (SameText(held, name.c_str())) return true;
  }
  return false;
}

// One component of a name inside the directory. Only dots and blanks would name the folder
// itself or its parent, since NT drops trailing dots and blanks.
bool IsPlainComponent(const std::string &component) {
  if (component.empty() || component.find_first_not_of(". ") == std::string::npos) return false;
  for (char c : component) {
    if (static_cast<unsigned char>(c) < 0x20 || strchr("<>:\"/|?*", c) != nullptr) return false;
  }
  return true;
}

bool IsInsideName(const std::string &name) {
  if (name.empty() || name.size() >= MAX_PATH) return false;
  size_t start = 0;
  for (;;) {
    size_t end = name.find('\\', start);
    if (!IsPlainComponent(name.substr(start, end == std::string::npos ? std::string::npos : end - start))) {
      return false;
    }
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// The name of `path` inside `directory`, or empty when it lies elsewhere (the system files).
std::string NameInside(const char *directory, const char *path) {
  size_t length = strlen(directory);
  if (_strnicmp(path, directory, length) != 0 || path[length] != '\\') return "";
  std::string name = path + length + 1;
  return IsInsideName(name) ? name : "";
}

// Whether the list at `path` begins with its header and ends with a line's end. An older setup
// could be killed between making the list and writing its first lines, or within a line:
// such a list is written anew, whole, with the entries it holds.
bool IsWholeList(const std::string &path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD headerLength = static_cast<DWORD>(strlen(kHeader));
  std::string head(headerLength, '\0');
  DWORD got = 0;
  bool whole = ReadFile(file, head.data(), headerLength, &got, nullptr) && got == headerLength && head == kHeader;
  DWORD size = GetFileSize(file, nullptr);
  char last = '\0';
  whole = whole && size != INVALID_FILE_SIZE && size > 0 &&
          SetFilePointer(file, static_cast<LONG>(size - 1), nullptr, FILE_BEGIN) == size - 1 &&
          ReadFile(file, &last, 1, &got, nullptr) && got == 1 && last == '\n';
  CloseHandle(file);
  return whole;
}

std::string ParentLines(unsigned from, unsigned to) {
  std::string lines;
  for (unsigned level = from + 1; level <= to; ++level) lines += "parent " + std::to_string(level) + "\r\n";
  return lines;
}

std::string ListText(const InstalledList &list) {
  std::string text = kHeader;
  for (const auto &folder : list.folders) text += "folder " + folder + "\r\n";
  text += ParentLines(0, list.parents);
  for (const auto &file : list.files) text += "file " + file + "\r\n";
  if (list.driver) text += std::string("driver ") + DRIVER_FILE_NAME + "\r\n";
  return text;
}

// Writes the whole list under its staged name and then gives it the list's name in one step,
// so no list is ever seen without its header and folders. A list that cannot be written is
// not reported: the installation goes on, the next entry tries again, and the removal keeps
// what the list lacks.
void WriteWholeList() {
  const char *directory = setupRun.setup.InstallPath;
  std::string staged = StagedInstalledListPath(directory);
  std::string text = ListText(keeper.list);
  HANDLE file = CreateFileA(staged.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  bool complete = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                  written == text.size() && FlushFileBuffers(file);
  CloseHandle(file);
  keeper.whole = complete && MoveFileExA(staged.c_str(), InstalledListPath(directory).c_str(),
                                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!keeper.whole) DeleteFileA(staged.c_str());
}

// Adds `line` at the end of the list, flushed before the copy goes on; false when it did not
// go in whole.
bool AppendToList(const std::string &line) {
  std::string path = InstalledListPath(setupRun.setup.InstallPath);
  HANDLE list = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (list == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  SetFilePointer(list, 0, nullptr, FILE_END);
  bool complete = WriteFile(list, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
                  written == line.size() && FlushFileBuffers(list);
  CloseHandle(list);
  return complete;
}

// A whole list is added to; one that is not, or a line that did not go in whole, has the list
// written anew with it. A list that cannot be read is only ever added to: what it holds is
// not known, so it is never replaced.
void AddLine(const std::string &line) {
  if ((keeper.whole || keeper.unreadable) && AppendToList(line)) return;
  if (!keeper.unreadable) WriteWholeList();
}

void AddFile(const std::string &name) {
  if (Holds(keeper.list.files, name)) return;
  keeper.list.files.push_back(name);
  AddLine("file " + name + "\r\n");
}

void WINAPI NoteCopiedFile(LPCSTR target, LPVOID) {
  std::string name = NameInside(setupRun.setup.InstallPath, target);
  if (!name.empty()) AddFile(name);
}

bool IsFolder(const std::string &path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A level of a parent line: a plain decimal from 1 to the limit, else 0.
unsigned ParentLevel(const std::string &name) {
  if (name.empty() || name.size() > 3 || name[0] == '0' || name.find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  unsigned level = static_cast<unsigned>(std::stoul(name));
  return level <= INSTALLED_LIST_PARENTS_LIMIT ? level : 0;
}

void TakeLine(const std::string &line, InstalledList *list, std::vector<bool> *parents) {
  size_t blank = line.find(' ');
  if (blank == std::string::npos) return;
  std::string kind = line.substr(0, blank);
  std::string name = line.substr(blank + 1);
  if (kind == "folder" && (name == "." || IsInsideName(name))) {
    if (!Holds(list->folders, name)) list->folders.push_back(name);
  } else if (kind == "file" && IsInsideName(name)) {
    if (!Holds(list->files, name)) list->files.push_back(name);
  } else if (kind == "driver" && SameText(name, DRIVER_FILE_NAME)) {
    list->driver = true;
  } else if (kind == "parent" && ParentLevel(name) != 0) {
    (*parents)[ParentLevel(name)] = true;
  }
}

}  // namespace

bool IsEmptyFolder(const std::string &folder) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool empty = true;
  do {
    empty = strcmp(found.cFileName, ".") == 0 || strcmp(found.cFileName, "..") == 0;
  } while (empty && FindNextFileA(search, &found));
  FindClose(search);
  return empty;
}

std::string InstalledListPath(const char *directory) {
  return std::string(directory) + "\\" INSTALLED_LIST_NAME;
}

std::string StagedInstalledListPath(const char *directory) {
  return std::string(directory) + "\\" INSTALLED_LIST_STAGED_NAME;
}

void KeepInstalledList(const char *const *folders, size_t count) {
  keeper = Keeper{};
  const char *directory = setupRun.setup.InstallPath;
  // An upgrade's list goes on from what the installation holds.
  DWORD read = ReadInstalledList(directory, &keeper.list);
  bool listed = read == ERROR_SUCCESS;
  keeper.unreadable = !listed && read != ERROR_FILE_NOT_FOUND;
  keeper.whole = listed && IsWholeList(InstalledListPath(directory));
  // A list cut short, or one never named, was left by a setup killed here before the list
  // could name its folders: they count as setup's (each goes only once it is empty).
  bool cutShort = (listed && !keeper.whole) ||
                  GetFileAttributesA(StagedInstalledListPath(directory).c_str()) != INVALID_FILE_ATTRIBUTES;
  std::string folderLines;
  auto addFolder = [&](const char *folder) {
    if (Holds(keeper.list.folders, folder)) return;
    keeper.list.folders.push_back(folder);
    folderLines += std::string("folder ") + folder + "\r\n";
  };
  // A directory found empty when its list is first made holds nothing of anyone else's, so
  // it counts as setup's: a setup killed after the Directory step made it left it so.
  bool firstList = read == ERROR_FILE_NOT_FOUND && !cutShort;
  bool madeHere = _stricmp(setupRun.madeDirectory, directory) == 0;
  if (cutShort || madeHere || (firstList && IsEmptyFolder(directory))) addFolder(".");
  // The parents made with it (an upgrade's list keeps those it holds).
  if (madeHere && setupRun.madeParents > keeper.list.parents) {
    folderLines += ParentLines(keeper.list.parents, setupRun.madeParents);
    keeper.list.parents = setupRun.madeParents;
  }
  for (size_t i = 0; i < count; ++i) {
    if (cutShort || !IsFolder(std::string(directory) + "\\" + folders[i])) addFolder(folders[i]);
  }
  // Whole, with its header and folders, before the copy names its first file.
  if (keeper.unreadable) {
    if (!folderLines.empty()) AddLine(folderLines);
  } else if (!keeper.whole || !folderLines.empty()) {
    WriteWholeList();
  }
  FSetCopyNotify(NoteCopiedFile, nullptr);
}

void StopInstalledList() { FSetCopyNotify(nullptr, nullptr); }

void AddDriverToInstalledList() {
  if (keeper.list.driver) return;
  keeper.list.driver = true;
  AddLine(std::string("driver ") + DRIVER_FILE_NAME + "\r\n");
}

DWORD ReadInstalledList(const char *directory, InstalledList *list) {
  *list = InstalledList{};
  std::string path = InstalledListPath(directory);
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : error;
  }
  DWORD size = GetFileSize(file, nullptr);
  DWORD status = ERROR_SUCCESS;
  std::string text;
  if (size == INVALID_FILE_SIZE || size > INSTALLED_LIST_SIZE_LIMIT) {
    status = ERROR_FILE_TOO_LARGE;
  } else {
    text.resize(size);
    DWORD got = 0;
    if (!ReadFile(file, text.data(), size, &got, nullptr)) {
      status = GetLastError();
    } else if (got != size) {
      status = ERROR_HANDLE_EOF;
    }
  }
  CloseHandle(file);
  if (status != ERROR_SUCCESS) return status;
  std::vector<bool> parents(INSTALLED_LIST_PARENTS_LIMIT + 1);
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] != ';') TakeLine(line, list, &parents);
    start = end + 1;
  }
  // Setup makes the parents from the directory up, so only an unbroken run of levels from 1
  // is setup's: a level above a missing one is some other folder.
  while (list->parents < INSTALLED_LIST_PARENTS_LIMIT && parents[list->parents + 1]) ++list->parents;
  return ERROR_SUCCESS;
}
