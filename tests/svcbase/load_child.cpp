// Loads SVCBASE.DLL by name, as the product's programs do, so that the DLLs beside this
// program are the ones used. Prints "loaded" and ends with 0, or prints "error N" with
// GetLastError and ends with 1.
#include <windows.h>

#include <cstdio>

int main() {
  HMODULE dll = LoadLibraryA("SVCBASE.DLL");
  if (dll == nullptr) {
    std::printf("error %lu\n", static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  // The export the setup driver binds first: the library is usable, not only loaded.
  if (GetProcAddress(dll, MAKEINTRESOURCEA(40)) == nullptr) {
    std::printf("no ordinal 40\n");
    return 1;
  }
  std::printf("loaded\n");
  FreeLibrary(dll);
  return 0;
}
