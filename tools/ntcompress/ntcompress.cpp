// ntcompress: compresses a file into the SZDD format that EXPAND and setup's LZ32 expand, for
// the build's distribution media. The target appears whole or not at all: it is written into a
// file without a name in the target's folder and named at the end, so that neither a failure
// nor a kill leaves anything behind, whatever the length of the target's name.
#include "ntcompress.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "hostfile.h"
#include "szdd.h"

namespace ntcompress {

namespace {

constexpr const char *kUsage = "usage: ntcompress SOURCE TARGET";

int ReportFailure(const std::string &what, const std::string &reason) {
  std::fprintf(stderr, "ntcompress: %s: %s\n", what.c_str(), reason.c_str());
  return kFailed;
}

int ReportUsageError(const std::string &problem) {
  std::fprintf(stderr, "ntcompress: %s\n%s\n", problem.c_str(), kUsage);
  return kUsageError;
}

void PrintHelp() {
  std::printf(
      "%s\n\n"
      "Writes TARGET as SOURCE compressed in the SZDD format of COMPRESS.EXE, which EXPAND\n"
      "and LZ32 expand. When TARGET's name ends in '_' in place of SOURCE's last character,\n"
      "the header keeps that character, upper-cased, for the expanded name. TARGET appears\n"
      "whole or not at all. SOURCE is a regular file of at most 4294967295 bytes.\n\n"
      "Exit status: 0 on success, 1 when the compression fails, 2 for a usage error.\n",
      kUsage);
}

const std::string kTooLarge = "it is larger than " + std::to_string(kLargestSource) +
                              " bytes, the most an SZDD header can give";

// Reads the whole of the regular file `path` into `buffer` after kLeadIn bytes of room.
// False, with the reason.
bool ReadSource(const std::string &path, std::vector<unsigned char> &buffer, std::string &reason) {
  std::string bytes;
  if (!nttools::ReadHostFile(path, kLargestSource, bytes, reason, kTooLarge)) return false;
  buffer.resize(kLeadIn + bytes.size());
  std::memcpy(buffer.data() + kLeadIn, bytes.data(), bytes.size());
  return true;
}

// The header's missing character. COMPRESS -r names its output as the source with the last
// character put as '_', and keeps that character, upper-cased, for EXPAND to give the name
// back; 0 where the target keeps the source's last character.
unsigned char MissingCharacter(const std::string &source, const std::string &target) {
  std::string sourceName = std::filesystem::path(source).filename().string();
  std::string targetName = std::filesystem::path(target).filename().string();
  if (sourceName.empty() || targetName.empty()) return 0;
  if (targetName.back() != '_' || sourceName.back() == '_') return 0;
  unsigned char last = static_cast<unsigned char>(sourceName.back());
  return last < 0x80 ? static_cast<unsigned char>(std::toupper(last)) : last;
}

// The names this tool gives a file of its own: ".ntcompress-PID-N" in the target's folder, short
// so that a target of the longest name still has room beside it, and naming its process so
// that a later run can tell a leftover from a file another run is still writing.
constexpr std::string_view kTemporaryPrefix = ".ntcompress-";

std::string FolderOf(const std::string &target) {
  std::string folder = std::filesystem::path(target).parent_path().string();
  return folder.empty() ? "." : folder;
}

std::string TemporaryName(const std::string &folder) {
  static unsigned counter = 0;
  return folder + "/" + std::string(kTemporaryPrefix) + std::to_string(getpid()) + "-" +
         std::to_string(counter++);
}

// What a kill left in the target's folder: a file of this tool's own whose process has ended
// (one is only ever named for the moment between linking and renaming it, or written under
// that name where the file system makes no unnamed files), and the "TARGET.ntcompress-XXXXXX"
// of the versions before, whose six random characters follow the target's own name.
void RemoveLeftovers(const std::string &target) {
  const std::string folder = FolderOf(target);
  const std::string older = std::filesystem::path(target).filename().string() + ".ntcompress-";
  DIR *listing = opendir(folder.c_str());
  if (listing == nullptr) return;
  while (const dirent *entry = readdir(listing)) {
    std::string_view name = entry->d_name;
    bool leftover = false;
    if (name.starts_with(kTemporaryPrefix)) {
      std::string_view rest = name.substr(kTemporaryPrefix.size());
      long pid = 0;
      auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
      leftover = error == std::errc() && end != rest.data() && *end == '-' && pid > 0 &&
                 kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    } else {
      leftover = name.size() == older.size() + 6 && name.starts_with(older);
    }
    if (leftover) unlinkat(dirfd(listing), entry->d_name, 0);
  }
  closedir(listing);
}

// The target's data, in a file without a name in the target's folder (O_TMPFILE), given the
// target's name when whole: the file dies with the process until then. Where the folder's file
// system makes no unnamed files, it is written under a temporary name instead.
class StagedTarget {
 public:
  explicit StagedTarget(const std::string &target) : folder_(FolderOf(target)) {
    // The target gets what a new file gets: 0666 less the umask, as open applies it.
    fd_ = open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
      do {
        temporary_ = TemporaryName(folder_);
        fd_ = open(temporary_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0666);
      } while (fd_ < 0 && errno == EEXIST);
      if (fd_ < 0) temporary_.clear();
    }
  }
  ~StagedTarget() {
    if (fd_ >= 0) close(fd_);
    if (!temporary_.empty()) unlink(temporary_.c_str());
  }
  StagedTarget(const StagedTarget &) = delete;
  StagedTarget &operator=(const StagedTarget &) = delete;

