// ntcompress: compresses a file into the SZDD format that EXPAND and setup's LZ32 expand, for
// the build's distribution media. The target appears whole or not at all: it is written under
// a temporary name beside it and renamed at the end.
#include "ntcompress.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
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

// A file made under a unique name beside a target, removed again unless it is renamed to the
// target. Made in the target's folder, so that the rename stays in one file system and is
// atomic.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string &target) : path_(target + ".ntcompress-XXXXXX") {
    fd_ = mkstemp(path_.data());
    made_ = fd_ >= 0;
    if (!made_) return;
    // mkstemp makes the file for its owner alone; the target gets what a new file gets.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
  }
  ~TemporaryFile() {
    if (fd_ >= 0) close(fd_);
    if (made_ && !renamed_) unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile &) = delete;
  TemporaryFile &operator=(const TemporaryFile &) = delete;

  bool Made() const { return made_; }

  bool Write(std::span<const unsigned char> bytes) {
    while (!bytes.empty()) {
      ssize_t wrote = write(fd_, bytes.data(), bytes.size());
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0) return false;
      bytes = bytes.subspan(static_cast<size_t>(wrote));
    }
    return true;
  }

  // Closes the file and gives it the target's name. False, with errno, when either fails.
  bool RenameTo(const std::string &target) {
    int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) return false;
    renamed_ = rename(path_.c_str(), target.c_str()) == 0;
    return renamed_;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool made_ = false;
  bool renamed_ = false;
};

// Writes the SZDD file of the data in `buffer` (after its kLeadIn bytes) as `target`. False,
// with the reason; the target is then as it was.
bool WriteTarget(const std::string &target, std::vector<unsigned char> &buffer,
                 unsigned char missing, std::string &reason) {
  TemporaryFile file(target);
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
  if (!file.RenameTo(target)) {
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
