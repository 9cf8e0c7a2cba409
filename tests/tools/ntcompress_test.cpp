// The SZDD compressor, run as the build runs it. What it writes must expand byte for byte with
// msexpand and with libmspack (LZ32's expander), and be no larger than what mscompress writes.
#include <gtest/gtest.h>
#include <mspack.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ntcompress.h"
#include "tool_process.h"

namespace fs = std::filesystem;

namespace {

void WriteFile(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Words in a random order, in lines: text with repeats at every distance.
std::string Text() {
  const char *words[] = {"setup",  "the",    "server", "copies", "files", "from",   "media",
                         "to",     "drive",  "C:",     "and",    "writes", "its",   "keys",
                         "under",  "HKEY_LOCAL_MACHINE", "optical", "disc", "service", "NT"};
  std::mt19937 random(7);
  std::string text;
  while (text.size() < 50000) {
    text += words[random() % std::size(words)];
    text += random() % 9 == 0 ? "\r\n" : " ";
  }
  return text;
}

std::string RandomBytes(size_t count, std::mt19937 &random) {
  std::string bytes;
  for (size_t i = 0; i < count; ++i) bytes += static_cast<char>(random());
  return bytes;
}

std::string RandomBytes(size_t count) {
  std::mt19937 random(11);
  return RandomBytes(count, random);
}

// Random bytes with copies of what stood at distances from 1 up to just past the window, and
// at the distances where a match is cut by its own length: the far end of a match is where
// an encoder's window arithmetic goes wrong.
std::string RepeatsNearTheWindowSize() {
  const size_t distances[] = {1, 2, 3, 17, 18, 19, 4078, 4093, 4094, 4095, 4096, 4097, 4100};
  std::mt19937 random(13);
  std::string bytes = RandomBytes(5000, random);
  while (bytes.size() < 200000) {
    if (random() % 3 == 0) bytes += RandomBytes(1 + random() % 30, random);
    size_t distance = distances[random() % std::size(distances)];
    for (size_t n = 3 + random() % 38; n > 0; --n) bytes += bytes[bytes.size() - distance];
  }
  return bytes;
}

struct Header {
  bool opened = false;
  int format = -1;
  off_t length = -1;
  int missing = -1;
};

// What libmspack reads of an SZDD file's header, then its expansion to `output`.
Header ExpandWithLibmspack(const std::string &input, const std::string &output) {
  Header header;
  msszdd_decompressor *expander = mspack_create_szdd_decompressor(nullptr);
  if (expander == nullptr) return header;
  if (msszddd_header *read = expander->open(expander, const_cast<char *>(input.c_str()))) {
    header = {expander->extract(expander, read, const_cast<char *>(output.c_str())) == MSPACK_ERR_OK,
              read->format, read->length, read->missing_char};
    expander->close(expander, read);
  }
  mspack_destroy_szdd_decompressor(expander);
  return header;
}

// `program ARGUMENTS < input > output`. The exit status.
int RunRedirected(const std::vector<std::string> &arguments, const std::string &input,
                  const std::string &output) {
  std::vector<std::string> argvText = arguments;
  std::vector<char *> argv;
  for (auto &a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int in = open(input.c_str(), O_RDONLY);
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// While it lives, the programs this process starts may write files of at most `bytes`, and a
// write past that fails with EFBIG rather than ending the program.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
    savedAction_ = signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, savedAction_);
  }

 private:
  rlimit saved_{};
  sighandler_t savedAction_;
};

class NtcompressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ntcompress-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    fs::create_directory(folder_ + "/capture");
    fs::create_directory(folder_ + "/work");
    ASSERT_TRUE(fs::exists(MSEXPAND_PATH) && fs::exists(MSCOMPRESS_PATH))
        << "msexpand and mscompress are needed (Debian's package mscompress, which "
           "tools/install-deps installs); CMake found: " << MSEXPAND_PATH << ", " << MSCOMPRESS_PATH;
  }

  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  ToolResult Compress(const std::vector<std::string> &arguments) {
    return RunTool(NTCOMPRESS_PATH, arguments, folder_ + "/capture");
  }

  // The size of what mscompress makes of `bytes`.
  uintmax_t PeerSize(const std::string &bytes) {
    std::string source = folder_ + "/peer";
    WriteFile(source, bytes);
    fs::remove(source + "_");  // mscompress keeps a file it finds
    ToolResult peer = RunTool(MSCOMPRESS_PATH, {source}, folder_ + "/capture");
    EXPECT_EQ(peer.status, 0) << peer.err;
    return fs::file_size(source + "_");
  }

  // The names in the work folder.
  std::set<std::string> WorkFolder() const {
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder_ + "/work"))
      names.insert(entry.path().filename().string());
    return names;
  }

  std::string folder_;
};

