// A fresh emulated machine for each test, in a temporary folder removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <ntcompat.h>

#include <filesystem>
#include <string>

class TestMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    hostDirectory_ = std::filesystem::current_path();
    char pattern[] = "/tmp/ntmachine-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    root_ = folder_ + "/machine";
    ASSERT_TRUE(NtcompatUseMachine(root_.c_str()));
  }

  void TearDown() override {
    std::error_code ignored;
    std::filesystem::current_path(hostDirectory_, ignored);  // SetCurrentDirectoryA moves it
    std::filesystem::remove_all(folder_, ignored);
  }

  // The host path of a Win32 path on this machine.
  std::string Host(const char *win32) {
    char buffer[NTCOMPAT_HOST_PATH_SIZE];
    DWORD length = NtcompatGetHostPath(win32, buffer, sizeof buffer);
    EXPECT_GT(length, 0u) << win32 << ": error " << GetLastError();
    return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string();
  }

  // The Win32 name of a host path on this machine.
  std::string Win32(const std::string &host) {
    char buffer[MAX_PATH];
    DWORD length = NtcompatGetWin32Name(host.c_str(), buffer, sizeof buffer);
    EXPECT_GT(length, 0u) << host << ": error " << GetLastError();
    return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string();
  }

  std::filesystem::path hostDirectory_;
  std::string folder_;
  std::string root_;
};
