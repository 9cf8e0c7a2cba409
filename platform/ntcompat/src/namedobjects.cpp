// The machine's namespace of named kernel objects.
//
// NT keeps a named object while some process holds a handle to it and forgets it when the
// last one goes, also when a process dies without closing anything. The stand-in gets the
// same lifetime from the kernel's own bookkeeping of locks:
//
// - Each named object is a file in the machine's BaseNamedObjects folder. The file holds the
//   object's shared state (a semaphore's count, a mapping's size and its bytes).
// - Every hold (every handle, in any process) is an open file description of that file with a
//   shared open-file-description lock (F_OFD_SETLK, F_RDLCK) on its first byte. The kernel drops such a
//   lock when the description's last descriptor is closed, which a dying process does too,
//   kill -9 included. Descriptors are close-on-exec, so a child never inherits a hold.
// - Whoever creates or opens a name first asks, under the namespace lock, for an exclusive
//   lock on the file without waiting. Getting it proves that nobody holds the object: the file
//   is what a dead object left behind. Create then initialises it afresh; open reports
//   ERROR_FILE_NOT_FOUND, as for a name nobody made.
// - The namespace lock (an exclusive OFD lock on the folder's .lock file, which the kernel
//   also drops for a dead holder) serialises those tests with initialisation, so a joiner
//   never sees a half-made object, and the last closer's removal of the file.
//
// Locks of one process do not stand in each other's way only when they are on the same
// description; every hold and every namespace lock opens its own, so threads of one process
// see each other exactly as other processes do.
#include "namedobjects.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "error.h"
#include "machine.h"

namespace ntcompat {

namespace {

constexpr uint32_t kMagic = 0x4E54424F;  // "NTBO"
constexpr size_t kNameOffset = 256;      // the object's full name, after the common header
constexpr size_t kMaxEncodedName = 200;

struct CommonHeader {
  uint32_t magic;
  uint32_t kind;
  uint32_t nameLength;
};

// A lock on the bytes from `start` on (to the end of the file and beyond when length is 0).
bool SetLock(int fd, short type, bool wait, off_t start = 0, off_t length = 0) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  while (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) != 0) {
    if (errno != EINTR || !wait) return false;
  }
  return true;
}

// Empty when the machine's folder is unusable, as every path of it then is.
std::string NamespaceFolder() {
  Machine &machine = Machine::Current();
  return machine.Usable() ? machine.Root() + "/BaseNamedObjects" : std::string();
}

// The file of a name. Names are case-sensitive, as NT's object names are; bytes outside a
// portable set are escaped so that any name maps to one valid file name, and a name too long
// for that goes by a hash of itself (the full name, kept in the file, tells collisions apart).
std::string ObjectFileName(const char *name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char *p = name; *p; ++p) {
    auto c = static_cast<unsigned char>(*p);
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '_' || c == '-' || (c == '.' && p != name);
    if (plain) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  if (encoded.size() <= kMaxEncodedName) return encoded;
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char *p = name; *p; ++p)
    hash = (hash ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
  std::string hashed = "~";
  for (int shift = 60; shift >= 0; shift -= 4) hashed += kHex[(hash >> shift) & 15];
  return hashed;
}

// Held while names are tested, made or removed.
class NamespaceLock {
 public:
  DWORD Acquire(const std::string &folder) {
    if (folder.empty()) return ERROR_PATH_NOT_FOUND;
    std::string lockFile = folder + "/.lock";
    fd_ = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0 && errno == ENOENT) {  // the machine's first named object
      if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return Win32ErrorFromErrno(errno);
      fd_ = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    }
    if (fd_ < 0) return Win32ErrorFromErrno(errno);
    if (!SetLock(fd_, F_WRLCK, true)) return Win32ErrorFromErrno(errno);
    return ERROR_SUCCESS;
  }
  ~NamespaceLock() {
    if (fd_ >= 0) close(fd_);  // drops the lock
  }

 private:
  int fd_ = -1;
};

// Whether the file's object belongs to `name` and is of `kind`.
DWORD CheckIdentity(int fd, const char *name, NamedObjectKind kind) {
  char header[kNameOffset + MAX_PATH] = {};
  size_t length = std::strlen(name);
  ssize_t got = pread(fd, header, kNameOffset + length, 0);
  CommonHeader common;
  std::memcpy(&common, header, sizeof common);
  if (got != static_cast<ssize_t>(kNameOffset + length) || common.magic != kMagic ||
      common.kind != static_cast<uint32_t>(kind) || common.nameLength != length ||
      std::memcmp(header + kNameOffset, name, length) != 0)
    return ERROR_INVALID_HANDLE;
  return ERROR_SUCCESS;
}

// Takes the namespace lock for a name and gives the path of its file.
DWORD EnterNamespace(const char *name, NamespaceLock &lock, std::string &path) {
  if (DWORD error = CheckObjectName(name)) return error;
  std::string folder = NamespaceFolder();
  if (DWORD error = lock.Acquire(folder)) return error;
  path = folder + "/" + ObjectFileName(name);
  return ERROR_SUCCESS;
}