TEST_F(NtcompressTest, EachInputExpandsBackByteForByteAndIsNoLargerThanMscompress) {
  struct Input {
    const char *name;
    std::string bytes;
  } inputs[] = {
      {"empty", ""},
      {"one byte", "x"},
      {"only spaces, as the window starts", std::string(10000, ' ')},
      {"a long run of one byte", std::string(100000, 'a')},
      {"text", Text()},
      {"random bytes", RandomBytes(100000)},
      {"repeats near the window's size", RepeatsNearTheWindowSize()},
      {"HOSTKIT.DLL", ReadWholeFile(HOSTKIT_PATH)},
  };
  for (const auto &input : inputs) {
    SCOPED_TRACE(input.name);
    std::string source = folder_ + "/work/source", target = folder_ + "/work/target.sz";
    WriteFile(source, input.bytes);
    ToolResult run = Compress({source, target});
    ASSERT_EQ(run.status, ntcompress::kSucceeded) << run.err;
    EXPECT_EQ(run.out + run.err, "");

    std::string expanded = folder_ + "/work/expanded";
    ASSERT_EQ(RunRedirected({MSEXPAND_PATH}, target, expanded), 0);
    EXPECT_TRUE(ReadWholeFile(expanded) == input.bytes) << "msexpand expands it otherwise";
    Header header = ExpandWithLibmspack(target, expanded);
    ASSERT_TRUE(header.opened);
    EXPECT_EQ(header.format, MSSZDD_FMT_NORMAL);
    EXPECT_EQ(header.length, static_cast<off_t>(input.bytes.size()));
    EXPECT_EQ(header.missing, 0);
    EXPECT_TRUE(ReadWholeFile(expanded) == input.bytes) << "libmspack expands it otherwise";

    EXPECT_LE(fs::file_size(target), PeerSize(input.bytes));
    EXPECT_EQ(WorkFolder(), (std::set<std::string>{"source", "target.sz", "expanded"}));
    fs::remove(target);
  }
}

TEST_F(NtcompressTest, HeaderKeepsTheLastCharacterWhereTheTargetsNameEndsInAnUnderscore) {
  struct Case {
    const char *source, *target;
    unsigned char missing;
  } cases[] = {
      {"HOSTKIT.DLL", "HOSTKIT.DL_", 'L'},
      {"notes.txt", "notes.tx_", 'T'},  // upper-cased
      {"HOSTKIT.DLL", "HOSTKIT.SZ", 0},
      {"HOSTKIT.DLL", "HOSTKIT.DLL", 0},
      {"ALREADY_", "OTHER_", 0},  // nothing to keep
  };
  const std::string bytes = "the same bytes, the same bytes";
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.source) + " -> " + c.target);
    fs::create_directory(folder_ + "/work/in");
    fs::create_directory(folder_ + "/work/out");
    std::string source = folder_ + "/work/in/" + c.source, target = folder_ + "/work/out/" + c.target;
    WriteFile(source, bytes);
    ToolResult run = Compress({source, target});
    ASSERT_EQ(run.status, ntcompress::kSucceeded) << run.err;
    const unsigned char expected[14] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 'A', c.missing,
                                        static_cast<unsigned char>(bytes.size()), 0, 0, 0};
    EXPECT_EQ(ReadWholeFile(target).substr(0, 14), std::string(std::begin(expected), std::end(expected)));
    fs::remove_all(folder_ + "/work/in");
    fs::remove_all(folder_ + "/work/out");
  }
}

