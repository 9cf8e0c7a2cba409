// Semaphores: named counting semaphores of the machine, with inheritable handles.
#include <windows.h>

#include "hostkit.h"
#include "status.h"

namespace {

SECURITY_ATTRIBUTES InheritableHandle() {
  SECURITY_ATTRIBUTES attributes = {};
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = NULL;
  attributes.bInheritHandle = TRUE;
  return attributes;
}

OsStatus LastStatus() { return OsStatusFromLastError(GetLastError()); }

}  // namespace

extern "C" HOSTKIT_API OsStatus OsSemCreate(const char *name, int32_t maximum, int32_t held,
                                            void **semaphore) {
  SECURITY_ATTRIBUTES attributes = InheritableHandle();
  // Held units are simply missing from the start; an existing name keeps its counts.
  HANDLE handle = CreateSemaphoreA(&attributes, maximum - held, maximum, name);
  *semaphore = handle;
  if (handle != NULL) return OS_OK;
  return LastStatus();
}

extern "C" HOSTKIT_API OsStatus OsSemOpen(const char *name, void **semaphore) {
  HANDLE handle = OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, TRUE, name);
  *semaphore = handle;
  if (handle != NULL) return OS_OK;
  return LastStatus();
}

extern "C" HOSTKIT_API OsStatus OsSemRelease(void *semaphore) {
  if (ReleaseSemaphore(semaphore, 1, NULL)) return OS_OK;
  return LastStatus();
}

extern "C" HOSTKIT_API OsStatus OsSemReserve(void *semaphore, uint32_t timeout) {
  switch (WaitForSingleObject(semaphore, timeout)) {
    case WAIT_OBJECT_0:
      return OS_OK;
    case WAIT_TIMEOUT:
      return OS_ERR_TIMEOUT;
    case WAIT_ABANDONED:
      return OS_ERR_TABLE_FULL;  // the library's one code for an abandoned wait
    default:
      return LastStatus();
  }
}

extern "C" HOSTKIT_API OsStatus OsSemClose(void *semaphore) {
  if (CloseHandle(semaphore)) return OS_OK;
  return LastStatus();
}
