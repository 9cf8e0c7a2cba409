// Expands SZDD files through LZ32 as setup does, each into TARGET_FOLDER under its name
// without the trailing underscore (as msexpand names it), for lz32_ratio.py. Host paths; the
// machine is the one NTCOMPAT_ROOT names.
//   lz32_expand TARGET_FOLDER FILE...
//   lz32_expand --mspack TARGET_FOLDER FILE...   libmspack's SZDD decompressor called
//                                                directly, with its own file I/O: the peer
//   lz32_expand --mspack-memory TARGET_FOLDER FILE...  the same decompressor from memory
//                                                into memory, one read and one write a
//                                                file: libmspack's expansion with no file
//                                                calls during it
#include <lzexpand.h>
#include <mspack.h>
#include <ntcompat.h>
#include <windows.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

// The memory ends: the source whole, the output as it comes, a byte a call.
struct MemoryFile {
  std::vector<unsigned char> bytes;
  size_t at = 0;
};

int ReadFromMemory(mspack_file *file, void *buffer, int bytes) {
  auto *source = reinterpret_cast<MemoryFile *>(file);
  size_t take = std::min(static_cast<size_t>(bytes), source->bytes.size() - source->at);
  std::memcpy(buffer, source->bytes.data() + source->at, take);
  source->at += take;
  return static_cast<int>(take);
}

// Into room made for the header's length; what goes past it is dropped, as LZ32 drops it.
int WriteToMemory(mspack_file *file, void *buffer, int bytes) {
  auto *target = reinterpret_cast<MemoryFile *>(file);
  size_t take = std::min(static_cast<size_t>(bytes), target->bytes.size() - target->at);
  if (take == 1) {
    target->bytes[target->at++] = *static_cast<const unsigned char *>(buffer);
  } else {
    std::memcpy(target->bytes.data() + target->at, buffer, take);
    target->at += take;
  }
  return bytes;
}

void Quiet(mspack_file *, const char *, ...) {}

int ExpandInMemory(int argc, char **argv) {
  mspack_system system{};
  system.open = [](mspack_system *, const char *name, int) {
    return reinterpret_cast<mspack_file *>(const_cast<char *>(name));
  };
  system.close = [](mspack_file *) {};
  system.read = ReadFromMemory;
  system.write = WriteToMemory;
  system.seek = [](mspack_file *file, off_t offset, int mode) {
    auto *source = reinterpret_cast<MemoryFile *>(file);
    off_t target = mode == MSPACK_SYS_SEEK_START ? offset
                   : mode == MSPACK_SYS_SEEK_CUR ? static_cast<off_t>(source->at) + offset
                                                 : static_cast<off_t>(source->bytes.size()) + offset;
    if (target < 0 || static_cast<size_t>(target) > source->bytes.size()) return -1;
    source->at = static_cast<size_t>(target);
    return 0;
  };
  system.tell = [](mspack_file *file) {
    return static_cast<off_t>(reinterpret_cast<MemoryFile *>(file)->at);
  };
  system.message = Quiet;
  system.alloc = [](mspack_system *, size_t bytes) { return std::malloc(bytes); };
  system.free = [](void *pointer) { std::free(pointer); };
  system.copy = [](void *from, void *to, size_t bytes) { std::memmove(to, from, bytes); };
  msszdd_decompressor *decompressor = mspack_create_szdd_decompressor(&system);
  if (decompressor == nullptr) return 1;
  int result = 0;
  for (int i = 3; i < argc && result == 0; ++i) {
    MemoryFile source, target;
    int in = open(argv[i], O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (in < 0 || fstat(in, &st) != 0) return 1;
    source.bytes.resize(static_cast<size_t>(st.st_size));
    bool read = ::read(in, source.bytes.data(), source.bytes.size()) == st.st_size;
    close(in);
    msszddd_header *header =
        read ? decompressor->open(decompressor, reinterpret_cast<const char *>(&source)) : nullptr;
    if (header != nullptr) target.bytes.resize(static_cast<size_t>(header->length));
    if (header == nullptr ||
        decompressor->extract(decompressor, header, reinterpret_cast<const char *>(&target)) != 0) {
      std::fprintf(stderr, "lz32_expand: %s: libmspack failed\n", argv[i]);
      result = 1;
    }
    if (header != nullptr) decompressor->close(decompressor, header);
    std::string name = TargetName(argv[2], argv[i], '/');
    int out = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0 || write(out, target.bytes.data(), target.at) != static_cast<ssize_t>(target.at)) {
      result = 1;
    }
    if (out >= 0) close(out);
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
  if (argc >= 4 && std::strcmp(argv[1], "--mspack-memory") == 0) return ExpandInMemory(argc, argv);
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
