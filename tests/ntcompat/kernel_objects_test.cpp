// Semaphores, mutexes and file mappings: counts, ownership, waits, names in the machine's namespace, views, and
// the lifetime of named objects across processes.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "test_machine.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs every test in the machine that TestMachine sets up and adds the path of a helper program,
// so that an object can be watched from a second process as well as from other threads. Start and
// Finish form a pair: Start returns open process and thread handles, and Finish waits for the
// exit, reads the code and closes both. The tests read the last error directly after the call they
// check, before another call can replace it.
class KernelObjectTest : public TestMachine {
 protected:
  void SetUp() override {
    TestMachine::SetUp();
    char program[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, program, sizeof program), 0u);
    child_ = program;
    // The helper is looked for beside the test program: the path is cut at its last backslash, so
    // C:\T\TEST.EXE becomes C:\T and then C:\T\NTOBJCHILD.EXE.
    child_.erase(child_.find_last_of('\\'));
    child_ += "\\NTOBJCHILD.EXE";
  }

  // Runs the helper with the given arguments. The path is quoted in the command line so that
  // spaces in it do not split it, and the line is a local string because CreateProcessA wants a
  // writable buffer. A failed start is reported with EXPECT, since ASSERT cannot be used in a
  // function that returns a value; the caller then gets a zeroed PROCESS_INFORMATION.
  PROCESS_INFORMATION Start(std::string arguments) {
    std::string line = "\"" + child_ + "\" " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    EXPECT_TRUE(CreateProcessA(child_.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &info))
        << GetLastError();
    return info;
  }

  // Call it once for each Start: it closes both handles but leaves their old values in info. A
  // child still running after 20 seconds is a test failure, not a hang.
  DWORD Finish(PROCESS_INFORMATION &info) {
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 20000), WAIT_OBJECT_0);
    // The start value keeps a failed GetExitCodeProcess from passing as exit code 0.
    DWORD code = 0xDEADBEEF;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return code;
  }

  std::string child_;
};

TEST_F(KernelObjectTest, SemaphoreCountsStayBetweenZeroAndTheMaximum) {
  HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 2, "Counts");
  ASSERT_NE(semaphore, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // The count goes from 1 to 0 here, so the next wait finds nothing and, with a limit of 0,
  // returns at once.
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);

  // No count can be -1, so reading 0 afterwards shows that the call stored the old count.
  LONG previous = -1;
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 2, &previous));
  EXPECT_EQ(previous, 0);
  // Past the maximum: refused, and the count stays as it was.
  previous = -1;
  // The count is 2 of 2, so one more would make 3. The refusal must also leave previous unwritten,
  // and the three waits below show that exactly two units remain.
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, &previous));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  EXPECT_EQ(previous, -1);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);

  // A release of zero units would not change the count, yet it is refused as a bad parameter.
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(CloseHandle(semaphore));
  // No handle is made between the two closes, so the old value cannot have been given out again
  // and must be refused.
  EXPECT_FALSE(CloseHandle(semaphore));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_FAILED);
}

TEST_F(KernelObjectTest, SemaphoreCreationRefusesImpossibleCounts) {
  // In order: a negative initial count, a maximum of zero, an initial count above the maximum, and
  // a negative maximum.
  struct Case {
    LONG initial, maximum;
  } cases[] = {{-1, 1}, {0, 0}, {2, 1}, {0, -5}};
  for (const Case &c : cases) {
    EXPECT_EQ(CreateSemaphoreA(nullptr, c.initial, c.maximum, "Bad"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER))
        << c.initial << "/" << c.maximum;
  }
}

