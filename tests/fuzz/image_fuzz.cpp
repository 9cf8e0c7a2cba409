// Random bytes as a program or DLL file: the loader's check of an image refuses or accepts it
// with a reason for a refusal, reads nothing outside what it read from the file, and never
// maps or runs anything.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const int fd = memfd_create("image", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, 0) != 0) std::abort();
  if (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  for (ntcompat::ImageKind kind : {ntcompat::ImageKind::kLibrary, ntcompat::ImageKind::kProgram}) {
    std::string reason;
    DWORD error = ntcompat::CheckImage(path, kind, reason);
    if (error == ERROR_BAD_EXE_FORMAT ? reason.empty() : error != ERROR_SUCCESS) std::abort();
  }
  return 0;
}
