// fopen of the Win32 run time: a Win32 path, and text mode unless the mode says "b".
//
// A stream is a host FILE either way, so every stdio call (fgets, fread, rewind, ftell,
// fclose, ...) works on it unchanged. Binary streams are plain host streams. Text streams are
// host streams over a small translating layer (fopencookie): reading turns a carriage return
// and line feed pair into one line feed and stops at CTRL+Z; writing turns each line feed into
// a pair. They are unbuffered at the host's level, with the buffering done below the
// translation, so that ftell and fseek see the file's own byte offsets, as on Win32.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ntcompat.h>

#include <string>

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr size_t kRawBufferSize = 4096;

struct TextStream {
  int fd;
  char raw[kRawBufferSize];
  size_t position = 0;  // next unread byte of raw
  size_t length = 0;    // bytes of raw filled
  bool ended = false;   // a CTRL+Z was read
};

// Reads more of the file behind what is left unread; false at the end or on an error (the
// error then in errno, with `failed` set).
bool Refill(TextStream &stream, bool &failed) {
  size_t kept = stream.length - stream.position;
  memmove(stream.raw, stream.raw + stream.position, kept);
  stream.position = 0;
  stream.length = kept;
  for (;;) {
    ssize_t got = read(stream.fd, stream.raw + kept, kRawBufferSize - kept);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failed = true;
    if (got <= 0) return false;
    stream.length += static_cast<size_t>(got);
    return true;
  }
}

ssize_t ReadText(void *cookie, char *buffer, size_t size) {
  auto &stream = *static_cast<TextStream *>(cookie);
  size_t out = 0;
  bool failed = false;
  while (out < size && !stream.ended) {
    if (stream.position == stream.length && !Refill(stream, failed)) break;
    char c = stream.raw[stream.position];
    if (c == kCtrlZ) {
      stream.ended = true;
      break;
    }
    if (c == '\r') {
      // A pair reads as its line feed; a lone carriage return stays. Look at the next byte,
      // reading on when the carriage return is the last one buffered.
      if (stream.position + 1 == stream.length && !Refill(stream, failed) && failed) break;
      if (stream.position + 1 < stream.length && stream.raw[stream.position + 1] == '\n') {
        ++stream.position;
        c = '\n';
      }
    }
    buffer[out++] = c;
    ++stream.position;
  }
  if (failed && out == 0) return -1;
  return static_cast<ssize_t>(out);
}

// The file's own offset of the next byte the reader gets.
off64_t RawPosition(TextStream &stream) {
  off64_t end = lseek64(stream.fd, 0, SEEK_CUR);
  return end < 0 ? end : end - static_cast<off64_t>(stream.length - stream.position);
}

int SeekText(void *cookie, off64_t *offset, int whence) {
  auto &stream = *static_cast<TextStream *>(cookie);
  off64_t target;
  if (whence == SEEK_SET) {
    target = *offset;
  } else if (whence == SEEK_CUR) {
    off64_t here = RawPosition(stream);
    if (here < 0) return -1;
    target = here + *offset;
  } else {
    off64_t end = lseek64(stream.fd, 0, SEEK_END);
    if (end < 0) return -1;
    target = end + *offset;
  }
  if (target < 0) {
    errno = EINVAL;
    return -1;
  }
  if (lseek64(stream.fd, target, SEEK_SET) < 0) return -1;
  stream.position = stream.length = 0;
  stream.ended = false;
  *offset = target;
  return 0;
}

