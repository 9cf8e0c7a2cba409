// The drive map: listing it, and mapping and unmapping drives.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "ntmachine.h"

namespace ntmachine {

namespace {

std::string DriveTypeName(UINT type) {
  LPCSTR name = NtcompatDriveTypeName(type);
  return name != nullptr ? name : "type-" + std::to_string(type);
}

bool ParseDriveType(const std::string &name, UINT &type) {
  return NtcompatDriveTypeFromName(name.c_str(), &type) != FALSE;
}

std::string FormatSerial(DWORD serial) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X-%04X", static_cast<unsigned>(serial >> 16),
                static_cast<unsigned>(serial & 0xFFFF));
  return text;
}

// Exactly XXXX-XXXX in hex, the way the drive map and `drives` write it.
bool ParseSerial(const std::string &text, DWORD &serial) {
  if (text.size() != 9 || text[4] != '-') return false;
  DWORD value = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == 4) continue;
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isxdigit(c)) return false;
    value = value << 4 | static_cast<DWORD>(std::isdigit(c) ? c - '0' : std::toupper(c) - 'A' + 10);
  }
  serial = value;
  return true;
}

// "X:" or "X", A to Z in either case.
bool ParseDriveLetter(const std::string &text, char &letter) {
  if (text.empty() || text.size() > 2 || (text.size() == 2 && text[1] != ':')) return false;
  unsigned char c = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (c < 'A' || c > 'Z') return false;
  letter = static_cast<char>(c);
  return true;
}

// The stand-in keeps fixed-size fields; read them no further than their size.
std::string Field(const char *field, size_t size) { return std::string(field, strnlen(field, size)); }

std::vector<NtcompatDrive> MachineDrives() {
  std::vector<NtcompatDrive> drives;
  // The count is the whole map even when fewer fit, so a second call with room gets them all.
  for (;;) {
    DWORD count = NtcompatGetDrives(drives.data(), static_cast<DWORD>(drives.size()));
    bool fitted = count <= drives.size();
    drives.resize(count);
    if (fitted) return drives;
  }
}

DWORD RandomSerial() {
  std::random_device random;
  return static_cast<DWORD>(random());
}

std::string LabelProblem(const std::string &label) {
  if (label.size() > NTCOMPAT_LABEL_SIZE - 1) {
    return "the label is longer than " + std::to_string(NTCOMPAT_LABEL_SIZE - 1) + " characters";
  }
  for (char c : label) {
    if (c == '"') return "a label cannot hold a double quote";
    if (static_cast<unsigned char>(c) < 32) return "a label cannot hold a control character";
  }
  return {};
}

}  // namespace

int RunDrives(const Arguments &arguments) {
  if (!arguments.empty()) return ReportUsageError("drives takes no arguments");
  struct Row {
    std::string letter, type, serial, label, host;
  };
  std::vector<Row> rows;
  size_t typeWidth = 0, labelWidth = 0;
  for (const auto &drive : MachineDrives()) {
    Row row{std::string{drive.letter, ':'}, DriveTypeName(drive.type),
            FormatSerial(drive.serialNumber),
            '"' + Field(drive.label, sizeof drive.label) + '"',
            Printable(Field(drive.hostRoot, sizeof drive.hostRoot))};
    typeWidth = std::max(typeWidth, row.type.size());
    labelWidth = std::max(labelWidth, row.label.size());
    rows.push_back(std::move(row));
  }
  for (const auto &row : rows) {
    std::printf("%s  %-*s  %s  %-*s  %s\n", row.letter.c_str(), static_cast<int>(typeWidth),
                row.type.c_str(), row.serial.c_str(), static_cast<int>(labelWidth),
                row.label.c_str(), row.host.c_str());
  }
  return kSucceeded;
}

namespace {

// What `map` was asked: the words as given, options not given left null.
struct MapRequest {
  std::string letter, folder;
  const std::string *type = nullptr, *label = nullptr, *serial = nullptr;
  bool force = false;
};

// Sorts the arguments into `request`; kSucceeded, or the usage error's status.
int ParseMapArguments(const Arguments &arguments, MapRequest &request) {
  std::vector<std::string> positional;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string &word = arguments[i];
    if (word == "--force") {
      request.force = true;
      continue;
    }
    const std::string **option = word == "--type"     ? &request.type
                                 : word == "--label"  ? &request.label
                                 : word == "--serial" ? &request.serial
                                                      : nullptr;
    if (option != nullptr) {
      if (i + 1 >= arguments.size()) return ReportUsageError(word + " needs a value");
      if (*option != nullptr) return ReportUsageError(word + " is given twice");
      *option = &arguments[++i];
    } else if (word.size() > 1 && word[0] == '-') {
      return ReportUsageError("map has no option " + word);
    } else {
      positional.push_back(word);
    }
  }
  if (positional.size() != 2) return ReportUsageError("map takes a drive and a folder");
  request.letter = positional[0];
  request.folder = positional[1];
  return kSucceeded;
}

