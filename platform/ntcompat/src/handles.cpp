#include "handles.h"

#include <mutex>
#include <vector>

#include "error.h"

namespace ntcompat {

namespace {

// Handle values are multiples of four, as on NT, starting above the small numbers that
// careless code confuses with descriptors. A slot is reused once its handle is closed.
constexpr UINT_PTR kFirstHandle = 0x40;
constexpr UINT_PTR kHandleStep = 4;
constexpr size_t kMaxHandles = 1 << 20;

struct HandleTable {
  std::mutex mutex;
  std::vector<std::shared_ptr<KernelObject>> slots;
  std::vector<size_t> free;
};

HandleTable &Table() {
  static auto *table = new HandleTable;  // outlives every static destructor that closes handles
  return *table;
}

bool SlotOf(HANDLE handle, size_t &slot) {
  auto value = reinterpret_cast<UINT_PTR>(handle);
  if (value < kFirstHandle || (value - kFirstHandle) % kHandleStep != 0) return false;
  slot = (value - kFirstHandle) / kHandleStep;
  return true;
}

}  // namespace

DWORD KernelObject::Wait(DWORD) { return Fail<DWORD>(ERROR_INVALID_HANDLE, WAIT_FAILED); }

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
  HandleTable &table = Table();
  std::lock_guard lock(table.mutex);
  size_t slot;
  if (!table.free.empty()) {
    slot = table.free.back();
    table.free.pop_back();
    table.slots[slot] = std::move(object);
  } else {
    if (table.slots.size() >= kMaxHandles) return Fail<HANDLE>(ERROR_TOO_MANY_OPEN_FILES, nullptr);
    slot = table.slots.size();
    table.slots.push_back(std::move(object));
  }
  return reinterpret_cast<HANDLE>(kFirstHandle + slot * kHandleStep);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  size_t slot;
  if (!SlotOf(handle, slot)) return nullptr;
  HandleTable &table = Table();
  std::lock_guard lock(table.mutex);
  return slot < table.slots.size() ? table.slots[slot] : nullptr;
}

}  // namespace ntcompat

using namespace ntcompat;

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI CloseHandle(HANDLE hObject) {
  size_t slot;
  if (!SlotOf(hObject, slot)) return Fail(ERROR_INVALID_HANDLE);
  std::shared_ptr<KernelObject> object;  // released outside the lock: closing may block
  {
    HandleTable &table = Table();
    std::lock_guard lock(table.mutex);
    if (slot >= table.slots.size() || !table.slots[slot]) return Fail(ERROR_INVALID_HANDLE);
    object = std::move(table.slots[slot]);
    table.free.push_back(slot);
  }
  return TRUE;
}

extern "C" NTCOMPAT_DLLEXPORT DWORD WINAPI WaitForSingleObject(HANDLE hHandle,
                                                              DWORD dwMilliseconds) {
  std::shared_ptr<KernelObject> object = LookupHandle(hHandle);
  if (!object) return Fail<DWORD>(ERROR_INVALID_HANDLE, WAIT_FAILED);
  return object->Wait(dwMilliseconds);
}
