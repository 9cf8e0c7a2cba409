// SVCBASE.DLL loaded as the product loads it: LoadLibraryA, then every export by ordinal.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "hostkit.h"
#include "svcbase.h"
#include "test_machine.h"

struct SvcbaseCalls {
#define SVCBASE_CALL_FIELD(ordinal, name) decltype(&::name) name = nullptr;
  SVCBASE_ORDINALS(SVCBASE_CALL_FIELD)
#undef SVCBASE_CALL_FIELD
};

class SvcbaseTest : public TestMachine {
 protected:
  void TearDown() override {
    if (dll_ != nullptr) FreeLibrary(dll_);
    TestMachine::TearDown();
  }

  // Loads the library by `name` (the copy beside the test program unless a path is given)
  // and binds its exports by ordinal.
  void Load(const std::string &name = "SVCBASE.DLL") {
    dll_ = LoadLibraryA(name.c_str());
    ASSERT_NE(dll_, nullptr) << name << ": error " << GetLastError();
#define SVCBASE_CALL_BIND(ordinal, name)                                                    \
  sys_.name = reinterpret_cast<decltype(sys_.name)>(GetProcAddress(dll_, MAKEINTRESOURCEA(ordinal))); \
  ASSERT_NE(sys_.name, nullptr) << #name;
    SVCBASE_ORDINALS(SVCBASE_CALL_BIND)
#undef SVCBASE_CALL_BIND
  }

  // A host copy of a built file into a folder of the machine, made when missing.
  void CopyInto(const std::string &builtFile, const std::string &win32Folder,
                const std::string &fileName) {
    std::filesystem::path folder = Host(win32Folder.c_str());
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(builtFile, folder / fileName,
                               std::filesystem::copy_options::overwrite_existing);
  }

  void WriteHostFile(const std::string &win32Path, const std::string &bytes) {
    std::ofstream out(Host(win32Path.c_str()), std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << win32Path;
  }

  std::string ReadHostFile(const std::string &win32Path) {
    std::ifstream in(Host(win32Path.c_str()), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  HMODULE dll_ = nullptr;
  SvcbaseCalls sys_;
};
