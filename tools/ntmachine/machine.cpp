// The machine as a whole (create, show) and its names: host paths to Win32 names and back.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "ntmachine.h"

namespace fs = std::filesystem;

namespace ntmachine {

namespace {

// Win32 orders names without regard to case; byte order breaks ties so the order is stable.
bool ComesBefore(const std::string &a, const std::string &b) {
  auto folded = [](std::string text) {
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  std::string foldedA = folded(a), foldedB = folded(b);
  return foldedA != foldedB ? foldedA < foldedB : a < b;
}

// A host name that Win32 could not spell names nothing on the machine.
bool IsWin32Spelling(std::string_view name) {
  if (name.empty() || name.size() > 255 || name.back() == '.' || name.back() == ' ') return false;
  for (char c : name) {
    if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos ||
        static_cast<unsigned char>(c) < 32) {
      return false;
    }
  }
  return true;
}

struct Entry {
  std::string name;
  fs::file_status status;  // of the entry itself, a symbolic link not followed
};

// Prints what `host` holds under its Win32 name `win32`, each folder followed by its
// contents. Symbolic links are shown with their target and not followed: one to a parent
// or to / would list without end. False when some folder could not be read.
bool ListFolder(const std::string &host, const std::string &win32) {
  std::vector<Entry> entries;
  std::error_code error;
  for (fs::directory_iterator it(host, error), end; !error && it != end; it.increment(error)) {
    std::error_code ignored;
    entries.push_back({it->path().filename().string(), it->symlink_status(ignored)});
  }
  if (error) {
    ReportFailure("list " + win32 + " (" + host + ")", error.message());
    return false;
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry &a, const Entry &b) { return ComesBefore(a.name, b.name); });

  bool complete = true;
  for (const auto &entry : entries) {
    std::string hostPath = host + (host.back() == '/' ? "" : "/") + entry.name;
    if (!IsWin32Spelling(entry.name)) {
      std::printf("%s  (no Win32 name)\n", Printable(hostPath).c_str());
      continue;
    }
    std::string name = win32 + (win32.back() == '\\' ? "" : "\\") + entry.name;
    if (fs::is_symlink(entry.status)) {
      std::error_code ignored;
      std::printf("%s  -> %s\n", name.c_str(),
                  Printable(fs::read_symlink(hostPath, ignored).string()).c_str());
    } else if (fs::is_directory(entry.status)) {
      std::printf("%s\n", name.c_str());
      complete = ListFolder(hostPath, name) && complete;
    } else {
      std::error_code sizeError;
      std::uintmax_t size = fs::file_size(hostPath, sizeError);
      std::printf("%s  %ju\n", name.c_str(), sizeError ? std::uintmax_t{0} : size);
    }
  }
  return complete;
}

bool Print(const char *label, const std::function<DWORD(char *, DWORD)> &query, DWORD size,
           const char *what) {
  std::string text;
  if (!QueryText(query, size, text)) {
    ReportWin32Failure(what);
    return false;
  }
  std::printf("%-19s%s\n", label, text.c_str());
  return true;
}

}  // namespace

int RunShow(const Arguments &arguments) {
  if (!arguments.empty()) return ReportUsageError("show takes no arguments");
  // Print all that can be read, then fail if anything could not.
  bool complete = Print("Machine folder:", NtcompatGetMachineRoot, NTCOMPAT_HOST_PATH_SIZE,
                        "read the machine's folder");
  complete = Print("Windows directory:", GetWindowsDirectoryA, MAX_PATH,
                   "read the Windows directory") && complete;
  complete = Print("System directory:", GetSystemDirectoryA, MAX_PATH,
                   "read the system directory") && complete;

  std::printf("\nDrives:\n");
  complete = RunDrives({}) == kSucceeded && complete;

  std::printf("\nDrive C:\n");
  std::string root;
  if (!QueryText([](char *buffer, DWORD size) { return NtcompatGetHostPath("C:\\", buffer, size); },
                 NTCOMPAT_HOST_PATH_SIZE, root)) {
    ReportWin32Failure("find drive C:");
    return kFailed;
  }
  complete = ListFolder(root, "C:\\") && complete;
  return complete ? kSucceeded : kFailed;
}

int RunCreate(const Arguments &arguments) {
  if (!arguments.empty()) return ReportUsageError("create takes no arguments");
  // Selecting the machine, before any command runs, has made it already.
  int status = RunShow(arguments);
  std::string root;
  if (QueryText(NtcompatGetMachineRoot, NTCOMPAT_HOST_PATH_SIZE, root)) {
    std::printf(MachineExisted() ? "\nThe machine in %s existed already; nothing was changed.\n"
                                 : "\nMade a new machine in %s.\n",
                root.c_str());
  }
  return status;
}

int RunWin32Name(const Arguments &arguments) {
  if (arguments.size() != 1) return ReportUsageError("win32name takes one host path");
  const std::string &host = arguments[0];
  std::string name;
  if (!QueryText([&](char *buffer, DWORD size) {
        return NtcompatGetWin32Name(host.c_str(), buffer, size);
      }, MAX_PATH, name)) {
    return ReportWin32Failure("win32name " + host);
  }
  std::printf("%s\n", name.c_str());
  return kSucceeded;
}

int RunHostPath(const Arguments &arguments) {
  if (arguments.size() != 1) return ReportUsageError("hostpath takes one Win32 path");
  const std::string &win32 = arguments[0];
  std::string host;
  if (!QueryText([&](char *buffer, DWORD size) {
        return NtcompatGetHostPath(win32.c_str(), buffer, size);
      }, NTCOMPAT_HOST_PATH_SIZE, host)) {
    return ReportWin32Failure("hostpath " + win32);
  }
  std::printf("%s\n", host.c_str());
  return kSucceeded;
}

bool LibraryBesideTool(std::string &path) {
  char self[MAX_PATH + 1];
  DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
  if (length == 0 || length >= sizeof self) return false;
  std::string name(self, length);
  path = name.substr(0, name.find_last_of('\\') + 1) + "SVCBASE.DLL";
  return true;
}

}  // namespace ntmachine