// Whether some hold, in any process, is on the file: only an unheld file grants the exclusive
// lock, asked for without waiting.
DWORD FindHolders(int fd, bool &held) {
  held = !SetLock(fd, F_WRLCK, false);
  if (held && errno != EAGAIN && errno != EACCES) return Win32ErrorFromErrno(errno);
  return ERROR_SUCCESS;
}

// Makes the unheld file a new object, leaving this hold's shared lock on it in place of the
// exclusive one.
DWORD InitialiseObject(int fd, const char *name, NamedObjectKind kind, uint64_t fileSize,
                       NamedObjectHold::Initialiser initialise, void *context) {
  CommonHeader header{kMagic, static_cast<uint32_t>(kind),
                      static_cast<uint32_t>(std::strlen(name))};
  // Every hold maps the file shared, and a page without its block faults with SIGBUS on a full
  // disk: the blocks are taken now, so a full disk fails the create with ERROR_DISK_FULL.
  if (ftruncate(fd, 0) != 0) return Win32ErrorFromErrno(errno);
  if (int error = posix_fallocate(fd, 0, static_cast<off_t>(fileSize)))
    return Win32ErrorFromErrno(error);
  if (DWORD error = initialise(fd, context)) return error;
  if (pwrite(fd, name, header.nameLength, kNameOffset) !=
          static_cast<ssize_t>(header.nameLength) ||
      pwrite(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header))
    return Win32ErrorFromErrno(errno);
  return SetLock(fd, F_RDLCK, false, 0, kHoldLockLength) &&
                 SetLock(fd, F_UNLCK, false, kHoldLockLength, 0)
             ? ERROR_SUCCESS
             : Win32ErrorFromErrno(errno);
}

// Joins the live object in the file, which must be this name's and of this kind.
DWORD JoinObject(int fd, const char *name, NamedObjectKind kind) {
  if (DWORD error = CheckIdentity(fd, name, kind)) return error;
  return SetLock(fd, F_RDLCK, false, 0, kHoldLockLength) ? ERROR_SUCCESS : Win32ErrorFromErrno(errno);
}

}  // namespace

DWORD CheckObjectName(const char *name) {
  size_t length = std::strlen(name);
  if (length > MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
  if (std::memchr(name, '\\', length)) return ERROR_PATH_NOT_FOUND;
  return ERROR_SUCCESS;
}

NamedObjectHold::~NamedObjectHold() { Release(); }

DWORD NamedObjectHold::Create(const char *name, NamedObjectKind kind, uint64_t fileSize,
                              Initialiser initialise, void *context, bool &existed, Initialiser made) {
  NamespaceLock lock;
  std::string path;
  if (DWORD error = EnterNamespace(name, lock, path)) return error;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Win32ErrorFromErrno(errno);
  bool held = false;
  DWORD error = FindHolders(fd, held);
  if (error == ERROR_SUCCESS && held) {
    existed = true;
    error = JoinObject(fd, name, kind);
  } else if (error == ERROR_SUCCESS) {
    // Nobody holds it: a new name, or what a dead object left. Start from nothing.
    existed = false;
    error = InitialiseObject(fd, name, kind, fileSize, initialise, context);
    if (error == ERROR_SUCCESS && made != nullptr) error = made(fd, context);
    if (error != ERROR_SUCCESS) unlink(path.c_str());
  }
  return Keep(fd, std::move(path), error);
}

DWORD NamedObjectHold::Open(const char *name, NamedObjectKind kind) {
  NamespaceLock lock;
  std::string path;
  if (DWORD error = EnterNamespace(name, lock, path)) return error;
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : Win32ErrorFromErrno(errno);
  bool held = false;
  DWORD error = FindHolders(fd, held);
  if (error == ERROR_SUCCESS && held) {
    error = JoinObject(fd, name, kind);
  } else if (error == ERROR_SUCCESS) {
    unlink(path.c_str());  // left by a dead object: nobody holds it, so it is gone
    error = ERROR_FILE_NOT_FOUND;
  }
  return Keep(fd, std::move(path), error);
}

DWORD NamedObjectHold::Keep(int fd, std::string path, DWORD error) {
  if (error != ERROR_SUCCESS) {
    close(fd);
    return error;
  }
  fd_ = fd;
  path_ = std::move(path);
  return ERROR_SUCCESS;
}

void NamedObjectHold::Release() {
  if (fd_ < 0) return;
  // The last holder removes the file, so the folder lists only live objects: this hold's own
  // lock turns exclusive only when no other hold is left. A holder that dies leaves the file
  // behind; the next create or open of the name sees that nobody holds it.
  NamespaceLock lock;
  if (lock.Acquire(path_.substr(0, path_.rfind('/'))) == ERROR_SUCCESS &&
      SetLock(fd_, F_WRLCK, false))
    unlink(path_.c_str());
  close(fd_);  // drops this hold's lock
  fd_ = -1;
}

}  // namespace ntcompat
