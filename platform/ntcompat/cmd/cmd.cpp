// CMD.EXE, the machine's command interpreter, as far as programs of the machine use it: a
// batch file of `del`, `rd`, `if [not] exist`, `goto` and labels, run by `CMD.EXE /C FILE`.
// NT's programs hand the last of their own clean-up to it (a program cannot delete its own
// image; the interpreter can, once the program has ended), so it is built in, as KERNEL32 is.
// Anything else it meets is refused with cmd's words and its error level, 9009, and the run
// goes on, as cmd's does.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

namespace {

struct Line {
  std::vector<std::string> words;  // quotes removed
  bool quiet = false;              // its output sent to NUL
};

// Splits a command into words, quotes grouping; redirections to NUL are taken off.
Line ParseLine(const std::string &text) {
  Line line;
  std::string word;
  bool quoted = false, any = false;
  auto end = [&] {
    if (!any) return;
    if (word == ">nul" || word == "1>nul" || word == "2>nul" || word == "2>&1" || word == ">NUL" ||
        word == "2>NUL" || word == "1>NUL") {
      line.quiet = true;
    } else {
      line.words.push_back(word);
    }
    word.clear();
    any = false;
  };
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      end();
    } else {
      word += c;
      any = true;
    }
  }
  end();
  return line;
}

bool Is(const std::string &word, const char *name) { return strcasecmp(word.c_str(), name) == 0; }

bool Exists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void Say(const Line &line, const std::string &text) {
  if (!line.quiet) std::fprintf(stderr, "%s\n", text.c_str());
}

// Removes a folder and everything in it, as `rd /s` does; what cannot go stays.
bool RemoveTree(const std::string &folder) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      std::string path = folder + "\\" + name;
      bool isFolder = (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
                      FILE_ATTRIBUTE_DIRECTORY;
      if (isFolder) {
        RemoveTree(path);
      } else {
        DeleteFileA(path.c_str());
      }
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  return RemoveDirectoryA(folder.c_str()) != 0;
}

// Runs one command from `first` on; a `goto` sets `jump`. Returns the error level.
int Run(const Line &line, size_t first, std::string &jump) {
  const std::vector<std::string> &w = line.words;
  if (first >= w.size()) return 0;
  const std::string &command = w[first];
  std::vector<std::string> arguments;  // what follows the command, switches left out
  bool subtree = false;
  for (size_t i = first + 1; i < w.size(); ++i) {
    if (w[i].size() == 2 && w[i][0] == '/') {
      subtree |= (w[i][1] == 's' || w[i][1] == 'S');
      continue;  // /q, /f: it asks nobody anyway
    }
    arguments.push_back(w[i]);
  }
  if (Is(command, "if") && first + 2 < w.size()) {
    size_t at = first + 1;
    bool negate = Is(w[at], "not");
    if (negate) ++at;
    if (at + 1 < w.size() && Is(w[at], "exist")) {
      if (Exists(w[at + 1]) != negate) return Run(line, at + 2, jump);
      return 0;
    }
  } else if (Is(command, "goto") && arguments.size() == 1) {
    jump = arguments[0][0] == ':' ? arguments[0].substr(1) : arguments[0];
    return 0;
  } else if (Is(command, "echo")) {
    if (arguments.size() == 1 && (Is(arguments[0], "off") || Is(arguments[0], "on"))) return 0;
    if (!line.quiet) {
      for (size_t i = 0; i < arguments.size(); ++i) std::printf("%s%s", i > 0 ? " " : "", arguments[i].c_str());
      std::printf("\n");
    }
    return 0;
  } else if ((Is(command, "del") || Is(command, "erase")) && !arguments.empty()) {
    int level = 0;
    for (const std::string &path : arguments) {
      if (DeleteFileA(path.c_str())) continue;
      DWORD error = GetLastError();
      Say(line, error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? "Could Not Find " + path
                                                                               : path + "\nAccess is denied.");
      level = 1;
    }
    return level;
  } else if ((Is(command, "rd") || Is(command, "rmdir")) && arguments.size() == 1) {
    if (subtree ? RemoveTree(arguments[0]) : RemoveDirectoryA(arguments[0].c_str()) != 0) return 0;
    Say(line, GetLastError() == ERROR_DIR_NOT_EMPTY ? "The directory is not empty." : "Access is denied.");
    return 1;
  }
  Say(line, "'" + command + "' is not recognized as an internal or external command,\noperable program or batch file.");
  return 9009;
}

std::vector<std::string> ReadLines(const char *path) {
  std::vector<std::string> lines;
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return lines;
  std::string text;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
  CloseHandle(file);
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Runs a batch file. The whole file is read first, so that it may delete itself.
int RunBatch(const char *path) {
  std::vector<std::string> lines = ReadLines(path);
  if (lines.empty() && !Exists(path)) {
    std::fprintf(stderr, "The system cannot find the path specified.\n");
    return 1;
  }
  int level = 0;
  for (size_t next = 0; next < lines.size();) {
    std::string text = lines[next++];
    size_t start = text.find_first_not_of(" \t@");
    if (start == std::string::npos || text[start] == ':') continue;  // blank, or a label
    std::string jump;
    level = Run(ParseLine(text.substr(start)), 0, jump);
    if (jump.empty()) continue;
    size_t target = std::string::npos;
    for (size_t i = 0; i < lines.size() && target == std::string::npos; ++i) {
      size_t at = lines[i].find_first_not_of(" \t");
      if (at != std::string::npos && lines[i][at] == ':' && strcasecmp(lines[i].c_str() + at + 1, jump.c_str()) == 0) {
        target = i + 1;
      }
    }
    if (target == std::string::npos) {
      std::fprintf(stderr, "The system cannot find the batch label specified - %s\n", jump.c_str());
      return 1;
    }
    // A loop that waits for another process to let go of a file need not take a whole
    // processor meanwhile.
    if (target <= next) Sleep(10);
    next = target;
  }
  return level;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && (Is(argv[1], "/c") || Is(argv[1], "/k"))) return RunBatch(argv[2]);
  std::fprintf(stderr, "CMD.EXE runs a batch file of the machine: CMD.EXE /C FILE\n");
  return 1;
}