  bool Made() const { return fd_ >= 0; }

  bool Write(std::span<const unsigned char> bytes) {
    while (!bytes.empty()) {
      ssize_t wrote = write(fd_, bytes.data(), bytes.size());
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0) return false;
      bytes = bytes.subspan(static_cast<size_t>(wrote));
    }
    return true;
  }

  // Gives the file the target's name, replacing what held it, and closes it. False, with
  // errno, when that fails; the target is then as it was.
  bool NameAs(const std::string &target) {
    if (temporary_.empty()) {
      // A descriptor is linked through its entry in /proc, which needs no privilege
      // (AT_EMPTY_PATH does). A name that exists is replaced through a name of the tool's own,
      // since a link never replaces one; a kill between the two leaves that name, which the
      // next run removes.
      char self[64];
      std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
      if (linkat(AT_FDCWD, self, AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) return Close();
      if (errno != EEXIST) return false;
      int linked;
      do {
        temporary_ = TemporaryName(folder_);
        linked = linkat(AT_FDCWD, self, AT_FDCWD, temporary_.c_str(), AT_SYMLINK_FOLLOW);
      } while (linked != 0 && errno == EEXIST);
      if (linked != 0) {
        temporary_.clear();
        return false;
      }
    }
    if (rename(temporary_.c_str(), target.c_str()) != 0) return false;
    temporary_.clear();
    return Close();
  }

 private:
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

  std::string folder_;
  std::string temporary_;  // the file's name while it has one that is not the target's
  int fd_ = -1;
};

// Writes the SZDD file of the data in `buffer` (after its kLeadIn bytes) as `target`. False,
// with the reason; the target is then as it was.
bool WriteTarget(const std::string &target, std::vector<unsigned char> &buffer,
                 unsigned char missing, std::string &reason) {
  RemoveLeftovers(target);
  StagedTarget file(target);
  if (!file.Made()) {
    reason = std::strerror(errno);
    return false;
  }
  int writeError = 0;
  bool written = WriteSzdd(buffer, missing, [&](std::span<const unsigned char> piece) {
    if (file.Write(piece)) return true;
    writeError = errno;
    return false;
  });
  if (!written) {
    reason = std::strerror(writeError);
    return false;
  }
  if (!file.NameAs(target)) {
    reason = std::strerror(errno);
    return false;
  }
  return true;
}

int Compress(const std::string &source, const std::string &target) {
  std::vector<unsigned char> buffer;
  std::string reason;
  if (!ReadSource(source, buffer, reason)) return ReportFailure("reading " + source, reason);
  if (!WriteTarget(target, buffer, MissingCharacter(source, target), reason))
    return ReportFailure("writing " + target, reason);
  return kSucceeded;
}

}  // namespace

}  // namespace ntcompress

int main(int argc, char **argv) {
  using namespace ntcompress;
  if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
    PrintHelp();
    return kSucceeded;
  }
  if (argc != 3) return ReportUsageError(argc < 3 ? "SOURCE and TARGET are needed" : "too many arguments");
  try {
    return Compress(argv[1], argv[2]);
  } catch (const std::bad_alloc &) {
    return ReportFailure(argv[1], "out of memory");
  }
}