TEST_F(KernelObjectTest, TimedWaitsEndByTimeOutOrByARelease) {
  HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 1, nullptr);
  ASSERT_NE(semaphore, nullptr);
  auto start = Clock::now();
  EXPECT_EQ(WaitForSingleObject(semaphore, 150), WAIT_TIMEOUT);
  // The clock is read before the wait begins, so a wait that rounds its limit down and ends early
  // fails here. There is no upper bound, because a busy system may wake the thread late.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150));

  // A waiter without limit wakes when another thread releases.
  std::thread releaser([semaphore] {
    // The pause lets the main thread block first, so that the wake-up is tested. In the other
    // order the wait would still succeed, because the released unit stays in the count.
    Sleep(50);
    ReleaseSemaphore(semaphore, 1, nullptr);
  });
  EXPECT_EQ(WaitForSingleObject(semaphore, INFINITE), WAIT_OBJECT_0);
  // The thread uses the handle, so it must have ended before the handle is closed.
  releaser.join();
  CloseHandle(semaphore);

  // One release of two units wakes both waiters, and nothing is left over.
  HANDLE pair = CreateSemaphoreA(nullptr, 0, 2, nullptr);
  // The limit of 10 seconds turns a lost wake-up into a failure where INFINITE would hang the run.
  auto waiter = [pair] { EXPECT_EQ(WaitForSingleObject(pair, 10000), WAIT_OBJECT_0); };
  std::thread first(waiter), second(waiter);
  Sleep(50);
  EXPECT_TRUE(ReleaseSemaphore(pair, 2, nullptr));
  first.join();
  second.join();
  // Two units released and one taken by each waiter: 0 + 2 - 1 - 1 = 0.
  EXPECT_EQ(WaitForSingleObject(pair, 0), WAIT_TIMEOUT);
  semaphore = pair;
  CloseHandle(semaphore);
}

TEST_F(KernelObjectTest, NamedObjectsExistWhileSomeoneHoldsThem) {
  // An unrelated value is set first, so the error read below must come from the failed open.
  SetLastError(12345);
  EXPECT_EQ(OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, "Nobody"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  HANDLE first = CreateSemaphoreA(nullptr, 0, 3, "Shared");
  ASSERT_NE(first, nullptr);
  // A second create joins the first, counts unchanged.
  HANDLE second = CreateSemaphoreA(nullptr, 3, 3, "Shared");
  ASSERT_NE(second, nullptr);
  // Joining an existing object still returns a valid handle; the last error is what tells it from
  // a new one.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // The count is still the 0 of the first create; had the second create's 3 been applied, this
  // wait would succeed.
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT);
  // Released through one handle and taken through another, which shows that both work on the same
  // count.
  EXPECT_TRUE(ReleaseSemaphore(first, 1, nullptr));
  HANDLE opened = OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, "Shared");
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_OBJECT_0);

  // Names are case-sensitive, as NT's object names are.
  EXPECT_EQ(OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, "SHARED"), nullptr);

  // The creator's handle has no special standing: with first and second closed, opened alone must
  // keep the name alive.
  CloseHandle(first);
  CloseHandle(second);
  HANDLE stillHeld = OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, "Shared");
  EXPECT_NE(stillHeld, nullptr) << "a handle was left";
  CloseHandle(opened);
  CloseHandle(stillHeld);
  EXPECT_EQ(OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, "Shared"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // Made again, it starts from its new counts.
  HANDLE again = CreateSemaphoreA(nullptr, 1, 1, "Shared");
  // The failed open above left ERROR_FILE_NOT_FOUND, so a create that makes a new object has to
  // reset the last error.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_OBJECT_0);
  CloseHandle(again);
}

TEST_F(KernelObjectTest, RacingOpensAndClosesNeverLoseALiveObject) {
  // While one handle stays open, every open succeeds; when the last one races a create, the
  // create either joins the live object or makes it anew from its own counts, never half.
  HANDLE anchor = CreateSemaphoreA(nullptr, 0, 100, "Busy");
  ASSERT_NE(anchor, nullptr);
  // Failures are counted here by all four threads, which makes the atomic necessary, and checked
  // once after the joins.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        HANDLE h = OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, "Busy");
        if (!h) ++failures;
        CloseHandle(h);
        // Unlike "Busy", this name has no lasting holder, so its last close in one thread keeps
        // meeting a create in another.
        HANDLE fresh = CreateSemaphoreA(nullptr, 1, 1, "Churn");
        if (!fresh) {
          ++failures;
          continue;
        }
        // Read before the wait and the release, which may change this thread's last error. Threads
        // that joined never wait, so they cannot take the unit that the maker expects to find.
        bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
        // A new one holds its single unit; whoever takes it gives it back before closing.
        if (!existed && WaitForSingleObject(fresh, 0) != WAIT_OBJECT_0) ++failures;
        if (!existed) ReleaseSemaphore(fresh, 1, nullptr);
        CloseHandle(fresh);
      }
    });
  }
  // The threads must be done before the anchor is closed, since their opens of "Busy" count on it.
  for (auto &t : threads) t.join();
  EXPECT_EQ(failures, 0);
  CloseHandle(anchor);
  EXPECT_EQ(OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, "Churn"), nullptr);
  std::string folder = root_ + "/BaseNamedObjects";
  // Counts each directory entry except .lock. With all handles closed, anything else is an object
  // whose file outlived it.
  size_t left = 0;
  for (const auto &entry : std::filesystem::directory_iterator(folder))
    left += entry.path().filename() != ".lock";
  EXPECT_EQ(left, 0u) << "the last closer removes its object's file";
}

