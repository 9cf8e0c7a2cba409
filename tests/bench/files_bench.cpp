// The file families against the bare calls and tools they compete with, side by side:
//   OsFileCompare (1 MiB buffer) of two equal 256 MiB files   vs  cmp
//   OsFindFiles recursive over 100,000 files                  vs  find -printf '%s %A@ %T@\n'
//   OsFindAll of one directory of 100,000 entries             vs  the same of 50,000
//   OsFileRead and OsFileWrite of 4 KiB                        vs  read and write
//   OsFileCompare (1 MiB buffer)                               vs  read and memcmp, same buffer
//   CreateFileA + CloseHandle, reading shared for reading      vs  open + close
//   CreateFileA + CloseHandle, CREATE_ALWAYS                   vs  open(O_CREAT | O_TRUNC) + close
//   a deep path's host name, in another case and in its own    vs  lstat
//   GetFileAttributesA of a deep path                          vs  lstat + getxattr, and stat
//   CreateFileA + CloseHandle of a deep path in another case  vs  open + close of the path
// The data lives in a temporary machine that is removed at the end. files_ratios.py runs
// this program and prints the ratios.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <ntcompat.h>
#include <windows.h>

#include "hostkit.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

// Every benchmark without arguments by name, so that a run of interleaved pairs
// (--pair_rounds) can register them again, round by round.
using BenchmarkFunction = void (*)(benchmark::State &);
std::map<std::string, BenchmarkFunction> &Known() {
  static std::map<std::string, BenchmarkFunction> known;
  return known;
}
bool Know(const char *name, BenchmarkFunction function) {
  Known()[name] = function;
  return true;
}
#define PAIRED_BENCHMARK(function)                      \
  const bool function##Known = Know(#function, function); \
  BENCHMARK(function)

std::string gFolder;  // the temporary folder of the machine
fs::path gDriveC;     // drive C:'s host folder

constexpr size_t kCompareSize = 256u << 20;
constexpr uint32_t kCompareBuffer = 1u << 20;
constexpr int kTreeDirectories = 100;
constexpr int kTreeFilesPerDirectory = 1000;
constexpr size_t kBlock = 4096;
constexpr size_t kStreamSize = 64u << 20;  // sequential reads and writes wrap around here

std::string HostOf(const char *win32) {
  char buffer[NTCOMPAT_HOST_PATH_SIZE];
  DWORD length = NtcompatGetHostPath(win32, buffer, sizeof buffer);
  return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string();
}

// Written through to the disk before use, so that the first benchmark to read a file does
// not share the machine with its write-back while its peer, run later, reads a clean one.
void MakeFile(const fs::path &path, size_t size, char fill) {
  {
    std::ofstream out(path, std::ios::binary);
    std::vector<char> chunk(1 << 20, fill);
    for (size_t done = 0; done < size; done += chunk.size()) {
      out.write(chunk.data(), static_cast<std::streamsize>(std::min(chunk.size(), size - done)));
    }
  }
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

// Flat directories of empty files, the shape `find` and the walk both read.
void MakeDirectoryOf(const fs::path &folder, int files) {
  fs::create_directories(folder);
  for (int i = 0; i < files; ++i) {
    std::ofstream(folder / ("F" + std::to_string(i) + ".DAT"));
  }
}

// Each data set is made on first use, so a filtered run makes only what it measures.
void NeedCompareFiles() {
  static bool made = (MakeFile(gDriveC / "ONE.BIN", kCompareSize, 'c'),
                      MakeFile(gDriveC / "TWO.BIN", kCompareSize, 'c'), true);
  (void)made;
}

void NeedTree() {
  static bool made = [] {
    for (int d = 0; d < kTreeDirectories; ++d) {
      MakeDirectoryOf(gDriveC / "TREE" / ("D" + std::to_string(d)), kTreeFilesPerDirectory);
    }
    return true;
  }();
  (void)made;
}

void NeedFlatDirectory(int entries) {
  fs::path folder = gDriveC / ("FLAT" + std::to_string(entries / 1000) + "K");
  if (!fs::exists(folder)) MakeDirectoryOf(folder, entries);
}

void NeedStream() {
  static bool made = (MakeFile(gDriveC / "STREAM.BIN", kStreamSize, 's'), true);
  (void)made;
}

// Runs a command with its output thrown away; the seconds it took.
double RunCommand(const std::vector<std::string> &arguments) {
  std::vector<char *> argv;
  for (const auto &a : arguments) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  int status = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0 ||
      waitpid(pid, &status, 0) != pid) {
    status = -1;
  }
  auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  return status == 0 || (WIFEXITED(status) && WEXITSTATUS(status) == 0)
             ? std::chrono::duration<double>(end - start).count()
             : -1.0;
}

