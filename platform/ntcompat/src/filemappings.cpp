// File mappings backed by the paging file: shared memory of the machine. A named mapping's
// bytes are a file in the machine's namespace (after the object's header), so any process of
// the machine can map them by name and they go with the last holder (see namedobjects.cpp).
// An unnamed one is an anonymous memory file of this process.
//
// As on NT, a view keeps its mapping alive after the mapping's handle is closed: each view
// holds a reference to its mapping's hold until it is unmapped.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>

#include "error.h"
#include "handles.h"
#include "namedobjects.h"

namespace ntcompat {

namespace {

// Views start at multiples of this, as on NT.
constexpr uint64_t kAllocationGranularity = 65536;
constexpr size_t kStateOffset = 64;

// Written to the object's file byte for byte, so it has no padding the compiler could leave
// uninitialised: every byte is a named field.
struct MappingState {
  uint64_t size;
  DWORD protect;
  DWORD reserved;  // 0
};
static_assert(std::has_unique_object_representations_v<MappingState>);

// What a protection lets a view do.
bool ProtectionAllows(DWORD protect, DWORD access) {
  DWORD page = protect & 0xFF;
  bool canWrite = page == PAGE_READWRITE || page == PAGE_EXECUTE_READWRITE;
  bool canCopy = canWrite || page == PAGE_WRITECOPY || page == PAGE_EXECUTE_WRITECOPY;
  if ((access & FILE_MAP_COPY) && !(access & FILE_MAP_WRITE)) return canCopy;
  if (access & FILE_MAP_WRITE) return canWrite;
  return true;  // every protection that makes a mapping allows reading it
}

bool ValidProtection(DWORD protect) {
  switch (protect & 0xFF) {
    case PAGE_READONLY:
    case PAGE_READWRITE:
    case PAGE_WRITECOPY:
    case PAGE_EXECUTE_READ:
    case PAGE_EXECUTE_READWRITE:
    case PAGE_EXECUTE_WRITECOPY:
      return (protect & ~0xFFu & ~static_cast<DWORD>(SEC_COMMIT | SEC_RESERVE)) == 0;
    default:
      return false;
  }
}

class MappingCore {
 public:
  ~MappingCore() {
    if (unnamedFd_ >= 0) close(unnamedFd_);
  }

  DWORD CreateUnnamed(uint64_t size, DWORD protect) {
    int fd = memfd_create("ntcompat-mapping", MFD_CLOEXEC);
    if (fd < 0) return Win32ErrorFromErrno(errno);
    unnamedFd_ = fd;
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) return ErrorForSize(errno);
    size_ = size;
    protect_ = protect;
    return ERROR_SUCCESS;
  }

  DWORD CreateNamed(const char *name, uint64_t size, DWORD protect, bool &existed) {
    MappingState state{size, protect, 0};
    DWORD error = hold_.Create(
        name, NamedObjectKind::FileMapping, kNamedObjectDataOffset + size,
        [](int fd, void *context) -> DWORD {
          if (pwrite(fd, context, sizeof(MappingState), kStateOffset) != sizeof(MappingState))
            return Win32ErrorFromErrno(errno);
          return ERROR_SUCCESS;
        },
        &state, existed);
    if (error == ERROR_DISK_FULL) error = ERROR_NOT_ENOUGH_MEMORY;
    return error ? error : Load();
  }

  DWORD OpenNamed(const char *name) {
    DWORD error = hold_.Open(name, NamedObjectKind::FileMapping);
    return error ? error : Load();
  }

  int Descriptor() const { return unnamedFd_ >= 0 ? unnamedFd_ : hold_.Descriptor(); }
  uint64_t Size() const { return size_; }
  DWORD Protect() const { return protect_; }
  // A named mapping's bytes follow its object header; an unnamed one's fill its memory file.
  uint64_t DataOffset() const { return unnamedFd_ >= 0 ? 0 : kNamedObjectDataOffset; }

 private:
  static DWORD ErrorForSize(int error) {
    return error == EFBIG || error == ENOSPC || error == EINVAL ? ERROR_NOT_ENOUGH_MEMORY
                                                                : Win32ErrorFromErrno(error);
  }

  DWORD Load() {
    MappingState state{};
    if (pread(hold_.Descriptor(), &state, sizeof state, kStateOffset) != sizeof state)
      return ERROR_INVALID_HANDLE;
    size_ = state.size;
    protect_ = state.protect;
    return ERROR_SUCCESS;
  }

  NamedObjectHold hold_;
  int unnamedFd_ = -1;
  uint64_t size_ = 0;
  DWORD protect_ = 0;
};

class FileMappingObject : public KernelObject {
 public:
  FileMappingObject(std::shared_ptr<MappingCore> core, DWORD access)
      : core_(std::move(core)), access_(access) {}
  const std::shared_ptr<MappingCore> &Core() const { return core_; }
  DWORD Access() const { return access_; }

 private:
  std::shared_ptr<MappingCore> core_;
  DWORD access_;
};

struct View {
  size_t length;
  std::shared_ptr<MappingCore> mapping;
};

struct ViewTable {
  std::mutex mutex;
  std::map<const void *, View> views;
};

ViewTable &Views() {
  static auto *table = new ViewTable;
  return *table;
}

}  // namespace

}  // namespace ntcompat

using namespace ntcompat;