TEST_F(KernelObjectTest, NamesAreCheckedAndKeptApartByKindAndMachine) {
  HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 1, "Taken");
  ASSERT_NE(semaphore, nullptr);
  // Semaphores and mappings share the namespace.
  EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "Taken"),
            nullptr);
  // A name held by another kind of object gives ERROR_INVALID_HANDLE, not ERROR_ALREADY_EXISTS,
  // and no handle to the object.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_WRITE, FALSE, "Taken"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // Any character but a backslash, up to MAX_PATH of them; longer names go by a hash.
  std::string odd = "Global/with spaces:%~\x01\xff";
  // MAX_PATH characters is the longest name accepted, and tooLong below is one character over.
  // Objects are kept as files, so the dot and the percent sign test the two ends of a name with
  // characters that a file name may treat specially.
  std::string longest(MAX_PATH, 'n');
  longest[0] = '.';
  longest[MAX_PATH - 1] = '%';
  for (const std::string &name : {odd, longest}) {
    // The handle stays open while the name is opened again, so the open fails only if the name is
    // not turned into the same object both times.
    HANDLE h = CreateSemaphoreA(nullptr, 0, 1, name.c_str());
    EXPECT_NE(h, nullptr) << name;
    HANDLE o = OpenSemaphoreA(SYNCHRONIZE, FALSE, name.c_str());
    EXPECT_NE(o, nullptr) << name;
    CloseHandle(o);
    CloseHandle(h);
  }
  std::string tooLong(MAX_PATH + 1, 'n');
  EXPECT_EQ(CreateSemaphoreA(nullptr, 0, 1, tooLong.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_EQ(CreateSemaphoreA(nullptr, 0, 1, "a\\b"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  // Another machine has a namespace of its own.
  std::string other = folder_ + "/other";
  // The semaphore is still open during the switch, so a missing name can only mean a separate
  // namespace.
  ASSERT_TRUE(NtcompatUseMachine(other.c_str()));
  EXPECT_EQ(OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, "Taken"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // Back to the first machine before the handle made there is closed.
  ASSERT_TRUE(NtcompatUseMachine(root_.c_str()));
  CloseHandle(semaphore);
}

TEST_F(KernelObjectTest, HandlesCarryTheirAccess) {
  HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 1, "Rights");
  HANDLE waitOnly = OpenSemaphoreA(SYNCHRONIZE, FALSE, "Rights");
  HANDLE releaseOnly = OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, "Rights");
  ASSERT_TRUE(semaphore && waitOnly && releaseOnly);
  // The count is already at its maximum of 1, so the release could also fail with
  // ERROR_TOO_MANY_POSTS; the access error shows that the handle's rights are checked first.
  EXPECT_FALSE(ReleaseSemaphore(waitOnly, 1, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // A unit is available, so only the missing SYNCHRONIZE right can make this wait fail.
  EXPECT_EQ(WaitForSingleObject(releaseOnly, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // Each handle can do what it was opened for: the count goes from 1 to 0 here and back to 1
  // below.
  EXPECT_EQ(WaitForSingleObject(waitOnly, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseSemaphore(releaseOnly, 1, nullptr));

  HANDLE readOnly =
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 4096, "ReadOnly");
  ASSERT_NE(readOnly, nullptr);
  // The protection given at creation limits even the creator's own handle.
  EXPECT_EQ(MapViewOfFile(readOnly, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  void *view = MapViewOfFile(readOnly, FILE_MAP_READ, 0, 0, 0);
  EXPECT_NE(view, nullptr);
  UnmapViewOfFile(view);
  HANDLE writable =
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "Writable");
  // Here the region itself is writable, and the limit comes from the access this handle was opened
  // with.
  HANDLE readHandle = OpenFileMappingA(FILE_MAP_READ, FALSE, "Writable");
  ASSERT_NE(readHandle, nullptr);
  EXPECT_EQ(MapViewOfFile(readHandle, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  for (HANDLE h : {semaphore, waitOnly, releaseOnly, readOnly, writable, readHandle})
    CloseHandle(h);
}

TEST_F(KernelObjectTest, MappingsShareTheirBytesUnderOneName) {
  HANDLE mapping =
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100000, "Region");
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // A length of 0 maps everything from the offset to the end, here all 100000 bytes. The text
  // written below fills the last ten, 99990 to 99999.
  auto *first = static_cast<unsigned char *>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(first, nullptr);
  for (size_t i = 0; i < 100000; ++i) ASSERT_EQ(first[i], 0) << "a new region reads as zero";
  std::memcpy(first + 99990, "0123456789", 10);

  // A second create gets the same region (its own size kept) and says it existed.
  HANDLE again = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 10, "Region");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  auto *second = static_cast<unsigned char *>(MapViewOfFile(again, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(second, nullptr);
  // Two views have two addresses but the same bytes. Finding the text at 99990 also shows that the
  // requested size of 10 was ignored.
  EXPECT_NE(second, first);
  EXPECT_EQ(std::memcmp(second + 99990, "0123456789", 10), 0);
  second[0] = 7;
  EXPECT_EQ(first[0], 7);

  // A view at an offset, and the views' limits.
  auto *tail = static_cast<unsigned char *>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 65536, 0));
  ASSERT_NE(tail, nullptr);
  // The view starts at 65536, so the text lies at 99990 - 65536 = 34454 within it.
  EXPECT_EQ(std::memcmp(tail + 99990 - 65536, "0123456789", 10), 0);
  // An offset must be a multiple of the 64 KB allocation granularity; 4096 is a page boundary but
  // not such a multiple.
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 4096, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MAPPED_ALIGNMENT));
  // One byte more than the region holds.
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 100001), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(UnmapViewOfFile(tail));
  EXPECT_FALSE(UnmapViewOfFile(tail));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));

  // A view keeps the region alive after every handle is closed, as on NT.
  CloseHandle(mapping);
  CloseHandle(again);
  // With both handles closed and this view gone, first is all that still holds the region, and the
  // open below must find it.
  UnmapViewOfFile(second);
  HANDLE opened = OpenFileMappingA(FILE_MAP_WRITE, FALSE, "Region");
  ASSERT_NE(opened, nullptr);
  // Now the new handle is the last holder, and closing it ends the name.
  UnmapViewOfFile(first);
  CloseHandle(opened);
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_WRITE, FALSE, "Region"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Leaves the stack below the caller full of a pattern, where a later call's locals live.
[[gnu::noinline]] void DirtyTheStack() {
  // Volatile makes the compiler carry out stores to an array that nobody reads. The function is
  // kept out of line so that its frame is given up on return and the next call reuses that stack.
  volatile unsigned char junk[65536];
  for (auto &byte : junk) byte = 0xA5;
}

TEST_F(KernelObjectTest, AMappingsRecordInItsFileHoldsNoStrayBytes) {
  // The object's file holds its size and protection at 64, in 16 bytes; 4 of them were the
  // record's padding, written as whatever the stack held.
  DirtyTheStack();
  HANDLE mapping =
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "Record");
  ASSERT_NE(mapping, nullptr);
  // Opened while the mapping is still held, because the last close removes the file.
  std::FILE *file = std::fopen((root_ + "/BaseNamedObjects/Record").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  unsigned char record[16] = {};
  ASSERT_EQ(std::fseek(file, 64, SEEK_SET), 0);
  ASSERT_EQ(std::fread(record, 1, sizeof record, file), sizeof record);
  std::fclose(file);
  // The size 4096 is 0x1000, stored low byte first in eight bytes as 00 10 and six zeros. The
  // protection takes the next four, and the initializer leaves the last four, the padding, at
  // zero.
  const unsigned char expected[16] = {0x00, 0x10, 0, 0, 0, 0, 0, 0, PAGE_READWRITE, 0, 0, 0};
  EXPECT_EQ(std::memcmp(record, expected, sizeof record), 0);
  CloseHandle(mapping);
}

TEST_F(KernelObjectTest, MappingCreationRefusesWhatItCannotBack) {
  // high and low form one 64-bit size, so the third case asks for 2^64 - 1 bytes. The others are a
  // size of zero with no file behind it, a protection that mappings do not accept, and a value
  // that is no open file handle.
  struct Case {
    HANDLE file;
    DWORD protect, high, low;
    DWORD error;
  } cases[] = {
      {INVALID_HANDLE_VALUE, PAGE_READWRITE, 0, 0, ERROR_INVALID_PARAMETER},
      {INVALID_HANDLE_VALUE, PAGE_NOACCESS, 0, 4096, ERROR_INVALID_PARAMETER},
      {INVALID_HANDLE_VALUE, PAGE_READWRITE, 0xFFFFFFFF, 0xFFFFFFFF, ERROR_NOT_ENOUGH_MEMORY},
      {reinterpret_cast<HANDLE>(0x40), PAGE_READWRITE, 0, 4096, ERROR_INVALID_HANDLE},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(CreateFileMappingA(c.file, nullptr, c.protect, c.high, c.low, "Refused"), nullptr);
    EXPECT_EQ(GetLastError(), c.error) << c.protect << " " << c.low;
  }
  // Nothing was left behind under the name.
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, "Refused"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  HANDLE unnamed =
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr);
  ASSERT_NE(unnamed, nullptr);
  // A mapping has no signalled state, so waiting on it fails even though the handle is valid.
  EXPECT_EQ(WaitForSingleObject(unnamed, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  auto *bytes = static_cast<char *>(MapViewOfFile(unnamed, FILE_MAP_WRITE, 0, 0, 4096));
  ASSERT_NE(bytes, nullptr);
  // Touches the last byte of the page, so the whole requested length must be mapped and writable.
  bytes[4095] = 'x';
  UnmapViewOfFile(bytes);
  CloseHandle(unnamed);
}

TEST_F(KernelObjectTest, TwoProcessesShareARegionAndSemaphores) {
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8, "Pair");
  // Eight bytes hold two words: words[0] is written here and words[1] by the child. Volatile makes
  // each access go to memory, as the other process changes it unseen by the compiler.
  auto *words = static_cast<volatile DWORD *>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  HANDLE ready = CreateSemaphoreA(nullptr, 0, 1, "PairReady");
  HANDLE go = CreateSemaphoreA(nullptr, 0, 1, "PairGo");
  ASSERT_TRUE(mapping && words && ready && go);
  // Stored before the child starts, so no semaphore is needed to guard it.
  words[0] = 41;

  PROCESS_INFORMATION child = Start("share Pair PairReady PairGo");
  // The child's release wakes this process; the child then waits for this one's release.
  ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
  EXPECT_EQ(words[1], 42u);
  // Gives the child time to block on go, so that the release has to wake a waiter in another
  // process.
  Sleep(50);
  EXPECT_TRUE(ReleaseSemaphore(go, 1, nullptr));
  // WAIT_OBJECT_0 is 0, so the child has to exit with 0.
  EXPECT_EQ(Finish(child), WAIT_OBJECT_0);
  UnmapViewOfFile(const_cast<DWORD *>(words));
  for (HANDLE h : {mapping, ready, go}) CloseHandle(h);
}

TEST_F(KernelObjectTest, AKilledHolderTakesItsHoldWithIt) {
  PROCESS_INFORMATION child = Start("hold Server");
  HANDLE seen = nullptr;
  // Polls for at most about ten seconds (2000 times 5 ms), since the child makes its semaphore at
  // some moment after Start returns.
  for (int i = 0; i < 2000 && !seen; ++i) {
    seen = OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, "Server");
    if (!seen) Sleep(5);
  }
  ASSERT_NE(seen, nullptr) << "the child never made its semaphore";
  // Closed before the kill, so that the child is the only holder left.
  CloseHandle(seen);

  // SIGKILL cannot be caught, so the child gets no chance to close its handles. The process id
  // from CreateProcessA is used directly as the host's pid.
  ASSERT_EQ(kill(static_cast<pid_t>(child.dwProcessId), SIGKILL), 0);
  // Waits until the child is really gone before the name is looked up. The exit code of a killed
  // process is of no interest here.
  Finish(child);
  EXPECT_EQ(OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, "Server"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  HANDLE fresh = CreateSemaphoreA(nullptr, 0, 1, "Server");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_TIMEOUT) << "made anew with its new counts";
  CloseHandle(fresh);
}

// A thread owns a mutex as often as it waited on it; other threads, of this process or another,
// get it only once it is released as often.
TEST_F(KernelObjectTest, AMutexIsOwnedByOneThreadAtATime) {
  HANDLE mutex = CreateMutexA(nullptr, TRUE, "Lock");
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE second = CreateMutexA(nullptr, TRUE, "Lock");  // joins; the initial owner is ignored
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // The owner's count goes from 1 to 2, so two releases are needed below, and either handle may be
  // used for them.
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0) << "the owner waits again";

  DWORD otherThread = 0xFFFFFFFF;
  // Ownership belongs to a thread, so the attempt needs a new one; the main thread would simply
  // succeed again. Joining at once makes otherThread ready to read on return, and a mutex that was
  // obtained is given back so that the next check starts clean.
  auto tryElsewhere = [&](DWORD ms) {
    std::thread([&] {
      HANDLE mine = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, "Lock");
      otherThread = WaitForSingleObject(mine, ms);
      if (otherThread == WAIT_OBJECT_0) ReleaseMutex(mine);
      CloseHandle(mine);
    }).join();
  };
  tryElsewhere(0);
  EXPECT_EQ(otherThread, WAIT_TIMEOUT);
  std::thread([&] {
    // The handle is valid and has the right, but this thread does not own the mutex.
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  }).join();

  EXPECT_TRUE(ReleaseMutex(mutex));
  tryElsewhere(0);
  EXPECT_EQ(otherThread, WAIT_TIMEOUT) << "owned once more";
  EXPECT_TRUE(ReleaseMutex(second));
  tryElsewhere(0);
  EXPECT_EQ(otherThread, WAIT_OBJECT_0);
  // The count is back to 0, so a third release has no ownership to give up.
  EXPECT_FALSE(ReleaseMutex(mutex));

  // A waiter with a time limit gets it when the owner lets go within it.
  ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  std::thread waiter([&] {
    HANDLE mine = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, "Lock");
    otherThread = WaitForSingleObject(mine, 5000);
    ReleaseMutex(mine);
    CloseHandle(mine);
  });
  // Lets the waiter block first, so that the release happens during its wait and well within its 5
  // seconds.
  Sleep(50);
  EXPECT_TRUE(ReleaseMutex(mutex));
  waiter.join();
  EXPECT_EQ(otherThread, WAIT_OBJECT_0);
  CloseHandle(mutex);
  CloseHandle(second);
}

