// The images a process maps: its program and the DLLs it has loaded. NT keeps a mapped image
// from being deleted, replaced or written, in every process of the machine, until the last
// process that maps it has ended or freed it; renaming it is allowed. Each image is held by
// an open file description of this process that announces it (JoinAsImage in file.cpp), so
// the kernel ends the hold with the process, also one that is killed.
#include "images.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "file.h"
#include "process.h"

namespace ntcompat {

namespace {

struct HeldImage {
  dev_t device;
  ino_t inode;
  int fd;
  std::atomic<uint32_t> *joined;
  bool mapped;  // found again by the latest look at what is mapped
};

struct HeldImages {
  std::mutex mutex;
  std::vector<HeldImage> images;
};

HeldImages &Held() {
  static auto *held = new HeldImages;  // holds last as long as the process
  return *held;
}

// Only the machine's own images are held: its programs and DLLs carry NT's names. The host's
// libraries and the stand-in's own (libntcompat.so, the run time's host side) are no files
// of the machine, and a host tool never maps an image of the machine by itself.
bool HasImageName(const std::string &path) {
  if (path.size() < 4) return false;
  const char *extension = path.c_str() + path.size() - 4;
  return strcasecmp(extension, ".exe") == 0 || strcasecmp(extension, ".dll") == 0;
}

void Note(HeldImages &held, const std::string &path) {
  if (!HasImageName(path)) return;
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  for (HeldImage &image : held.images) {
    if (image.device == st.st_dev && image.inode == st.st_ino) {
      image.mapped = true;
      return;
    }
  }
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return;
  struct stat opened;
  std::atomic<uint32_t> *joined = nullptr;
  if (fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino ||
      JoinAsImage(fd, opened, &joined) != ERROR_SUCCESS) {
    close(fd);
    return;
  }
  held.images.push_back({st.st_dev, st.st_ino, fd, joined, true});
}

}  // namespace

void HoldMappedImages() {
  HeldImages &held = Held();
  std::lock_guard lock(held.mutex);
  for (HeldImage &image : held.images) image.mapped = false;
  // The program: found by its own path, since the host's list names it by no file.
  std::vector<std::string> paths = {ProgramHostPath()};
  dl_iterate_phdr(
      [](dl_phdr_info *info, size_t, void *data) {
        if (info->dlpi_name != nullptr && *info->dlpi_name != '\0') {
          static_cast<std::vector<std::string> *>(data)->emplace_back(info->dlpi_name);
        }
        return 0;
      },
      &paths);
  for (const std::string &path : paths) Note(held, path);
  // What the host's loader no longer maps (the last FreeLibrary of a DLL) is free again.
  std::erase_if(held.images, [](const HeldImage &image) {
    if (image.mapped) return false;
    close(image.fd);
    LeaveSharing(image.joined);
    return true;
  });
}

namespace {

// A program of the machine holds its images before its own code runs, as NT maps them
// before. A host tool or test driver holds none until it loads a DLL of the machine, so it
// never makes a machine only for this.
__attribute__((constructor)) void HoldImagesOfTheProgram() {
  if (HasImageName(ProgramHostPath())) HoldMappedImages();
}

}  // namespace

}  // namespace ntcompat
