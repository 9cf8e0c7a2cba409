// Files, sharing, locks, attributes, whole-file operations, search, volumes and file times,
// each case on a fresh machine.
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <lzexpand.h>

#include "test_machine.h"

namespace {

class FilesTest : public TestMachine {
 protected:
  void SetUp() override {
    TestMachine::SetUp();
    ASSERT_TRUE(CreateDirectoryA("C:\\DATA", nullptr));
  }

  // Writes a file through the stand-in.
  void Make(const char *path, const std::string &content) {
    HANDLE file =
        CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path << ": " << GetLastError();
    DWORD written = 0;
    ASSERT_TRUE(
        WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
    ASSERT_TRUE(CloseHandle(file));
  }

  std::string Read(const char *path) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<error " + std::to_string(GetLastError()) + ">";
    char buffer[256];
    DWORD got = 0;
    ReadFile(file, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(file);
    return std::string(buffer, got);
  }

  HANDLE Open(const char *path, DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING) {
    return CreateFileA(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  // Names a search of the pattern lists, in order.
  std::vector<std::string> List(const char *pattern, DWORD *error = nullptr) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(pattern, &data);
    if (search == INVALID_HANDLE_VALUE) {
      if (error != nullptr) *error = GetLastError();
      return names;
    }
    do {
      names.emplace_back(data.cFileName);
      EXPECT_EQ(data.cAlternateFileName[0], '\0');
    } while (FindNextFileA(search, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(search));
    if (error != nullptr) *error = 0;
    return names;
  }
};

TEST_F(FilesTest, DispositionsOnExistingAndMissingFiles) {
  struct Case {
    const char *path;
    bool exists;
    DWORD disposition;
    DWORD error;  // 0: succeeds
    DWORD lastErrorOnSuccess;
    const char *contentAfter;
  } cases[] = {
      {"C:\\DATA\\F.TXT", true, CREATE_NEW, ERROR_FILE_EXISTS, 0, "old"},
      {"C:\\DATA\\F.TXT", true, CREATE_ALWAYS, 0, ERROR_ALREADY_EXISTS, ""},
      {"C:\\DATA\\F.TXT", true, OPEN_EXISTING, 0, 0, "old"},
      {"C:\\DATA\\F.TXT", true, OPEN_ALWAYS, 0, ERROR_ALREADY_EXISTS, "old"},
      {"C:\\DATA\\F.TXT", true, TRUNCATE_EXISTING, 0, 0, ""},
      {"C:\\DATA\\F.TXT", false, CREATE_NEW, 0, 0, ""},
      {"C:\\DATA\\F.TXT", false, OPEN_ALWAYS, 0, 0, ""},
      {"C:\\DATA\\F.TXT", false, OPEN_EXISTING, ERROR_FILE_NOT_FOUND, 0, nullptr},
      {"C:\\DATA\\F.TXT", false, TRUNCATE_EXISTING, ERROR_FILE_NOT_FOUND, 0, nullptr},
      {"C:\\NONE\\F.TXT", false, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND, 0, nullptr},
      {"C:\\NONE\\F.TXT", false, OPEN_EXISTING, ERROR_PATH_NOT_FOUND, 0, nullptr},
      {"Q:\\F.TXT", false, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND, 0, nullptr},
      {"C:\\DATA\\F*.TXT", false, CREATE_ALWAYS, ERROR_INVALID_NAME, 0, nullptr},
      {"", false, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND, 0, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.path) + " disposition " + std::to_string(c.disposition));
    DeleteFileA("C:\\DATA\\F.TXT");
    if (c.exists) Make("C:\\DATA\\F.TXT", "old");
    HANDLE file = Open(c.path, GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
    if (c.error != 0) {
      EXPECT_EQ(file, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), c.error);
    } else {
      ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
      EXPECT_EQ(GetLastError(), c.lastErrorOnSuccess);
      CloseHandle(file);
    }
    if (c.contentAfter != nullptr) {
      EXPECT_EQ(Read("C:\\DATA\\F.TXT"), c.contentAfter);
    }
  }
  // A folder is not a file.
  EXPECT_EQ(Open("C:\\DATA", GENERIC_READ, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(FilesTest, AccessPointerSizeAndEnd) {
  Make("C:\\DATA\\F.BIN", "0123456789");
  HANDLE reader = Open("C:\\DATA\\f.bin", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  HANDLE writer = Open("C:\\DATA\\F.BIN", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  char buffer[16];
  DWORD count = 99;
  EXPECT_FALSE(WriteFile(reader, "x", 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(ReadFile(writer, buffer, 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  EXPECT_EQ(SetFilePointer(reader, 4, nullptr, FILE_BEGIN), 4u);
  ASSERT_TRUE(ReadFile(reader, buffer, 3, &count, nullptr));
  EXPECT_EQ(std::string(buffer, count), "456");
  EXPECT_EQ(SetFilePointer(reader, -2, nullptr, FILE_CURRENT), 5u);
  EXPECT_EQ(SetFilePointer(reader, -1, nullptr, FILE_END), 9u);
  EXPECT_EQ(SetFilePointer(reader, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  EXPECT_EQ(SetFilePointer(reader, 0, nullptr, 7), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(SetFilePointer(reader, 0, nullptr, FILE_END), 10u);
  ASSERT_TRUE(ReadFile(reader, buffer, sizeof buffer, &count, nullptr));  // the end: 0 bytes
  EXPECT_EQ(count, 0u);

  // Extending and cutting; the pointer stays at the new end.
  EXPECT_EQ(SetFilePointer(writer, 20, nullptr, FILE_BEGIN), 20u);
  ASSERT_TRUE(SetEndOfFile(writer));
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(writer, &high), 20u);
  EXPECT_EQ(high, 0u);
  EXPECT_EQ(SetFilePointer(writer, 0, nullptr, FILE_CURRENT), 20u);
  EXPECT_EQ(SetFilePointer(writer, 3, nullptr, FILE_BEGIN), 3u);
  ASSERT_TRUE(SetEndOfFile(writer));
  EXPECT_EQ(GetFileSize(reader, nullptr), 3u);
  EXPECT_FALSE(SetEndOfFile(reader));
  EXPECT_TRUE(FlushFileBuffers(writer));
  EXPECT_FALSE(FlushFileBuffers(reader));

  // A 64-bit position through the upper half.
  LONG upper = 1;
  EXPECT_EQ(SetFilePointer(writer, 5, &upper, FILE_BEGIN), 5u);
  EXPECT_EQ(upper, 1);
  EXPECT_EQ(SetFilePointer(writer, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);

  CloseHandle(reader);
  CloseHandle(writer);
  EXPECT_FALSE(ReadFile(reader, buffer, 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(FilesTest, SharingBetweenHandles) {
  Make("C:\\DATA\\S.TXT", "s");
  constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE, RW = R | W;
  constexpr DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SRW = SR | SW;
  struct Case {
    DWORD access1, share1, access2, share2;
    bool second;
  } cases[] = {
      {R, SR, R, SR, true},       {R, SR, W, SRW, false}, {R, SRW, W, SRW, true},
      {W, SRW, R, SR, false},     {R, 0, R, SRW, false},  {RW, SRW, RW, SRW, true},
      {R, SR, RW, SR, false},     {0, 0, RW, 0, true},    {RW, 0, 0, 0, true},
      {W, SR | SW, W, SR, false},
      // An open that shares nothing, after one that shares everything, and with another.
      {R, SRW, R, 0, false},      {R, SRW, W, 0, false},  {W, 0, W, 0, false},
      {W, FILE_SHARE_DELETE, R, SRW, false},
      // A reader that shares reading, as a copy's source, against readers and writers.
      {R, SR, R, SRW, true},      {R, SRW, R, SR, true},  {R, SR, RW, SRW, false},
      {RW, SRW, R, SR, false},    {R, SR | FILE_SHARE_DELETE, R, SR, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.access1 << "/" << c.share1 << " then "
                                    << c.access2 << "/" << c.share2);
    HANDLE first = Open("C:\\DATA\\S.TXT", c.access1, c.share1);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    HANDLE second = Open("C:\\DATA\\S.TXT", c.access2, c.share2);
    if (c.second) {
      EXPECT_NE(second, INVALID_HANDLE_VALUE);
      CloseHandle(second);
    } else {
      EXPECT_EQ(second, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    CloseHandle(first);
    // The sharing ends with the handle.
    HANDLE again = Open("C:\\DATA\\S.TXT", c.access2, c.share2);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
  }
  // Deleting is refused while an open that does not share it lasts, whatever else it shares.
  for (DWORD share : {DWORD{0}, SR, SRW}) {
    SCOPED_TRACE(share);
    HANDLE open = Open("C:\\DATA\\S.TXT", R, share);
    ASSERT_NE(open, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(DeleteFileA("C:\\DATA\\S.TXT"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CloseHandle(open);
  }
  HANDLE open = Open("C:\\DATA\\S.TXT", R, SR | FILE_SHARE_DELETE);
  ASSERT_NE(open, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(DeleteFileA("C:\\DATA\\S.TXT"));
  CloseHandle(open);
}

// Two openers that refuse each other, started at once, over and over: exactly one of them
// gets the file every time (the test of the others and the announcement are one step),
// whether both take the gate or one is an open that shares nothing.
TEST_F(FilesTest, ConflictingOpenersAtOnceNeverBothWinNorBothLose) {
  Make("C:\\DATA\\RACE.TXT", "r");
  struct Side {
    DWORD access, share;
  };
  const struct {
    Side first, second;
  } cases[] = {
      {{GENERIC_READ, FILE_SHARE_READ}, {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE}},
      {{GENERIC_WRITE, FILE_SHARE_READ}, {GENERIC_WRITE, FILE_SHARE_READ}},
      {{GENERIC_READ, FILE_SHARE_READ}, {GENERIC_READ | GENERIC_WRITE, 0}},
  };
  constexpr int kRounds = 300;
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.first.access << "/" << c.first.share
                                    << " against " << c.second.access << "/" << c.second.share);
    std::atomic<int> started{0}, opened{0}, finished{0}, closed{0};
    HANDLE handles[2];
    auto side = [&](int index, Side how) {
      for (int round = 0; round < kRounds; ++round) {
        ++started;
        while (started.load() < 2 * (round + 1)) {
        }
        handles[index] = Open("C:\\DATA\\RACE.TXT", how.access, how.share);
        ++opened;
        while (opened.load() < 2 * (round + 1)) {
        }
        if (index == 0) {
          bool one = handles[0] != INVALID_HANDLE_VALUE, two = handles[1] != INVALID_HANDLE_VALUE;
          EXPECT_NE(one, two) << "round " << round << (one ? ": both won" : ": both lost");
        }
        ++finished;
        while (finished.load() < 2 * (round + 1)) {
        }
        if (handles[index] != INVALID_HANDLE_VALUE) CloseHandle(handles[index]);
        ++closed;  // the next round starts with the file held by nobody
        while (closed.load() < 2 * (round + 1)) {
        }
      }
    };
    std::thread other(side, 1, c.second);
    side(0, c.first);
    other.join();
  }
}

TEST_F(FilesTest, LocksBetweenHandles) {
  Make("C:\\DATA\\L.BIN", std::string(100, 'x'));
  HANDLE a = Open("C:\\DATA\\L.BIN", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  HANDLE b = Open("C:\\DATA\\L.BIN", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(LockFile(a, 10, 0, 10, 0));
  EXPECT_FALSE(LockFile(b, 10, 0, 10, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
  EXPECT_FALSE(LockFile(b, 19, 0, 5, 0));  // overlaps
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
  EXPECT_FALSE(LockFile(a, 15, 0, 10, 0));  // overlaps the handle's own lock
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
  EXPECT_TRUE(LockFile(b, 20, 0, 5, 0));                   // adjacent
  EXPECT_TRUE(LockFile(a, 0, 1, 0xFFFFFFFF, 0xFFFFFFFF));  // from 4 GiB to the end of all

  EXPECT_FALSE(UnlockFile(a, 10, 0, 5, 0));  // not as it was locked
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));
  EXPECT_FALSE(UnlockFile(b, 50, 0, 1, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));
  EXPECT_TRUE(UnlockFile(a, 10, 0, 10, 0));
  EXPECT_FALSE(UnlockFile(a, 10, 0, 10, 0));
  EXPECT_TRUE(LockFile(b, 10, 0, 10, 0));

  CloseHandle(b);  // its locks end with it
  EXPECT_TRUE(LockFile(a, 10, 0, 15, 0));
  CloseHandle(a);
}

// A read handle's first lock needs a descriptor it can hold an exclusive lock on: the
// handle's position, its sharing and what it may read stay as they were.
TEST_F(FilesTest, AReadHandlesFirstLockKeepsItsPositionAndSharing) {
  Make("C:\\DATA\\R.BIN", "0123456789abcdefghij");
  HANDLE reader = Open("C:\\DATA\\R.BIN", GENERIC_READ, FILE_SHARE_READ);
  char buffer[8] = {};
  DWORD moved;
  ASSERT_TRUE(ReadFile(reader, buffer, 4, &moved, nullptr));
  ASSERT_TRUE(LockFile(reader, 0, 0, 10, 0));
  ASSERT_TRUE(ReadFile(reader, buffer, 4, &moved, nullptr));  // its own range, where it was
  EXPECT_EQ(std::string(buffer, moved), "4567");
  EXPECT_FALSE(WriteFile(reader, "x", 1, &moved, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // Its sharing still refuses writers and is still shared with readers.
  EXPECT_EQ(CreateFileA("C:\\DATA\\R.BIN", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  HANDLE other = Open("C:\\DATA\\R.BIN", GENERIC_READ, FILE_SHARE_READ);
  EXPECT_FALSE(ReadFile(other, buffer, 4, &moved, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
  CloseHandle(reader);
  EXPECT_TRUE(ReadFile(other, buffer, 4, &moved, nullptr));
  CloseHandle(other);
}

TEST_F(FilesTest, ReadsAndWritesKeepOutOfOtherHandlesLocks) {
  Make("C:\\DATA\\L.BIN", std::string(100, 'x'));
  const DWORD both = GENERIC_READ | GENERIC_WRITE;
  HANDLE holder = Open("C:\\DATA\\L.BIN", both, FILE_SHARE_READ | FILE_SHARE_WRITE);
  HANDLE other = Open("C:\\DATA\\L.BIN", both, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(LockFile(holder, 10, 0, 10, 0));

  struct Case {
    LONG at;
    DWORD count;
    bool refused;
  } cases[] = {
      {0, 10, false},   // ends where the lock begins
      {5, 10, true},    // runs into it
      {12, 2, true},    // inside it
      {19, 40, true},   // starts on its last byte
      {20, 30, false},  // begins after it
      {15, 0, false},   // moves nothing
  };
  char buffer[64];
  DWORD moved;
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.at) + "+" + std::to_string(c.count));
    for (HANDLE h : {holder, other}) {
      bool refused = h == other && c.refused;  // the holder itself may use its range
      SetFilePointer(h, c.at, nullptr, FILE_BEGIN);
      EXPECT_EQ(ReadFile(h, buffer, c.count, &moved, nullptr), !refused);
      if (refused) {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
      }
      SetFilePointer(h, c.at, nullptr, FILE_BEGIN);
      EXPECT_EQ(WriteFile(h, buffer, c.count, &moved, nullptr), !refused);
      if (refused) {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
        EXPECT_EQ(moved, 0u);
      }
    }
  }
  OVERLAPPED at{};
  at.Offset = 12;
  EXPECT_FALSE(ReadFile(other, buffer, 1, &moved, &at));  // an explicit offset is checked too

  ASSERT_TRUE(UnlockFile(holder, 10, 0, 10, 0));
  SetFilePointer(other, 12, nullptr, FILE_BEGIN);
  EXPECT_TRUE(WriteFile(other, "y", 1, &moved, nullptr));
  ASSERT_TRUE(LockFile(holder, 10, 0, 10, 0));
  CloseHandle(holder);  // the lock ends with its handle
  EXPECT_TRUE(ReadFile(other, buffer, 4, &moved, &at));
  CloseHandle(other);
}

TEST_F(FilesTest, SharingAndLocksBetweenProcessesEndWithTheProcess) {
  Make("C:\\DATA\\P.BIN", std::string(64, 'p'));
  char program[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(nullptr, program, sizeof program), 0u);
  std::string child(program);
  child = child.substr(0, child.find_last_of('\\')) + "\\NTCHILD.EXE";

  struct Case {
    const char *access, *share, *lockLength;
    DWORD myAccess, myShare;
    DWORD openError;  // what this process's open meets while the child lives
    bool lockRefused;
  } cases[] = {
      {"80000000", "0", "0", GENERIC_READ, FILE_SHARE_READ, ERROR_SHARING_VIOLATION, false},
      {"40000000", "1", "0", GENERIC_READ, FILE_SHARE_READ, ERROR_SHARING_VIOLATION, false},
      {"80000000", "3", "16", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, true},
      {"80000000", "3", "0", GENERIC_READ | GENERIC_WRITE, 0, ERROR_SHARING_VIOLATION, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.access) + "/" + c.share + " lock " + c.lockLength);
    DeleteFileA("C:\\DATA\\P.BIN.ready");
    std::string line = "NTCHILD.EXE hold C:\\DATA\\P.BIN " + std::string(c.access) + " " + c.share +
                       " " + c.lockLength + " 1500";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessA(child.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &info))
        << GetLastError();
    for (int i = 0;
         i < 500 && GetFileAttributesA("C:\\DATA\\P.BIN.ready") == INVALID_FILE_ATTRIBUTES; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(GetFileAttributesA("C:\\DATA\\P.BIN.ready"), INVALID_FILE_ATTRIBUTES);

    HANDLE mine = Open("C:\\DATA\\P.BIN", c.myAccess, c.myShare);
    if (c.openError != 0) {
      EXPECT_EQ(mine, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), c.openError);
    } else {
      ASSERT_NE(mine, INVALID_HANDLE_VALUE);
      EXPECT_EQ(LockFile(mine, 8, 0, 4, 0), !c.lockRefused);
      if (c.lockRefused) {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
      }
      // The child's lock keeps this process's reads out of its range, not out of the rest.
      char buffer[8];
      DWORD moved;
      EXPECT_EQ(ReadFile(mine, buffer, 4, &moved, nullptr), !c.lockRefused);
      SetFilePointer(mine, 32, nullptr, FILE_BEGIN);
      EXPECT_TRUE(ReadFile(mine, buffer, 4, &moved, nullptr));
      CloseHandle(mine);
    }
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
    DWORD code = 99;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 0u);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);

    // The child ended without closing: its sharing and locks went with it.
    mine = Open("C:\\DATA\\P.BIN", c.myAccess, c.myShare);
    ASSERT_NE(mine, INVALID_HANDLE_VALUE) << GetLastError();
    char buffer[8];
    DWORD moved;
    EXPECT_TRUE(ReadFile(mine, buffer, 4, &moved, nullptr));
    EXPECT_TRUE(LockFile(mine, 0, 0, 64, 0));
    CloseHandle(mine);
  }
}

TEST_F(FilesTest, ReadOnlyIsEnforcedAndTheOtherBitsAreStoredAsSambaDoes) {
  Make("C:\\DATA\\R.TXT", "r");
  EXPECT_EQ(GetFileAttributesA("C:\\DATA\\R.TXT"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  ASSERT_TRUE(SetFileAttributesA(
      "C:\\DATA\\R.TXT", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  EXPECT_EQ(
      GetFileAttributesA("c:\\data\\r.txt"),
      static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  std::string host = Host("C:\\DATA\\R.TXT");
  char value[32] = {};
  ssize_t length = getxattr(host.c_str(), "user.DOSATTRIB", value, sizeof value - 1);
  EXPECT_EQ(std::string(value, length > 0 ? length : 0), "0x6");

  // Root is not stopped by the permission bits; the stand-in stops it.
  EXPECT_EQ(Open("C:\\DATA\\R.TXT", GENERIC_WRITE, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Open("C:\\DATA\\R.TXT", GENERIC_READ, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(DeleteFileA("C:\\DATA\\R.TXT"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  HANDLE reader = Open("C:\\DATA\\R.TXT", GENERIC_READ, FILE_SHARE_READ);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  CloseHandle(reader);
  EXPECT_EQ(Read("C:\\DATA\\R.TXT"), "r");

  // Normal clears everything; a write brings the archive bit back.
  ASSERT_TRUE(SetFileAttributesA("C:\\DATA\\R.TXT", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesA("C:\\DATA\\R.TXT"), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
  HANDLE writer = Open("C:\\DATA\\R.TXT", GENERIC_WRITE, 0);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileAttributesA("C:\\DATA\\R.TXT"), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
  DWORD written;
  ASSERT_TRUE(WriteFile(writer, "w", 1, &written, nullptr));
  CloseHandle(writer);
  EXPECT_EQ(GetFileAttributesA("C:\\DATA\\R.TXT"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_TRUE(DeleteFileA("C:\\DATA\\R.TXT"));

  // A hidden file is replaced only by one created hidden, as on NT.
  Make("C:\\DATA\\H.TXT", "h");
  ASSERT_TRUE(SetFileAttributesA("C:\\DATA\\H.TXT", FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(Open("C:\\DATA\\H.TXT", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Read("C:\\DATA\\H.TXT"), "h");
  HANDLE hidden = CreateFileA("C:\\DATA\\H.TXT", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_HIDDEN, nullptr);
  EXPECT_NE(hidden, INVALID_HANDLE_VALUE);
  CloseHandle(hidden);
  EXPECT_EQ(GetFileAttributesA("C:\\DATA\\H.TXT"),
            static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));

  EXPECT_EQ(GetFileAttributesA("C:\\DATA"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(GetFileAttributesA("C:\\"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(GetFileAttributesA("C:\\DATA\\NONE"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesA("C:\\NONE\\NONE"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(SetFileAttributesA("C:\\DATA\\NONE", FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// The bits of a file asked about again are kept while its change time stands, once that time
// lies more than a second back; every change of them, by the stand-in or behind its back,
// must show at the next question.
TEST_F(FilesTest, AttributesAskedAgainFollowEveryChange) {
  struct Case {
    const char *name;
    std::function<void(const std::string &host, const char *path)> change;
    DWORD expected;
  };
  const Case cases[] = {
      {"same.txt", [](const std::string &, const char *) {}, FILE_ATTRIBUTE_ARCHIVE},
      {"hidden.txt",
       [](const std::string &host, const char *) {
         setxattr(host.c_str(), "user.DOSATTRIB", "0x2", 3, 0);
       },
       FILE_ATTRIBUTE_HIDDEN},
      {"removed.txt",
       [](const std::string &host, const char *) {
         removexattr(host.c_str(), "user.DOSATTRIB");
       },
       FILE_ATTRIBUTE_NORMAL},
      {"set.txt",
       [](const std::string &, const char *path) {
         SetFileAttributesA(path, FILE_ATTRIBUTE_SYSTEM);
       },
       FILE_ATTRIBUTE_SYSTEM},
      {"readonly.txt", [](const std::string &host, const char *) { chmod(host.c_str(), 0444); },
       FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY},
      {"replaced.txt",
       [](const std::string &host, const char *) {
         std::string other = host + ".new";
         std::ofstream(other) << "n";
         setxattr(other.c_str(), "user.DOSATTRIB", "0x4", 3, 0);
         std::filesystem::rename(other, host);
       },
       FILE_ATTRIBUTE_SYSTEM},
  };
  for (const Case &test : cases) Make((std::string("C:\\DATA\\") + test.name).c_str(), "x");
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // past the margin: kept
  for (const Case &test : cases) {
    SCOPED_TRACE(test.name);
    std::string path = std::string("C:\\DATA\\") + test.name;
    std::string host = Host(path.c_str());
    EXPECT_EQ(GetFileAttributesA(path.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    test.change(host, path.c_str());
    EXPECT_EQ(GetFileAttributesA(path.c_str()), test.expected);
    EXPECT_EQ(GetFileAttributesA(path.c_str()), test.expected);
  }
}

TEST_F(FilesTest, InformationAndTimesOfAnOpenFile) {
  Make("C:\\DATA\\I.TXT", "12345");
  HANDLE file = Open("C:\\DATA\\I.TXT", GENERIC_READ | GENERIC_WRITE, 0);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  BY_HANDLE_FILE_INFORMATION info;
  ASSERT_TRUE(GetFileInformationByHandle(file, &info));
  EXPECT_EQ(info.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(info.nFileSizeLow, 5u);
  EXPECT_EQ(info.nNumberOfLinks, 1u);
  DWORD serial = 0;
  ASSERT_TRUE(GetVolumeInformationA("C:\\", nullptr, 0, &serial, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(info.dwVolumeSerialNumber, serial);
  WIN32_FIND_DATAA found;  // a search tells the same times as the open file
  HANDLE search = FindFirstFileA("C:\\DATA\\I.TXT", &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  FindClose(search);
  EXPECT_EQ(found.ftCreationTime.dwLowDateTime, info.ftCreationTime.dwLowDateTime);
  EXPECT_EQ(found.ftLastWriteTime.dwLowDateTime, info.ftLastWriteTime.dwLowDateTime);

  SYSTEMTIME when{2001, 7, 0, 14, 12, 30, 15, 250};
  FILETIME written, accessed;
  ASSERT_TRUE(SystemTimeToFileTime(&when, &written));
  when.wYear = 2002;
  ASSERT_TRUE(SystemTimeToFileTime(&when, &accessed));
  ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
  FILETIME gotAccess, gotWrite;
  ASSERT_TRUE(GetFileTime(file, nullptr, &gotAccess, &gotWrite));
  EXPECT_EQ(gotWrite.dwLowDateTime, written.dwLowDateTime);
  EXPECT_EQ(gotWrite.dwHighDateTime, written.dwHighDateTime);
  ASSERT_TRUE(SetFileTime(file, nullptr, &accessed, nullptr));  // the write time stays
  ASSERT_TRUE(GetFileTime(file, nullptr, &gotAccess, &gotWrite));
  EXPECT_EQ(gotAccess.dwLowDateTime, accessed.dwLowDateTime);
  EXPECT_EQ(gotWrite.dwLowDateTime, written.dwLowDateTime);
  CloseHandle(file);

  HANDLE reader = Open("C:\\DATA\\I.TXT", GENERIC_READ, FILE_SHARE_READ);
  EXPECT_FALSE(SetFileTime(reader, nullptr, nullptr, &written));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(reader);
}

TEST_F(FilesTest, CalendarConversions) {
  struct Case {
    SYSTEMTIME st;
    ULONGLONG value;  // 0: the date is refused
    WORD dayOfWeek;
  } cases[] = {
      {{1601, 1, 0, 1, 0, 0, 0, 0}, 1, 1},  // the epoch itself (value 0 written as 1 below)
      {{1970, 1, 0, 1, 0, 0, 0, 0}, 116444736000000000ULL, 4},
      {{2000, 2, 0, 29, 23, 59, 59, 999}, 125963423999990000ULL, 2},
      {{2024, 12, 0, 31, 12, 0, 0, 5}, 0, 2},
      {{2001, 13, 0, 1, 0, 0, 0, 0}, 0, 0},
      {{1900, 2, 0, 29, 0, 0, 0, 0}, 0, 0},
      {{2001, 4, 0, 31, 0, 0, 0, 0}, 0, 0},
      {{2001, 4, 0, 30, 24, 0, 0, 0}, 0, 0},
      {{1600, 12, 0, 31, 0, 0, 0, 0}, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.st.wYear << "-" << c.st.wMonth << "-" << c.st.wDay << " " << c.st.wHour);
    FILETIME ft;
    bool valid = c.dayOfWeek != 0 || c.value != 0;
    ASSERT_EQ(SystemTimeToFileTime(&c.st, &ft) != FALSE, valid);
    if (!valid) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
      continue;
    }
    ULONGLONG value = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    if (c.value > 1) {
      EXPECT_EQ(value, c.value);
    }
    if (c.value == 1) {
      EXPECT_EQ(value, 0u);
    }
    SYSTEMTIME back;
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(back.wYear, c.st.wYear);
    EXPECT_EQ(back.wMonth, c.st.wMonth);
    EXPECT_EQ(back.wDay, c.st.wDay);
    EXPECT_EQ(back.wHour, c.st.wHour);
    EXPECT_EQ(back.wMinute, c.st.wMinute);
    EXPECT_EQ(back.wSecond, c.st.wSecond);
    EXPECT_EQ(back.wMilliseconds, c.st.wMilliseconds);
    EXPECT_EQ(back.wDayOfWeek, c.dayOfWeek);
    FILETIME local, utc;
    ASSERT_TRUE(FileTimeToLocalFileTime(&ft, &local));
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &utc));
    EXPECT_EQ(utc.dwLowDateTime, ft.dwLowDateTime);
  }
  FILETIME tooLate{0, 0x80000000};
  SYSTEMTIME st;
  EXPECT_FALSE(FileTimeToSystemTime(&tooLate, &st));
}

TEST_F(FilesTest, CopyDeleteMoveAndDirectories) {
  Make("C:\\DATA\\A.TXT", "alpha");
  Make("C:\\DATA\\B.TXT", "beta");
  EXPECT_FALSE(CopyFileA("C:\\DATA\\A.TXT", "C:\\DATA\\B.TXT", TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_EQ(Read("C:\\DATA\\B.TXT"), "beta");
  ASSERT_TRUE(CopyFileA("C:\\DATA\\A.TXT", "C:\\DATA\\B.TXT", FALSE));
  EXPECT_EQ(Read("C:\\DATA\\B.TXT"), "alpha");
  ASSERT_TRUE(CopyFileA("C:\\DATA\\A.TXT", "C:\\DATA\\C.TXT", TRUE));
  EXPECT_EQ(Read("C:\\DATA\\C.TXT"), "alpha");
  EXPECT_FALSE(CopyFileA("C:\\DATA\\NONE.TXT", "C:\\DATA\\D.TXT", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(CopyFileA("C:\\DATA\\A.TXT", "C:\\data\\a.txt", FALSE));  // onto itself: intact
  EXPECT_EQ(Read("C:\\DATA\\A.TXT"), "alpha");

  EXPECT_FALSE(MoveFileA("C:\\DATA\\A.TXT", "C:\\DATA\\B.TXT"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  ASSERT_TRUE(MoveFileA("C:\\DATA\\A.TXT", "C:\\DATA\\a.txt"));  // a change of case
  EXPECT_EQ(List("C:\\DATA\\a.*"), std::vector<std::string>{"a.txt"});
  ASSERT_TRUE(CreateDirectoryA("C:\\DATA\\SUB", nullptr));
  ASSERT_TRUE(MoveFileA("C:\\DATA\\a.txt", "C:\\DATA\\SUB\\MOVED.TXT"));
  EXPECT_EQ(Read("C:\\DATA\\SUB\\MOVED.TXT"), "alpha");
  EXPECT_FALSE(MoveFileA("C:\\DATA\\NONE", "C:\\DATA\\X"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(MoveFileA("C:\\DATA\\C.TXT", "C:\\NONE\\X"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  ASSERT_TRUE(MoveFileA("C:\\DATA\\SUB", "C:\\SUB2"));  // a folder moves with what it holds
  EXPECT_EQ(Read("C:\\SUB2\\MOVED.TXT"), "alpha");

  // A file open without delete sharing can be neither deleted nor moved.
  HANDLE open = Open("C:\\DATA\\B.TXT", GENERIC_READ, FILE_SHARE_READ);
  EXPECT_FALSE(DeleteFileA("C:\\DATA\\B.TXT"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(MoveFileA("C:\\DATA\\B.TXT", "C:\\DATA\\B2.TXT"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(open);
  EXPECT_TRUE(DeleteFileA("C:\\DATA\\B.TXT"));
  EXPECT_FALSE(DeleteFileA("C:\\DATA\\B.TXT"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(DeleteFileA("C:\\DATA"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  struct DirCase {
    const char *path;
    bool create;
    DWORD error;
  } dirs[] = {
      {"C:\\DATA", true, ERROR_ALREADY_EXISTS},  {"C:\\NONE\\SUB", true, ERROR_PATH_NOT_FOUND},
      {"C:\\SUB2", false, ERROR_DIR_NOT_EMPTY},  {"C:\\DATA\\C.TXT", false, ERROR_DIRECTORY},
      {"C:\\NONE", false, ERROR_FILE_NOT_FOUND}, {"C:\\", false, ERROR_ACCESS_DENIED},
      {"", true, ERROR_PATH_NOT_FOUND},
  };
  for (const auto &d : dirs) {
    SCOPED_TRACE(d.path);
    EXPECT_FALSE(d.create ? CreateDirectoryA(d.path, nullptr) : RemoveDirectoryA(d.path));
    EXPECT_EQ(GetLastError(), d.error);
  }
  ASSERT_TRUE(DeleteFileA("C:\\SUB2\\MOVED.TXT"));
  EXPECT_TRUE(RemoveDirectoryA("C:\\SUB2"));
}

// MoveFileExA replaces a file in one step, only where NT lets it, and moves between drives
// only when told it may copy.
TEST_F(FilesTest, MoveFileExReplacesWhatNtLetsItReplace) {
  Make("C:\\DATA\\NEW.TXT", "new");
  Make("C:\\DATA\\OLD.TXT", "old");
  EXPECT_FALSE(MoveFileExA("C:\\DATA\\NEW.TXT", "C:\\DATA\\OLD.TXT", 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  ASSERT_TRUE(CreateDirectoryA("C:\\DATA\\FOLDER", nullptr));
  Make("C:\\DATA\\LOCKED.TXT", "locked");
  Make("C:\\DATA\\READONLY.TXT", "read-only");
  ASSERT_TRUE(SetFileAttributesA("C:\\DATA\\READONLY.TXT", FILE_ATTRIBUTE_READONLY));
  HANDLE held = Open("C:\\DATA\\LOCKED.TXT", GENERIC_READ, FILE_SHARE_READ);
  struct Refused {
    const char *target;
    DWORD error;
  };
  for (const Refused &r : {Refused{"C:\\DATA\\FOLDER", ERROR_ACCESS_DENIED},
                           Refused{"C:\\DATA\\READONLY.TXT", ERROR_ACCESS_DENIED},
                           Refused{"C:\\DATA\\LOCKED.TXT", ERROR_SHARING_VIOLATION}}) {
    SCOPED_TRACE(r.target);
    EXPECT_FALSE(MoveFileExA("C:\\DATA\\NEW.TXT", r.target, MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), r.error);
    EXPECT_EQ(Read("C:\\DATA\\NEW.TXT"), "new");
  }
  CloseHandle(held);
  EXPECT_EQ(Read("C:\\DATA\\LOCKED.TXT"), "locked");
  EXPECT_EQ(Read("C:\\DATA\\READONLY.TXT"), "read-only");

  ASSERT_TRUE(MoveFileExA("C:\\DATA\\NEW.TXT", "C:\\data\\old.txt", MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(Read("C:\\DATA\\OLD.TXT"), "new");
  EXPECT_EQ(GetFileAttributesA("C:\\DATA\\NEW.TXT"), INVALID_FILE_ATTRIBUTES);
  std::vector<std::string> names = List("C:\\DATA\\*.TXT");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"LOCKED.TXT", "OLD.TXT", "READONLY.TXT"}));  // the case it had

  // Another drive is another volume, whatever host file system holds both.
  std::string other = folder_ + "/other";
  std::filesystem::create_directories(other);
  NtcompatDrive e{};
  e.letter = 'E';
  e.type = NTCOMPAT_DRIVE_FIXED;
  std::strcpy(e.hostRoot, other.c_str());
  ASSERT_TRUE(NtcompatMapDrive(&e));
  EXPECT_FALSE(MoveFileExA("C:\\DATA\\OLD.TXT", "E:\\OLD.TXT", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SAME_DEVICE));
  ASSERT_TRUE(MoveFileExA("C:\\DATA\\OLD.TXT", "E:\\OLD.TXT", MOVEFILE_COPY_ALLOWED));
  EXPECT_EQ(Read("E:\\OLD.TXT"), "new");
  // No restart ever comes to carry out a move put off until then.
  EXPECT_FALSE(MoveFileExA("E:\\OLD.TXT", "C:\\OLD.TXT", MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

TEST_F(FilesTest, CopyFileKeepsTheSourcesFactsAndRefusesWhatAHandleWould) {
  Make("C:\\DATA\\SRC.TXT", "source");
  ASSERT_TRUE(SetFileAttributesA("C:\\DATA\\SRC.TXT", FILE_ATTRIBUTE_HIDDEN));
  HANDLE source = Open("C:\\DATA\\SRC.TXT", GENERIC_WRITE, 0);
  FILETIME written{0x12345670, 0x01C00000};  // some day in 1999
  ASSERT_TRUE(SetFileTime(source, nullptr, nullptr, &written));
  // A source held without read sharing cannot be copied, nor made anew meanwhile.
  EXPECT_FALSE(CopyFileA("C:\\DATA\\SRC.TXT", "C:\\DATA\\NEW.TXT", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(GetFileAttributesA("C:\\DATA\\NEW.TXT"), INVALID_FILE_ATTRIBUTES);
  CloseHandle(source);
  ASSERT_TRUE(SetFileAttributesA("C:\\DATA\\SRC.TXT",
                                 FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));

  ASSERT_TRUE(CopyFileA("C:\\DATA\\SRC.TXT", "C:\\DATA\\NEW.TXT", TRUE));
  EXPECT_EQ(Read("C:\\DATA\\NEW.TXT"), "source");
  EXPECT_EQ(GetFileAttributesA("C:\\DATA\\NEW.TXT"),
            static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY |
                               FILE_ATTRIBUTE_ARCHIVE));
  HANDLE copy = Open("C:\\DATA\\NEW.TXT", GENERIC_READ, FILE_SHARE_READ);
  FILETIME got{};
  ASSERT_TRUE(GetFileTime(copy, nullptr, nullptr, &got));
  EXPECT_EQ(got.dwLowDateTime, written.dwLowDateTime);
  EXPECT_EQ(got.dwHighDateTime, written.dwHighDateTime);
  CloseHandle(copy);
  // Read-only, hidden and open targets stay as they were.
  EXPECT_FALSE(CopyFileA("C:\\DATA\\SRC.TXT", "C:\\DATA\\NEW.TXT", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  ASSERT_TRUE(SetFileAttributesA("C:\\DATA\\SRC.TXT", FILE_ATTRIBUTE_NORMAL));
  ASSERT_TRUE(SetFileAttributesA("C:\\DATA\\NEW.TXT", FILE_ATTRIBUTE_HIDDEN));
  Make("C:\\DATA\\OPEN.TXT", "open");
  HANDLE held = Open("C:\\DATA\\OPEN.TXT", GENERIC_READ, FILE_SHARE_READ);
  struct Case {
    const char *from, *to;
    BOOL failIfExists;
    DWORD error;
    const char *kept;  // what the target still holds
  } cases[] = {
      {"C:\\DATA\\SRC.TXT", "C:\\DATA\\NEW.TXT", FALSE, ERROR_ACCESS_DENIED, "source"},
      {"C:\\DATA\\SRC.TXT", "C:\\DATA\\open.txt", FALSE, ERROR_SHARING_VIOLATION, "open"},
      {"C:\\DATA\\SRC.TXT", "C:\\data\\src.TXT", TRUE, ERROR_SHARING_VIOLATION, "source"},
      {"C:\\DATA", "C:\\DATA\\DIR.TXT", FALSE, ERROR_ACCESS_DENIED, nullptr},
      {"C:\\DATA\\SRC.TXT", "C:\\DATA", FALSE, ERROR_ACCESS_DENIED, nullptr},
      {"C:\\DATA\\SRC.TXT", "C:\\NONE\\X.TXT", FALSE, ERROR_PATH_NOT_FOUND, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.from) + " to " + c.to);
    EXPECT_FALSE(CopyFileA(c.from, c.to, c.failIfExists));
    EXPECT_EQ(GetLastError(), c.error);
    if (c.kept != nullptr) {
      EXPECT_EQ(Read(c.to), c.kept);
    }
  }
  EXPECT_EQ(GetFileAttributesA("C:\\DATA\\DIR.TXT"), INVALID_FILE_ATTRIBUTES);
  CloseHandle(held);
  // Once the other handle is gone, the same copy replaces the file under its own name.
  ASSERT_TRUE(CopyFileA("C:\\DATA\\SRC.TXT", "C:\\DATA\\open.txt", FALSE));
  EXPECT_EQ(Read("C:\\DATA\\OPEN.TXT"), "source");
  EXPECT_EQ(List("C:\\DATA\\open.*"), std::vector<std::string>{"OPEN.TXT"});
}

// A staged file's temporary name that a killed process left is removed by the next commit
// into its folder, and the name looked up afterwards is gone; a live process's stays, as do
// names that only look like one.
TEST_F(FilesTest, ACommitRemovesTheTemporaryNamesOfEndedProcessesInItsFolder) {
  pid_t ended = fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) _exit(0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  const std::string stale = "C:\\DATA\\OLD.DLL.~stage" + std::to_string(ended) + "-4";
  const std::string live = "C:\\DATA\\OLD.DLL.~stage" + std::to_string(getpid()) + "-4";
  const std::string lookalike = "C:\\DATA\\OLD.DLL.~stage" + std::to_string(ended) + "-4x";
  for (const std::string &name : {stale, live, lookalike}) ASSERT_NO_FATAL_FAILURE(Make(name.c_str(), "left"));
  ASSERT_NE(GetFileAttributesA(stale.c_str()), INVALID_FILE_ATTRIBUTES);

  HANDLE staged = NtcompatCreateStagedFile("C:\\DATA\\NEW.DLL", 0);
  ASSERT_NE(staged, INVALID_HANDLE_VALUE) << GetLastError();
  ASSERT_TRUE(NtcompatCommitStagedFile(staged, "C:\\DATA\\NEW.DLL", nullptr, TRUE)) << GetLastError();
  EXPECT_EQ(GetFileAttributesA(stale.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  std::vector<std::string> names = List("C:\\DATA\\*.DLL*");
  std::vector<std::string> kept = {"NEW.DLL", live.substr(8), lookalike.substr(8)};
  std::sort(names.begin(), names.end());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names, kept);
}

// A staged file takes the rest of a source from where its handle stands, both handles move
// past it, and what the call cannot honour is refused before anything is written.
TEST_F(FilesTest, AStagedFileIsWrittenFromTheRestOfASource) {
  Make("C:\\DATA\\SRC.TXT", "head:the rest of it");
  HANDLE source = Open("C:\\DATA\\SRC.TXT", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(source, INVALID_HANDLE_VALUE);
  char head[5];
  DWORD count = 0;
  ASSERT_TRUE(ReadFile(source, head, sizeof head, &count, nullptr));
  HANDLE staged = NtcompatCreateStagedFile("C:\\DATA\\NEW.TXT", 0);
  ASSERT_NE(staged, INVALID_HANDLE_VALUE) << GetLastError();
  ASSERT_TRUE(WriteFile(staged, "new:", 4, &count, nullptr));
  ULONGLONG copied = 0;
  ASSERT_TRUE(NtcompatWriteStagedFileFrom(staged, source, &copied)) << GetLastError();
  EXPECT_EQ(copied, 14u);
  ASSERT_TRUE(ReadFile(source, head, sizeof head, &count, nullptr));
  EXPECT_EQ(count, 0u);
  ASSERT_TRUE(WriteFile(staged, "!", 1, &count, nullptr));

  HANDLE writeOnly = Open("C:\\DATA\\SRC.TXT", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  HANDLE rewound = Open("C:\\DATA\\SRC.TXT", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  HANDLE locker = Open("C:\\DATA\\SRC.TXT", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(LockFile(locker, 0, 0, 1, 0));
  struct Case {
    const char *what;
    HANDLE staged, source;
    DWORD error;
  } cases[] = {
      {"a source without read access", staged, writeOnly, ERROR_ACCESS_DENIED},
      {"a handle that is no staged file", rewound, rewound, ERROR_INVALID_HANDLE},
      {"a source another handle holds a lock in", staged, rewound, ERROR_NOT_SUPPORTED},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    copied = 1;
    EXPECT_FALSE(NtcompatWriteStagedFileFrom(c.staged, c.source, &copied));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(copied, 0u);
  }
  for (HANDLE h : {writeOnly, rewound, locker}) CloseHandle(h);
  ASSERT_TRUE(NtcompatCommitStagedFile(staged, "C:\\DATA\\NEW.TXT", nullptr, TRUE)) << GetLastError();
  EXPECT_EQ(Read("C:\\DATA\\NEW.TXT"), "new:the rest of it!");
  CloseHandle(source);
}

TEST_F(FilesTest, CopyFileSharesAsNtDoes) {
  // NT's copy reads its source shared for reading and writing and writes its target shared
  // for reading and writing: what another handle holds decides.
  constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE, RW = R | W;
  constexpr DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SRW = SR | SW;
  struct Case {
    bool onSource;  // which of the two another handle holds
    DWORD access, share;
    DWORD error;  // 0: the copy succeeds
  } cases[] = {
      {true, RW, SR, 0},
      {true, R, SR, 0},
      {true, W, SRW, 0},
      {true, R, 0, ERROR_SHARING_VIOLATION},
      {true, RW, SW, ERROR_SHARING_VIOLATION},
      {false, RW, SW, 0},
      {false, R, SRW, 0},
      {false, R, SR, ERROR_SHARING_VIOLATION},
      {false, RW, SR, ERROR_SHARING_VIOLATION},
      {false, W, SRW, 0},
      {false, R, SW, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.onSource ? "source " : "target ") << std::hex
                                    << c.access << "/" << c.share);
    Make("C:\\DATA\\FROM.TXT", "from");
    Make("C:\\DATA\\TO.TXT", "to");
    HANDLE held = Open(c.onSource ? "C:\\DATA\\FROM.TXT" : "C:\\DATA\\TO.TXT", c.access, c.share);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CopyFileA("C:\\DATA\\FROM.TXT", "C:\\DATA\\TO.TXT", FALSE), c.error == 0);
    if (c.error != 0) {
      EXPECT_EQ(GetLastError(), c.error);
    }
    CloseHandle(held);
    EXPECT_EQ(Read("C:\\DATA\\TO.TXT"), c.error == 0 ? "from" : "to");
  }
}

TEST_F(FilesTest, DeleteAccessTakesPartInSharing) {
  Make("C:\\DATA\\D.TXT", "d");
  constexpr DWORD R = GENERIC_READ, D = DELETE;
  constexpr DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SD = FILE_SHARE_DELETE;
  struct Case {
    DWORD access1, share1, access2, share2;
    bool second;
  } cases[] = {
      {R, SR | SW, D, SR | SW | SD, false},      // the first does not share deleting
      {R, SR | SW | SD, D, SR | SW | SD, true},
      {D, SR | SW | SD, R, SR | SW, false},      // the second does not share deleting
      {D, SR | SW | SD, R, SR | SW | SD, true},
      {D, SR | SW, D, SR | SW | SD, false},
      {D, SR | SW | SD, D, SR | SW | SD, true},
      {D, SR | SW | SD, R, 0, false},            // sharing nothing meets every holder
      {D, 0, R, SR | SW | SD, false},
      {R | D, SR | SD, R, SR | SD, true},
      {R, SD, D, SR | SW | SD, true},            // shares deleting only, and the other deletes
      {R, SD, R, SR | SW | SD, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.access1 << "/" << c.share1 << " then "
                                    << c.access2 << "/" << c.share2);
    HANDLE first = Open("C:\\DATA\\D.TXT", c.access1, c.share1);
    ASSERT_NE(first, INVALID_HANDLE_VALUE) << GetLastError();
    HANDLE second = Open("C:\\DATA\\D.TXT", c.access2, c.share2);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.second);
    if (c.second) {
      CloseHandle(second);
    } else {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    CloseHandle(first);
  }
}

TEST_F(FilesTest, ADeleteWhileOthersHoldTheFileWaitsForTheLastClose) {
  // In one process: the name stays, nobody may open or make it, and the last close takes it.
  Make("C:\\DATA\\PEND.TXT", "pending");
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE a = Open("C:\\DATA\\PEND.TXT", GENERIC_READ, kShareAll);
  HANDLE b = Open("C:\\DATA\\PEND.TXT", GENERIC_READ | GENERIC_WRITE, kShareAll);
  ASSERT_NE(a, INVALID_HANDLE_VALUE);
  ASSERT_NE(b, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(DeleteFileA("C:\\DATA\\PEND.TXT"));
  auto expectPending = [&](const char *name) {
    SCOPED_TRACE(name);
    EXPECT_EQ(List("C:\\DATA\\PEND.*"), std::vector<std::string>{"PEND.TXT"});
    for (DWORD disposition : {DWORD{CREATE_NEW}, DWORD{CREATE_ALWAYS}, DWORD{OPEN_EXISTING},
                              DWORD{OPEN_ALWAYS}}) {
      EXPECT_EQ(Open(name, GENERIC_READ, kShareAll, disposition), INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    EXPECT_FALSE(DeleteFileA(name));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(CopyFileA("C:\\DATA\\OTHER.TXT", name, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  };
  Make("C:\\DATA\\OTHER.TXT", "other");
  expectPending("C:\\DATA\\pend.txt");
  // The holders still read and write what they hold.
  DWORD moved = 0;
  EXPECT_TRUE(WriteFile(b, "P", 1, &moved, nullptr));
  CloseHandle(b);
  expectPending("C:\\DATA\\PEND.TXT");
  CloseHandle(a);
  EXPECT_EQ(GetFileAttributesA("C:\\DATA\\PEND.TXT"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  HANDLE fresh = Open("C:\\DATA\\PEND.TXT", GENERIC_WRITE, 0, CREATE_NEW);
  EXPECT_NE(fresh, INVALID_HANDLE_VALUE);
  CloseHandle(fresh);

  // Deleting on close while another holds the file is a pending delete too.
  HANDLE other = Open("C:\\DATA\\OTHER.TXT", GENERIC_READ, kShareAll);
  HANDLE doomed = CreateFileA("C:\\DATA\\OTHER.TXT", GENERIC_READ, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(doomed, INVALID_HANDLE_VALUE);
  CloseHandle(doomed);
  EXPECT_EQ(Open("C:\\DATA\\OTHER.TXT", GENERIC_READ, kShareAll), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(other);
  EXPECT_EQ(GetFileAttributesA("C:\\DATA\\OTHER.TXT"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FilesTest, APendingDeleteHoldsAcrossProcessesAndEndsWithTheLastHolder) {
  char program[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(nullptr, program, sizeof program), 0u);
  std::string child(program);
  child = child.substr(0, child.find_last_of('\\')) + "\\NTCHILD.EXE";
  struct Case {
    const char *how;  // how the child ends: returning, or killed by a fault
    bool parentHolds;  // whether this process holds the file too, and closes last
  } cases[] = {{"", false}, {"crash", false}, {"crash", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.how) + (c.parentHolds ? " parent holds" : ""));
    Make("C:\\DATA\\X.BIN", "x");
    DeleteFileA("C:\\DATA\\X.BIN.ready");
    std::string line = "NTCHILD.EXE hold C:\\DATA\\X.BIN 80000000 7 0 700 " + std::string(c.how);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessA(child.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &info));
    for (int i = 0;
         i < 500 && GetFileAttributesA("C:\\DATA\\X.BIN.ready") == INVALID_FILE_ATTRIBUTES; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    HANDLE mine = INVALID_HANDLE_VALUE;
    if (c.parentHolds) {
      mine = Open("C:\\DATA\\X.BIN", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE);
      ASSERT_NE(mine, INVALID_HANDLE_VALUE);
    }
    ASSERT_TRUE(DeleteFileA("C:\\DATA\\X.BIN"));
    EXPECT_EQ(List("C:\\DATA\\X.BIN"), std::vector<std::string>{"X.BIN"});
    EXPECT_EQ(Open("C:\\DATA\\X.BIN", GENERIC_WRITE, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    if (c.parentHolds) {
      EXPECT_EQ(Open("C:\\DATA\\X.BIN", GENERIC_READ, 7), INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
      CloseHandle(mine);
    }
    // The last holder is gone: so is the name, and it may be made anew.
    EXPECT_EQ(List("C:\\DATA\\X.*"), std::vector<std::string>{"X.BIN.ready"});
    EXPECT_EQ(GetFileAttributesA("C:\\DATA\\X.BIN"), INVALID_FILE_ATTRIBUTES);
    HANDLE fresh = Open("C:\\DATA\\X.BIN", GENERIC_WRITE, 0, CREATE_NEW);
    EXPECT_NE(fresh, INVALID_HANDLE_VALUE) << GetLastError();
    CloseHandle(fresh);
    DeleteFileA("C:\\DATA\\X.BIN");
  }
}

TEST_F(FilesTest, ANameEndingInASeparatorIsOnlyAFolder) {
  Make("C:\\DATA\\A.TXT", "a");
  struct Case {
    const char *path;
    DWORD attributesError;  // 0: found
    DWORD disposition, openError;
  } cases[] = {
      {"C:\\DATA\\A.TXT\\", ERROR_PATH_NOT_FOUND, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {"C:\\DATA\\a.txt/", ERROR_PATH_NOT_FOUND, OPEN_ALWAYS, ERROR_PATH_NOT_FOUND},
      {"C:\\DATA\\NEW.TXT\\", ERROR_FILE_NOT_FOUND, CREATE_ALWAYS, ERROR_INVALID_NAME},
      {"C:\\DATA\\", 0, OPEN_EXISTING, 0},
      {"C:\\DATA\\A.TXT", 0, OPEN_EXISTING, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    DWORD attributes = GetFileAttributesA(c.path);
    EXPECT_EQ(attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : 0, c.attributesError);
    HANDLE file = CreateFileA(c.path, GENERIC_READ, FILE_SHARE_READ, nullptr, c.disposition,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    EXPECT_EQ(file == INVALID_HANDLE_VALUE ? GetLastError() : 0, c.openError);
    CloseHandle(file);
  }
  EXPECT_EQ(GetFileAttributesA("C:\\DATA\\NEW.TXT"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FilesTest, AReadAtAnOffsetPastTheEndFails) {
  Make("C:\\DATA\\E.BIN", "12345678");
  HANDLE file = Open("C:\\DATA\\E.BIN", GENERIC_READ, FILE_SHARE_READ);
  char buffer[16];
  struct Case {
    LONG offset;   // -1: no OVERLAPPED, the handle's position at the end
    BOOL result;
    DWORD got, error;
  } cases[] = {{4, TRUE, 4, 0}, {8, FALSE, 0, ERROR_HANDLE_EOF}, {100, FALSE, 0, ERROR_HANDLE_EOF},
               {-1, TRUE, 0, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.offset);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(c.offset);
    if (c.offset < 0) SetFilePointer(file, 0, nullptr, FILE_END);
    DWORD got = 99;
    SetLastError(0);
    EXPECT_EQ(ReadFile(file, buffer, sizeof buffer, &got, c.offset < 0 ? nullptr : &at), c.result);
    EXPECT_EQ(got, c.got);
    EXPECT_EQ(GetLastError(), c.error);
  }
  CloseHandle(file);
}

TEST_F(FilesTest, ACdromDriveIsReadOnly) {
  std::string media = folder_ + "/media";
  std::filesystem::create_directories(media + "/SUB");
  std::ofstream(media + "/SETUP.INF") << "[Setup]\n";
  NtcompatDrive d{};
  d.letter = 'D';
  d.type = NTCOMPAT_DRIVE_CDROM;
  std::strcpy(d.hostRoot, media.c_str());
  ASSERT_TRUE(NtcompatMapDrive(&d));

  HANDLE reader = Open("D:\\SETUP.INF", GENERIC_READ, FILE_SHARE_READ);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  CloseHandle(reader);
  Make("C:\\DATA\\LOCAL.TXT", "local");
  auto opens = [this](const char *path, DWORD access, DWORD disposition) {
    HANDLE file = Open(path, access, 0, disposition);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
  };
  // Whichever call meets the disc, and whatever it would change, the answer is the one of a
  // medium that cannot be written.
  auto openFile = [](const char *path, UINT style) {
    OFSTRUCT record{};
    HFILE file = OpenFile(path, &record, style);
    if (file == HFILE_ERROR) return false;
    CloseHandle(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(file)));
    return true;
  };
  struct Case {
    const char *what;
    std::function<bool()> call;
  } cases[] = {
      {"open for writing", [&] { return opens("D:\\SETUP.INF", GENERIC_WRITE, OPEN_EXISTING); }},
      {"open for deleting", [&] { return opens("D:\\SETUP.INF", DELETE, OPEN_EXISTING); }},
      {"replace", [&] { return opens("D:\\SETUP.INF", GENERIC_READ, CREATE_ALWAYS); }},
      {"truncate", [&] { return opens("D:\\SETUP.INF", GENERIC_READ, TRUNCATE_EXISTING); }},
      {"create", [&] { return opens("D:\\NEW.TXT", GENERIC_READ, OPEN_ALWAYS); }},
      {"OpenFile for writing", [&] { return openFile("D:\\SETUP.INF", OF_READWRITE); }},
      {"OpenFile creating", [&] { return openFile("D:\\NEW.TXT", OF_CREATE); }},
      {"LZ32 creating", [] {
         OFSTRUCT record{};
         char name[] = "D:\\NEW.TXT";
         INT file = LZOpenFileA(name, &record, OF_CREATE);
         if (file < 0) return false;
         LZClose(file);
         return true;
       }},
      {"staged", [] {
         HANDLE file = NtcompatCreateStagedFile("D:\\NEW.TXT", 0);
         if (file == INVALID_HANDLE_VALUE) return false;
         CloseHandle(file);
         return true;
       }},
      {"delete", [] { return DeleteFileA("D:\\SETUP.INF") != FALSE; }},
      {"rename", [] { return MoveFileA("D:\\SETUP.INF", "D:\\OTHER.INF") != FALSE; }},
      {"move away", [] { return MoveFileA("D:\\SETUP.INF", "C:\\DATA\\MOVED.INF") != FALSE; }},
      {"move onto", [] { return MoveFileA("C:\\DATA\\LOCAL.TXT", "D:\\LOCAL.TXT") != FALSE; }},
      {"move over", [] {
         return MoveFileExA("C:\\DATA\\LOCAL.TXT", "D:\\SETUP.INF",
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != FALSE;
       }},
      {"attributes",
       [] { return SetFileAttributesA("D:\\SETUP.INF", FILE_ATTRIBUTE_HIDDEN) != FALSE; }},
      {"copy onto",
       [] { return CopyFileA("C:\\DATA\\LOCAL.TXT", "D:\\LOCAL.TXT", FALSE) != FALSE; }},
      {"copy over",
       [] { return CopyFileA("C:\\DATA\\LOCAL.TXT", "D:\\SETUP.INF", FALSE) != FALSE; }},
      {"make a folder", [] { return CreateDirectoryA("D:\\NEWDIR", nullptr) != FALSE; }},
      {"remove a folder", [] { return RemoveDirectoryA("D:\\SUB") != FALSE; }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(0);
    EXPECT_FALSE(c.call());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_PROTECT));
  }
  // Nothing changed on the medium, and copying from it works.
  EXPECT_EQ(Read("D:\\SETUP.INF"), "[Setup]\n");
  std::set<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(media)) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"SETUP.INF", "SUB"}));
  EXPECT_EQ(GetFileAttributesA("D:\\SETUP.INF") & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_TRUE(CopyFileA("D:\\SETUP.INF", "C:\\DATA\\SETUP.INF", FALSE));
}

TEST_F(FilesTest, NamesInASmallFolderFollowOtherProcessesChanges) {
  // A small folder's names are indexed as a large one's are, once a new name was looked for.
  Make("C:\\DATA\\SRC.TXT", "source");
  ASSERT_TRUE(CreateDirectoryA("C:\\DEST", nullptr));
  for (const char *name : {"C:\\DEST\\One.txt", "C:\\DEST\\TWO.TXT"}) {
    ASSERT_TRUE(CopyFileA("C:\\DATA\\SRC.TXT", name, TRUE)) << name;
  }
  std::string dest = Host("C:\\DEST");
  std::ofstream(dest + "/Other.Txt") << "host";
  EXPECT_FALSE(CopyFileA("C:\\DATA\\SRC.TXT", "C:\\DEST\\OTHER.TXT", TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  ASSERT_TRUE(CopyFileA("C:\\DATA\\SRC.TXT", "C:\\DEST\\OTHER.TXT", FALSE));
  EXPECT_EQ(Read("C:\\DEST\\other.txt"), "source");
  // Removed by the host, a name is made anew with the case it is given.
  ASSERT_EQ(unlink((dest + "/Other.Txt").c_str()), 0);
  ASSERT_TRUE(CopyFileA("C:\\DATA\\SRC.TXT", "C:\\DEST\\other.TXT", TRUE));
  EXPECT_EQ(Host("C:\\DEST\\OTHER.TXT"), dest + "/other.TXT");
  // So are names the stand-in itself removed.
  ASSERT_TRUE(DeleteFileA("C:\\DEST\\one.TXT"));
  ASSERT_TRUE(CopyFileA("C:\\DATA\\SRC.TXT", "C:\\DEST\\ONE.txt", TRUE));
  EXPECT_EQ(Host("C:\\DEST\\one.txt"), dest + "/ONE.txt");
  std::set<std::string> names;
  for (const auto &name : List("C:\\DEST\\*.*")) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{".", "..", "ONE.txt", "TWO.TXT", "other.TXT"}));
}

TEST_F(FilesTest, NamesInALargeFolderAreFoundWithoutRegardToCase) {
  // Large enough for the folder's names to be indexed; the index must follow changes made
  // by the stand-in and by others alike.
  std::string big = Host("C:\\DATA");
  for (int i = 0; i < 600; ++i) std::ofstream(big + "/file" + std::to_string(i));
  HANDLE made = Open("C:\\DATA\\Made.txt", GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  CloseHandle(made);
  HANDLE again = Open("C:\\DATA\\MADE.TXT", GENERIC_READ, 0);
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  CloseHandle(again);
  std::ofstream(big + "/Later.Txt") << "host";
  EXPECT_EQ(Open("C:\\DATA\\LATER.TXT", GENERIC_WRITE, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_EQ(Read("C:\\DATA\\later.txt"), "host");
  ASSERT_TRUE(MoveFileA("C:\\DATA\\later.txt", "C:\\DATA\\Moved.txt"));
  EXPECT_EQ(Read("C:\\DATA\\MOVED.TXT"), "host");
  EXPECT_EQ(GetFileAttributesA("C:\\DATA\\LATER.TXT"), INVALID_FILE_ATTRIBUTES);
  // A name removed and made anew takes the case it is made with.
  ASSERT_TRUE(DeleteFileA("C:\\DATA\\made.TXT"));
  made = Open("C:\\DATA\\MADE.TXT", GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  CloseHandle(made);
  EXPECT_EQ(Host("C:\\DATA\\made.txt"), big + "/MADE.TXT");
}

TEST_F(FilesTest, SearchFollowsWin32WildcardRules) {
  for (const char *name :
       {"README", "Report.LOG", "report.old.log", "A.TXT", "B.TXT", "LONGNAMEDFILE.TEXT"}) {
    Make((std::string("C:\\DATA\\") + name).c_str(), "x");
  }
  ASSERT_TRUE(CreateDirectoryA("C:\\DATA\\SUB", nullptr));
  struct Case {
    const char *pattern;
    std::set<std::string> names;
    DWORD error;
  } cases[] = {
      {"C:\\DATA\\*.*",
       {".", "..", "README", "Report.LOG", "report.old.log", "A.TXT", "B.TXT", "LONGNAMEDFILE.TEXT",
        "SUB"},
       0},
      {"C:\\DATA\\*.log", {"Report.LOG", "report.old.log"}, 0},
      {"C:\\DATA\\?.TXT", {"A.TXT", "B.TXT"}, 0},
      {"C:\\DATA\\README.*", {"README"}, 0},
      {"C:\\DATA\\*.", {".", "..", "README", "SUB"}, 0},
      {"C:\\DATA\\report.log", {"Report.LOG"}, 0},
      {"C:\\DATA\\SUB", {"SUB"}, 0},
      {"C:\\DATA\\*.XYZ", {}, ERROR_FILE_NOT_FOUND},
      {"C:\\DATA\\NONE.TXT", {}, ERROR_FILE_NOT_FOUND},
      {"C:\\NONE\\*.*", {}, ERROR_PATH_NOT_FOUND},
      {"C:\\DATA\\", {}, ERROR_FILE_NOT_FOUND},
      {"Q:\\*.*", {}, ERROR_PATH_NOT_FOUND},
      {"", {}, ERROR_PATH_NOT_FOUND},
      {"C:\\DATA\\a|b", {}, ERROR_INVALID_NAME},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.pattern);
    DWORD error = 99;
    std::vector<std::string> names = List(c.pattern, &error);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), c.names);
    EXPECT_EQ(names.size(), c.names.size());
  }
  // The DOS habits NT keeps: '?' also matches nothing at the end or before a dot, '*'
  // before a dot stops at the last dot, a dot before a wildcard or at the end also matches
  // the end.
  ASSERT_TRUE(CreateDirectoryA("C:\\DOS", nullptr));
  for (const char *name : {"TEMP.TXT", "TEMPTEMP.TXT", "TEMPTEMPT.TXT", "TEM.TXT", "a", "ab", "abc",
                           "x.tar.gz", "x.gz.tar", "TEMP"}) {
    Make((std::string("C:\\DOS\\") + name).c_str(), "x");
  }
  struct DosCase {
    const char *pattern;
    std::set<std::string> names;
  } dosCases[] = {
      {"TEM?????.???", {"TEMP.TXT", "TEMPTEMP.TXT", "TEM.TXT", "TEMP"}},
      {"a?", {"a", "ab"}},
      {"??", {"a", "ab"}},
      {"TEMP?.*", {"TEMP.TXT", "TEMP"}},
      {"*.", {".", "..", "a", "ab", "abc", "TEMP"}},
      {"*.gz", {"x.tar.gz"}},
      {"*.tar.gz", {"x.tar.gz"}},
      {"x.*", {"x.tar.gz", "x.gz.tar"}},
      {"*T.TXT", {"TEMPTEMPT.TXT"}},
      {"TEMP.", {"TEMP"}},
      {"?EMP", {"TEMP"}},
  };
  for (const auto &c : dosCases) {
    SCOPED_TRACE(c.pattern);
    std::vector<std::string> names = List((std::string("C:\\DOS\\") + c.pattern).c_str());
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), c.names);
  }

  // "." and ".." come first, and a drive's root lists neither.
  std::vector<std::string> all = List("C:\\DATA\\*");
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[0], ".");
  EXPECT_EQ(all[1], "..");
  for (const auto &name : List("C:\\*.*")) EXPECT_TRUE(name != "." && name != "..");

  // A relative pattern, and the facts of an entry.
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\DATA"));
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA("SUB", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_FALSE(FindNextFileA(search, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  FindClose(search);
  search = FindFirstFileA("LONG*", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(data.cFileName, "LONGNAMEDFILE.TEXT");
  EXPECT_EQ(data.nFileSizeLow, 1u);
  EXPECT_EQ(data.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  FindClose(search);
  EXPECT_FALSE(FindClose(search));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // Asked for folders only, the search may leave files out but never a folder.
  std::set<std::string> folders;
  search = FindFirstFileExA("C:\\DATA\\*.*", FindExInfoBasic, &data, FindExSearchLimitToDirectories,
                            nullptr, 0);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  do {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) folders.insert(data.cFileName);
  } while (FindNextFileA(search, &data));
  FindClose(search);
  EXPECT_EQ(folders, (std::set<std::string>{".", "..", "SUB"}));
  EXPECT_EQ(FindFirstFileExA("C:\\DATA\\*", FindExInfoStandard, &data, FindExSearchLimitToDevices,
                             nullptr, 0),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // A pattern longer than a component may be is refused, not overrun.
  std::string longPattern = "C:\\DATA\\" + std::string(300, 'x') + "*";
  EXPECT_EQ(FindFirstFileA(longPattern.c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
}

TEST_F(FilesTest, SymbolicLinksAreReparsePointsAndGoByThemselves) {
  Make("C:\\DATA\\T.TXT", "t");
  ASSERT_TRUE(CreateDirectoryA("C:\\DATA\\D", nullptr));
  std::string data = Host("C:\\DATA");
  ASSERT_EQ(symlink((data + "/D").c_str(), (data + "/DLINK").c_str()), 0);
  ASSERT_EQ(symlink((data + "/T.TXT").c_str(), (data + "/FLINK").c_str()), 0);
  ASSERT_EQ(symlink((data + "/LOOP").c_str(), (data + "/LOOP").c_str()), 0);
  struct Case {
    const char *name;
    DWORD attributes;
  } cases[] = {
      {"DLINK", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT},
      {"FLINK", FILE_ATTRIBUTE_REPARSE_POINT},
      {"LOOP", FILE_ATTRIBUTE_REPARSE_POINT},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = std::string("C:\\DATA\\") + c.name;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path.c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(found.dwFileAttributes, c.attributes);
    FindClose(search);
    EXPECT_EQ(GetFileAttributesA(path.c_str()), c.attributes);
  }
  EXPECT_TRUE(RemoveDirectoryA("C:\\DATA\\DLINK"));
  EXPECT_EQ(GetFileAttributesA("C:\\DATA\\D"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_TRUE(DeleteFileA("C:\\DATA\\FLINK"));
  EXPECT_EQ(Read("C:\\DATA\\T.TXT"), "t");
  EXPECT_TRUE(DeleteFileA("C:\\DATA\\LOOP"));
}

// What a name leads to, through the links an open follows: the file's own name now, in the
// case it has on disk, whichever name opened it.
TEST_F(FilesTest, AHandleGivesTheFinalNameOfItsFile) {
  ASSERT_TRUE(CreateDirectoryA("C:\\DATA\\Deep", nullptr));
  Make("C:\\DATA\\Deep\\T.TXT", "t");
  std::string data = Host("C:\\DATA");
  ASSERT_EQ(symlink("Deep", (data + "/DLINK").c_str()), 0);
  ASSERT_EQ(symlink((data + "/Deep/T.TXT").c_str(), (data + "/FLINK").c_str()), 0);
  auto finalName = [](const char *path, DWORD flags) {
    HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
    char name[MAX_PATH];
    DWORD length = GetFinalPathNameByHandleA(file, name, sizeof name, flags);
    CloseHandle(file);
    return length > 0 && length < sizeof name ? std::string(name, length) : std::string();
  };
  struct Case {
    const char *opened;
    DWORD flags;
    const char *final;
  } cases[] = {
      {"c:\\data\\deep\\t.txt", FILE_NAME_NORMALIZED | VOLUME_NAME_DOS, "\\\\?\\C:\\DATA\\Deep\\T.TXT"},
      {"C:\\DATA\\DLINK\\T.TXT", VOLUME_NAME_DOS, "\\\\?\\C:\\DATA\\Deep\\T.TXT"},
      {"C:\\DATA\\FLINK", VOLUME_NAME_DOS, "\\\\?\\C:\\DATA\\Deep\\T.TXT"},
      {"C:\\DATA\\DLINK", VOLUME_NAME_DOS, "\\\\?\\C:\\DATA\\Deep"},
      {"C:\\DATA\\DLINK\\T.TXT", FILE_NAME_OPENED | VOLUME_NAME_NONE, "\\DATA\\Deep\\T.TXT"},
      {"C:\\", VOLUME_NAME_DOS, "\\\\?\\C:\\"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.opened);
    EXPECT_EQ(finalName(c.opened, c.flags), c.final);
  }

  // A file moved while open is named where it is now.
  HANDLE file = CreateFileA("C:\\DATA\\Deep\\T.TXT", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(MoveFileA("C:\\DATA\\Deep\\T.TXT", "C:\\DATA\\MOVED.TXT"));
  char name[MAX_PATH];
  EXPECT_EQ(GetFinalPathNameByHandleA(file, name, sizeof name, VOLUME_NAME_DOS), 21u);
  EXPECT_STREQ(name, "\\\\?\\C:\\DATA\\MOVED.TXT");
  // Too small a buffer is told the size it needs with the NUL, and left alone.
  char small[21] = "untouched";
  EXPECT_EQ(GetFinalPathNameByHandleA(file, small, sizeof small, VOLUME_NAME_DOS), 22u);
  EXPECT_STREQ(small, "untouched");
  // The machine's volumes have DOS names only.
  for (DWORD form : {VOLUME_NAME_GUID, VOLUME_NAME_NT}) {
    EXPECT_EQ(GetFinalPathNameByHandleA(file, name, sizeof name, form), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  }
  EXPECT_EQ(GetFinalPathNameByHandleA(file, name, sizeof name, 0x10), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(file);
  EXPECT_EQ(GetFinalPathNameByHandleA(file, name, sizeof name, VOLUME_NAME_DOS), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(FilesTest, OpenFileStylesAndItsPathRecord) {
  Make("C:\\DATA\\O.TXT", "open");
  OFSTRUCT record{};
  HFILE file = OpenFile("c:\\data\\o.txt", &record, OF_READ);
  ASSERT_NE(file, HFILE_ERROR);
  EXPECT_EQ(record.cBytes, sizeof(OFSTRUCT));
  EXPECT_EQ(record.fFixedDisk, 1);
  EXPECT_STREQ(record.szPathName, "C:\\data\\o.txt");
  HANDLE handle = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(file));
  DWORD count;
  EXPECT_FALSE(WriteFile(handle, "x", 1, &count, nullptr));
  // Compatibility sharing lets a second reader in; exclusive keeps it out.
  OFSTRUCT second{};
  HFILE other = OpenFile("C:\\DATA\\O.TXT", &second, OF_READ | OF_SHARE_COMPAT);
  EXPECT_NE(other, HFILE_ERROR);
  CloseHandle(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(other)));
  EXPECT_EQ(OpenFile("C:\\DATA\\O.TXT", &second, OF_READWRITE | OF_SHARE_EXCLUSIVE), HFILE_ERROR);
  EXPECT_EQ(second.nErrCode, ERROR_SHARING_VIOLATION);
  CloseHandle(handle);

  EXPECT_EQ(OpenFile("C:\\DATA\\NONE.TXT", &record, OF_READ), HFILE_ERROR);
  EXPECT_EQ(record.nErrCode, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(OpenFile("C:\\DATA\\O.TXT", &record, OF_EXIST), 1);
  EXPECT_EQ(OpenFile("O.TXT", &record, OF_PARSE), 0);
  char current[MAX_PATH];
  GetCurrentDirectoryA(sizeof current, current);
  EXPECT_EQ(std::string(record.szPathName),
            std::string(current) + (std::string(current).back() == '\\' ? "" : "\\") + "O.TXT");

  // A bare name is looked for in the system directory too.
  char system[MAX_PATH];
  GetSystemDirectoryA(system, sizeof system);
  Make((std::string(system) + "\\ONLYHERE.DLL").c_str(), "dll");
  file = OpenFile("ONLYHERE.DLL", &record, OF_READ);
  ASSERT_NE(file, HFILE_ERROR) << record.nErrCode;
  EXPECT_STRCASEEQ(record.szPathName, (std::string(system) + "\\ONLYHERE.DLL").c_str());
  CloseHandle(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(file)));

  // A path that does not fit the record's 128 bytes cannot be opened.
  std::string deep = "C:\\DATA\\" + std::string(100, 'd');
  ASSERT_TRUE(CreateDirectoryA(deep.c_str(), nullptr));
  std::string fits = deep + "\\" + std::string(127 - deep.size() - 1, 'f');
  std::string tooLong = fits + "g";
  Make(fits.c_str(), "fits");
  Make(tooLong.c_str(), "too long");
  file = OpenFile(fits.c_str(), &record, OF_READ);
  EXPECT_NE(file, HFILE_ERROR);
  CloseHandle(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(file)));
  EXPECT_EQ(OpenFile(tooLong.c_str(), &record, OF_READ), HFILE_ERROR);
  EXPECT_EQ(record.nErrCode, ERROR_FILENAME_EXCED_RANGE);

  file = OpenFile("C:\\DATA\\NEW.TXT", &record, OF_CREATE | OF_WRITE);
  ASSERT_NE(file, HFILE_ERROR);
  CloseHandle(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(file)));
  EXPECT_EQ(OpenFile("C:\\DATA\\NEW.TXT", &record, OF_DELETE), 1);
  EXPECT_EQ(GetFileAttributesA("C:\\DATA\\NEW.TXT"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FilesTest, VolumesOfTheMachine) {
  char label[64], fileSystem[16];
  DWORD serial = 0, longest = 0, flags = 0;
  ASSERT_TRUE(GetVolumeInformationA("C:\\", label, sizeof label, &serial, &longest, &flags,
                                    fileSystem, sizeof fileSystem));
  EXPECT_EQ(longest, 255u);
  EXPECT_STREQ(fileSystem, "NTFS");
  EXPECT_TRUE(flags & FILE_CASE_PRESERVED_NAMES);
  EXPECT_FALSE(flags & FILE_CASE_SENSITIVE_SEARCH);
  NtcompatDrive drive;
  ASSERT_TRUE(NtcompatGetDrive('C', &drive));
  EXPECT_EQ(serial, drive.serialNumber);
  EXPECT_STREQ(label, drive.label);
  EXPECT_TRUE(GetVolumeInformationA(nullptr, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0));

  DWORD sectors = 0, bytes = 0, free = 0, total = 0;
  ASSERT_TRUE(GetDiskFreeSpaceA("c:/", &sectors, &bytes, &free, &total));
  EXPECT_EQ(bytes, 512u);
  EXPECT_GT(sectors, 0u);
  EXPECT_GT(total, 0u);
  EXPECT_LE(free, total);
  EXPECT_TRUE(GetDiskFreeSpaceA(nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(GetDriveTypeA("c:\\"), static_cast<UINT>(DRIVE_FIXED));
  EXPECT_EQ(GetDriveTypeA(nullptr), static_cast<UINT>(DRIVE_FIXED));

  struct Case {
    const char *root;
    DWORD error;
  } cases[] = {{"Q:\\", ERROR_PATH_NOT_FOUND},
               {"C:", ERROR_INVALID_NAME},
               {"C:\\DATA\\", ERROR_INVALID_NAME}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.root);
    EXPECT_FALSE(GetVolumeInformationA(c.root, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_FALSE(GetDiskFreeSpaceA(c.root, &sectors, &bytes, &free, &total));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(GetDriveTypeA(c.root), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
  }
  char tiny[2];
  EXPECT_FALSE(
      GetVolumeInformationA("C:\\", nullptr, 0, nullptr, nullptr, nullptr, tiny, sizeof tiny));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

}  // namespace
