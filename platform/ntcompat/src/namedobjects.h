// Named kernel objects: the machine's namespace, shared by every process of the machine.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "handles.h"

namespace ntcompat {

// What a name in the namespace holds. Semaphores and file mappings share one namespace, as
// on NT: a name taken by one kind cannot be created or opened as the other.
enum class NamedObjectKind : uint32_t { Semaphore = 1, FileMapping = 2, Mutex = 3 };

// One process's hold on a named object: an open file of the namespace with a shared lock
// on it. The object exists while any such hold exists, in any process of the machine.
class NamedObjectHold {
 public:
  NamedObjectHold() = default;
  NamedObjectHold(const NamedObjectHold &) = delete;
  NamedObjectHold &operator=(const NamedObjectHold &) = delete;
  ~NamedObjectHold();

  // Creates the object, or joins the live one of that name. `initialise` runs on a new
  // object, under the namespace lock, with the file sized to `fileSize` and zero-filled; it
  // returns 0 or a Win32 error. On success `existed` tells whether the name was live.
  // `made`, when given, runs on a new object once this hold is on it, still under the
  // namespace lock, so that nobody joins before it is done (a mutex's first owner).
  using Initialiser = DWORD (*)(int fd, void *context);
  DWORD Create(const char *name, NamedObjectKind kind, uint64_t fileSize, Initialiser initialise,
               void *context, bool &existed, Initialiser made = nullptr);

  // Joins the live object of that name: ERROR_FILE_NOT_FOUND when nobody holds one.
  DWORD Open(const char *name, NamedObjectKind kind);

  int Descriptor() const { return fd_; }
  // The object's file in the namespace.
  const std::string &Path() const { return path_; }

 private:
  // Keeps fd as this hold when error is ERROR_SUCCESS, else closes it; returns error.
  DWORD Keep(int fd, std::string path, DWORD error);
  void Release();

  int fd_ = -1;
  std::string path_;
};

// A hold's shared lock covers the file's first byte only: the bytes after it are free for an
// object's own locks, which a mutex's owner takes.
inline constexpr off_t kHoldLockLength = 1;

// The file offset at which an object's own contents (a mapping's bytes) begin, after the
// page or pages of its shared header: a multiple of any page size the host may use.
inline constexpr uint64_t kNamedObjectDataOffset = 65536;

// Checks a name as NT does: at most MAX_PATH characters and no backslash.
DWORD CheckObjectName(const char *name);

// The error for a name that an open call cannot look up: none at all is a bad parameter, and
// the empty name belongs to nobody.
inline DWORD CheckNameToOpen(const char *name) {
  if (!name) return ERROR_INVALID_PARAMETER;
  return *name ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

// A new handle to an Object made of core with the given access; on success the last error is
// the one the create or open reports (ERROR_ALREADY_EXISTS for a create that joined a name).
template <typename Object, typename Core>
HANDLE InsertObjectHandle(Core core, DWORD access, DWORD lastError) {
  HANDLE handle = InsertHandle(std::make_shared<Object>(std::move(core), access));
  if (handle) SetLastError(lastError);
  return handle;
}

}  // namespace ntcompat
