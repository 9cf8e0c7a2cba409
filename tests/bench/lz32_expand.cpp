// Expands SZDD files through LZ32 as setup does, each into TARGET_FOLDER under its name
// without the trailing underscore (as msexpand names it), for lz32_ratio.py to time against
// msexpand. Host paths; the machine is the one NTCOMPAT_ROOT names.
//   lz32_expand TARGET_FOLDER FILE...
#include <lzexpand.h>
#include <ntcompat.h>
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string Win32Name(const std::string &host) {
  char name[MAX_PATH];
  DWORD length = NtcompatGetWin32Name(host.c_str(), name, sizeof name);
  return length > 0 && length < sizeof name ? std::string(name, length) : std::string();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: lz32_expand TARGET_FOLDER FILE...\n");
    return 2;
  }
  std::string folder = Win32Name(argv[1]);
  LZStart();
  for (int i = 2; i < argc; ++i) {
    std::string source = Win32Name(argv[i]);
    std::string name = source.substr(source.find_last_of('\\') + 1);
    if (!name.empty() && name.back() == '_') name.pop_back();
    std::string target = folder + "\\" + name;
    OFSTRUCT sourceRecord, targetRecord;
    INT from = LZOpenFileA(source.data(), &sourceRecord, OF_READ);
    INT to = LZOpenFileA(target.data(), &targetRecord, OF_CREATE);
    LONG result = from >= 0 && to >= 0 ? LZCopy(from, to) : LZERROR_BADINHANDLE;
    LZClose(from);
    LZClose(to);
    if (result < 0) {
      std::fprintf(stderr, "lz32_expand: %s: LZCopy gave %ld\n", argv[i], static_cast<long>(result));
      return 1;
    }
  }
  LZDone();
  return 0;
}
