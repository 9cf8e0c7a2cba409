// The emulated machine: its layout, the drive map, and Win32 paths to host paths and back.
#include <sys/stat.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "test_machine.h"

namespace fs = std::filesystem;

namespace {

using MachineTest = TestMachine;

std::string FullPath(const char *path, DWORD *error = nullptr) {
  char buffer[MAX_PATH];
  SetLastError(0);
  DWORD length = GetFullPathNameA(path, sizeof buffer, buffer, nullptr);
  if (error != nullptr) *error = length == 0 ? GetLastError() : 0;
  return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string();
}

TEST_F(MachineTest, FreshMachineHasTheDefaultLayout) {
  EXPECT_TRUE(fs::is_directory(root_ + "/drive_c/WINNT/SYSTEM32/DRIVERS"));
  char buffer[MAX_PATH];
  ASSERT_EQ(GetSystemDirectoryA(buffer, sizeof buffer), 17u);
  EXPECT_STREQ(buffer, "C:\\WINNT\\SYSTEM32");
  ASSERT_EQ(GetWindowsDirectoryA(buffer, sizeof buffer), 8u);
  EXPECT_STREQ(buffer, "C:\\WINNT");
  EXPECT_EQ(Host("C:\\WINNT\\SYSTEM32\\DRIVERS"), root_ + "/drive_c/WINNT/SYSTEM32/DRIVERS");

  // Too small a buffer gets nothing and learns the size needed, the NUL included.
  char small[8] = "keep";
  EXPECT_EQ(GetSystemDirectoryA(small, sizeof small), 18u);
  EXPECT_STREQ(small, "keep");

  NtcompatDrive drives[26];
  ASSERT_EQ(NtcompatGetDrives(drives, 26), 2u);
  EXPECT_EQ(drives[0].letter, 'C');
  EXPECT_EQ(drives[0].type, static_cast<UINT>(NTCOMPAT_DRIVE_FIXED));
  EXPECT_EQ(drives[1].letter, 'Z');
  EXPECT_STREQ(drives[1].hostRoot, "/");
}

TEST_F(MachineTest, FullPathNamesFollowWin32Rules) {
  ASSERT_TRUE(SetCurrentDirectoryA("c:\\winnt"));
  struct Case {
    const char *path;
    const char *full;
  } cases[] = {
      {"foo", "C:\\winnt\\foo"},
      {"..\\foo", "C:\\foo"},
      {"..\\..\\..\\..\\x", "C:\\x"},         // ".." never climbs above the root
      {"\\a\\b", "C:\\a\\b"},
      {"C:x", "C:\\winnt\\x"},                // the current drive remembers its directory
      {"d:x", "D:\\x"},                       // other drives start at their root
      {"c:/a//b/./c", "C:\\a\\b\\c"},         // a slash counts as a backslash
      {"C:\\a\\b\\", "C:\\a\\b\\"},
      {"C:\\a\\name. . ", "C:\\a\\name"},     // trailing dots and blanks are dropped
      {"C:\\", "C:\\"},
      {"C:\\a\\..\\..", "C:\\"},
      {".", "C:\\winnt"},
  };
  for (const auto &c : cases) EXPECT_EQ(FullPath(c.path), c.full) << c.path;
}

TEST_F(MachineTest, BadNamesAreRefusedWithTheirErrors) {
  std::string longComponent = "C:\\" + std::string(256, 'n');
  std::string longPath = "C:";
  while (longPath.size() < 300) longPath += "\\abcdefgh";
  std::string huge(100000, 'a');
  struct Case {
    std::string path;
    DWORD error;
  } cases[] = {
      {"", ERROR_PATH_NOT_FOUND},
      {"\\\\server\\share\\x", ERROR_BAD_NETPATH},
      {"C:\\a|b", ERROR_INVALID_NAME},
      {"C:\\a\\b\"c", ERROR_INVALID_NAME},
      {"C:\\tab\there", ERROR_INVALID_NAME},
      {longComponent, ERROR_FILENAME_EXCED_RANGE},
      {longPath, ERROR_FILENAME_EXCED_RANGE},
      {huge, ERROR_FILENAME_EXCED_RANGE},
  };
  for (const auto &c : cases) {
    char buffer[MAX_PATH];
    SetLastError(0);
    EXPECT_EQ(NtcompatGetHostPath(c.path.c_str(), buffer, sizeof buffer), 0u) << c.path.substr(0, 40);
    EXPECT_EQ(GetLastError(), c.error) << c.path.substr(0, 40);
  }
  // Wildcards belong to search patterns: a full path name may end in one, a host path may not.
  EXPECT_EQ(FullPath("C:\\dir\\*.*"), "C:\\dir\\*.*");
  DWORD error;
  EXPECT_EQ(FullPath("C:\\d*r\\x", &error), "");
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_NAME));
}