void BM_OsFileCompare(benchmark::State &state) {
  NeedCompareFiles();
  std::vector<char> buffer(kCompareBuffer);
  for (auto _ : state) {
    uint32_t offset = 0;
    OsStatus status =
        OsFileCompare("C:\\ONE.BIN", "C:\\TWO.BIN", buffer.data(), kCompareBuffer, &offset);
    if (status != OS_OK) state.SkipWithError("OsFileCompare failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCompareSize));
}
PAIRED_BENCHMARK(BM_OsFileCompare)->Unit(benchmark::kMillisecond);

void BM_cmp(benchmark::State &state) {
  NeedCompareFiles();
  std::string one = (gDriveC / "ONE.BIN").string(), two = (gDriveC / "TWO.BIN").string();
  for (auto _ : state) {
    double seconds = RunCommand({"cmp", one, two});
    if (seconds < 0) state.SkipWithError("cmp failed");
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCompareSize));
}
BENCHMARK(BM_cmp)->UseManualTime()->Unit(benchmark::kMillisecond);

// cmp reads 4 KiB at a time; the honest peer reads with the same buffer as OsFileCompare,
// which gives each file half of it.
void BM_read_memcmp(benchmark::State &state) {
  NeedCompareFiles();
  std::vector<char> buffer(kCompareBuffer);
  constexpr size_t kHalf = kCompareBuffer / 2;
  char *a = buffer.data(), *b = buffer.data() + kHalf;
  for (auto _ : state) {
    int one = open((gDriveC / "ONE.BIN").c_str(), O_RDONLY | O_CLOEXEC);
    int two = open((gDriveC / "TWO.BIN").c_str(), O_RDONLY | O_CLOEXEC);
    for (;;) {
      ssize_t n = read(one, a, kHalf);
      ssize_t m = read(two, b, kHalf);
      if (n != m || n < 0) {
        state.SkipWithError("read");
        break;
      }
      if (n == 0) break;
      if (std::memcmp(a, b, static_cast<size_t>(n)) != 0) {
        state.SkipWithError("files differ");
        break;
      }
    }
    close(one);
    close(two);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCompareSize));
}
PAIRED_BENCHMARK(BM_read_memcmp)->Unit(benchmark::kMillisecond);

OsStatus CountEntry(const OsFileInfo *, void *count) {
  ++*static_cast<uint64_t *>(count);
  return OS_OK;
}

void BM_OsFindFiles_Tree100k(benchmark::State &state) {
  NeedTree();
  uint64_t entries = 0;
  for (auto _ : state) {
    uint32_t visited = 0;
    if (OsFindFiles("C:\\TREE\\*.*", 1, CountEntry, &entries, &visited) != OS_OK) {
      state.SkipWithError("OsFindFiles failed");
    }
    state.counters["entries"] = visited;
  }
}
BENCHMARK(BM_OsFindFiles_Tree100k)->Unit(benchmark::kMillisecond);

