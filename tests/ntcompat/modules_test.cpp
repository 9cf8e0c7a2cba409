// Modules: DLLs by file name, procedures by name and by ordinal, entry points, file names.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ordtest.h"
#include "test_machine.h"
#include "tool_process.h"

namespace {

using ModulesTest = TestMachine;

std::string ModuleFileName(HMODULE module) {
  char buffer[MAX_PATH];
  DWORD length = GetModuleFileNameA(module, buffer, sizeof buffer);
  return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string();
}

TEST_F(ModulesTest, DllsResolveByNameAndOrdinalAndRunTheirEntryPoint) {
  // No path and no extension: ".DLL" is meant, and the DLL lies beside the program.
  HMODULE dll = LoadLibraryA("ordtest");
  ASSERT_NE(dll, nullptr) << GetLastError();
  FARPROC byName = GetProcAddress(dll, "OrdTestAdd");
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(GetProcAddress(dll, MAKEINTRESOURCEA(1)), byName);
  EXPECT_EQ(reinterpret_cast<int (*)(int, int)>(byName)(2, 3), 5);

  auto attachCount = reinterpret_cast<int (*)()>(GetProcAddress(dll, MAKEINTRESOURCEA(2)));
  auto ownName = reinterpret_cast<const char *(*)()>(GetProcAddress(dll, MAKEINTRESOURCEA(7)));
  ASSERT_NE(attachCount, nullptr);
  ASSERT_NE(ownName, nullptr);
  EXPECT_EQ(attachCount(), 1);

  // The entry point saw the same Win32 name that the module reports.
  std::string name = ModuleFileName(dll);
  EXPECT_EQ(name, ownName());
  EXPECT_EQ(name.substr(0, 3), "Z:\\");
  EXPECT_EQ(name.substr(name.size() - 12), "\\ORDTEST.DLL");

  // A second load, by another spelling or by the full name, is the same module.
  EXPECT_EQ(LoadLibraryA("ORDTEST.dll"), dll);
  EXPECT_EQ(LoadLibraryA(name.c_str()), dll);
  EXPECT_EQ(attachCount(), 1);
  EXPECT_EQ(GetModuleHandleA("ordtest.DLL"), dll);

  EXPECT_EQ(GetProcAddress(dll, MAKEINTRESOURCEA(3)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(GetProcAddress(dll, "ordtestadd"), nullptr);  // names are exact
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));

  EXPECT_TRUE(FreeLibrary(dll));
  EXPECT_TRUE(FreeLibrary(dll));
  EXPECT_TRUE(FreeLibrary(dll));
  EXPECT_EQ(GetProcAddress(dll, "OrdTestAdd"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(FreeLibrary(dll));
}

TEST_F(ModulesTest, DllsThatCannotLoadSayWhy) {
  EXPECT_EQ(LoadLibraryA("NOSUCH.DLL"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(LoadLibraryA("C:\\nowhere\\NOSUCH.DLL"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(LoadLibraryA(""), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  std::ofstream(root_ + "/drive_c/BAD.DLL") << "not a library";
  testing::internal::CaptureStderr();
  EXPECT_EQ(LoadLibraryA("c:\\bad.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("BAD.DLL"), std::string::npos);
}

// A DLL that is no well-formed image is refused before the host's loader maps it: mapped, one
// cut short dies of SIGBUS and one with garbled tables of SIGSEGV, taking this test with it.
TEST_F(ModulesTest, DamagedDllsAreRefusedBeforeTheyAreMapped) {
  const std::string dll = ReadWholeFile(ORDTEST_DLL_PATH);
  ASSERT_GT(dll.size(), 4096u);
  auto patched = [&](size_t offset, const std::string &bytes) {
    std::string copy = dll;
    copy.replace(offset, bytes.size(), bytes);
    return copy;
  };
  // Bytes as damage to LZ data leaves them, from `from` to the end.
  auto garbled = [&](size_t from) {
    std::string copy = dll;
    for (size_t i = from, x = 7; i < copy.size(); ++i) {
      x = x * 6364136223846793005u + 1442695040888963407u;
      copy[i] = static_cast<char>(x >> 56);
    }
    return copy;
  };
  const std::string eightFs(8, '\xFF');
  struct Case {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"cut short", dll.substr(0, dll.size() / 8)},
      {"garbled from an eighth on", garbled(dll.size() / 8)},
      {"garbled only in its last bytes", garbled(dll.size() - 64)},
      {"another machine", patched(18, std::string("\x28\x00", 2))},  // e_machine: ARM
      {"a 32-bit image", patched(4, "\x01")},                           // EI_CLASS
      {"program headers past the end", patched(32, eightFs)},            // e_phoff
      {"section table past the end", patched(40, eightFs)},              // e_shoff
      {"no image", "MZ not an ELF file"},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = "C:\\DAMAGED" + std::to_string(++n) + ".DLL";
    std::ofstream(Host("C:\\") + "/DAMAGED" + std::to_string(n) + ".DLL", std::ios::binary)
        << c.bytes;
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadLibraryA(name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("DAMAGED" + std::to_string(n) + ".DLL"),
              std::string::npos);
  }
  // The same file whole loads.
  std::ofstream(Host("C:\\") + "/WHOLE.DLL", std::ios::binary) << dll;
  HMODULE whole = LoadLibraryA("C:\\WHOLE.DLL");
  ASSERT_NE(whole, nullptr) << GetLastError();
  EXPECT_NE(GetProcAddress(whole, "OrdTestAdd"), nullptr);
  EXPECT_TRUE(FreeLibrary(whole));
}

TEST_F(ModulesTest, SystemDllsAreBuiltIn) {
  HMODULE kernel = LoadLibraryA("kernel32");
  ASSERT_NE(kernel, nullptr);
  EXPECT_EQ(GetProcAddress(kernel, "GetLastError"), reinterpret_cast<FARPROC>(&GetLastError));
  EXPECT_EQ(GetProcAddress(kernel, "NoSuchCall"), nullptr);
  EXPECT_EQ(ModuleFileName(kernel), "C:\\WINNT\\SYSTEM32\\KERNEL32.DLL");
  EXPECT_EQ(GetModuleHandleA("KERNEL32.DLL"), kernel);
  EXPECT_TRUE(FreeLibrary(kernel));
  EXPECT_NE(GetProcAddress(kernel, "GetLastError"), nullptr);  // never unloaded
}

TEST_F(ModulesTest, ProgramAndLinkedDllsHaveWin32Names) {
  std::string program = ModuleFileName(nullptr);
  EXPECT_EQ(program.substr(0, 3), "Z:\\");
  EXPECT_NE(program.find("ntcompat_test"), std::string::npos);
  EXPECT_EQ(ModuleFileName(GetModuleHandleA(nullptr)), program);

  // Cut to the buffer, still terminated, and said so.
  char small[5];
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), 5u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::string(small), program.substr(0, 4));

  // The stand-in came in with the program through the host's loader; it is a module too.
  HMODULE linked = GetModuleHandleA("LIBNTCOMPAT.SO");
  ASSERT_NE(linked, nullptr);
  std::string linkedName = ModuleFileName(linked);
  EXPECT_EQ(linkedName.substr(linkedName.size() - 15), "\\libntcompat.so");
  EXPECT_TRUE(FreeLibrary(linked));
  EXPECT_EQ(GetModuleHandleA("libntcompat.so"), linked);  // never unloaded

  EXPECT_EQ(GetModuleHandleA("NOTLOADED.DLL"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

// A program's imports by ordinal are bound before its code runs, the DLL's entry point first;
// what cannot be bound ends the program with NT's status and the loader's words.
TEST_F(ModulesTest, AProgramsImportsAreBoundBeforeItRunsOrItDoesNotStart) {
  struct Case {
    const char *what;
    const char *dll;  // the built file copied as ORDTEST.DLL beside the program, or null
    DWORD status;
    const char *out;
    const char *err;  // on the standard error, after the program's own name
  };
  const Case cases[] = {
      {"every import there", ORDTEST_DLL_PATH, 0, "attached 1 sum 5\n", nullptr},
      {"no such DLL", nullptr, 0xC0000135, "",
       ": The dynamic link library ORDTEST.DLL could not be found in the specified path.\n"},
      {"one ordinal missing", ORDTEST_WITHOUT_7_PATH, 0xC0000138, "",
       ": The ordinal 7 could not be located in the dynamic link library ORDTEST.DLL.\n"},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = "C:\\IMPORT" + std::to_string(++n);
    const std::string hostFolder = Host("C:\\") + "/IMPORT" + std::to_string(n);
    std::filesystem::create_directories(hostFolder);
    std::filesystem::copy_file(ORDIMPORT_PATH, hostFolder + "/ORDIMPORT.EXE");
    if (c.dll != nullptr) std::filesystem::copy_file(c.dll, hostFolder + "/ORDTEST.DLL");

    ToolResult shell = RunTool(hostFolder + "/ORDIMPORT.EXE", {}, folder_, hostFolder,
                               {"NTCOMPAT_ROOT=" + root_});
    EXPECT_EQ(shell.status, c.status == 0 ? 0 : 255);  // a shell never reads it as success
    EXPECT_EQ(shell.out, c.out);
    EXPECT_EQ(shell.err, c.err != nullptr ? folder + "\\ORDIMPORT.EXE" + c.err : "");

    // A stand-in parent sees the whole status.
    std::string program = folder + "\\ORDIMPORT.EXE";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(CreateProcessA(program.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &child)) << GetLastError();
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD status = 1;
    EXPECT_TRUE(GetExitCodeProcess(child.hProcess, &status));
    EXPECT_EQ(status, c.status);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
  }
}

// NT keeps a mapped image, a running program's file or a loaded DLL, from being deleted,
// replaced or written, in every process, until the process that maps it ends (also when it is
// killed) or frees it; renaming it is allowed, and the rule goes with the file.
TEST_F(ModulesTest, ARunningImageCannotBeDeletedNorWrittenButCanBeRenamed) {
  ASSERT_TRUE(CreateDirectoryA("C:\\RUN", nullptr));
  std::filesystem::copy_file(ORDTEST_DLL_PATH, Host("C:\\RUN") + "/ORDTEST.DLL");
  std::ofstream(Host("C:\\RUN") + "/OTHER.EXE") << "another program";
  auto refusals = [](const char *image, const char *moved) {
    EXPECT_FALSE(DeleteFileA(image));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(CreateFileA(image, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(CopyFileA("C:\\RUN\\OTHER.EXE", image, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(MoveFileExA("C:\\RUN\\OTHER.EXE", image, MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(CreateFileA(image, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Read as a copy reads it, it is any file.
    HANDLE reader = CreateFileA(image, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE) << GetLastError();
    CloseHandle(reader);
    // Moved, it is still the image.
    ASSERT_TRUE(MoveFileA(image, moved)) << GetLastError();
    EXPECT_FALSE(DeleteFileA(moved));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  };

  // A DLL this process loaded, until its last FreeLibrary.
  {
    SCOPED_TRACE("a loaded DLL");
    HMODULE dll = LoadLibraryA("C:\\RUN\\ORDTEST.DLL");
    ASSERT_NE(dll, nullptr) << GetLastError();
    EXPECT_EQ(LoadLibraryA("C:\\RUN\\ORDTEST.DLL"), dll);
    refusals("C:\\RUN\\ORDTEST.DLL", "C:\\RUN\\MOVED.DLL");
    EXPECT_TRUE(FreeLibrary(dll));
    EXPECT_FALSE(DeleteFileA("C:\\RUN\\MOVED.DLL")) << "one reference is left";
    EXPECT_TRUE(FreeLibrary(dll));
    EXPECT_TRUE(DeleteFileA("C:\\RUN\\MOVED.DLL")) << GetLastError();
  }

  // Another process's program, until it ends or is killed.
  std::filesystem::copy_file(NTCHILD_HOST_PATH, Host("C:\\RUN") + "/NTCHILD.EXE");
  for (const char *ending : {"", " crash"}) {
    SCOPED_TRACE(*ending ? "a program that is killed" : "a program that ends");
    std::filesystem::copy_file(Host("C:\\RUN") + "/NTCHILD.EXE", Host("C:\\RUN") + "/HOLDER.EXE");
    DeleteFileA("C:\\RUN\\OTHER.EXE.ready");
    std::string line = "C:\\RUN\\HOLDER.EXE hold C:\\RUN\\OTHER.EXE 80000000 7 0 1000" + std::string(ending);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        << GetLastError();
    for (int i = 0; i < 500 && GetFileAttributesA("C:\\RUN\\OTHER.EXE.ready") == INVALID_FILE_ATTRIBUTES; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(GetFileAttributesA("C:\\RUN\\OTHER.EXE.ready"), INVALID_FILE_ATTRIBUTES);
    refusals("C:\\RUN\\HOLDER.EXE", "C:\\RUN\\MOVED.EXE");
    EXPECT_FALSE(RemoveDirectoryA("C:\\RUN"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    EXPECT_TRUE(DeleteFileA("C:\\RUN\\MOVED.EXE")) << GetLastError();
  }
  // What maps nothing any more is any file again: the program that was not run is not held.
  EXPECT_TRUE(DeleteFileA("C:\\RUN\\NTCHILD.EXE")) << GetLastError();
}

}  // namespace
