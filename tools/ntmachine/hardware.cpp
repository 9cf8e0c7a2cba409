// hdw list, add, remove, seal and check: the supported-hardware list for administrators, who
// cannot edit a binary list by hand. Sealing and checking go through SVCBASE.DLL itself, so
// they give the product's own answers; the rest reads and writes the file through the
// stand-in like any program on the machine.
#include <stdio.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ntmachine.h"
#include "svcbase.h"

namespace ntmachine {

namespace {

constexpr size_t kChecksumSize = 4;
constexpr size_t kLongestName = SYS_HDW_DEVICE_NAME_SIZE - 1;

struct List {
  uint32_t stored = 0;
  bool hasChecksum = false;
  std::vector<std::string> records;  // SYS_HDW_RECORD_SIZE bytes each, in file order
  std::string trailing;              // a last piece too short to be a record
};

// The checksum as the library computes it.
uint32_t Checksum(const List &list) {
  uint32_t value = SYS_HDW_CHECKSUM_START;
  for (const auto &record : list.records) {
    for (unsigned char byte : record) value *= byte;
  }
  return value;
}

std::string LittleEndian(uint32_t value) {
  return {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
          static_cast<char>(value >> 24)};
}

uint16_t Word(const std::string &record, size_t offset) {
  return static_cast<uint16_t>(static_cast<unsigned char>(record[offset]) |
                               static_cast<unsigned char>(record[offset + 1]) << 8);
}

// The record's name up to its NUL, or all 33 bytes when it has none.
std::string RecordName(const std::string &record) {
  return std::string(record.data(), strnlen(record.data(), SYS_HDW_DEVICE_NAME_SIZE));
}

std::string Hex(uint32_t value) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
  HANDLE Get() const { return handle_; }
  bool Close() {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return CloseHandle(handle) != FALSE;
  }

 private:
  HANDLE handle_;
};

// The longest list read: 65535 records, the checksum and a trailing piece. A list is read
// whole into memory, so a file named by mistake (a disk image, a device) must not be.
constexpr size_t kLongestList = kChecksumSize + 65535 * SYS_HDW_RECORD_SIZE + SYS_HDW_RECORD_SIZE - 1;

// Why the list `path` cannot be read, or empty. Devices and FIFOs are refused before anything
// opens them: an open alone can block, and a read can go on without end.
std::string ListFileProblem(const std::string &path) {
  std::string host;
  if (!QueryText([&](char *buffer, DWORD size) { return NtcompatGetHostPath(path.c_str(), buffer, size); },
                 NTCOMPAT_HOST_PATH_SIZE, host)) {
    return {};  // the stand-in's own open names the reason
  }
  struct stat status;
  if (stat(host.c_str(), &status) != 0) return {};
  return FileKindProblem(status);
}

// False with the reason in `problem`, or with the last error when `problem` stays empty.
bool ReadList(const std::string &path, List &list, std::string &problem) {
  if (problem = ListFileProblem(path); !problem.empty()) return false;
  Handle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.Get() == INVALID_HANDLE_VALUE) return false;
  std::string bytes;
  char buffer[4096];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file.Get(), buffer, sizeof buffer, &read, nullptr)) return false;
    if (read == 0) break;
    if (bytes.size() + read > kLongestList) {
      problem = "the file is larger than the limit of " + std::to_string(kLongestList) +
                " bytes (65535 records)";
      return false;
    }
    bytes.append(buffer, read);
  }
  list = List{};
  if (bytes.size() < kChecksumSize) {
    list.trailing = bytes;
    return true;
  }
  list.hasChecksum = true;
  list.stored = static_cast<uint32_t>(Word(bytes, 0)) | static_cast<uint32_t>(Word(bytes, 2)) << 16;
  size_t at = kChecksumSize;
  for (; at + SYS_HDW_RECORD_SIZE <= bytes.size(); at += SYS_HDW_RECORD_SIZE) {
    list.records.push_back(bytes.substr(at, SYS_HDW_RECORD_SIZE));
  }
  list.trailing = bytes.substr(at);
  return true;
}

int ReportReadFailure(const std::string &path, const std::string &problem) {
  return problem.empty() ? ReportWin32Failure("read " + path) : ReportFailure("read " + path, problem);
}

