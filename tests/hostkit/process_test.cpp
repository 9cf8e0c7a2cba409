// Process services: shared regions and their table, semaphores, threads and the library
// lock, the environment; and two processes that meet through a region and a semaphore.
#include <gtest/gtest.h>
#include <windows.h>

#include <string.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "hostkit.h"
#include "test_machine.h"

namespace {

class ProcessServicesTest : public TestMachine {};

std::string RegionName(int i) { return "TestRegion" + std::to_string(i); }

TEST_F(ProcessServicesTest, RegionTableHoldsExactly32) {
  std::vector<void *> bases;
  for (int i = 0; i < OS_MEM_SHARED_REGIONS; ++i) {
    void *base = nullptr;
    ASSERT_EQ(OsMemSharedCreate(RegionName(i).c_str(), 4096, 1, &base), OS_OK) << i;
    bases.push_back(base);
  }
  void *base = reinterpret_cast<void *>(0x1);
  EXPECT_EQ(OsMemSharedCreate("OneTooMany", 4096, 1, &base), OS_ERR_TABLE_FULL);
  EXPECT_EQ(OsMemSharedOpen(RegionName(0).c_str(), &base), OS_ERR_TABLE_FULL);
  EXPECT_EQ(base, reinterpret_cast<void *>(0x1));
  // Nothing was made: the name is still free once a slot is.
  ASSERT_EQ(OsMemSharedClose(bases[5]), OS_OK);
  EXPECT_EQ(OsMemSharedCreate("OneTooMany", 4096, 1, &bases[5]), OS_OK);
  EXPECT_EQ(OsMemSharedCreate("Another", 4096, 1, &base), OS_ERR_TABLE_FULL);
  EXPECT_EQ(OsMemSharedClose(bases[6]), OS_OK);
  EXPECT_EQ(OsMemSharedOpen(RegionName(0).c_str(), &bases[6]), OS_OK);
  for (void *b : bases) EXPECT_EQ(OsMemSharedClose(b), OS_OK);
}

TEST_F(ProcessServicesTest, ANameIsCreatedOnceAndOpenedAnyNumberOfTimes) {
  void *first = nullptr;
  ASSERT_EQ(OsMemSharedCreate("Shared", 8192, 1, &first), OS_OK);
  for (int i = 0; i < 8192; ++i) ASSERT_EQ(static_cast<char *>(first)[i], 0) << i;
  strcpy(static_cast<char *>(first), "first");

  void *second = nullptr;
  EXPECT_EQ(OsMemSharedCreate("Shared", 8192, 1, &second), ERROR_ALREADY_EXISTS);
  EXPECT_STREQ(static_cast<char *>(first), "first");  // not cleared by the failed create

  void *opened = nullptr;
  ASSERT_EQ(OsMemSharedOpen("Shared", &opened), OS_OK);
  EXPECT_NE(opened, first);
  EXPECT_STREQ(static_cast<char *>(opened), "first");
  strcpy(static_cast<char *>(opened), "both");
  EXPECT_STREQ(static_cast<char *>(first), "both");

  EXPECT_EQ(OsMemSharedClose(first), OS_OK);
  EXPECT_EQ(OsMemSharedClose(opened), OS_OK);
  EXPECT_EQ(OsMemSharedOpen("Shared", &opened), OS_ERR_FILE_NOT_FOUND);  // nobody holds it now
  EXPECT_EQ(OsMemSharedOpen("NeverMade", &opened), OS_ERR_FILE_NOT_FOUND);
}

TEST_F(ProcessServicesTest, CreateSucceedsAfterAStaleLastError) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  void *base = nullptr;
  ASSERT_EQ(OsMemSharedCreate(nullptr, 100, 0, &base), OS_OK);
  EXPECT_EQ(OsMemSharedClose(base), OS_OK);
}

TEST_F(ProcessServicesTest, CloseUnmapsViewsMappedElsewhere) {
  HANDLE mapping =
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "Outside");
  ASSERT_NE(mapping, nullptr);
  void *view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(OsMemSharedClose(view), OS_OK);
  EXPECT_FALSE(UnmapViewOfFile(view));  // already unmapped
  CloseHandle(mapping);

  int local = 0;
  EXPECT_NE(OsMemSharedClose(&local), OS_OK);  // not a view at all
}

TEST_F(ProcessServicesTest, SemaphoreCountsUnits) {
  void *semaphore = nullptr;
  ASSERT_EQ(OsSemCreate("Units", 1, 1, &semaphore), OS_OK);
  EXPECT_EQ(OsSemReserve(semaphore, 0), OS_ERR_TIMEOUT);
  EXPECT_EQ(OsSemRelease(semaphore), OS_OK);
  EXPECT_EQ(OsSemRelease(semaphore), OS_ERR_SEM_OVERFLOW);

  void *same = nullptr;  // an existing name: a handle to it, counts unchanged
  ASSERT_EQ(OsSemCreate("Units", 5, 0, &same), OS_OK);
  void *opened = nullptr;
  ASSERT_EQ(OsSemOpen("Units", &opened), OS_OK);
  EXPECT_EQ(OsSemReserve(opened, 0), OS_OK);
  EXPECT_EQ(OsSemReserve(same, 20), OS_ERR_TIMEOUT);
  EXPECT_EQ(OsSemRelease(same), OS_OK);
  EXPECT_EQ(OsSemReserve(semaphore, INFINITE), OS_OK);

  for (void *h : {semaphore, same, opened}) EXPECT_EQ(OsSemClose(h), OS_OK);
  EXPECT_EQ(OsSemClose(semaphore), OS_ERR_HANDLE);
  EXPECT_EQ(OsSemReserve(semaphore, 0), OS_ERR_HANDLE);

  void *none = reinterpret_cast<void *>(0x1);
  EXPECT_EQ(OsSemOpen("Units", &none), OS_ERR_FILE_NOT_FOUND);  // gone with its last handle
  EXPECT_EQ(none, nullptr);
}

