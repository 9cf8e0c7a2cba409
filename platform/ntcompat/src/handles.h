// Kernel object handles: one table for every kind of object a HANDLE can name.
#pragma once

#include <windows.h>

#include <memory>

namespace ntcompat {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // WaitForSingleObject on this object; objects that cannot be waited on refuse.
  virtual DWORD Wait(DWORD milliseconds);
};

// Registers an object and returns its new handle, or null (last error set) when the table
// cannot grow.
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);

// The object behind a handle, or null for a closed, forged or pseudo handle.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);

template <typename T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

// The process's own pseudo handle, as GetCurrentProcess returns it.
inline HANDLE CurrentProcessPseudoHandle() { return reinterpret_cast<HANDLE>(LONG_PTR{-1}); }

}  // namespace ntcompat