void BM_find_Tree100k(benchmark::State &state) {
  NeedTree();
  std::string tree = (gDriveC / "TREE").string();
  for (auto _ : state) {
    double seconds = RunCommand({"find", tree, "-printf", "%s %A@ %T@\\n"});
    if (seconds < 0) state.SkipWithError("find failed");
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_find_Tree100k)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OsFindAll(benchmark::State &state) {
  NeedFlatDirectory(static_cast<int>(state.range(0)));
  std::string pattern = "C:\\FLAT" + std::to_string(state.range(0) / 1000) + "K\\*.*";
  for (auto _ : state) {
    uint32_t count = 0;
    OsFileInfo *list = nullptr;
    if (OsFindAll(pattern.c_str(), &count, &list) != OS_OK) {
      state.SkipWithError("OsFindAll failed");
      break;
    }
    OsFindAllFree(list);
    state.counters["entries"] = count;
  }
}
BENCHMARK(BM_OsFindAll)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Sequential 4 KiB transfers through a 64 MiB file, back to its start when it ends.
// Reads the stream block by block, starting over at its end, as long as the benchmark runs.
void ReadStreamInBlocks(benchmark::State &state, OsFileHandle file) {
  alignas(64) char block[kBlock];  // the same alignment on both sides: the copy depends on it
  size_t at = 0;
  for (auto _ : state) {
    if (at == kStreamSize) {
      OsFileSeek(file, 0, 0, nullptr);
      at = 0;
    }
    if (OsFileRead(file, block, kBlock) != OS_OK) state.SkipWithError("OsFileRead failed");
    at += kBlock;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}

void BM_OsFileRead_4KiB(benchmark::State &state) {
  NeedStream();
  OsFileHandle file;
  if (OsFileOpen("C:\\STREAM.BIN", OS_FILE_READ, &file) != OS_OK) {
    state.SkipWithError("OsFileOpen failed");
    return;
  }
  ReadStreamInBlocks(state, file);
  OsFileClose(file);
}
PAIRED_BENCHMARK(BM_OsFileRead_4KiB);

// The same reads while another handle holds a lock past the end of the file: each read then
// asks the host whether it runs into another handle's lock. No target; it shows that price.
void BM_OsFileRead_4KiB_LockedElsewhere(benchmark::State &state) {
  NeedStream();
  OsFileHandle file, locker;
  if (OsFileOpen("C:\\STREAM.BIN", OS_FILE_READ, &file) != OS_OK ||
      OsFileOpen("C:\\STREAM.BIN", OS_FILE_READ, &locker) != OS_OK ||
      OsFileLockSet(locker, static_cast<uint32_t>(kStreamSize), 0, 1, 0) != OS_OK) {
    state.SkipWithError("OsFileOpen or OsFileLockSet failed");
    return;
  }
  ReadStreamInBlocks(state, file);
  OsFileClose(locker);
  OsFileClose(file);
}
PAIRED_BENCHMARK(BM_OsFileRead_4KiB_LockedElsewhere);

void BM_read_4KiB(benchmark::State &state) {
  NeedStream();
  int fd = open((gDriveC / "STREAM.BIN").c_str(), O_RDONLY);
  alignas(64) char block[kBlock];  // the same alignment on both sides: the copy depends on it
  size_t at = 0;
  for (auto _ : state) {
    if (at == kStreamSize) {
      lseek(fd, 0, SEEK_SET);
      at = 0;
    }
    if (read(fd, block, kBlock) != static_cast<ssize_t>(kBlock)) state.SkipWithError("read");
    at += kBlock;
  }
  close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}
PAIRED_BENCHMARK(BM_read_4KiB);

void BM_OsFileWrite_4KiB(benchmark::State &state) {
  char path[] = "C:\\WRITTEN.BIN";
  OsFileHandle file;
  if (OsFileCreate(path, OS_FILE_WRITE, &file) != OS_OK) {
    state.SkipWithError("OsFileCreate failed");
    return;
  }
  alignas(64) char block[kBlock] = {};  // the same alignment on both sides
  size_t at = 0;
  for (auto _ : state) {
    if (at == kStreamSize) {
      OsFileSeek(file, 0, 0, nullptr);
      at = 0;
    }
    if (OsFileWrite(file, block, kBlock) != OS_OK) state.SkipWithError("OsFileWrite failed");
    at += kBlock;
  }
  OsFileClose(file);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}
PAIRED_BENCHMARK(BM_OsFileWrite_4KiB);

void BM_write_4KiB(benchmark::State &state) {
  int fd = open((gDriveC / "WRITTEN.BIN").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  alignas(64) char block[kBlock] = {};  // the same alignment on both sides
  size_t at = 0;
  for (auto _ : state) {
    if (at == kStreamSize) {
      lseek(fd, 0, SEEK_SET);
      at = 0;
    }
    if (write(fd, block, kBlock) != static_cast<ssize_t>(kBlock)) state.SkipWithError("write");
    at += kBlock;
  }
  close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}
PAIRED_BENCHMARK(BM_write_4KiB);


// Opening and closing: what a handle costs beyond the host's own open.
void NeedSmallFile() {
  static bool made = (MakeFile(gDriveC / "SMALL.TXT", 100, 't'), true);
  (void)made;
}

void BM_CreateFileA_ReadShared(benchmark::State &state) {
  NeedSmallFile();
  for (auto _ : state) {
    HANDLE file = CreateFileA("C:\\SMALL.TXT", GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE || !CloseHandle(file)) state.SkipWithError("CreateFileA");
  }
}
PAIRED_BENCHMARK(BM_CreateFileA_ReadShared);

void BM_open_read(benchmark::State &state) {
  NeedSmallFile();
  std::string path = (gDriveC / "SMALL.TXT").string();
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || close(fd) != 0) state.SkipWithError("open");
  }
}
PAIRED_BENCHMARK(BM_open_read);

void BM_CreateFileA_CreateAlways(benchmark::State &state) {
  for (auto _ : state) {
    HANDLE file = CreateFileA("C:\\MADE.TXT", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE || !CloseHandle(file)) state.SkipWithError("CreateFileA");
  }
}
PAIRED_BENCHMARK(BM_CreateFileA_CreateAlways);

void BM_open_create(benchmark::State &state) {
  std::string path = (gDriveC / "MADE.TXT").string();
  for (auto _ : state) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || close(fd) != 0) state.SkipWithError("open");
  }
}
PAIRED_BENCHMARK(BM_open_create);