TEST_F(NtcompressTest, RefusalsSayWhyAndLeaveNoTargetNorTemporary) {
  const std::string work = folder_ + "/work/";
  WriteFile(work + "file", RandomBytes(20000));
  fs::create_directory(work + "folder");
  mkfifo((work + "fifo").c_str(), 0644);
  // Past the header's 32 bits, without the disk: a sparse file.
  WriteFile(work + "huge", "");
  ASSERT_EQ(truncate((work + "huge").c_str(), off_t{1} << 32), 0);
  const std::set<std::string> before = WorkFolder();

  struct Case {
    const char *name;
    std::vector<std::string> arguments;
    rlim_t fileSizeLimit;
    int status;
    std::string err;
  } cases[] = {
      {"no arguments", {}, RLIM_INFINITY, ntcompress::kUsageError,
       "ntcompress: SOURCE and TARGET are needed\nusage: ntcompress SOURCE TARGET\n"},
      {"a missing source", {work + "none", work + "T_"}, RLIM_INFINITY, ntcompress::kFailed,
       "ntcompress: reading " + work + "none: the file does not exist\n"},
      {"a folder", {work + "folder", work + "T_"}, RLIM_INFINITY, ntcompress::kFailed,
       "ntcompress: reading " + work + "folder: it is a folder, not a file\n"},
      {"a FIFO, which would block a read", {work + "fifo", work + "T_"}, RLIM_INFINITY,
       ntcompress::kFailed, "ntcompress: reading " + work + "fifo: it is a FIFO, not a file\n"},
      {"a device", {"/dev/zero", work + "T_"}, RLIM_INFINITY, ntcompress::kFailed,
       "ntcompress: reading /dev/zero: it is a device, not a file\n"},
      {"4 GiB", {work + "huge", work + "T_"}, RLIM_INFINITY, ntcompress::kFailed,
       "ntcompress: reading " + work + "huge: it is larger than 4294967295 bytes, the most an "
       "SZDD header can give\n"},
      {"a target in a missing folder", {work + "file", work + "none/T_"}, RLIM_INFINITY,
       ntcompress::kFailed, "ntcompress: writing " + work + "none/T_: No such file or directory\n"},
      {"a target that is a folder", {work + "file", work + "folder"}, RLIM_INFINITY,
       ntcompress::kFailed, "ntcompress: writing " + work + "folder: Is a directory\n"},
      {"a write that fails half way", {work + "file", work + "T_"}, 4096, ntcompress::kFailed,
       "ntcompress: writing " + work + "T_: File too large\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    FileSizeLimit limit(c.fileSizeLimit);
    ToolResult run = Compress(c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(WorkFolder(), before);
  }
}

// A target of the longest name a folder takes is written and replaced: the tool's own names
// beside it are short.
TEST_F(NtcompressTest, TargetsOfTheLongestNamesAreWrittenAndReplaced) {
  const std::string work = folder_ + "/work/";
  WriteFile(work + "source", Text());
  for (size_t length : {254u, 255u}) {
    SCOPED_TRACE(length);
    const std::string name = std::string(length - 1, 'T') + "_";
    for (const char *round : {"new", "replacing"}) {
      SCOPED_TRACE(round);
      ToolResult run = Compress({work + "source", work + name});
      EXPECT_EQ(run.status, ntcompress::kSucceeded) << run.err;
      EXPECT_EQ(WorkFolder(), (std::set<std::string>{"source", name}));
      Header header = ExpandWithLibmspack(work + name, work + "expanded");
      EXPECT_EQ(header.length, static_cast<off_t>(Text().size()));
      fs::remove(work + "expanded");
    }
    fs::remove(work + name);
  }
}

// A kill at any step leaves the target as it was and nothing else: the data has no name until
// it is whole. A target that exists is replaced through a short name of the tool's own, which a
// kill at the rename leaves; the next run in the folder removes it, as it removes what earlier
// versions left, and keeps what a running compression holds.
TEST_F(NtcompressTest, AKilledRunLeavesNothingTheNextRunKeeps) {
  ASSERT_TRUE(fs::exists(STRACE_PATH)) << "strace is needed (tools/install-deps installs it)";
  const std::string work = folder_ + "/work/";
  const std::string source = Text() + RandomBytes(1 << 20);
  WriteFile(work + "source", source);
  WriteFile(work + "OLD.DL_", "the old target");
  struct Case {
    const char *kill;  // strace's injection: the call that ends the run
    const char *target;
    std::string before;  // the target's bytes before the run; empty for none
  } cases[] = {
      {"inject=write:signal=SIGKILL:when=1", "NEW.DL_", ""},
      {"inject=linkat:signal=SIGKILL", "NEW.DL_", ""},
      {"inject=write:signal=SIGKILL:when=1", "OLD.DL_", "the old target"},
      {"inject=rename:signal=SIGKILL", "OLD.DL_", "the old target"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.kill) + " " + c.target);
    ToolResult run = RunTool(STRACE_PATH, {"-qq", "-o", "/dev/null", "-e", c.kill, NTCOMPRESS_PATH,
                                           work + "source", work + c.target},
                             folder_ + "/capture");
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(fs::exists(work + c.target), !c.before.empty());
    if (!c.before.empty()) {
      EXPECT_EQ(ReadWholeFile(work + c.target), c.before);
    }
    std::set<std::string> left = WorkFolder();
    left.erase("source");
    left.erase("OLD.DL_");
    if (std::string(c.kill).starts_with("inject=rename")) {
      // The whole data under the tool's own name, its process gone.
      ASSERT_EQ(left.size(), 1u);
      EXPECT_TRUE(left.begin()->starts_with(".ntcompress-")) << *left.begin();
    } else {
      EXPECT_EQ(left, std::set<std::string>{});
    }
  }

  // The next run: what ended runs left goes; what a live one holds (this process's pid stands
  // for it) stays.
  const std::string live = ".ntcompress-" + std::to_string(getpid()) + "-0";
  WriteFile(work + live, "being written");
  WriteFile(work + "OLD.DL_.ntcompress-a1B2c3", "left by an earlier version");
  ToolResult next = Compress({work + "source", work + "OLD.DL_"});
  ASSERT_EQ(next.status, ntcompress::kSucceeded) << next.err;
  EXPECT_EQ(WorkFolder(), (std::set<std::string>{"source", "OLD.DL_", live}));
  EXPECT_EQ(ExpandWithLibmspack(work + "OLD.DL_", work + "expanded").length,
            static_cast<off_t>(source.size()));
}

}  // namespace
