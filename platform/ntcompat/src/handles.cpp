// The kernel object table. Reads and writes look a handle up on every call, so a lookup
// takes no lock and touches no count on the object: a slot holds the object's address, read
// atomically under a pin (a word of the reading thread's own), and CloseHandle destroys an
// object only once every pin that may have seen it is released. Inserting and closing,
// which are rare next to lookups, serialise on a mutex.
#include "handles.h"

#include <sched.h>
#include <sys/single_threaded.h>

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "error.h"

namespace ntcompat {

constinit thread_local PinRecord *tRecord = nullptr;
constinit thread_local unsigned tDepth = 0;

namespace {

// Handle values are multiples of four, as on NT, starting above the small numbers that
// careless code confuses with descriptors. A slot is reused once its handle is closed, as
// NT reuses handle values.
constexpr UINT_PTR kFirstHandle = 0x40;
constexpr UINT_PTR kHandleStep = 4;
constexpr size_t kChunkBits = 12;
constexpr size_t kChunkSize = size_t{1} << kChunkBits;
constexpr size_t kMaxChunks = 256;
constexpr size_t kMaxHandles = kChunkSize * kMaxChunks;  // 1,048,576

struct Slot {
  std::atomic<KernelObject *> object{nullptr};  // what lookups read
  std::shared_ptr<KernelObject> owner;  // written by insert and close only, under the mutex
};
using Chunk = std::array<Slot, kChunkSize>;

// Chunks are made as the table grows and never freed, so a lookup may read any chunk it
// finds published without a lock.
struct HandleTable {
  std::mutex mutex;
  std::array<std::atomic<Chunk *>, kMaxChunks> chunks{};
  size_t used = 0;  // slots ever handed out
  std::vector<size_t> free;
};

// Made before any code runs (constant initialisation) and never destroyed, so that it
// outlives every static destructor that closes handles, and the lookups on the path of
// every read and write find it at a fixed address, without a first-use test.
union LastingTable {
  constexpr LastingTable() : table() {}
  ~LastingTable() {}
  HandleTable table;
};
constinit LastingTable lastingTable;

// The lookups below are on the path of every read and write: inlined, they cost no calls.
[[gnu::always_inline]] inline HandleTable &Table() { return lastingTable.table; }

[[gnu::always_inline]] inline bool SlotOf(HANDLE handle, size_t &slot) {
  auto value = reinterpret_cast<UINT_PTR>(handle);
  if (value < kFirstHandle || (value - kFirstHandle) % kHandleStep != 0) return false;
  slot = (value - kFirstHandle) / kHandleStep;
  return slot < kMaxHandles;
}

[[gnu::always_inline]] inline Slot *SlotAt(size_t slot) {
  Chunk *chunk = Table().chunks[slot >> kChunkBits].load(std::memory_order_acquire);
  return chunk != nullptr ? &(*chunk)[slot & (kChunkSize - 1)] : nullptr;
}

// Pins. Each thread that ever pins gets a record, kept in a list that only grows (a record
// is handed to a later thread once its thread has ended). A record holds the close count the
// thread read when it pinned, or 0 while it holds none. A closer empties the slot, takes the
// next count, and waits for every record that holds a count below it: only those pins can
// have read the object it is about to destroy. A pin also names the object its lookup found
// (set after the slot was read), so a closer passes over a pin on another object at once:
// threads that each read or write their own files never wait for each other's transfers.
KernelObject *const kAnyObject = reinterpret_cast<KernelObject *>(alignof(KernelObject));

std::atomic<PinRecord *> pinRecords{nullptr};
std::atomic<uint64_t> closeCount{1};

PinRecord *TakeRecord() {
  for (PinRecord *r = pinRecords.load(std::memory_order_acquire); r != nullptr; r = r->next) {
    bool expected = false;
    if (!r->taken.load(std::memory_order_relaxed) &&
        r->taken.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
      return r;
    }
  }
  auto *record = new PinRecord;
  record->taken.store(true, std::memory_order_relaxed);
  record->next = pinRecords.load(std::memory_order_relaxed);
  while (!pinRecords.compare_exchange_weak(record->next, record, std::memory_order_release)) {
  }
  return record;
}

thread_local bool tEnded = false;

struct RecordReturn {
  ~RecordReturn() {
    tEnded = true;
    if (tRecord == nullptr) return;
    tRecord->since.store(0, std::memory_order_release);
    tRecord->taken.store(false, std::memory_order_release);
    tRecord = nullptr;
  }
};
thread_local RecordReturn tReturn;

[[gnu::noinline]] PinRecord *FirstRecord() {
  tRecord = TakeRecord();
  // Past the thread's end the record is kept for good: one record, never shared.
  if (!tEnded) (void)&tReturn;
  return tRecord;
}

inline PinRecord *OwnRecord() { return tRecord != nullptr ? tRecord : FirstRecord(); }

// Returns once no pin taken before the slot of `closed` was emptied may still hold it.
void AwaitPins(const KernelObject *closed) {
  uint64_t emptied = closeCount.fetch_add(1, std::memory_order_seq_cst) + 1;
  for (PinRecord *r = pinRecords.load(std::memory_order_acquire); r != nullptr; r = r->next) {
    if (r == tRecord) continue;  // a thread closing a handle it reads itself is done with it
    for (;;) {
      uint64_t since = r->since.load(std::memory_order_seq_cst);
      if (since == 0 || since >= emptied) break;
      KernelObject *found = r->found.load(std::memory_order_relaxed);
      if (found != nullptr && found != kAnyObject && found != closed) break;
      sched_yield();
    }
  }
}

}  // namespace

HandlePin::HandlePin() {
  // The store must be seen before the slot is read (seq_cst): a closer that then finds no
  // pin knows no lookup of this thread can return its object.
  if (tDepth++ == 0) {
    OwnRecord()->since.store(closeCount.load(std::memory_order_relaxed), std::memory_order_seq_cst);
  }
}

void HandlePin::Release() { UnpinObject(); }

// Every read and write starts here, so the pin and the lookup are one call.
KernelObject *PinObject(HANDLE handle) {
  size_t slot;
  if (!SlotOf(handle, slot)) return nullptr;  // no table slot: nothing to pin against
  if (tDepth++ == 0) {
    // Seen before the slot is read (seq_cst), as HandlePin's store. That order costs a full
    // fence, about as much as the rest of a read's own work; it matters only to a closer on
    // another thread, which a process that never started a thread has none of (glibc clears
    // __libc_single_threaded before the first thread starts and never sets it again, and
    // only this thread could start one).
    uint64_t count = closeCount.load(std::memory_order_relaxed);
    if (__libc_single_threaded) {
      OwnRecord()->since.store(count, std::memory_order_relaxed);
    } else {
      OwnRecord()->since.store(count, std::memory_order_seq_cst);
    }
  }
  Slot *s = SlotAt(slot);
  KernelObject *object = s != nullptr ? s->object.load(std::memory_order_seq_cst) : nullptr;
  if (object == nullptr) {
    UnpinObject();
    return nullptr;
  }
  // A closer that reads this late only waits where it need not: null is "any".
  tRecord->found.store(tDepth == 1 ? object : kAnyObject, std::memory_order_relaxed);
  return object;
}

DWORD KernelObject::Wait(DWORD) { return Fail<DWORD>(ERROR_INVALID_HANDLE, WAIT_FAILED); }

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
  HandleTable &table = Table();
  std::lock_guard lock(table.mutex);
  size_t slot;
  if (!table.free.empty()) {
    slot = table.free.back();
    table.free.pop_back();
  } else {
    if (table.used >= kMaxHandles) return Fail<HANDLE>(ERROR_TOO_MANY_OPEN_FILES, nullptr);
    slot = table.used++;
    auto &chunk = table.chunks[slot >> kChunkBits];
    if (chunk.load(std::memory_order_relaxed) == nullptr) {
      chunk.store(new Chunk, std::memory_order_release);
    }
  }
  Slot *s = SlotAt(slot);
  // typeid of a named reference, not of *object: the shared_ptr's operator* is a call, which
  // clang warns would be evaluated.
  KernelObject &target = *object;
  object->exactType = &typeid(target);
  s->owner = std::move(object);
  s->object.store(s->owner.get(), std::memory_order_release);
  return reinterpret_cast<HANDLE>(kFirstHandle + slot * kHandleStep);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  HandlePin pin;
  size_t slot;
  if (!SlotOf(handle, slot)) return nullptr;
  Slot *s = SlotAt(slot);
  // The owner is written before the address is published and released only after the
  // pins are, so reading it under the pin is safe.
  if (s == nullptr || s->object.load(std::memory_order_acquire) == nullptr) return nullptr;
  return s->owner;
}

}  // namespace ntcompat

using namespace ntcompat;

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI CloseHandle(HANDLE hObject) {
  size_t slot;
  if (!SlotOf(hObject, slot)) return Fail(ERROR_INVALID_HANDLE);
  HandleTable &table = Table();
  Slot *s = SlotAt(slot);
  KernelObject *closed;
  {
    std::lock_guard lock(table.mutex);
    // Emptying the address under the mutex makes one of two closers of a handle the one.
    if (s == nullptr || s->object.load(std::memory_order_relaxed) == nullptr) {
      return Fail(ERROR_INVALID_HANDLE);
    }
    closed = s->object.load(std::memory_order_relaxed);
    s->object.store(nullptr, std::memory_order_seq_cst);
  }
  AwaitPins(closed);
  std::shared_ptr<KernelObject> object;  // released outside the lock: closing may block
  {
    std::lock_guard lock(table.mutex);
    object = std::move(s->owner);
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