// Eight folders deep, as a server's installation nests its files.
constexpr const char *kDeepStored =
    "C:\\Rovanta\\Server\\Data\\Media\\Jukebox\\Slot01\\Cache\\Index\\README.TXT";
constexpr const char *kDeepOtherCase =
    "c:\\ROVANTA\\server\\DATA\\media\\JUKEBOX\\slot01\\CACHE\\index\\readme.txt";

void NeedDeepPath() {
  static bool made = [] {
    fs::path folder = gDriveC / "Rovanta/Server/Data/Media/Jukebox/Slot01/Cache/Index";
    fs::create_directories(folder);
    MakeFile(folder / "README.TXT", 100, 'r');
    // GetFileAttributesA keeps the bits of a file whose change time lies more than a second
    // back (docs/platform.md, Attributes): the file is asked about as one made earlier.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    return true;
  }();
  (void)made;
}

void HostPathOf(benchmark::State &state, const char *path) {
  NeedDeepPath();
  char buffer[NTCOMPAT_HOST_PATH_SIZE];
  for (auto _ : state) {
    if (NtcompatGetHostPath(path, buffer, sizeof buffer) == 0) state.SkipWithError("host path");
  }
}
void BM_HostPath_DeepOtherCase(benchmark::State &state) { HostPathOf(state, kDeepOtherCase); }
PAIRED_BENCHMARK(BM_HostPath_DeepOtherCase);
void BM_HostPath_DeepStoredCase(benchmark::State &state) { HostPathOf(state, kDeepStored); }
PAIRED_BENCHMARK(BM_HostPath_DeepStoredCase);

std::string DeepHostPath() {
  return (gDriveC / "Rovanta/Server/Data/Media/Jukebox/Slot01/Cache/Index/README.TXT").string();
}

void BM_lstat_Deep(benchmark::State &state) {
  NeedDeepPath();
  std::string path = DeepHostPath();
  struct stat st;
  for (auto _ : state) {
    if (lstat(path.c_str(), &st) != 0) state.SkipWithError("lstat");
  }
}
PAIRED_BENCHMARK(BM_lstat_Deep);

