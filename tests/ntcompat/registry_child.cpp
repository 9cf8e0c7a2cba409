// A registry writer that the registry tests start, several at once or to be killed:
//   registry_child TAG COUNT SIZE
// sets COUNT values (0: until killed) named TAG-0, TAG-1, ... in the key Software\Shared of
// HKEY_LOCAL_MACHINE, each SIZE bytes of the value's number, and writes the number of every
// value it set to the standard output as soon as the call has returned.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char **argv) {
  if (argc != 4) return 2;
  std::string tag = argv[1];
  unsigned long count = std::strtoul(argv[2], nullptr, 10);
  size_t size = std::strtoul(argv[3], nullptr, 10);
  HKEY key;
  LONG result = RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Shared", &key);
  if (result != ERROR_SUCCESS) {
    std::fprintf(stderr, "create: %ld\n", static_cast<long>(result));
    return 1;
  }
  for (unsigned long i = 0; count == 0 || i < count; ++i) {
    std::vector<BYTE> data(size, static_cast<BYTE>(i));
    std::string name = tag + "-" + std::to_string(i);
    result = RegSetValueExA(key, name.c_str(), 0, REG_BINARY, data.data(),
                            static_cast<DWORD>(data.size()));
    if (result != ERROR_SUCCESS) {
      std::fprintf(stderr, "set %s: %ld\n", name.c_str(), static_cast<long>(result));
      return 1;
    }
    std::printf("%lu\n", i);
    std::fflush(stdout);
  }
  RegCloseKey(key);
  return 0;
}