TEST_F(MachineTest, ComponentsMatchWithoutRegardToCase) {
  fs::create_directories(root_ + "/drive_c/Data/Reports");
  std::ofstream(root_ + "/drive_c/Data/Reports/Q1.txt") << "x";
  EXPECT_EQ(Host("c:\\DATA\\reports\\q1.TXT"), root_ + "/drive_c/Data/Reports/Q1.txt");
  // What does not exist yet keeps the case it was given, below the part that does.
  EXPECT_EQ(Host("C:\\data\\NEW\\File.Txt"), root_ + "/drive_c/Data/NEW/File.Txt");
  // The exact name wins over another spelling of it.
  fs::create_directories(root_ + "/drive_c/data");
  EXPECT_EQ(Host("C:\\data\\x"), root_ + "/drive_c/data/x");
  EXPECT_EQ(Host("C:\\Data\\x"), root_ + "/drive_c/Data/x");
}

// A folder a walk reached is kept, and so is its index of names; another process (here,
// host calls) moving, removing or remaking a folder on the way, or changing the names in
// it, must show at the next lookup.
TEST_F(MachineTest, KeptFoldersSeeChangesMadeBehindTheStandInsBack) {
  std::string c = root_ + "/drive_c";
  fs::create_directories(c + "/Top/Mid/Low");
  std::ofstream(c + "/Top/Mid/Low/Old.txt") << "x";
  auto attributes = [](const char *path) {
    SetLastError(0);
    DWORD found = GetFileAttributesA(path);
    return found == INVALID_FILE_ATTRIBUTES ? -static_cast<long>(GetLastError()) : 0L;
  };
  constexpr long kFileMissing = -ERROR_FILE_NOT_FOUND, kPathMissing = -ERROR_PATH_NOT_FOUND;
  struct Step {
    std::function<void()> change;
    const char *path;
    long expected;  // 0: found, else minus the error
  };
  const Step steps[] = {
      {[] {}, "C:\\Top\\Mid\\Low\\Old.txt", 0},
      {[] {}, "C:\\top\\mid\\low\\old.TXT", 0},  // lists the folder: it is indexed now
      {[&] { fs::rename(c + "/Top/Mid", c + "/Aside"); }, "C:\\Top\\Mid\\Low\\Old.txt",
       kPathMissing},
      {[&] { fs::create_directories(c + "/Top/Mid/Low"); }, "C:\\Top\\Mid\\Low\\Old.txt",
       kFileMissing},
      {[&] { std::ofstream(c + "/Top/Mid/Low/New.txt") << "y"; }, "C:\\TOP\\MID\\LOW\\NEW.TXT",
       0},
      {[&] {
         fs::remove_all(c + "/Top/Mid/Low");
         fs::create_directory(c + "/Top/Mid/Low");
         std::ofstream(c + "/Top/Mid/Low/Again.txt") << "z";
       },
       "c:\\top\\mid\\low\\again.txt", 0},
      {[] {}, "c:\\top\\mid\\low\\new.txt", kFileMissing},
      {[&] { fs::rename(c + "/Top/Mid/Low/Again.txt", c + "/Top/Mid/Low/Moved.txt"); },
       "c:\\top\\mid\\low\\again.txt", kFileMissing},
      {[] {}, "c:\\top\\mid\\low\\moved.txt", 0},
      {[&] {
         fs::remove_all(c + "/Top");
         fs::rename(c + "/Aside", c + "/Top");
       },
       "C:\\Top\\Low\\Old.txt", 0},
  };
  for (const Step &step : steps) {
    step.change();
    EXPECT_EQ(attributes(step.path), step.expected) << step.path;
  }
}