void BM_GetFileAttributesA_Deep(benchmark::State &state) {
  NeedDeepPath();
  for (auto _ : state) {
    if (GetFileAttributesA(kDeepStored) == INVALID_FILE_ATTRIBUTES) state.SkipWithError("attrs");
  }
}
PAIRED_BENCHMARK(BM_GetFileAttributesA_Deep);

void BM_lstat_getxattr_Deep(benchmark::State &state) {
  NeedDeepPath();
  std::string path = DeepHostPath();
  struct stat st;
  char value[64];
  for (auto _ : state) {
    if (lstat(path.c_str(), &st) != 0) state.SkipWithError("lstat");
    benchmark::DoNotOptimize(lgetxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value));
  }
}
PAIRED_BENCHMARK(BM_lstat_getxattr_Deep);

// The first question about a file: more files in turn than GetFileAttributesA keeps the
// bits of, each with the attribute the stand-in gives a file it makes. No target; it shows
// what a file asked about again is spared.
constexpr int kManyFiles = 4096;
std::vector<std::string> NeedManyDeepFiles() {
  static std::vector<std::string> names = [] {
    std::string folder = "Rovanta/Server/Data/Media/Jukebox/Slot01/Cache/Many";
    fs::create_directories(gDriveC / folder);
    std::vector<std::string> made;
    for (int i = 0; i < kManyFiles; ++i) {
      std::string name = "F" + std::to_string(i) + ".TXT";
      fs::path host = gDriveC / folder / name;
      std::ofstream(host) << "m";
      setxattr(host.c_str(), "user.DOSATTRIB", "0x20", 4, 0);
      made.push_back(name);
    }
    return made;
  }();
  return names;
}

void BM_GetFileAttributesA_DeepMany(benchmark::State &state) {
  std::vector<std::string> paths;
  for (const auto &name : NeedManyDeepFiles()) {
    paths.push_back("C:\\Rovanta\\Server\\Data\\Media\\Jukebox\\Slot01\\Cache\\Many\\" + name);
  }
  size_t next = 0;
  for (auto _ : state) {
    if (GetFileAttributesA(paths[next].c_str()) == INVALID_FILE_ATTRIBUTES) {
      state.SkipWithError("attrs");
    }
    next = (next + 1) % paths.size();
  }
}
PAIRED_BENCHMARK(BM_GetFileAttributesA_DeepMany);

void BM_stat_DeepMany(benchmark::State &state) {
  std::vector<std::string> paths;
  for (const auto &name : NeedManyDeepFiles()) {
    paths.push_back((gDriveC / "Rovanta/Server/Data/Media/Jukebox/Slot01/Cache/Many" / name).string());
  }
  size_t next = 0;
  struct stat st;
  for (auto _ : state) {
    if (stat(paths[next].c_str(), &st) != 0) state.SkipWithError("stat");
    next = (next + 1) % paths.size();
  }
}
PAIRED_BENCHMARK(BM_stat_DeepMany);

// The plain call a program would make for the same question: is it there, and what is it.
void BM_stat_Deep(benchmark::State &state) {
  NeedDeepPath();
  std::string path = DeepHostPath();
  struct stat st;
  for (auto _ : state) {
    if (stat(path.c_str(), &st) != 0) state.SkipWithError("stat");
  }
}
PAIRED_BENCHMARK(BM_stat_Deep);

// A Win32 program names a file as its user typed it; the host's open needs the stored case.
void BM_CreateFileA_DeepOtherCase(benchmark::State &state) {
  NeedDeepPath();
  for (auto _ : state) {
    HANDLE file = CreateFileA(kDeepOtherCase, GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE || !CloseHandle(file)) state.SkipWithError("CreateFileA");
  }
}
PAIRED_BENCHMARK(BM_CreateFileA_DeepOtherCase);

void BM_open_Deep(benchmark::State &state) {
  NeedDeepPath();
  std::string path = DeepHostPath();
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || close(fd) != 0) state.SkipWithError("open");
  }
}
PAIRED_BENCHMARK(BM_open_Deep);

