// Random bytes as a compressed component: LZ32's copy either expands them to exactly the
// length their header gives (or copies a file that is not SZDD unchanged), or fails with one
// of its negative results and names no target. Never a crash, an overrun or a partial file.
#include <lzexpand.h>
#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include "fuzz_machine.h"

namespace {

bool WriteWhole(const char *path, const uint8_t *data, size_t size) {
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool done = WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
  CloseHandle(file);
  return done;
}

std::string ReadWhole(const char *path) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) abort();
  std::string bytes;
  char block[65536];
  DWORD got = 0;
  while (ReadFile(file, block, sizeof block, &got, nullptr) && got > 0) bytes.append(block, got);
  CloseHandle(file);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = !UseScratchMachine().empty();
  if (!ready || size > (1 << 20) || !WriteWhole("C:\\IN.EX_", data, size)) abort();

  OFSTRUCT sourceRecord, targetRecord;
  INT source = LZOpenFileA(const_cast<LPSTR>("C:\\IN.EX_"), &sourceRecord, OF_READ);
  INT target = LZOpenFileA(const_cast<LPSTR>("C:\\OUT.EXE"), &targetRecord, OF_CREATE);
  if (source < 0 || target < 0) abort();
  LONG result = LZCopy(source, target);
  LZClose(source);
  LZClose(target);

  bool named = GetFileAttributesA("C:\\OUT.EXE") != INVALID_FILE_ATTRIBUTES;
  if (result < 0) {
    if (result < LZERROR_UNKNOWNALG || named) abort();
    return 0;
  }
  std::string expanded = ReadWhole("C:\\OUT.EXE");
  DeleteFileA("C:\\OUT.EXE");
  if (expanded.size() != static_cast<size_t>(result)) abort();
  static const uint8_t kSignature[] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 'A'};
  bool compressed = size >= 14 && memcmp(data, kSignature, sizeof kSignature) == 0;
  if (compressed) {
    uint32_t length = static_cast<uint32_t>(data[10]) | static_cast<uint32_t>(data[11]) << 8 |
                      static_cast<uint32_t>(data[12]) << 16 | static_cast<uint32_t>(data[13]) << 24;
    if (expanded.size() != length) abort();
  } else if (expanded != std::string(reinterpret_cast<const char *>(data), size)) {
    abort();  // not SZDD: copied unchanged
  }
  return 0;
}
