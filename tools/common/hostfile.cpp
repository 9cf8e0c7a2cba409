#include "hostfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nttools {

namespace {

std::string SizeText(size_t bytes) {
  if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

std::string FileKindProblem(const struct stat &status) {
  if (S_ISREG(status.st_mode)) return {};
  if (S_ISDIR(status.st_mode)) return "it is a folder, not a file";
  if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return "it is a device, not a file";
  if (S_ISFIFO(status.st_mode)) return "it is a FIFO, not a file";
  if (S_ISSOCK(status.st_mode)) return "it is a socket, not a file";
  return "it is not a regular file";
}

bool ReadHostFile(const std::string &path, size_t limit, std::string &bytes, std::string &reason,
                  const std::string &tooLarge) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) {
    reason = errno == ENOENT ? "the file does not exist" : std::strerror(errno);
    return false;
  }
  if (reason = FileKindProblem(status); !reason.empty()) return false;
  // Non-blocking, so that a FIFO put in the file's place meanwhile cannot hold the open; the
  // open file is checked again, since the name may lead elsewhere by now.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  if (fstat(fd, &status) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  if (reason = FileKindProblem(status); !reason.empty()) return false;
  std::string overLimit =
      tooLarge.empty() ? "the file is larger than the limit of " + SizeText(limit) : tooLarge;
  if (static_cast<unsigned long long>(status.st_size) > limit) {
    reason = overLimit;
    return false;
  }
  // The size is only a first guess: the file may grow while it is read.
  bytes.clear();
  bytes.reserve(static_cast<size_t>(status.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      reason = std::strerror(errno);
      return false;
    }
    if (got == 0) return true;
    if (bytes.size() + static_cast<size_t>(got) > limit) {
      reason = overLimit;
      return false;
    }
    bytes.append(buffer, static_cast<size_t>(got));
  }
}

}  // namespace nttools
