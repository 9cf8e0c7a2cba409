// Linked into every program that imports DLLs by ordinal: the part of NT's loader that runs
// before the program's own code. The program's shared libraries (the stand-in among them)
// are initialised by then, so the DLLs' entry points may use any call; the program's own
// constructors come after this one.
#include <ntimport.h>

extern "C" {
// Bounds of the section the generated import records go to; the linker defines them when
// the program has at least one record.
extern const NtImportModule *const __start_ntcompat_imports[] __attribute__((weak, visibility("hidden")));
extern const NtImportModule *const __stop_ntcompat_imports[] __attribute__((weak, visibility("hidden")));
}

namespace {

__attribute__((constructor(101))) void BindProgramImports() {
  if (__start_ntcompat_imports == nullptr) return;
  NtcompatBindImports(__start_ntcompat_imports, __stop_ntcompat_imports);
}

}  // namespace
