// Kernel object handles: one table for every kind of object a HANDLE can name.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <typeinfo>
#include <utility>

namespace ntcompat {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // WaitForSingleObject on this object; objects that cannot be waited on refuse.
  virtual DWORD Wait(DWORD milliseconds);

  // The object's exact class, set by InsertHandle: read beside the object's other first
  // bytes, it spares a lookup the class's own tables.
  const std::type_info *exactType = nullptr;
};

// Registers an object and returns its new handle, or null (last error set) when the table
// cannot grow.
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);

// The object behind a handle, or null for a closed, forged or pseudo handle. The caller
// shares its ownership, so it may keep it across a wait.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);

template <typename T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

// While a thread holds a pin, no object it found in the table is destroyed: CloseHandle
// waits for the pins that were held when it emptied the slot. Pins nest. A pin costs a
// store to the thread's own record, not a count on the object, which is what the calls that
// move data want; it must never be held across a wait or anything else that blocks for long.
// A pin belongs to its thread; moving it hands it on within the thread.
class HandlePin {
 public:
  HandlePin();
  ~HandlePin() {
    if (held_) Release();
  }
  HandlePin(HandlePin &&other) noexcept : held_(std::exchange(other.held_, false)) {}
  HandlePin &operator=(HandlePin &&other) noexcept {
    if (this != &other) {
      if (held_) Release();
      held_ = std::exchange(other.held_, false);
    }
    return *this;
  }
  HandlePin(const HandlePin &) = delete;
  HandlePin &operator=(const HandlePin &) = delete;

 private:
  void Release();
  bool held_ = true;
};

// The object behind a handle under a new pin of this thread, in one step: null, and no
// pin held, for a closed, forged or pseudo handle. UnpinObject ends that pin.
KernelObject *PinObject(HANDLE handle);
inline void UnpinObject();

// A thread's pin (handles.cpp): the close count it read when it pinned, or 0 while it holds
// none, and the object its lookup found.
struct PinRecord {
  std::atomic<uint64_t> since{0};
  std::atomic<KernelObject *> found{nullptr};  // null until the lookup; kAnyObject when nested
  std::atomic<bool> taken{false};
  PinRecord *next = nullptr;
};
// Plain thread-locals, so that a pin taken by another thread-local's destructor at the
// thread's end still works. Every transfer reads them: the initial-exec model spares the
// call that a shared object's thread-locals otherwise cost (the library is loaded with the
// program, never opened later), and constinit the check for their initialisation.
[[gnu::tls_model("initial-exec")]] extern constinit thread_local PinRecord *tRecord;
[[gnu::tls_model("initial-exec")]] extern constinit thread_local unsigned tDepth;

// Inlined into every read and write, after the host call.
inline void UnpinObject() {
  if (--tDepth == 0) {
    // Cleared before the pin ends: a closer that reads the next pin's count (published by a
    // seq_cst store after this one) sees null or the next object, never this one.
    tRecord->found.store(nullptr, std::memory_order_relaxed);
    tRecord->since.store(0, std::memory_order_release);
  }
}

// The object behind a handle, borrowed for as long as the borrow lives (a pin), or empty
// for a closed, forged or pseudo handle, or one of another kind than T (its exact type).
// The pin is held exactly while the borrow holds an object.
template <typename T>
class HandleBorrow {
 public:
  HandleBorrow() = default;  // empty, as Fail returns it
  HandleBorrow(HandleBorrow &&other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  HandleBorrow &operator=(HandleBorrow &&other) noexcept {
    if (this != &other) {
      Reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  HandleBorrow(const HandleBorrow &) = delete;
  HandleBorrow &operator=(const HandleBorrow &) = delete;
  ~HandleBorrow() { Reset(); }
  explicit operator bool() const { return object_ != nullptr; }
  T *operator->() const { return object_; }
  T &operator*() const { return *object_; }
  T *get() const { return object_; }

 private:
  template <typename U>
  friend HandleBorrow<U> BorrowHandle(HANDLE handle);
  void Reset() {
    if (object_ != nullptr) {
      object_ = nullptr;
      UnpinObject();
    }
  }
  T *object_ = nullptr;
};

template <typename T>
[[gnu::always_inline]] inline HandleBorrow<T> BorrowHandle(HANDLE handle) {
  HandleBorrow<T> borrow;
  KernelObject *object = PinObject(handle);
  if (object == nullptr) return borrow;
  // The objects' classes are the library's own, so each has one type_info: its address
  // settles the exact type without comparing names.
  if (object->exactType != &typeid(T)) {
    UnpinObject();
    return borrow;
  }
  borrow.object_ = static_cast<T *>(object);
  return borrow;
}

// The process's own pseudo handle, as GetCurrentProcess returns it.
inline HANDLE CurrentProcessPseudoHandle() { return reinterpret_cast<HANDLE>(LONG_PTR{-1}); }

}  // namespace ntcompat