TEST_F(KernelObjectTest, AMutexOwnedByAnotherProcessIsAbandonedWhenItIsKilled) {
  PROCESS_INFORMATION child = Start("own Setup");
  HANDLE mutex = nullptr;
  for (int i = 0; i < 2000 && !mutex; ++i) {
    mutex = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "Setup");
    if (!mutex) Sleep(5);
  }
  ASSERT_NE(mutex, nullptr) << "the child never made its mutex";
  // The child's create owns the new mutex before its name can be opened.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
  // A held mutex must use up the whole limit, as a semaphore without units does.
  auto before = Clock::now();
  EXPECT_EQ(WaitForSingleObject(mutex, 100), WAIT_TIMEOUT);
  EXPECT_GE(Clock::now() - before, std::chrono::milliseconds(100));

  // Killed while it owns the mutex: a waiter without a limit gets it, abandoned, then plainly.
  std::thread killer([&] {
    Sleep(50);
    kill(static_cast<pid_t>(child.dwProcessId), SIGKILL);
  });
  // WAIT_ABANDONED still makes this thread the owner, so it has to release the mutex as after an
  // ordinary wait.
  EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), static_cast<DWORD>(WAIT_ABANDONED));
  killer.join();
  Finish(child);
  // A second handle to the same mutex: it is released through the first and taken again through
  // this one.
  HANDLE mine = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "Setup");
  ASSERT_NE(mine, nullptr);
  EXPECT_TRUE(ReleaseMutex(mutex)) << "owned by this thread, whichever handle named it";
  EXPECT_EQ(WaitForSingleObject(mine, 0), WAIT_OBJECT_0) << "released, so no longer abandoned";
  EXPECT_TRUE(ReleaseMutex(mine));
  CloseHandle(mine);
  CloseHandle(mutex);
  // The child and both handles here are gone, so being abandoned must not keep the name alive.
  EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "Setup"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
