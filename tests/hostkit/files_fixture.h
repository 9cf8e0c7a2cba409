// A fresh machine for the file families' tests, with host-side helpers that make and read
// files without going through the library under test.
#pragma once

#include <windows.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "hostkit.h"
#include "test_machine.h"

class FilesTest : public TestMachine {
 protected:
  void SetUp() override {
    TestMachine::SetUp();
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
  }

  // Makes a file (and its folders) with the given contents.
  void Put(const char *win32, const std::string &contents = "") {
    std::filesystem::path host = Host(win32);
    std::filesystem::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary) << contents;
  }

  void MakeDirectory(const char *win32) { std::filesystem::create_directories(Host(win32)); }

  std::string Contents(const char *win32) {
    std::ifstream in(Host(win32), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  bool Exists(const char *win32) {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(Host(win32), ignored));
  }
};