// The list is written whole into a new file beside it, which then takes its place in one
// step, so a failure leaves the old list as it was. MoveFileA never replaces a file, so the
// replacing is the host's rename, which is atomic.
int WriteList(const std::string &path, const List &list) {
  std::string bytes = LittleEndian(list.stored);
  for (const auto &record : list.records) bytes += record;
  bytes += list.trailing;

  // A name nobody can guess, made new: nothing planted there is written through.
  std::random_device random;
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".new%08x%08x", static_cast<unsigned>(random()),
                static_cast<unsigned>(random()));
  std::string temporary = path + suffix;
  {
    Handle file(CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE) return ReportWin32Failure("create " + temporary);
    DWORD written = 0;
    if (!WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size() || !FlushFileBuffers(file.Get()) || !file.Close()) {
      int status = ReportWin32Failure("write " + temporary);
      DeleteFileA(temporary.c_str());
      return status;
    }
  }
  char from[NTCOMPAT_HOST_PATH_SIZE], to[NTCOMPAT_HOST_PATH_SIZE];
  DWORD fromLength = NtcompatGetHostPath(temporary.c_str(), from, sizeof from);
  DWORD toLength = NtcompatGetHostPath(path.c_str(), to, sizeof to);
  if (fromLength == 0 || fromLength >= sizeof from || toLength == 0 || toLength >= sizeof to) {
    int status = ReportWin32Failure("find " + path + " on the host");
    DeleteFileA(temporary.c_str());
    return status;
  }
  if (std::rename(from, to) != 0) {
    int status = ReportFailure("replace " + path, std::strerror(errno));
    DeleteFileA(temporary.c_str());
    return status;
  }
  return kSucceeded;
}

bool SameName(const std::string &a, const std::string &b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// A number of the command line, decimal or 0x hexadecimal, whole and within `largest`.
bool ParseNumber(const std::string &text, unsigned long largest, unsigned long &value) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  errno = 0;
  char *end = nullptr;
  value = std::strtoul(text.c_str(), &end, text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0 ? 16 : 10);
  return errno == 0 && end != nullptr && *end == '\0' && value <= largest;
}

int CheckName(const std::string &name) {
  if (name.size() > kLongestName) {
    return ReportUsageError("a device name has at most " + std::to_string(kLongestName) +
                            " characters: " + name);
  }
  return kSucceeded;
}

// What the change did to the list's seal: the stored checksum is left as it was, and it may
// or may not match the records now (most lists seal to 0, which every change keeps).
void SaySealState(const std::string &path, const List &list) {
  uint32_t computed = Checksum(list);
  if (computed == list.stored) {
    std::printf("the stored checksum %s still matches the records\n", Hex(list.stored).c_str());
  } else {
    std::printf("the stored checksum %s no longer matches the records (%s): the product will not\n"
                "use the list until it is sealed again: ntmachine hdw seal '%s'\n",
                Hex(list.stored).c_str(), Hex(computed).c_str(), path.c_str());
  }
}

// Makes the folders that lead to the file `path`, so that a new list can go where setup puts
// it on a machine that has no installation yet. False, with the last error, when one cannot
// be made.
bool MakeFoldersOf(const std::string &path, std::vector<std::string> &made) {
  size_t end = path.find_last_of("\\/");
  if (end == std::string::npos) return true;
  // The root of a drive (C:\) and a drive-relative start (C:) are there already.
  for (size_t at = path.find_first_of("\\/", 0); at != std::string::npos && at <= end;
       at = path.find_first_of("\\/", at + 1)) {
    std::string folder = path.substr(0, at);
    if (folder.empty() || (folder.size() == 2 && folder[1] == ':')) continue;
    DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) continue;
    if (!CreateDirectoryA(folder.c_str(), nullptr)) return false;
    made.push_back(folder);
  }
  return true;
}

}  // namespace

