// The system DLLs that the stand-in itself provides: LoadLibraryA and GetProcAddress treat
// them as loaded modules whose procedures live in ntcompat.
#pragma once

#include <ntexport.h>

#include <cstddef>

namespace ntcompat {

struct BuiltinModule {
  const char *fileName;  // as it lies in the system directory
  const NtExport *entries;
  size_t count;
};

// Every built-in module, in no particular order.
const BuiltinModule *BuiltinModules(size_t &count);

}  // namespace ntcompat