TEST_F(ProcessServicesTest, ThreadsRunTheirRoutine) {
  void *done = nullptr;
  ASSERT_EQ(OsSemCreate(nullptr, 1, 1, &done), OS_OK);
  struct Work {
    void *done;
    uint32_t threadId;
  } work = {done, 0};
  uintptr_t thread = 0;
  ASSERT_EQ(OsThreadBegin(
                [](void *argument) {
                  Work *w = static_cast<Work *>(argument);
                  w->threadId = OsThreadGetId();
                  OsSemRelease(w->done);
                },
                0, &work, &thread),
            OS_OK);
  EXPECT_NE(thread, static_cast<uintptr_t>(-1));
  ASSERT_EQ(OsSemReserve(done, 10000), OS_OK);
  EXPECT_NE(work.threadId, 0u);
  EXPECT_NE(work.threadId, OsThreadGetId());
  OsSemClose(done);
}

TEST_F(ProcessServicesTest, PriorityLevelsOutsideTheTableAreNormal) {
  EXPECT_TRUE(OsThreadPrioritySet(7));
  EXPECT_TRUE(OsThreadPrioritySet(2));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
  // Lowering is always allowed; each level is set or honestly refused.
  EXPECT_TRUE(OsThreadPrioritySet(1));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_LOWEST);
}

// Run alone in its process by the test command, so that both threads make the lock's first
// use at the same moment.
TEST(LibraryLockTest, RacingThreadsLoseNoUpdate) {
  constexpr int kThreads = 2;
  constexpr int kRounds = 200000;
  struct Shared {
    std::atomic<int> waiting{kThreads};
    void *finished = nullptr;
    volatile long counter = 0;
  } shared;
  ASSERT_EQ(OsSemCreate(nullptr, kThreads, kThreads, &shared.finished), OS_OK);
  for (int i = 0; i < kThreads; ++i) {
    uintptr_t thread = 0;
    ASSERT_EQ(OsThreadBegin(
                  [](void *argument) {
                    Shared *s = static_cast<Shared *>(argument);
                    --s->waiting;
                    while (s->waiting.load() > 0) {
                    }
                    for (int round = 0; round < kRounds; ++round) {
                      OsThreadCriticalSectionEnter();
                      OsThreadCriticalSectionEnter();  // re-entrant for its holder
                      long seen = s->counter;
                      s->counter = seen + 1;
                      OsThreadCriticalSectionExit();
                      OsThreadCriticalSectionExit();
                    }
                    OsSemRelease(s->finished);
                  },
                  0, &shared, &thread),
              OS_OK);
  }
  for (int i = 0; i < kThreads; ++i) ASSERT_EQ(OsSemReserve(shared.finished, 60000), OS_OK);
  EXPECT_EQ(shared.counter, kThreads * kRounds);
  OsSemClose(shared.finished);
}