int RunHdwList(const Arguments &arguments) {
  if (arguments.size() != 1) return ReportUsageError("hdw list takes a list file");
  List list;
  std::string problem;
  if (!ReadList(arguments[0], list, problem)) return ReportReadFailure(arguments[0], problem);
  std::printf("%-33s %4s %6s %6s\n", "NAME", "TYPE", "A", "B");
  for (const auto &record : list.records) {
    std::string name = RecordName(record);
    std::printf("%-33s %4u %6u %6u%s\n", Printable(name, "\\").c_str(),
                static_cast<unsigned char>(record[33]), Word(record, 34), Word(record, 36),
                name.size() == SYS_HDW_DEVICE_NAME_SIZE ? "  (name without its NUL)" : "");
  }
  std::printf("%zu record%s\n", list.records.size(), list.records.size() == 1 ? "" : "s");
  if (!list.trailing.empty()) {
    std::printf("%zu byte%s at the end %s no record and %s ignored\n", list.trailing.size(),
                list.trailing.size() == 1 ? "" : "s", list.trailing.size() == 1 ? "is" : "are",
                list.trailing.size() == 1 ? "is" : "are");
  }
  if (!list.hasChecksum) {
    std::printf("checksum: none, the file is shorter than 4 bytes: the product will not use it\n");
  } else {
    uint32_t computed = Checksum(list);
    std::printf("checksum: stored %s, records give %s: %s\n", Hex(list.stored).c_str(),
                Hex(computed).c_str(),
                computed == list.stored ? "matches" : "does not match, the product will not use the list");
  }
  return kSucceeded;
}

int RunHdwAdd(const Arguments &arguments) {
  if (arguments.size() != 5) return ReportUsageError("hdw add takes a list file, NAME, TYPE, A and B");
  const std::string &path = arguments[0], &name = arguments[1];
  if (int status = CheckName(name); status != kSucceeded) return status;
  unsigned long type = 0, a = 0, b = 0;
  if (!ParseNumber(arguments[2], 0xFF, type)) return ReportUsageError("TYPE is a number from 0 to 255");
  if (!ParseNumber(arguments[3], 0xFFFF, a) || !ParseNumber(arguments[4], 0xFFFF, b)) {
    return ReportUsageError("A and B are numbers from 0 to 65535");
  }

  // Read, change and replace under the machine's lock, so that concurrent changes all land.
  MachineLock lock;
  if (!lock.Held()) return ReportFailure("add to " + path, lock.Problem());
  List list;
  std::string problem;
  std::vector<std::string> madeFolders;
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      return ReportFailure("add to " + path, "it is a folder, not a file");
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) return ReportFailure("add to " + path, "the file is read-only");
    if (!ReadList(path, list, problem)) return ReportReadFailure(path, problem);
  } else if (GetLastError() == ERROR_PATH_NOT_FOUND) {
    if (!MakeFoldersOf(path, madeFolders)) return ReportWin32Failure("make the folder of " + path);
  } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
    return ReportWin32Failure("read " + path);
  }
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    list.hasChecksum = true;  // a new list, not sealed yet
  } else if (!list.hasChecksum) {
    return ReportFailure("add to " + path, "the file is shorter than a checksum and is no list");
  }
  for (const auto &record : list.records) {
    if (SameName(RecordName(record), name)) return ReportFailure("add " + name, "it is listed already");
  }
  std::string record(SYS_HDW_RECORD_SIZE, '\0');
  std::memcpy(record.data(), name.data(), name.size());
  record[33] = static_cast<char>(type);
  record[34] = static_cast<char>(a & 0xFF);
  record[35] = static_cast<char>(a >> 8);
  record[36] = static_cast<char>(b & 0xFF);
  record[37] = static_cast<char>(b >> 8);
  list.records.push_back(record);  // before a trailing piece, which stays at the end
  if (int status = WriteList(path, list); status != kSucceeded) {
    for (auto folder = madeFolders.rbegin(); folder != madeFolders.rend(); ++folder) {
      RemoveDirectoryA(folder->c_str());
    }
    return status;
  }
  for (const auto &folder : madeFolders) std::printf("made the folder %s\n", folder.c_str());
  std::printf("added %s to %s\n", Printable(name, "\\").c_str(), path.c_str());
  SaySealState(path, list);
  return kSucceeded;
}

int RunHdwRemove(const Arguments &arguments) {
  if (arguments.size() != 2) return ReportUsageError("hdw remove takes a list file and NAME");
  const std::string &path = arguments[0], &name = arguments[1];
  if (int status = CheckName(name); status != kSucceeded) return status;
  MachineLock lock;
  if (!lock.Held()) return ReportFailure("remove from " + path, lock.Problem());
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    return ReportFailure("remove from " + path, "the file is read-only");
  }
  List list;
  std::string problem;
  if (!ReadList(path, list, problem)) return ReportReadFailure(path, problem);
  size_t before = list.records.size();
  std::erase_if(list.records, [&](const std::string &record) { return SameName(RecordName(record), name); });
  if (list.records.size() == before) return ReportFailure("remove " + name, "it is not in " + path);
  if (int status = WriteList(path, list); status != kSucceeded) return status;
  std::printf("removed %s from %s\n", Printable(name, "\\").c_str(), path.c_str());
  SaySealState(path, list);
  return kSucceeded;
}

