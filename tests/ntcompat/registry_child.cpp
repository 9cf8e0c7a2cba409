// A registry writer that the registry tests start, several at once or to be killed:
//   registry_child values TAG COUNT SIZE
//       sets COUNT values (0: until killed) named TAG-0, TAG-1, ... in the key
//       Software\Shared of HKEY_LOCAL_MACHINE, each SIZE bytes of the value's number
//   registry_child keys TAG COUNT DEPTH
//       makes COUNT key paths (0: until killed) Software\Deep\TAG-i\L1\...\L<DEPTH>, each
//       with one RegCreateKeyA, so each path is one change
// After every call that returned success it writes the number i to the standard output.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

LONG SetValue(HKEY key, const std::string &tag, unsigned long i, size_t size) {
  std::vector<BYTE> data(size, static_cast<BYTE>(i));
  std::string name = tag + "-" + std::to_string(i);
  return RegSetValueExA(key, name.c_str(), 0, REG_BINARY, data.data(),
                        static_cast<DWORD>(data.size()));
}

LONG MakePath(const std::string &tag, unsigned long i, size_t depth) {
  std::string path = "Software\\Deep\\" + tag + "-" + std::to_string(i);
  for (size_t level = 1; level <= depth; ++level) path += "\\L" + std::to_string(level);
  HKEY key;
  LONG result = RegCreateKeyA(HKEY_LOCAL_MACHINE, path.c_str(), &key);
  if (result == ERROR_SUCCESS) RegCloseKey(key);
  return result;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 5) return 2;
  bool values = std::strcmp(argv[1], "values") == 0;
  std::string tag = argv[2];
  unsigned long count = std::strtoul(argv[3], nullptr, 10);
  size_t size = std::strtoul(argv[4], nullptr, 10);
  HKEY shared;
  LONG result = RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Shared", &shared);
  if (result != ERROR_SUCCESS) {
    std::fprintf(stderr, "create: %ld\n", static_cast<long>(result));
    return 1;
  }
  for (unsigned long i = 0; count == 0 || i < count; ++i) {
    result = values ? SetValue(shared, tag, i, size) : MakePath(tag, i, size);
    if (result != ERROR_SUCCESS) {
      std::fprintf(stderr, "change %lu: %ld\n", i, static_cast<long>(result));
      return 1;
    }
    std::printf("%lu\n", i);
    std::fflush(stdout);
  }
  RegCloseKey(shared);
  return 0;
}