bool WriteAll(int fd, const char *data, size_t size) {
  while (size > 0) {
    ssize_t put = write(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

ssize_t WriteText(void *cookie, const char *buffer, size_t size) {
  auto &stream = *static_cast<TextStream *>(cookie);
  if (stream.position != stream.length) {
    // Writing after reading: continue at the reader's place, not at the buffer's end.
    off64_t here = RawPosition(stream);
    if (here < 0 || lseek64(stream.fd, here, SEEK_SET) < 0) return -1;
    stream.position = stream.length = 0;
  }
  size_t start = 0;
  for (size_t i = 0; i < size; ++i) {
    if (buffer[i] != '\n') continue;
    if (!WriteAll(stream.fd, buffer + start, i - start) || !WriteAll(stream.fd, "\r\n", 2))
      return start > 0 ? static_cast<ssize_t>(start) : -1;
    start = i + 1;
  }
  if (!WriteAll(stream.fd, buffer + start, size - start))
    return start > 0 ? static_cast<ssize_t>(start) : -1;
  return static_cast<ssize_t>(size);
}

int CloseText(void *cookie) {
  auto *stream = static_cast<TextStream *>(cookie);
  int result = close(stream->fd);
  delete stream;
  return result;
}

// The run time's errno for a Win32 path the machine could not resolve.
int ErrnoFromWin32Error(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return EACCES;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY: return ENOMEM;
    default: return EINVAL;
  }
}

// Streams open the host file themselves, past CreateFileA's refusals; a disc is never
// written all the same: CreateFileA would give a cdrom drive's ERROR_WRITE_PROTECT, which the
// Win32 run time reads as EACCES.
bool OnWriteProtectedDrive(const char *path) {
  std::string full(MAX_PATH, '\0');
  DWORD length = GetFullPathNameA(path, static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length >= full.size()) {
    full.resize(length);
    length = GetFullPathNameA(path, static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  NtcompatDrive drive;
  return length >= 2 && length < full.size() && full[1] == ':' &&
         NtcompatGetDrive(full[0], &drive) && drive.type == NTCOMPAT_DRIVE_CDROM;
}

struct Mode {
  int flags;           // open(2) flags
  const char *host;    // the same for the host's stdio
  bool text;
};

// Parses a run-time mode: r, w or a, then any of + b t and the run time's hints (c n S R T
// D N), which the stand-in accepts and, but for b and t, does not act on.
bool ParseMode(const char *mode, Mode &parsed) {
  char base = mode[0];
  bool update = false, binary = false;
  if (base != 'r' && base != 'w' && base != 'a') return false;
  for (const char *p = mode + 1; *p; ++p) {
    switch (*p) {
      case '+': update = true; break;
      case 'b': binary = true; break;
      case 't': binary = false; break;
      case 'c': case 'n': case 'S': case 'R': case 'T': case 'D': case 'N': break;
      default: return false;
    }
  }
  int access = update ? O_RDWR : base == 'r' ? O_RDONLY : O_WRONLY;
  int create = base == 'w' ? O_CREAT | O_TRUNC : base == 'a' ? O_CREAT | O_APPEND : 0;
  parsed.flags = access | create | O_CLOEXEC;
  static const char *const kHostModes[2][3] = {{"r", "w", "a"}, {"r+", "w+", "a+"}};
  parsed.host = kHostModes[update][base == 'r' ? 0 : base == 'w' ? 1 : 2];
  parsed.text = !binary;
  return true;
}

}  // namespace

extern "C" NTCOMPAT_DLLEXPORT FILE *__wrap_fopen(const char *path, const char *mode) {
  Mode parsed{};
  if (!path || !mode || !ParseMode(mode, parsed)) {
    errno = EINVAL;
    return nullptr;
  }
  if ((parsed.flags & (O_WRONLY | O_RDWR | O_CREAT)) != 0 && OnWriteProtectedDrive(path)) {
    errno = EACCES;
    return nullptr;
  }
  std::string host(NTCOMPAT_HOST_PATH_SIZE, '\0');
  DWORD length = NtcompatGetHostPath(path, host.data(), static_cast<DWORD>(host.size()));
  if (length == 0 || length >= host.size()) {
    errno = length == 0 ? ErrnoFromWin32Error(GetLastError()) : ENAMETOOLONG;
    return nullptr;
  }
  host.resize(length);

  int fd = open(host.c_str(), parsed.flags, 0666);
  if (fd < 0) {
    if (errno == EISDIR) errno = EACCES;
    return nullptr;
  }
  // The host opens a folder for reading; the run time refuses to.
  struct stat status;
  if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    close(fd);
    errno = EACCES;
    return nullptr;
  }
  if (!parsed.text) {
    FILE *file = fdopen(fd, parsed.host);
    if (!file) close(fd);
    return file;
  }
  auto *stream = new TextStream{};
  stream->fd = fd;
  FILE *file = fopencookie(stream, parsed.host, {ReadText, WriteText, SeekText, CloseText});
  if (!file) {
    int error = errno;
    close(fd);
    delete stream;
    errno = error;
    return nullptr;
  }
  setvbuf(file, nullptr, _IONBF, 0);
  return file;
}
