// Threads, critical sections, priorities, sleeping and the environment.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "test_machine.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(ThreadTest, AThreadRunsItsRoutineAndSignalsItsHandleAtTheEnd) {
  struct Work {
    DWORD creator, runner = 0;
  } work{GetCurrentThreadId()};
  DWORD id = 0;
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID parameter) -> DWORD {
        auto *w = static_cast<Work *>(parameter);
        Sleep(30);
        w->runner = GetCurrentThreadId();
        return 77;
      },
      &work, 0, &id);
  ASSERT_NE(thread, nullptr);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 77u);
  EXPECT_EQ(work.runner, id);
  EXPECT_NE(work.runner, work.creator);
  EXPECT_EQ(GetCurrentThreadId(), work.creator);
  EXPECT_TRUE(CloseHandle(thread));

  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(CreateThread(
                nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 4, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

TEST(ThreadTest, CriticalSectionsAreReentrantAndLoseNoUpdate) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100000; ++i) {
        EnterCriticalSection(&section);
        EnterCriticalSection(&section);  // the owner enters again, and leaves twice
        ++counter;
        LeaveCriticalSection(&section);
        LeaveCriticalSection(&section);
      }
    });
  }
  for (auto &t : threads) t.join();
  EXPECT_EQ(counter, 400000);

  // Held by this thread (twice), it is closed to others until the last leave.
  EnterCriticalSection(&section);
  EXPECT_TRUE(TryEnterCriticalSection(&section));
  auto tryElsewhere = [&] {
    BOOL entered = TRUE;
    std::thread([&] {
      entered = TryEnterCriticalSection(&section);
      if (entered) LeaveCriticalSection(&section);
    }).join();
    return entered;
  };
  EXPECT_FALSE(tryElsewhere());
  LeaveCriticalSection(&section);
  EXPECT_FALSE(tryElsewhere());
  LeaveCriticalSection(&section);
  EXPECT_TRUE(tryElsewhere());
  DeleteCriticalSection(&section);
}

TEST(ThreadTest, PrioritiesAreSetAndReportedTruthfully) {
  // On a thread of its own, so the test process keeps its priority.
  std::thread([] {
    HANDLE self = GetCurrentThread();
    EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_NORMAL);
    for (int level : {THREAD_PRIORITY_NORMAL, THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_LOWEST,
                      THREAD_PRIORITY_IDLE}) {
      EXPECT_TRUE(SetThreadPriority(self, level)) << level << ": " << GetLastError();
      EXPECT_EQ(GetThreadPriority(self), level);
    }
    // Raising needs a right the host may not give; the answer says which happened.
    for (int level :
         {THREAD_PRIORITY_NORMAL, THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_TIME_CRITICAL}) {
      int before = GetThreadPriority(self);
      if (SetThreadPriority(self, level)) {
        EXPECT_EQ(GetThreadPriority(self), level);
      } else {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD)) << level;
        EXPECT_EQ(GetThreadPriority(self), before);
      }
    }
    for (int level : {7, -3, 3, 16, -16}) {
      EXPECT_FALSE(SetThreadPriority(self, level)) << level;
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    EXPECT_FALSE(SetThreadPriority(reinterpret_cast<HANDLE>(0x44), THREAD_PRIORITY_NORMAL));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }).join();
}

TEST(ThreadTest, SleepWaitsAtLeastItsTime) {
  auto start = Clock::now();
  Sleep(60);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(60));
  Sleep(0);
}

TEST(EnvironmentTest, VariablesFollowWin32sConventions) {
  const char *name = "NTCOMPAT_TEST_VARIABLE";
  char buffer[16] = "untouched";
  SetLastError(0);
  EXPECT_EQ(GetEnvironmentVariableA(name, buffer, sizeof buffer), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));

  ASSERT_TRUE(SetEnvironmentVariableA(name, "value"));
  EXPECT_EQ(GetEnvironmentVariableA(name, buffer, sizeof buffer), 5u);
  EXPECT_STREQ(buffer, "value");
  // Names match without regard to case, and setting keeps the case the variable has.
  EXPECT_EQ(GetEnvironmentVariableA("ntcompat_test_Variable", buffer, sizeof buffer), 5u);
  ASSERT_TRUE(SetEnvironmentVariableA("ntcompat_test_variable", "a longer value!"));
  EXPECT_STREQ(getenv(name), "a longer value!");
  EXPECT_EQ(getenv("ntcompat_test_variable"), nullptr);

  // Too small a buffer: the size needed with the NUL, nothing stored.
  char small[6] = "12345";
  EXPECT_EQ(GetEnvironmentVariableA(name, small, sizeof small), 16u);
  EXPECT_STREQ(small, "12345");
  EXPECT_EQ(GetEnvironmentVariableA(name, nullptr, 0), 16u);

  // An empty value reads as 0 characters with the last error cleared.
  ASSERT_TRUE(SetEnvironmentVariableA(name, ""));
  SetLastError(12345);
  EXPECT_EQ(GetEnvironmentVariableA(name, buffer, sizeof buffer), 0u);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_STREQ(buffer, "");

  ASSERT_TRUE(SetEnvironmentVariableA(name, nullptr));
  EXPECT_EQ(getenv(name), nullptr);
  EXPECT_TRUE(SetEnvironmentVariableA(name, nullptr)) << "removing an unset variable succeeds";
  EXPECT_EQ(GetEnvironmentVariableA(name, buffer, sizeof buffer), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));

  for (const char *bad : {"", "A=B"}) {
    EXPECT_FALSE(SetEnvironmentVariableA(bad, "x")) << bad;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

}  // namespace