TEST_F(ProcessServicesTest, EnvironmentVariables) {
  char buffer[16];
  EXPECT_EQ(OsEnvVarGet("HOSTKIT_TEST_VAR", buffer, sizeof buffer), OS_ERR_ENV_NO_VALUE);
  ASSERT_EQ(OsEnvVarSet("HOSTKIT_TEST_VAR", "value"), OS_OK);
  EXPECT_EQ(OsEnvVarGet("HOSTKIT_TEST_VAR", buffer, sizeof buffer), OS_OK);
  EXPECT_STREQ(buffer, "value");
  EXPECT_EQ(OsEnvVarGet("HOSTKIT_TEST_VAR", buffer, 0x10000 + 6), OS_OK);  // low 16 bits: 6
  EXPECT_EQ(OsEnvVarGet("HOSTKIT_TEST_VAR", buffer, 0x10000 + 5), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(OsEnvVarGet("HOSTKIT_TEST_VAR", buffer, 0x10000), ERROR_INSUFFICIENT_BUFFER);
  ASSERT_EQ(OsEnvVarSet("HOSTKIT_TEST_VAR", ""), OS_OK);
  EXPECT_EQ(OsEnvVarGet("HOSTKIT_TEST_VAR", buffer, sizeof buffer), OS_ERR_ENV_NO_VALUE);
  ASSERT_EQ(OsEnvVarSet("HOSTKIT_TEST_VAR", nullptr), OS_OK);
  EXPECT_EQ(OsEnvVarGet("HOSTKIT_TEST_VAR", buffer, sizeof buffer), OS_ERR_ENV_NO_VALUE);
}

TEST_F(ProcessServicesTest, CommandLineAndProgramName) {
  std::vector<char> line(OS_ENV_CMD_LINE_SIZE, 'x');
  OsEnvGetCmdLine(line.data());
  EXPECT_STREQ(line.data(), GetCommandLineA());

  char name[OS_ENV_EXEC_NAME_SIZE + 1];
  memset(name, 'x', sizeof name);
  uint32_t length = OsEnvGetExecName(name);
  char expected[MAX_PATH];
  ASSERT_EQ(length, GetModuleFileNameA(nullptr, expected, sizeof expected));
  EXPECT_STREQ(name, expected);
  EXPECT_EQ(name[OS_ENV_EXEC_NAME_SIZE], 'x');
}

class TwoProcessesTest : public TestMachine {
 protected:
  void SetUp() override {
    TestMachine::SetUp();
    child_ = PROCESS_CHILD_PATH;
  }

  // Starts the child on the machine of this test.
  void Spawn(ChildProcess &child, const std::vector<std::string> &arguments) {
    ASSERT_TRUE(child.Start(child_, arguments, {"NTCOMPAT_ROOT=" + root_})) << child_;
  }

  // Runs the child to its end and returns what it printed.
  std::string Output(const std::vector<std::string> &arguments, const std::string &program = "") {
    ChildProcess child;
    EXPECT_TRUE(child.Start(program.empty() ? child_ : program, arguments,
                            {"NTCOMPAT_ROOT=" + root_}));
    std::string text = child.ReadAll();
    ChildProcess::Ending ending = child.Wait();
    EXPECT_TRUE(!ending.killed && ending.code == 0) << ending.code;
    return text;
  }

  std::string child_;
};

TEST_F(TwoProcessesTest, ShareARegionAndASemaphore) {
  void *base = nullptr;
  void *answered = nullptr;
  ASSERT_EQ(OsMemSharedCreate("Mailbox", 64, 1, &base), OS_OK);
  ASSERT_EQ(OsSemCreate("Answered", 1, 1, &answered), OS_OK);
  static_cast<uint32_t *>(base)[0] = 41;

  ChildProcess child;
  Spawn(child, {"share", "Mailbox", "Answered"});
  EXPECT_EQ(OsSemReserve(answered, 30000), OS_OK);
  EXPECT_EQ(static_cast<uint32_t *>(base)[1], 42u);
  ChildProcess::Ending ending = child.Wait();
  EXPECT_TRUE(!ending.killed && ending.code == 0) << ending.code;
  OsSemClose(answered);
  OsMemSharedClose(base);
}

TEST_F(TwoProcessesTest, AKilledHolderLeavesNoSemaphoreBehind) {
  ChildProcess child;
  Spawn(child, {"hold", "TsSystemSemaphore"});
  char ready[6] = {};
  ASSERT_TRUE(child.Read(ready, 5));
  ASSERT_STREQ(ready, "ready");

  void *semaphore = nullptr;
  ASSERT_EQ(OsSemOpen("TsSystemSemaphore", &semaphore), OS_OK);  // the server runs
  EXPECT_EQ(OsSemClose(semaphore), OS_OK);

  ASSERT_TRUE(child.Kill());
  EXPECT_TRUE(child.Wait().killed);
  EXPECT_EQ(OsSemOpen("TsSystemSemaphore", &semaphore), OS_ERR_FILE_NOT_FOUND);
  EXPECT_EQ(semaphore, nullptr);
}

TEST_F(TwoProcessesTest, ACommandLineBeyondNtsLimitIsCutToTheDocumentedSize) {
#ifdef _WIN32
  GTEST_SKIP() << "CreateProcessA starts no program with a command line beyond NT's limit; "
                  "only a host shell gives one, on the stand-in";
#endif
  std::string output = Output({"names", std::string(40000, 'a')});
  EXPECT_EQ(output.substr(0, output.find(' ')), std::to_string(OS_ENV_CMD_LINE_SIZE - 1));
}

TEST_F(TwoProcessesTest, AProgramNameThatDoesNotFitIsNotCut) {
  // A folder name brings the program's Win32 name to 255 characters, one more than 255
  // bytes hold with the NUL.
  const std::string file = "/CHILD.EXE";
  std::string folder = folder_ + "/";
  folder += std::string(255 - Win32(folder_).size() - 1 - file.size(), 'd');
  std::filesystem::create_directory(folder);
  std::filesystem::copy_file(child_, folder + file);
  std::filesystem::permissions(folder + file, std::filesystem::perms::owner_all);
  std::string output = Output({"names"}, folder + file);
  EXPECT_EQ(output.substr(output.find(' ') + 1), "0 \n");

  // One character less fits.
  std::string shorter = folder.substr(0, folder.size() - 1);
  std::filesystem::rename(folder, shorter);
  output = Output({"names"}, shorter + file);
  EXPECT_EQ(output.substr(output.find(' ') + 1, 4), "254 ");
}

}  // namespace