int RunHdwSeal(const Arguments &arguments) {
  if (arguments.size() != 1) return ReportUsageError("hdw seal takes a list file");
  const std::string &path = arguments[0];
  if (std::string problem = ListFileProblem(path); !problem.empty()) {
    return ReportFailure("seal " + path, problem);
  }
  std::string libraryPath;
  if (!LibraryBesideTool(libraryPath)) return ReportWin32Failure("find SVCBASE.DLL");
  Library library(libraryPath);
  if (library.Get() == nullptr) return ReportWin32Failure("load " + libraryPath);
  auto seal = reinterpret_cast<decltype(&SysHdwSetDevFileCheckSum)>(
      GetProcAddress(library.Get(), MAKEINTRESOURCEA(SVCBASE_ORDINAL_SysHdwSetDevFileCheckSum)));
  if (seal == nullptr) return ReportWin32Failure("find SysHdwSetDevFileCheckSum in " + libraryPath);
  SysStatus status = seal(path.c_str());
  if (status == SYS_ERR_DEVFILE_OPEN) {
    return ReportFailure("seal " + path, "the file cannot be opened for reading and writing (7002)");
  }
  if (status != 0) return ReportFailure("seal " + path, "the checksum cannot be written (" + std::to_string(status) + ")");
  List list;
  std::string problem;
  if (ReadList(path, list, problem) && list.hasChecksum) {
    std::printf("sealed %s: checksum %s over %zu records\n", path.c_str(), Hex(list.stored).c_str(),
                list.records.size());
  } else {
    std::printf("sealed %s\n", path.c_str());
  }
  return kSucceeded;
}

int RunHdwCheck(const Arguments &arguments) {
  if (arguments.size() != 2) return ReportUsageError("hdw check takes a list file and a device NAME");
  const std::string &path = arguments[0], &name = arguments[1];
  std::string libraryPath;
  if (!LibraryBesideTool(libraryPath)) return ReportWin32Failure("find SVCBASE.DLL");
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return ReportWin32Failure("read " + path);
  if (std::string problem = ListFileProblem(path); !problem.empty()) {
    return ReportFailure("read " + path, problem);
  }

  // The library reads only the list beside itself: a copy of each goes into a folder of
  // its own, which is removed again whatever happens.
  char windows[MAX_PATH];
  UINT length = GetWindowsDirectoryA(windows, sizeof windows);
  if (length == 0 || length >= sizeof windows) return ReportWin32Failure("find the Windows directory");
  std::string temp = std::string(windows) + "\\TEMP";
  CreateDirectoryA(temp.c_str(), nullptr);  // it may exist
  std::string folder = temp + "\\HDW" + std::to_string(getpid());
  if (!CreateDirectoryA(folder.c_str(), nullptr)) return ReportWin32Failure("create " + folder);
  std::string library = folder + "\\SVCBASE.DLL", list = folder + "\\" SYS_HDW_LIST_FILE_NAME;
  struct Cleanup {
    std::string folder, library, list;
    ~Cleanup() {
      DeleteFileA(library.c_str());
      DeleteFileA(list.c_str());
      RemoveDirectoryA(folder.c_str());
    }
  } cleanup{folder, library, list};
  if (!CopyFileA(libraryPath.c_str(), library.c_str(), TRUE)) return ReportWin32Failure("copy " + libraryPath);
  if (!CopyFileA(path.c_str(), list.c_str(), TRUE)) return ReportWin32Failure("copy " + path);

  SysStatus status;
  {
    Library loaded(library);
    if (loaded.Get() == nullptr) return ReportWin32Failure("load " + library);
    auto lookup = reinterpret_cast<decltype(&SysHdwRegisterDrive)>(
        GetProcAddress(loaded.Get(), MAKEINTRESOURCEA(SVCBASE_ORDINAL_SysHdwRegisterDrive)));
    if (lookup == nullptr) return ReportWin32Failure("find SysHdwRegisterDrive in " + library);
    status = lookup(name.c_str());
  }
  if (status == 0) {
    std::printf("%s is listed\n", Printable(name, "\\").c_str());
    return kSucceeded;
  }
  std::printf("%s is not listed, or the list is unusable (%u); hdw list shows which\n",
              Printable(name, "\\").c_str(), status);
  return kFailed;
}

}  // namespace ntmachine