// A folder asked about many times for names it holds only in another spelling, or not at
// all, stops looking at its times and is told of names that come instead: a name made
// behind the stand-in's back must still win or show at once, also after names came and the
// folder went back to its times.
TEST_F(MachineTest, NamesMadeBehindTheStandInsBackShowAfterManyLookups) {
  std::string low = root_ + "/drive_c/Top/Low";
  fs::create_directories(low);
  std::ofstream(low + "/README.TXT") << "x";
  auto askMany = [&](const char *path, const std::string &expected) {
    for (int ask = 0; ask < 40; ++ask) ASSERT_EQ(Host(path), expected) << path << " " << ask;
  };
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::string suffix = std::to_string(round);
    std::string exact = "readme" + suffix + ".txt", upper = "README" + suffix + ".TXT";
    std::string asked = "C:\\top\\low\\" + exact;
    std::ofstream(low + "/" + upper) << "x";
    askMany(asked.c_str(), low + "/" + upper);
    std::ofstream(low + "/" + exact) << "y";  // the exact spelling wins
    EXPECT_EQ(Host(asked.c_str()), low + "/" + exact);
    // A name not there, asked again and again, then made in another spelling.
    std::string missing = "C:\\top\\low\\new" + suffix + ".txt";
    askMany(missing.c_str(), low + "/new" + suffix + ".txt");
    std::ofstream(low + "/NEW" + suffix + ".TXT") << "z";
    EXPECT_EQ(Host(missing.c_str()), low + "/NEW" + suffix + ".TXT");
  }
}