// The letter and what was given of the type, label and serial number; kSucceeded, or the
// usage error's status.
int FillGivenFields(const MapRequest &request, NtcompatDrive &drive) {
  if (!ParseDriveLetter(request.letter, drive.letter)) {
    return ReportUsageError("not a drive letter: " + request.letter);
  }
  if (request.type != nullptr && !ParseDriveType(*request.type, drive.type)) {
    return ReportUsageError("not a drive type: " + *request.type +
                            " (removable, fixed, remote, cdrom or ramdisk)");
  }
  if (request.label != nullptr) {
    std::string problem = LabelProblem(*request.label);
    if (!problem.empty()) return ReportUsageError(problem);
    std::memcpy(drive.label, request.label->c_str(), request.label->size() + 1);
  }
  if (request.serial != nullptr && !ParseSerial(*request.serial, drive.serialNumber)) {
    return ReportUsageError("not a serial number (XXXX-XXXX in hex): " + *request.serial);
  }
  return kSucceeded;
}

// Why `folder` cannot be a drive's root, or empty.
std::string FolderProblem(const std::string &folder) {
  // drives.map keeps a relative folder relative to the machine's folder, a shell to its
  // current directory: a relative folder here would mean one thing or the other by surprise.
  if (folder.empty() || folder[0] != '/') {
    return "the folder must be an absolute path (such as \"$PWD/" + folder + "\")";
  }
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) {
    return errno == ENOENT ? "the folder does not exist" : std::strerror(errno);
  }
  if (!S_ISDIR(st.st_mode)) return "not a folder";
  if (folder.size() >= sizeof NtcompatDrive::hostRoot) {
    return "the folder's path is longer than " +
           std::to_string(sizeof NtcompatDrive::hostRoot - 1) + " bytes";
  }
  return {};
}

}  // namespace

int RunMap(const Arguments &arguments) {
  MapRequest request;
  if (int status = ParseMapArguments(arguments, request); status != kSucceeded) return status;
  NtcompatDrive drive{};
  if (int status = FillGivenFields(request, drive); status != kSucceeded) return status;
  const std::string what = "map drive " + std::string{drive.letter} + ": to " + request.folder;
  if (std::string problem = FolderProblem(request.folder); !problem.empty()) {
    return ReportFailure(what, problem);
  }
  std::memcpy(drive.hostRoot, request.folder.c_str(), request.folder.size() + 1);

  // A drive given a new folder keeps its volume's identity (serial number, type and label),
  // which setup may have noted, in what is not given anew.
  NtcompatDrive replaced;
  bool remapped = NtcompatGetDrive(drive.letter, &replaced) != FALSE;
  if (remapped && drive.letter == 'C' && !request.force) {
    return ReportFailure(what, "C: holds the machine's Windows directory; give --force to remap it");
  }
  if (request.type == nullptr) drive.type = remapped ? replaced.type : NTCOMPAT_DRIVE_FIXED;
  if (request.label == nullptr && remapped) std::memcpy(drive.label, replaced.label, sizeof drive.label);
  if (request.serial == nullptr) drive.serialNumber = remapped ? replaced.serialNumber : RandomSerial();
  if (!NtcompatMapDrive(&drive)) return ReportWin32Failure(what);

  NtcompatDrive stored;
  if (!NtcompatGetDrive(drive.letter, &stored)) stored = drive;
  std::printf("%c: -> %s (%s, \"%s\")\n", stored.letter,
              Printable(Field(stored.hostRoot, sizeof stored.hostRoot)).c_str(),
              DriveTypeName(stored.type).c_str(), Field(stored.label, sizeof stored.label).c_str());
  return kSucceeded;
}

int RunUnmap(const Arguments &arguments) {
  if (arguments.size() != 1) return ReportUsageError("unmap takes one drive");
  char letter;
  if (!ParseDriveLetter(arguments[0], letter)) {
    return ReportUsageError("not a drive letter: " + arguments[0]);
  }
  NtcompatDrive removed;
  bool known = NtcompatGetDrive(letter, &removed) != FALSE;
  if (!NtcompatUnmapDrive(letter)) return ReportWin32Failure("unmap drive " + std::string{letter});
  if (known) {
    std::printf("%c: unmapped (was %s)\n", removed.letter,
                Printable(Field(removed.hostRoot, sizeof removed.hostRoot)).c_str());
  } else {
    std::printf("%c: unmapped\n", letter);
  }
  return kSucceeded;
}

}  // namespace ntmachine
