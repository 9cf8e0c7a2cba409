// A fresh machine for each test, made and cleared again by the fixture.
//
// On the stand-in it is an emulated machine in a temporary folder, removed afterwards. On
// Win32 (under Wine, each test program in a prefix of its own) it is the prefix's drive C:
// and HKEY_LOCAL_MACHINE\SOFTWARE as the test found them: what a test adds at C:\'s top
// and below SOFTWARE goes again when it ends, and its scratch folder is one of those.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include <cstdio>
#include <set>
#else
#include <ntcompat.h>

#include <fstream>
#endif

class TestMachine : public ::testing::Test {
 protected:
#ifdef _WIN32
  void SetUp() override {
    hostDirectory_ = std::filesystem::current_path();
    entries_ = Entries();
    keys_ = SoftwareKeys();
    folder_ = "C:\\TEST-" + std::to_string(GetCurrentProcessId()) + "-" +
              std::to_string(++tests_);
    ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr)) << GetLastError();
    root_ = folder_;
    // A fresh machine starts in its system drive's root.
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
  }

  void TearDown() override {
    std::error_code ignored;
    std::filesystem::current_path(hostDirectory_, ignored);
    for (const auto &name : Entries()) {
      if (entries_.count(name) != 0) continue;
      std::filesystem::path path = std::filesystem::path("C:\\") / name;
      // A test may leave read-only files behind, which remove_all cannot delete.
      for (auto it = std::filesystem::recursive_directory_iterator(path, ignored);
           it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        SetFileAttributesA(it->path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
      }
      SetFileAttributesA(path.string().c_str(), FILE_ATTRIBUTE_NORMAL);
      std::filesystem::remove_all(path, ignored);
    }
    HKEY software = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_ALL_ACCESS, &software) == 0) {
      for (const auto &name : SoftwareKeys()) {
        if (keys_.count(name) == 0) RegDeleteTreeA(software, name.c_str());
      }
      RegCloseKey(software);
    }
  }

  // Paths of the machine are the platform's own.
  std::string Host(const char *win32) { return win32; }
  std::string Win32(const std::string &host) { return host; }

  uint32_t SerialNumberOf(const char *root) {
    DWORD serial = 0;
    EXPECT_TRUE(GetVolumeInformationA(root, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0));
    return serial;
  }

  // Makes HKEY_LOCAL_MACHINE read-only to this process; false when the test is skipped.
  bool DropAdministrators() {
    [] {
      GTEST_SKIP() << "Wine gives every program the rights of the user who started it and "
                      "refuses no write to HKEY_LOCAL_MACHINE, so no right can be taken away";
    }();
    return false;
  }
#else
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

  // The serial number of a drive, from the machine's drive map.
  uint32_t SerialNumberOf(const char *root) {
    NtcompatDrive drive{};
    EXPECT_TRUE(NtcompatGetDrive(root[0], &drive)) << root;
    return drive.serialNumber;
  }

  // Nobody administers the machine from now on, so its HKEY_LOCAL_MACHINE only reads; the
  // machine reads its settings when it is selected. False when the test is skipped.
  bool DropAdministrators() {
    std::ofstream(root_ + "/machine.ini", std::ios::app) << "Administrators=\n";
    EXPECT_TRUE(NtcompatUseMachine(root_.c_str()));
    return true;
  }
#endif

  std::filesystem::path hostDirectory_;
  std::string folder_;  // the test's scratch folder, gone afterwards
  std::string root_;    // the machine's own folder (on Win32 the scratch folder)

#ifdef _WIN32
 private:
  static std::set<std::string> Entries() {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto &entry : std::filesystem::directory_iterator("C:\\", ignored)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  static std::set<std::string> SoftwareKeys() {
    std::set<std::string> names;
    HKEY software = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &software) != 0) return names;
    char name[256];
    for (DWORD i = 0;; ++i) {
      DWORD length = sizeof name;
      if (RegEnumKeyExA(software, i, name, &length, nullptr, nullptr, nullptr, nullptr) != 0) break;
      names.insert(name);
    }
    RegCloseKey(software);
    return names;
  }

  inline static int tests_ = 0;
  std::set<std::string> entries_;
  std::set<std::string> keys_;
#endif
};

// True where this test runs under Wine and Wine's answer departs from NT's (docs/win32.md
// lists each case): the test then leaves NT's answer unchecked there and says which.
inline bool WineDepartsFromNt(const char *what) {
#ifdef _WIN32
  static const bool wine =
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
  if (wine) std::printf("[ WINE     ] not checked: %s\n", what);
  return wine;
#else
  (void)what;
  return false;
#endif
}

// The system folder (C:\WINNT\SYSTEM32 on NT 4, C:\windows\system32 under Wine).
inline std::string SystemFolder() {
  char folder[MAX_PATH];
  UINT length = GetSystemDirectoryA(folder, sizeof folder);
  EXPECT_TRUE(length > 0 && length < sizeof folder);
  return length > 0 && length < sizeof folder ? std::string(folder, length) : std::string();
}