// The host calls BM_CreateFileA_DeepOtherCase makes, bare: the watch queue's size, the open
// for reading only through the held folder (whose watch reports names that come, so the name
// known only in another spelling needs no look at its times), the opened file's status, the
// announcement of its sharing, the close. No target; what the call costs beyond them is its
// own work.
void BM_host_calls_of_CreateFileA_Deep(benchmark::State &state) {
  NeedDeepPath();
  std::string path = DeepHostPath();
  std::string folder = path.substr(0, path.find_last_of('/'));
  int queue = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  int held = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  uint32_t events = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
  if (queue < 0 || held < 0 || inotify_add_watch(queue, folder.c_str(), events) < 0) {
    state.SkipWithError("queue");
  }
  struct flock announcement {};
  announcement.l_type = F_RDLCK;
  announcement.l_whence = SEEK_SET;
  announcement.l_start = INT64_MAX - 252;
  announcement.l_len = 3;
  for (auto _ : state) {
    int queued;
    struct stat st;
    ioctl(queue, FIONREAD, &queued);
    int fd = openat(held, "README.TXT", O_RDONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || fstat(fd, &st) != 0 || fcntl(fd, F_OFD_SETLK, &announcement) != 0 ||
        close(fd) != 0) {
      state.SkipWithError("host calls");
    }
  }
  close(held);
  close(queue);
}
PAIRED_BENCHMARK(BM_host_calls_of_CreateFileA_Deep);

}  // namespace

// --pairs=OURS:PEER,... --pair_rounds=N [--pair_min_time=SECONDS]: instead of the
// benchmarks as registered, each pair N times in rounds, the two one right after the other,
// which goes first alternating, named OURS/round:R and PEER/round:R (files_ratios.py).
bool RegisterPairRounds(int &argc, char **argv) {
  std::string pairs;
  int rounds = 0;
  double minTime = 0.2;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    auto value = [&](std::string_view flag) -> const char * {
      return argument.substr(0, flag.size()) == flag ? argv[i] + flag.size() : nullptr;
    };
    if (const char *text = value("--pairs=")) {
      pairs = text;
    } else if (const char *text = value("--pair_rounds=")) {
      rounds = std::atoi(text);
    } else if (const char *text = value("--pair_min_time=")) {
      minTime = std::atof(text);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  if (rounds <= 0 || pairs.empty()) return false;
  std::vector<std::pair<std::string, std::string>> chosen;
  for (size_t at = 0; at <= pairs.size();) {
    size_t end = std::min(pairs.find(',', at), pairs.size());
    std::string pair = pairs.substr(at, end - at);
    size_t colon = pair.find(':');
    if (colon == std::string::npos || !Known().count(pair.substr(0, colon)) ||
        !Known().count(pair.substr(colon + 1))) {
      std::fprintf(stderr, "files_bench: no such pair of benchmarks: %s\n", pair.c_str());
      std::exit(2);
    }
    chosen.emplace_back(pair.substr(0, colon), pair.substr(colon + 1));
    at = end + 1;
  }
  benchmark::ClearRegisteredBenchmarks();
  for (int round = 0; round < rounds; ++round) {
    for (const auto &[ours, peer] : chosen) {
      const std::string *order[] = {&ours, &peer};
      if (round % 2 == 1) std::swap(order[0], order[1]);
      for (const std::string *name : order) {
        benchmark::RegisterBenchmark((*name + "/round:" + std::to_string(round)).c_str(),
                                     Known()[*name])
            ->MinTime(minTime);
      }
    }
  }
  return true;
}

int main(int argc, char **argv) {
  RegisterPairRounds(argc, argv);
  benchmark::Initialize(&argc, argv);
  char pattern[] = "/tmp/files-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  gFolder = pattern;
  std::string root = gFolder + "/machine";
  int result = 0;
  if (!NtcompatUseMachine(root.c_str()) || !SetCurrentDirectoryA("C:\\")) {
    result = 1;
  } else {
    gDriveC = HostOf("C:\\");
    benchmark::RunSpecifiedBenchmarks();
  }
  benchmark::Shutdown();
  std::error_code ignored;
  fs::current_path("/", ignored);
  fs::remove_all(gFolder, ignored);
  return result;
}
