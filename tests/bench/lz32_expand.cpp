// Expands SZDD files through LZ32 as setup does, each into TARGET_FOLDER under its name
// without the trailing underscore (as msexpand names it), for lz32_ratio.py. Host paths; the
// machine is the one NTCOMPAT_ROOT names.
//   lz32_expand TARGET_FOLDER FILE...
//   lz32_expand --mspack TARGET_FOLDER FILE...   libmspack's SZDD decompressor called
//                                                directly, with its own file I/O: the peer
#include <lzexpand.h>
#include <mspack.h>
#include <ntcompat.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string TargetName(const std::string &folder, const std::string &source, char separator) {
  std::string name = source.substr(source.find_last_of(separator) + 1);
  if (!name.empty() && name.back() == '_') name.pop_back();
  return folder + separator + name;
}

int ExpandWithMspack(int argc, char **argv) {
  msszdd_decompressor *decompressor = mspack_create_szdd_decompressor(nullptr);
  if (decompressor == nullptr) return 1;
  int result = 0;
  for (int i = 3; i < argc && result == 0; ++i) {
    msszddd_header *header = decompressor->open(decompressor, argv[i]);
    std::string target = TargetName(argv[2], argv[i], '/');
    if (header == nullptr || decompressor->extract(decompressor, header, target.c_str()) != 0) {
      std::fprintf(stderr, "lz32_expand: %s: libmspack failed\n", argv[i]);
      result = 1;
    }
    if (header != nullptr) decompressor->close(decompressor, header);
  }
  mspack_destroy_szdd_decompressor(decompressor);
  return result;
}

std::string Win32Name(const std::string &host) {
  char name[MAX_PATH];
  DWORD length = NtcompatGetWin32Name(host.c_str(), name, sizeof name);
  return length > 0 && length < sizeof name ? std::string(name, length) : std::string();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--mspack") == 0) return ExpandWithMspack(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: lz32_expand TARGET_FOLDER FILE...\n");
    return 2;
  }
  std::string folder = Win32Name(argv[1]);
  LZStart();
  for (int i = 2; i < argc; ++i) {
    std::string source = Win32Name(argv[i]);
    std::string target = TargetName(folder, source, '\\');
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
