// Shared memory: named regions backed by the paging file, mapped whole and writable, and a
// table that pairs each view with its mapping object so that a region is released by its
// address alone.
#include <windows.h>

#include <string.h>

#include "hostkit.h"
#include "status.h"

namespace {

struct SharedRegion {
  void *view;      // null marks a free entry
  HANDLE mapping;
};

// One table per process, not guarded: callers keep these calls to one thread at a time.
SharedRegion regionTable[OS_MEM_SHARED_REGIONS];

SharedRegion *FindRegion(const void *view) {
  for (SharedRegion &region : regionTable) {
    if (region.view == view) return &region;
  }
  return NULL;
}

// Maps the whole object writable and records it; the caller's variable receives the
// address even when it is null.
OsStatus MapRegion(HANDLE mapping, SharedRegion *entry, void **base) {
  void *view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
  *base = view;
  if (view == NULL) {
    OsStatus status = OsStatusFromLastError(GetLastError());
    CloseHandle(mapping);
    return status;
  }
  entry->view = view;
  entry->mapping = mapping;
  return OS_OK;
}

}  // namespace

extern "C" HOSTKIT_API OsStatus OsMemSharedCreate(const char *name, uint32_t size, int zeroFill,
                                                  void **base) {
  SharedRegion *entry = FindRegion(NULL);
  if (entry == NULL) return OS_ERR_TABLE_FULL;
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, size, name);
  // Read whether the call succeeded or not: an existing name comes back as a handle with
  // ERROR_ALREADY_EXISTS, which is no translation's and so becomes the status.
  OsStatus status = OsStatusFromLastError(GetLastError());
  if (status != OS_OK) {
    if (mapping != NULL) CloseHandle(mapping);
    return status;
  }
  status = MapRegion(mapping, entry, base);
  if (status != OS_OK) return status;
  if (zeroFill != 0) memset(*base, 0, size);
  return OS_OK;
}

extern "C" HOSTKIT_API OsStatus OsMemSharedOpen(const char *name, void **base) {
  SharedRegion *entry = FindRegion(NULL);
  if (entry == NULL) return OS_ERR_TABLE_FULL;
  HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, name);
  if (mapping == NULL) return OsStatusFromLastError(GetLastError());
  return MapRegion(mapping, entry, base);
}

extern "C" HOSTKIT_API OsStatus OsMemSharedClose(void *base) {
  if (!UnmapViewOfFile(base)) return OsStatusFromLastError(GetLastError());
  // A view mapped outside this family is not in the table: unmapped all the same.
  SharedRegion *entry = base != NULL ? FindRegion(base) : NULL;
  if (entry != NULL) {
    CloseHandle(entry->mapping);
    entry->view = NULL;
    entry->mapping = NULL;
  }
  return OS_OK;
}