// An opener of a name whose folder already knows it as a file opens it without looking at it
// first. Whatever replaced it since behind the stand-in's back (a link out of the drive, a
// pipe, a folder, a read-only file for a writer) is answered as a first open would answer it.
TEST_F(MachineTest, AnOpenOfANameMetBeforeAnswersForWhatIsThereNow) {
  std::string c = root_ + "/drive_c";
  std::string outside = folder_ + "/outside.txt";
  std::ofstream(outside) << "host";
  struct Case {
    const char *name;
    std::function<void(const std::string &)> replace;
    DWORD access;
    DWORD expected;  // 0: opens
  };
  // Some replace the file; a change of its bits alone shows in no event the folder's index
  // follows, and is met by the open itself.
  const Case cases[] = {
      {"link.txt", [&](const std::string &p) { fs::remove(p), fs::create_symlink(outside, p); },
       GENERIC_READ, ERROR_ACCESS_DENIED},
      {"pipe.txt", [](const std::string &p) { fs::remove(p), mkfifo(p.c_str(), 0644); },
       GENERIC_READ, ERROR_ACCESS_DENIED},
      {"folder.txt", [](const std::string &p) { fs::remove(p), fs::create_directory(p); },
       GENERIC_READ, ERROR_ACCESS_DENIED},
      {"gone.txt", [](const std::string &p) { fs::remove(p); }, GENERIC_READ,
       ERROR_FILE_NOT_FOUND},
      {"again.txt", [](const std::string &p) { fs::remove(p), std::ofstream(p) << "new"; },
       GENERIC_READ, 0},
      {"readonly.txt", [](const std::string &p) { chmod(p.c_str(), 0444); }, GENERIC_WRITE,
       ERROR_ACCESS_DENIED},
      // The mark of a delete left pending by a holder that died: the name is gone.
      {"pending.txt", [](const std::string &p) { chmod(p.c_str(), 01644); }, GENERIC_READ,
       ERROR_FILE_NOT_FOUND},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.name);
    std::string host = c + "/" + test.name, win32 = std::string("C:\\") + test.name;
    std::ofstream(host) << "old";
    for (int open = 0; open < 3; ++open) {  // met, looked at, known
      HANDLE file = CreateFileA(win32.c_str(), test.access, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(file, INVALID_HANDLE_VALUE);
      CloseHandle(file);
    }
    test.replace(host);
    SetLastError(0);
    HANDLE file = CreateFileA(win32.c_str(), test.access, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(file == INVALID_HANDLE_VALUE ? GetLastError() : 0, test.expected);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  EXPECT_FALSE(fs::exists(c + "/pending.txt"));
  std::ifstream kept(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "host");
}

// A host link inside a drive's folder is followed only when it leads inside that folder;
// any other is refused with access denied by every call that resolves a name, for reading,
// writing, deleting and making, also dangling, and also when it is a folder on the way. A
// folder's kept walk and index must not let a link planted later through.
TEST_F(MachineTest, LinksLeadingOutOfTheDriveAreRefused) {
  std::string outside = folder_ + "/outside";
  fs::create_directories(outside + "/dir");
  std::ofstream(outside + "/secret.txt") << "host";
  std::string c = root_ + "/drive_c";
  fs::create_directories(c + "/In/Deep");
  std::ofstream(c + "/In/Deep/kept.txt") << "kept";
  fs::create_symlink(outside + "/secret.txt", c + "/In/out.txt");
  fs::create_symlink("../../../outside/secret.txt", c + "/In/relative.txt");
  fs::create_symlink(outside + "/dir", c + "/In/OutDir");
  fs::create_symlink(outside + "/new.txt", c + "/In/dangling.txt");
  fs::create_symlink(c + "/In/Deep/kept.txt", c + "/In/inside.txt");
  fs::create_symlink("Deep", c + "/In/DeepLink");
  EXPECT_EQ(Host("C:\\In\\Deep\\kept.txt"), c + "/In/Deep/kept.txt");  // walked and kept

  auto refused = [](const char *what, bool ok) {
    EXPECT_FALSE(ok) << what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << what;
  };
  for (const char *name : {"C:\\In\\out.txt", "C:\\in\\RELATIVE.TXT", "C:\\In\\OutDir\\x.txt",
                           "C:\\In\\dangling.txt"}) {
    SCOPED_TRACE(name);
    HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    refused("read", file != INVALID_HANDLE_VALUE);
    file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    refused("write", file != INVALID_HANDLE_VALUE);
    refused("delete", DeleteFileA(name));
    refused("attributes", GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES);
    refused("copy from", CopyFileA(name, "C:\\copy.txt", FALSE));
    refused("copy onto", CopyFileA("C:\\In\\Deep\\kept.txt", name, FALSE));
    char buffer[NTCOMPAT_HOST_PATH_SIZE];
    refused("host path", NtcompatGetHostPath(name, buffer, sizeof buffer) != 0);
  }
  // A search describes the entry and never follows it: the link out is found, as a link.
  for (auto [name, entry] : {std::pair{"C:\\In\\OutDir", "OutDir"}, std::pair{"C:\\in\\out.TXT", "out.txt"}}) {
    SCOPED_TRACE(name);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(name, &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_NE(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    EXPECT_STREQ(found.cFileName, entry);
    EXPECT_FALSE(FindNextFileA(search, &found));
    FindClose(search);
  }
  WIN32_FIND_DATAA beyond;
  refused("search beyond", FindFirstFileA("C:\\In\\OutDir\\*", &beyond) != INVALID_HANDLE_VALUE);
  EXPECT_FALSE(CreateDirectoryA("C:\\In\\OutDir\\made", nullptr));
  EXPECT_FALSE(fs::exists(outside + "/new.txt"));
  EXPECT_FALSE(fs::exists(outside + "/dir/made"));
  EXPECT_FALSE(fs::exists(folder_ + "/copy.txt"));
  std::ifstream secret(outside + "/secret.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(secret), {}), "host");

  // Links that stay inside lead where they point.
  HANDLE file = CreateFileA("C:\\In\\inside.txt", GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_NE(GetFileAttributesA("C:\\In\\deeplink\\KEPT.TXT"), INVALID_FILE_ATTRIBUTES);

  // A folder walked before and then replaced by a link out is refused as well.
  fs::rename(c + "/In/Deep", c + "/In/Gone");
  fs::create_symlink(outside + "/dir", c + "/In/Deep");
  std::ofstream(outside + "/dir/kept.txt") << "host";
  refused("replaced folder", GetFileAttributesA("C:\\In\\Deep\\kept.txt") != INVALID_FILE_ATTRIBUTES);
  refused("replaced folder, other case",
          GetFileAttributesA("C:\\in\\deep\\KEPT.txt") != INVALID_FILE_ATTRIBUTES);

  // Z: is the host's root: nothing there leads outside it.
  std::string z = "Z:" + outside + "/secret.txt";
  std::replace(z.begin(), z.end(), '/', '\\');
  EXPECT_NE(GetFileAttributesA(z.c_str()), INVALID_FILE_ATTRIBUTES);
}

// A folder on the way swapped for a link out of the drive while calls run never leads them
// out: what a resolution checked is the folder the call then acts in (its descriptor), so
// reads, makes, deletes and attributes see the folder inside or fail, never the one outside.
// The swap runs on another thread against the calls for as long as they run.
TEST_F(MachineTest, AFolderSwappedForALinkWhileCallsRunLeadsNoneOut) {
  std::string outside = folder_ + "/outside";
  std::string c = root_ + "/drive_c";
  fs::create_directories(outside);
  fs::create_directories(c + "/R/D");
  std::ofstream(outside + "/f.txt") << "outside";
  std::ofstream(c + "/R/D/f.txt") << "inside";
  std::ofstream(outside + "/victim.txt") << "victim";
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop.load()) {
      std::error_code ignored;
      fs::rename(c + "/R/D", c + "/R/D.real", ignored);
      fs::create_directory_symlink(outside, c + "/R/D", ignored);
      std::this_thread::yield();
      fs::remove(c + "/R/D", ignored);
      fs::rename(c + "/R/D.real", c + "/R/D", ignored);
      std::this_thread::yield();
    }
  });
  // On a busy machine the calls can meet the link every time for a while: they go on until
  // some have found the real folder too.
  int opened = 0;
  for (int i = 0; i < 1000 || (opened == 0 && i < 50000); ++i) {
    HANDLE file = CreateFileA("C:\\R\\D\\f.txt", GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      char text[16] = {};
      DWORD got = 0;
      ReadFile(file, text, sizeof text - 1, &got, nullptr);
      EXPECT_STREQ(text, "inside");
      CloseHandle(file);
      ++opened;
    }
    std::string made = "C:\\R\\D\\made" + std::to_string(i) + ".txt";
    file = CreateFileA(made.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    DeleteFileA("C:\\R\\D\\victim.txt");
    CreateDirectoryA(("C:\\R\\D\\dir" + std::to_string(i)).c_str(), nullptr);
    SetFileAttributesA("C:\\R\\D\\f.txt", FILE_ATTRIBUTE_HIDDEN);
  }
  stop = true;
  swapper.join();
  EXPECT_GT(opened, 0);
  // Nothing made, removed or changed outside.
  int entries = 0;
  for (const auto &entry : fs::directory_iterator(outside)) entries += !entry.path().empty();
  EXPECT_EQ(entries, 2);
  EXPECT_TRUE(fs::exists(outside + "/victim.txt"));
  char value[16];
  EXPECT_LT(getxattr((outside + "/f.txt").c_str(), "user.DOSATTRIB", value, sizeof value), 0);
}

TEST_F(MachineTest, UnknownDrivesFailAsWin32Does) {
  char buffer[MAX_PATH];
  EXPECT_EQ(NtcompatGetHostPath("Q:\\anything", buffer, sizeof buffer), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(SetCurrentDirectoryA("Q:\\"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(MachineTest, CurrentDirectoryMustBeAnExistingDirectory) {
  std::ofstream(root_ + "/drive_c/file.txt") << "x";
  EXPECT_FALSE(SetCurrentDirectoryA("C:\\missing"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(SetCurrentDirectoryA("C:\\file.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\WINNT\\system32\\"));
  char buffer[MAX_PATH];
  EXPECT_EQ(GetCurrentDirectoryA(sizeof buffer, buffer), 17u);
  EXPECT_STREQ(buffer, "C:\\WINNT\\system32");
  EXPECT_EQ(GetCurrentDirectoryA(5, buffer), 18u);
}

TEST_F(MachineTest, HostPathsHaveWin32Names) {
  fs::create_directories(root_ + "/drive_c/Data");
  EXPECT_EQ(Win32(root_ + "/drive_c/Data"), "C:\\Data");
  EXPECT_EQ(Win32(root_ + "/drive_c"), "C:\\");
  EXPECT_EQ(Win32(root_ + "/drive_c/Data/../Data/./new.txt"), "C:\\Data\\new.txt");
  EXPECT_EQ(Win32("/"), "Z:\\");
  EXPECT_EQ(Win32("/usr/lib"), "Z:\\usr\\lib");
  EXPECT_EQ(Host("Z:\\usr\\lib"), "/usr/lib");

  // A host name that Win32 cannot spell has no Win32 name.
  char buffer[MAX_PATH];
  for (const char *name : {"/tmp/back\\slash", "/tmp/ends.", "/tmp/what?"}) {
    EXPECT_EQ(NtcompatGetWin32Name(name, buffer, sizeof buffer), 0u) << name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME)) << name;
  }
}

TEST_F(MachineTest, MappedDrivesPersistAndWinOverTheHostRoot) {
  std::string media = folder_ + "/media";
  fs::create_directories(media + "/DISK1");
  NtcompatDrive d{};
  d.letter = 'd';
  d.type = NTCOMPAT_DRIVE_CDROM;
  d.serialNumber = 0x12345678;
  std::strcpy(d.label, "ROVANTA 1");
  std::strcpy(d.hostRoot, media.c_str());
  ASSERT_TRUE(NtcompatMapDrive(&d));

  EXPECT_EQ(Host("d:\\disk1\\SETUP.EXE"), media + "/DISK1/SETUP.EXE");
  EXPECT_EQ(Win32(media + "/DISK1"), "D:\\DISK1");

  // Another process meets the same map.
  ASSERT_TRUE(NtcompatUseMachine(root_.c_str()));
  NtcompatDrive read{};
  ASSERT_TRUE(NtcompatGetDrive('D', &read));
  EXPECT_EQ(read.type, static_cast<UINT>(NTCOMPAT_DRIVE_CDROM));
  EXPECT_EQ(read.serialNumber, 0x12345678u);
  EXPECT_STREQ(read.label, "ROVANTA 1");
  EXPECT_EQ(read.hostRoot, media);

  ASSERT_TRUE(NtcompatUnmapDrive('D'));
  ASSERT_TRUE(NtcompatUseMachine(root_.c_str()));
  EXPECT_FALSE(NtcompatGetDrive('D', &read));
  std::string expected = "Z:" + media + "/DISK1";
  std::replace(expected.begin(), expected.end(), '/', '\\');
  EXPECT_EQ(Win32(media + "/DISK1"), expected);
}

TEST_F(MachineTest, BadDriveMapsAreRefused) {
  NtcompatDrive d{};
  d.letter = 'E';
  d.type = NTCOMPAT_DRIVE_FIXED;
  std::strcpy(d.hostRoot, "relative/folder");
  EXPECT_FALSE(NtcompatMapDrive(&d));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  std::strcpy(d.hostRoot, "/tmp");
  d.type = 99;
  EXPECT_FALSE(NtcompatMapDrive(&d));
  d.type = NTCOMPAT_DRIVE_FIXED;
  std::strcpy(d.label, "a\"quote");
  EXPECT_FALSE(NtcompatMapDrive(&d));
  EXPECT_FALSE(NtcompatUnmapDrive('R'));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DRIVE));

  // A damaged line of the map file is named on the standard error and skipped; the rest holds.
  std::ofstream(root_ + "/drives.map", std::ios::app) << "E: fixed nonsense\n";
  testing::internal::CaptureStderr();
  ASSERT_TRUE(NtcompatUseMachine(root_.c_str()));
  std::string complaint = testing::internal::GetCapturedStderr();
  EXPECT_NE(complaint.find("drives.map line"), std::string::npos) << complaint;
  EXPECT_EQ(NtcompatGetDrives(nullptr, 0), 2u);
}

TEST_F(MachineTest, MachinesAreSeparate) {
  std::string other = folder_ + "/other";
  NtcompatDrive d{};
  d.letter = 'D';
  d.type = NTCOMPAT_DRIVE_FIXED;
  std::strcpy(d.hostRoot, folder_.c_str());
  ASSERT_TRUE(NtcompatMapDrive(&d));
  fs::create_directories(root_ + "/drive_c/OnlyHere");

  ASSERT_TRUE(NtcompatUseMachine(other.c_str()));
  EXPECT_FALSE(NtcompatGetDrive('D', &d));
  EXPECT_EQ(Host("C:\\OnlyHere"), other + "/drive_c/OnlyHere");
  EXPECT_FALSE(fs::exists(other + "/drive_c/OnlyHere"));
  char buffer[NTCOMPAT_HOST_PATH_SIZE];
  ASSERT_GT(NtcompatGetMachineRoot(buffer, sizeof buffer), 0u);
  EXPECT_EQ(std::string(buffer), other);
}

TEST_F(MachineTest, ProcessesMeetingANewMachineAtOnceBothSucceed) {
  std::string fresh = folder_ + "/fresh";
  pid_t children[4];
  for (pid_t &child : children) {
    child = fork();
    if (child == 0) _exit(NtcompatUseMachine(fresh.c_str()) && NtcompatGetDrives(nullptr, 0) == 2 ? 0 : 1);
  }
  for (pid_t child : children) {
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ASSERT_TRUE(NtcompatUseMachine(fresh.c_str()));
  EXPECT_EQ(NtcompatGetDrives(nullptr, 0), 2u);
}

}  // namespace
