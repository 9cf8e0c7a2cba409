// The run time's path, file and directory calls, as a product calls them.
#include <windows.h>

#include <direct.h>
#include <errno.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "test_machine.h"

namespace {

using CrtTest = TestMachine;

TEST_F(CrtTest, SplitPathCutsEachPartToItsLimit) {
  struct Case {
    const char *path, *drive, *dir, *fname, *ext;
  } cases[] = {
      {"C:\\DATA\\REPORT.OLD.LOG", "C:", "\\DATA\\", "REPORT.OLD", ".LOG"},
      {"C:REPORT", "C:", "", "REPORT", ""},
      {"\\A.B\\README", "", "\\A.B\\", "README", ""},
      {"a/b\\c.txt", "", "a/b\\", "c", ".txt"},
      {"", "", "", "", ""},
      {".profile", "", "", "", ".profile"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    char drive[_MAX_DRIVE], dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
    _splitpath(c.path, drive, dir, fname, ext);
    EXPECT_STREQ(drive, c.drive);
    EXPECT_STREQ(dir, c.dir);
    EXPECT_STREQ(fname, c.fname);
    EXPECT_STREQ(ext, c.ext);
  }
  _splitpath("C:\\X\\Y.Z", nullptr, nullptr, nullptr, nullptr);  // every output may be left out

  std::string longName = "C:\\" + std::string(400, 'n') + "." + std::string(300, 'e');
  char dir[_MAX_DIR], fname[_MAX_FNAME + 8], ext[_MAX_EXT + 8];
  memset(fname, '#', sizeof fname);
  memset(ext, '#', sizeof ext);
  _splitpath(longName.c_str(), nullptr, dir, fname, ext);
  EXPECT_EQ(strlen(fname), static_cast<size_t>(_MAX_FNAME - 1));
  EXPECT_EQ(fname[_MAX_FNAME], '#');
  EXPECT_EQ(strlen(ext), static_cast<size_t>(_MAX_EXT - 1));
  EXPECT_EQ(ext[_MAX_EXT], '#');
}

TEST_F(CrtTest, MakePathJoinsThePartsAsTheRunTimeDoes) {
  struct Case {
    const char *drive, *dir, *fname, *ext, *result;
  } cases[] = {
      {nullptr, "C:\\DATA", "*", "*", "C:\\DATA\\*.*"},
      {nullptr, "C:\\DATA\\", "*", "*", "C:\\DATA\\*.*"},
      {"D", "\\TMP/", "F", ".TXT", "D:\\TMP/F.TXT"},
      {"", "", "F", "", "F"},
      {"Cxyz", nullptr, nullptr, "EXT", "C:.EXT"},
      {nullptr, nullptr, nullptr, nullptr, ""},
  };
  for (const auto &c : cases) {
    char out[_MAX_PATH];
    _makepath(out, c.drive, c.dir, c.fname, c.ext);
    EXPECT_STREQ(out, c.result);
  }
}

TEST_F(CrtTest, FullPathCompletesAndRefusesWhatDoesNotFit) {
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\WINNT"));
  char out[255];
  struct Case {
    const char *path, *result;
  } cases[] = {
      {nullptr, "C:\\WINNT"},
      {"", "C:\\WINNT"},
      {"SYSTEM32\\..\\X.INI", "C:\\WINNT\\X.INI"},
      {"\\A\\.\\B", "C:\\A\\B"},
      {"D:\\E\\..\\..", "D:\\"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path ? c.path : "(null)");
    ASSERT_EQ(_fullpath(out, c.path, sizeof out), out);
    EXPECT_STREQ(out, c.result);
  }
  // 254 characters fit the 255 bytes with their NUL; 255 do not.
  std::string fits = "C:\\" + std::string(200, 'a') + "\\" + std::string(50, 'b');
  EXPECT_EQ(_fullpath(out, fits.c_str(), sizeof out), out);
  EXPECT_EQ(_fullpath(out, (fits + "c").c_str(), sizeof out), nullptr);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_EQ(_fullpath(out, "C:\\a<b", sizeof out), nullptr);
  char *allocated = _fullpath(nullptr, "X.TXT", 0);
  ASSERT_NE(allocated, nullptr);
  EXPECT_STREQ(allocated, "C:\\WINNT\\X.TXT");
  free(allocated);
}

TEST_F(CrtTest, StatMkdirRmdirAndRename) {
  ASSERT_EQ(_mkdir("C:\\DATA"), 0);
  EXPECT_EQ(_mkdir("c:\\data"), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(_mkdir("C:\\NONE\\SUB"), -1);
  EXPECT_EQ(errno, ENOENT);

  HANDLE file = CreateFileA("C:\\DATA\\F.TXT", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written;
  WriteFile(file, "12345", 5, &written, nullptr);
  CloseHandle(file);

  struct _stat st;
  ASSERT_EQ(_stat("C:\\DATA", &st), 0);
  EXPECT_EQ(st.st_mode & _S_IFMT, _S_IFDIR);
  EXPECT_EQ(st.st_dev, 2u);
  ASSERT_EQ(_stat("C:\\DATA\\F.TXT", &st), 0);
  EXPECT_EQ(st.st_mode & _S_IFMT, _S_IFREG);
  EXPECT_TRUE(st.st_mode & _S_IWRITE);
  EXPECT_EQ(st.st_size, 5);
  EXPECT_GT(st.st_mtime, 0);
  ASSERT_EQ(_stat("C:\\", &st), 0);
  EXPECT_EQ(st.st_mode & _S_IFMT, _S_IFDIR);
  ASSERT_EQ(_stat("C:/", &st), 0);
  // A trailing separator is refused below a root, also on a folder.
  for (const char *missing : {"C:\\DATA\\NONE", "C:\\NONE\\NONE", "Q:\\X", "C:\\DATA\\*.TXT", "",
                              "C:\\DATA\\", "C:\\DATA/", "C:\\DATA\\F.TXT\\", "C:"}) {
    SCOPED_TRACE(missing);
    EXPECT_EQ(_stat(missing, &st), -1);
    EXPECT_EQ(errno, ENOENT);
  }

  EXPECT_EQ(_rmdir("C:\\DATA"), -1);
  EXPECT_EQ(errno, ENOTEMPTY);
  ASSERT_EQ(_mkdir("C:\\OTHER"), 0);
  EXPECT_EQ(rename("C:\\DATA", "C:\\OTHER"), -1);  // never replaces
  EXPECT_EQ(errno, EEXIST);
  ASSERT_EQ(rename("C:\\DATA\\F.TXT", "C:\\OTHER\\G.TXT"), 0);
  EXPECT_EQ(_stat("C:\\OTHER\\G.TXT", &st), 0);
  EXPECT_EQ(rename("C:\\DATA\\F.TXT", "C:\\DATA\\H.TXT"), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(_rmdir("C:\\DATA"), 0);
  EXPECT_EQ(_rmdir("C:\\DATA"), -1);
  EXPECT_EQ(errno, ENOENT);
}

// The run time never writes a disc either: its streams open the host file themselves, yet a
// cdrom drive refuses them as CreateFileA does, with the run time's EACCES; reading works.
TEST_F(CrtTest, NothingIsWrittenOnACdromDrive) {
  std::string media = folder_ + "/media";
  std::filesystem::create_directories(media + "/SUB");
  { std::ofstream(media + "/SETUP.INF") << "[Setup]\n"; }
  NtcompatDrive d{};
  d.letter = 'D';
  d.type = NTCOMPAT_DRIVE_CDROM;
  std::snprintf(d.hostRoot, sizeof d.hostRoot, "%s", media.c_str());
  ASSERT_TRUE(NtcompatMapDrive(&d));
  ASSERT_EQ(_mkdir("C:\\DATA"), 0);
  std::fclose(std::fopen("C:\\DATA\\LOCAL.TXT", "w"));

  struct Case {
    const char *what;
    int (*call)();
  } cases[] = {
      {"fopen w", [] { return std::fopen("D:\\NEW.TXT", "w") != nullptr ? 0 : -1; }},
      {"fopen a over", [] { return std::fopen("d:\\setup.inf", "a") != nullptr ? 0 : -1; }},
      {"fopen r+", [] { return std::fopen("D:\\SETUP.INF", "r+b") != nullptr ? 0 : -1; }},
      {"fopen w, relative", [] {
         if (_chdir("D:\\SUB") != 0) return 0;
         FILE *file = std::fopen("..\\NEW.TXT", "wt");
         _chdir("C:\\");
         return file != nullptr ? 0 : -1;
       }},
      {"_mkdir", [] { return _mkdir("D:\\NEWDIR"); }},
      {"_rmdir", [] { return _rmdir("D:\\SUB"); }},
      {"rename on", [] { return rename("D:\\SETUP.INF", "D:\\OTHER.INF"); }},
      {"rename onto", [] { return rename("C:\\DATA\\LOCAL.TXT", "D:\\LOCAL.TXT"); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    errno = 0;
    EXPECT_EQ(c.call(), -1);
    EXPECT_EQ(errno, EACCES);
  }
  std::set<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(media)) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"SETUP.INF", "SUB"}));
  FILE *read = std::fopen("D:\\SETUP.INF", "r");
  ASSERT_NE(read, nullptr);
  char line[16] = {};
  EXPECT_NE(std::fgets(line, sizeof line, read), nullptr);
  EXPECT_STREQ(line, "[Setup]\n");
  std::fclose(read);
}

TEST_F(CrtTest, FindFirstAndNextListWhatTheSearchFinds) {
  ASSERT_EQ(_mkdir("C:\\DATA"), 0);
  ASSERT_EQ(_mkdir("C:\\DATA\\SUB"), 0);
  for (const char *name : {"C:\\DATA\\ONE.TXT", "C:\\DATA\\TWO.TXT", "C:\\DATA\\README"}) {
    HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written;
    WriteFile(file, "abc", 3, &written, nullptr);
    CloseHandle(file);
  }
  ASSERT_TRUE(SetFileAttributesA("C:\\DATA\\TWO.TXT", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  struct Case {
    const char *pattern;
    std::set<std::string> names;
  } cases[] = {
      {"C:\\DATA\\*.TXT", {"ONE.TXT", "TWO.TXT"}},
      {"C:\\DATA\\*.", {".", "..", "README", "SUB"}},
      {"C:\\DATA\\T?O.*", {"TWO.TXT"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.pattern);
    struct _finddata_t info;
    intptr_t search = _findfirst(c.pattern, &info);
    ASSERT_NE(search, -1);
    std::set<std::string> names;
    do {
      names.insert(info.name);
      if (strcmp(info.name, "TWO.TXT") == 0) {
        EXPECT_EQ(info.attrib, static_cast<unsigned>(_A_RDONLY | _A_HIDDEN));
        EXPECT_EQ(info.size, 3u);
        EXPECT_GT(info.time_write, 0);
      }
      if (strcmp(info.name, "SUB") == 0) {
        EXPECT_EQ(info.attrib, static_cast<unsigned>(_A_SUBDIR));
      }
    } while (_findnext(search, &info) == 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(_findclose(search), 0);
  }
  struct _finddata_t info;
  struct Failure {
    const char *pattern;
    int error;
  } failures[] = {{"C:\\DATA\\*.XYZ", ENOENT}, {"C:\\NONE\\*.*", ENOENT},
                  {"C:\\DATA\\a|b", EINVAL}};
  for (const auto &f : failures) {
    SCOPED_TRACE(f.pattern);
    EXPECT_EQ(_findfirst(f.pattern, &info), -1);
    EXPECT_EQ(errno, f.error);
  }
  EXPECT_EQ(_findfirst(nullptr, &info), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(_findclose(-1), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(CrtTest, ChdirGetcwdAndStrdup) {
  ASSERT_EQ(_mkdir("C:\\WORK"), 0);
  ASSERT_EQ(_chdir("C:\\WORK"), 0);
  char buffer[MAX_PATH];
  ASSERT_EQ(_getcwd(buffer, sizeof buffer), buffer);
  EXPECT_STREQ(buffer, "C:\\WORK");
  EXPECT_EQ(_getcwd(buffer, 8), buffer);  // the name and its NUL: exactly 8
  char small[7];
  EXPECT_EQ(_getcwd(small, sizeof small), nullptr);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_EQ(_getcwd(buffer, 0), nullptr);
  EXPECT_EQ(errno, EINVAL);
  char *made = _getcwd(nullptr, 0 + 1);
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(made, "C:\\WORK");
  free(made);

  struct Case {
    const char *directory;
    int result, error;
  } cases[] = {{"C:\\NONE", -1, ENOENT}, {"Q:\\", -1, ENOENT}, {"..", 0, 0}, {nullptr, -1, EINVAL}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.directory ? c.directory : "(null)");
    errno = 0;
    EXPECT_EQ(_chdir(c.directory), c.result);
    EXPECT_EQ(errno, c.error);
  }
  ASSERT_EQ(_getcwd(buffer, sizeof buffer), buffer);
  EXPECT_STREQ(buffer, "C:\\");

  char *copy = _strdup("text");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "text");
  free(copy);
  EXPECT_EQ(_strdup(nullptr), nullptr);
}

}  // namespace
