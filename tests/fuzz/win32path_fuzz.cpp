// Random text as Win32 paths: parsing, mapping onto the machine and naming back must refuse
// what is not a path and never overrun a buffer.
#include <ntcompat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (UseScratchMachine().empty()) std::abort();

  std::string path(reinterpret_cast<const char *>(data), size);
  path = path.substr(0, path.find('\0'));  // a C string ends at its NUL

  char full[MAX_PATH];
  char *filePart = nullptr;
  DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, &filePart);
  if (length > 0 && length < sizeof full) {
    if (std::strlen(full) != length) std::abort();
    if (filePart != nullptr && (filePart < full || filePart > full + length)) std::abort();
    // A full path is its own full path.
    char again[MAX_PATH];
    if (GetFullPathNameA(full, sizeof again, again, nullptr) != length || std::strcmp(full, again) != 0) {
      std::abort();
    }
  }

  char host[NTCOMPAT_HOST_PATH_SIZE];
  length = NtcompatGetHostPath(path.c_str(), host, sizeof host);
  if (length > 0 && length < sizeof host) {
    char name[MAX_PATH];
    NtcompatGetWin32Name(host, name, sizeof name);
  }
  // Tiny buffers learn the size they need and are left alone.
  char small[4] = {'x', 'x', 'x', 'x'};
  length = GetFullPathNameA(path.c_str(), 2, small, nullptr);
  if (length >= 2 && (small[2] != 'x' || small[3] != 'x')) std::abort();
  return 0;
}
