// The run time's streams, strings, threads and time, called as product code calls them.
#include <errno.h>
#include <process.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <sys/wait.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <string>

#include "test_machine.h"

namespace {

class RuntimeTest : public TestMachine {
 protected:
  // Writes `bytes` to C:\<name> and returns its Win32 path.
  std::string Put(const char *name, const std::string &bytes) {
    std::string win32 = std::string("C:\\") + name;
    std::ofstream(Host(win32.c_str()), std::ios::binary) << bytes;
    return win32;
  }

  std::string HostBytes(const std::string &win32) {
    std::ifstream in(Host(win32.c_str()), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// CRTCHILD.EXE beside this program: its host path, and its exit status from a shell.
class ProgramStartTest : public TestMachine {
 protected:
  void SetUp() override {
    TestMachine::SetUp();
    char program[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, program, sizeof program), 0u);
    child_ = program;
    child_ = child_.substr(0, child_.find_last_of('\\')) + "\\CRTCHILD.EXE";
    setenv("NTCOMPAT_ROOT", root_.c_str(), 1);
  }

  int ShellStatus(const std::string &arguments) {
    int status = std::system(("'" + Host(child_.c_str()) + "' " + arguments).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  DWORD Run(std::string line) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(child_.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
      return 0xDEADBEEF;
    }
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    return code;
  }

  std::string child_;
};

TEST_F(ProgramStartTest, AProgramStartedFromAShellFindsItsWin32NameInArgv0) {
  std::string report = folder_ + "/argv0.txt";
  setenv("CRTCHILD_REPORT", Win32(folder_).append("\\argv0.txt").c_str(), 1);
  ASSERT_EQ(ShellStatus("argv0"), 0);
  std::ifstream in(report);
  std::string argv0, split, code;
  std::getline(in, argv0);
  std::getline(in, split);
  std::getline(in, code);
  EXPECT_EQ(argv0, child_);
  EXPECT_EQ(split, "CRTCHILD.EXE");
  EXPECT_EQ(code, "7");  // CreateProcessA(argv[0], ...) starts the program again
}

TEST_F(ProgramStartTest, TheStatusMainReturnsReachesAParentWhole) {
  for (DWORD code : {0u, 3u, 255u, 256u, 1024u, 70000u}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(Run("CRTCHILD return " + std::to_string(code)), code);
  }
  // A shell never reads a status that does not fit its eight bits as success.
  EXPECT_EQ(ShellStatus("return 3"), 3);
  EXPECT_EQ(ShellStatus("return 256"), 255);
  EXPECT_EQ(ShellStatus("return 1024"), 255);
}

TEST_F(RuntimeTest, TextStreamsReadCarriageReturnAndLineFeedAsOneLineFeed) {
  std::string path = Put("Config.Txt", "one\r\ntwo\rstill two\r\n\r\nlast\x1A" "after the end");
  FILE *file = fopen("c:/CONFIG.TXT", "r");  // a Win32 path, any case, either slash
  ASSERT_NE(file, nullptr) << errno;
  char line[128];
  const char *expected[] = {"one\n", "two\rstill two\n", "\n", "last"};
  for (const char *text : expected) {
    ASSERT_NE(fgets(line, sizeof line, file), nullptr);
    EXPECT_STREQ(line, text);
  }
  EXPECT_EQ(fgets(line, sizeof line, file), nullptr) << "CTRL+Z ends a text stream";
  EXPECT_TRUE(feof(file));
  rewind(file);
  ASSERT_NE(fgets(line, sizeof line, file), nullptr);
  EXPECT_STREQ(line, "one\n");
  EXPECT_EQ(ftell(file), 5) << "positions are the file's own offsets";
  EXPECT_EQ(fclose(file), 0);

  file = fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  ASSERT_NE(fgets(line, sizeof line, file), nullptr);
  EXPECT_STREQ(line, "one\r\n");
  fclose(file);
}

TEST_F(RuntimeTest, APairSplitByTheReadBufferStillReadsAsOneLineFeed) {
  for (size_t before : {4095u, 4094u, 8191u}) {
    std::string path = Put("long.txt", std::string(before, 'x') + "\r\nend\r");
    FILE *file = fopen(path.c_str(), "rt");
    ASSERT_NE(file, nullptr);
    std::string text;
    for (int c; (c = fgetc(file)) != EOF;) text += static_cast<char>(c);
    EXPECT_EQ(text, std::string(before, 'x') + "\nend\r") << before;
    fclose(file);
  }
}

TEST_F(RuntimeTest, TextStreamsWriteEachLineFeedAsAPair) {
  FILE *file = fopen("C:\\out.txt", "w");
  ASSERT_NE(file, nullptr);
  EXPECT_GE(fputs("a\nb\n\nc", file), 0);
  EXPECT_EQ(fclose(file), 0);
  EXPECT_EQ(HostBytes("C:\\out.txt"), "a\r\nb\r\n\r\nc");
  file = fopen("C:\\out.txt", "a");
  fputs("\n", file);
  fclose(file);
  EXPECT_EQ(HostBytes("C:\\out.txt"), "a\r\nb\r\n\r\nc\r\n");
}

TEST_F(RuntimeTest, OpenFailuresSetTheRunTimesErrorNumber) {
  struct Case {
    const char *path, *mode;
    int error;
  } cases[] = {
      {"C:\\missing.txt", "r", ENOENT},
      {"C:\\no\\such\\folder\\x.txt", "w", ENOENT},
      {"Q:\\x.txt", "r", ENOENT},
      {"C:\\WINNT", "r", EACCES},
      {"C:\\WINNT", "rb", EACCES},
      {"C:\\WINNT", "w", EACCES},
      {"C:\\x.txt", "x", EINVAL},
      {"C:\\x.txt", "rq", EINVAL},
  };
  for (const Case &c : cases) {
    errno = 0;
    EXPECT_EQ(fopen(c.path, c.mode), nullptr) << c.path;
    EXPECT_EQ(errno, c.error) << c.path << " " << c.mode;
  }
}

TEST(StringTest, StrtoulConvertsAsTheThirtyTwoBitRunTimeDoes) {
  struct Case {
    const char *text;
    int base;
    unsigned long value;
    size_t consumed;
    int error;
  } cases[] = {
      {"0x10", 0, 16, 4, 0},
      {"010", 0, 8, 3, 0},
      {"65537", 0, 65537, 5, 0},
      {"-1", 0, 4294967295ul, 2, 0},
      {"  +7x", 0, 7, 4, 0},
      {"4294967295", 10, 4294967295ul, 10, 0},
      {"4294967296", 10, 4294967295ul, 10, ERANGE},
      {"99999999999999999999999", 0, 4294967295ul, 23, ERANGE},
      {"-4294967296", 0, 4294967295ul, 11, ERANGE},
      {"abc", 0, 0, 0, 0},
      {"0x", 0, 0, 0, 0},
      {"   ", 0, 0, 0, 0},
      {"zz", 36, 1295, 2, 0},
      {"12", 1, 0, 0, EINVAL},
  };
  for (const Case &c : cases) {
    errno = 0;
    char *end = nullptr;
    EXPECT_EQ(strtoul(c.text, &end, c.base), c.value) << c.text;
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed) << c.text;
    EXPECT_EQ(errno, c.error) << c.text;
  }
}

TEST(StringTest, CaselessComparisonsFoldOnlyTheLetters) {
  EXPECT_EQ(_strnicmp("DRIVE:", "drive:3", 6), 0);
  EXPECT_EQ(_strnicmp("Drive", "drivex", 5), 0);
  EXPECT_LT(_strnicmp("abc", "ABD", 3), 0);
  EXPECT_GT(_strnicmp("b", "A", 1), 0);
  EXPECT_LT(_strnicmp("ab", "abc", 5), 0);
  EXPECT_EQ(_strnicmp("x", "y", 0), 0);
  EXPECT_NE(_strnicmp("\xC4", "\xE4", 1), 0) << "bytes above 127 compare as themselves";
  EXPECT_GT(_stricmp("a", "_"), 0) << "letters fold to lower case, as the run time's do";
  EXPECT_EQ(_stricmp("YES", "yes"), 0);
}

class TimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *tz = getenv("TZ");
    saved_ = tz ? std::optional<std::string>(tz) : std::nullopt;
  }
  void TearDown() override {
    if (saved_) setenv("TZ", saved_->c_str(), 1); else unsetenv("TZ");
    _tzset();
  }
  static time_t Local(int year, int month, int day, int hour) {
    struct tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_isdst = 0;
    return mktime(&fields);
  }
  std::optional<std::string> saved_;
};

TEST_F(TimeTest, TheZoneFollowsTheProcesssTz) {
  struct Case {
    const char *tz;
    long west;
  } cases[] = {{"EST5", 18000}, {"CET-1", -3600}, {"CET-1CEST,M3.5.0,M10.5.0/3", -3600},
               {"UTC0", 0}, {"EST5", 18000}};  // a zone read before is followed back to
  for (const Case &c : cases) {
    ASSERT_TRUE(SetEnvironmentVariableA("TZ", c.tz));
    EXPECT_EQ(_timezone, c.west) << c.tz;
    // Local standard time, daylight saving off, in winter and in summer alike.
    EXPECT_EQ(Local(1970, 1, 2, 0) - _timezone, 86400) << c.tz;
    EXPECT_EQ(Local(1995, 7, 1, 12) - _timezone, 804600000) << c.tz;
  }
}

TEST_F(TimeTest, ConversionsKeepTheThirtyTwoBitRange) {
  setenv("TZ", "UTC0", 1);
  time_t values[] = {0, 86399, 2147483647};
  for (time_t v : values) {
    struct tm *fields = gmtime(&v);
    ASSERT_NE(fields, nullptr) << v;
    struct tm copy = *fields;
    EXPECT_EQ(mktime(&copy), v);
  }
  time_t outside[] = {-1, 2147483648};
  for (time_t v : outside) EXPECT_EQ(gmtime(&v), nullptr) << v;
  EXPECT_EQ(Local(2038, 1, 19, 4), -1) << "past the last second";
  EXPECT_EQ(Local(1969, 12, 31, 23), -1);
  // East of Greenwich the first hours of 1970 fall before the start.
  setenv("TZ", "CET-1", 1);
  EXPECT_EQ(Local(1970, 1, 1, 0), -1);
  EXPECT_EQ(Local(1970, 1, 1, 1), 0);
  // Fields out of range carry over: 31 April is 1 May.
  setenv("TZ", "UTC0", 1);
  EXPECT_EQ(Local(1995, 4, 31, 0), Local(1995, 5, 1, 0));

  time_t now = 0, returned = time(&now);
  EXPECT_EQ(returned, now);
  EXPECT_GT(now, 1700000000);
}

TEST(ThreadStartTest, BeginthreadRunsTheRoutineWithItsArgument) {
  static std::atomic<int> seen{0};
  int argument = 42;
  uintptr_t handle = _beginthread([](void *p) { seen = *static_cast<int *>(p); }, 0, &argument);
  ASSERT_NE(handle, static_cast<uintptr_t>(-1));
  for (int i = 0; i < 2000 && seen == 0; ++i) Sleep(1);
  EXPECT_EQ(seen, 42);

  static std::atomic<bool> ended{false};
  handle = _beginthread([](void *) { ended = true; _endthread(); }, 256 * 1024, nullptr);
  ASSERT_NE(handle, static_cast<uintptr_t>(-1));
  for (int i = 0; i < 2000 && !ended; ++i) Sleep(1);
  EXPECT_TRUE(ended);

  errno = 0;
  EXPECT_EQ(_beginthread(nullptr, 0, nullptr), static_cast<uintptr_t>(-1));
  EXPECT_EQ(errno, EINVAL);
}

}  // namespace