extern "C" NTCOMPAT_DLLEXPORT HANDLE WINAPI CreateFileMappingA(
    HANDLE hFile, LPSECURITY_ATTRIBUTES, DWORD flProtect, DWORD dwMaximumSizeHigh,
    DWORD dwMaximumSizeLow, LPCSTR lpName) {
  // Mappings of open files are not offered: nothing in the system maps a file.
  if (hFile != INVALID_HANDLE_VALUE) return Fail<HANDLE>(ERROR_INVALID_HANDLE, nullptr);
  if (!ValidProtection(flProtect)) return Fail<HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
  uint64_t size = (static_cast<uint64_t>(dwMaximumSizeHigh) << 32) | dwMaximumSizeLow;
  if (size == 0) return Fail<HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
  if (size > (uint64_t{1} << 46)) return Fail<HANDLE>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  auto core = std::make_shared<MappingCore>();
  bool existed = false;
  DWORD error = lpName && *lpName ? core->CreateNamed(lpName, size, flProtect, existed)
                                  : core->CreateUnnamed(size, flProtect);
  if (error) return Fail<HANDLE>(error, nullptr);
  // An existing mapping keeps its size and protection, as NT's does.
  return InsertObjectHandle<FileMappingObject>(std::move(core), FILE_MAP_ALL_ACCESS,
                                               existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
}

extern "C" NTCOMPAT_DLLEXPORT HANDLE WINAPI OpenFileMappingA(DWORD dwDesiredAccess, BOOL,
                                                            LPCSTR lpName) {
  if (DWORD error = CheckNameToOpen(lpName)) return Fail<HANDLE>(error, nullptr);
  auto core = std::make_shared<MappingCore>();
  if (DWORD error = core->OpenNamed(lpName)) return Fail<HANDLE>(error, nullptr);
  return InsertObjectHandle<FileMappingObject>(std::move(core), dwDesiredAccess, ERROR_SUCCESS);
}

extern "C" NTCOMPAT_DLLEXPORT LPVOID WINAPI MapViewOfFile(HANDLE hFileMappingObject,
                                                         DWORD dwDesiredAccess,
                                                         DWORD dwFileOffsetHigh,
                                                         DWORD dwFileOffsetLow,
                                                         SIZE_T dwNumberOfBytesToMap) {
  auto mapping = LookupHandleAs<FileMappingObject>(hFileMappingObject);
  if (!mapping) return Fail<LPVOID>(ERROR_INVALID_HANDLE, nullptr);
  const std::shared_ptr<MappingCore> &core = mapping->Core();
  DWORD wanted = dwDesiredAccess & (FILE_MAP_READ | FILE_MAP_WRITE | FILE_MAP_COPY);
  if (wanted == 0) return Fail<LPVOID>(ERROR_INVALID_PARAMETER, nullptr);
  // The handle must have been opened for what the view asks (write access includes reading),
  // and the mapping's protection must allow it.
  DWORD held = mapping->Access();
  bool handleAllows = (wanted & FILE_MAP_WRITE) ? (held & FILE_MAP_WRITE) != 0
                      : (wanted & FILE_MAP_COPY)
                          ? (held & (FILE_MAP_COPY | FILE_MAP_READ | FILE_MAP_WRITE)) != 0
                          : (held & (FILE_MAP_READ | FILE_MAP_WRITE)) != 0;
  if (!handleAllows || !ProtectionAllows(core->Protect(), wanted))
    return Fail<LPVOID>(ERROR_ACCESS_DENIED, nullptr);

  uint64_t offset = (static_cast<uint64_t>(dwFileOffsetHigh) << 32) | dwFileOffsetLow;
  if (offset % kAllocationGranularity != 0) return Fail<LPVOID>(ERROR_MAPPED_ALIGNMENT, nullptr);
  if (offset >= core->Size()) return Fail<LPVOID>(ERROR_ACCESS_DENIED, nullptr);
  uint64_t length = dwNumberOfBytesToMap ? dwNumberOfBytesToMap : core->Size() - offset;
  if (length > core->Size() - offset) return Fail<LPVOID>(ERROR_ACCESS_DENIED, nullptr);

  bool copy = (wanted & FILE_MAP_COPY) && !(wanted & FILE_MAP_WRITE);
  int protection = (wanted & (FILE_MAP_WRITE | FILE_MAP_COPY)) ? PROT_READ | PROT_WRITE : PROT_READ;
  void *view = mmap(nullptr, length, protection, copy ? MAP_PRIVATE : MAP_SHARED,
                    core->Descriptor(), static_cast<off_t>(core->DataOffset() + offset));
  if (view == MAP_FAILED)
    return Fail<LPVOID>(errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : Win32ErrorFromErrno(errno),
                        nullptr);
  ViewTable &table = Views();
  std::lock_guard lock(table.mutex);
  table.views[view] = View{static_cast<size_t>(length), core};
  return view;
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI UnmapViewOfFile(LPCVOID lpBaseAddress) {
  std::shared_ptr<MappingCore> mapping;  // let go outside the lock: it may remove the object
  {
    ViewTable &table = Views();
    std::lock_guard lock(table.mutex);
    auto view = table.views.find(lpBaseAddress);
    if (view == table.views.end()) return Fail(ERROR_INVALID_ADDRESS);
    if (munmap(const_cast<void *>(lpBaseAddress), view->second.length) != 0)
      return FailFromErrno(errno);
    mapping = std::move(view->second.mapping);
    table.views.erase(view);
  }
  return TRUE;
}
