// Search handles, listings, tree walks and the walkers built on them.
#include <string.h>

#include <algorithm>
#include <set>
#include <vector>

#include "files_fixture.h"

namespace {

class FindTest : public FilesTest {
 protected:
  // Every entry a search of the pattern returns, by path, in the platform's order.
  std::vector<std::string> Search(const char *pattern) {
    std::vector<std::string> paths;
    OsFileInfo entry;
    OsFindHandle search;
    if (OsFindFirst(pattern, &entry, &search) != OS_OK) return paths;
    do {
      paths.push_back(entry.path);
    } while (OsFindNext(search, &entry) == OS_OK);
    OsFindClose(search);
    return paths;
  }

  static std::set<std::string> Sorted(const std::vector<std::string> &paths) {
    return {paths.begin(), paths.end()};
  }
};

// Records what a walk hands over, and stops it at a chosen entry.
struct Recorder {
  std::vector<std::string> paths;
  size_t stopAt = 0;  // 1-based; 0 = never
  static OsStatus Record(const OsFileInfo *entry, void *data) {
    auto *self = static_cast<Recorder *>(data);
    self->paths.push_back(entry->path);
    return self->paths.size() == self->stopAt ? 7 : OS_OK;
  }
};

TEST_F(FindTest, FailedSearchesLeaveNothingToClose) {
  MakeDirectory("C:\\DATA");
  struct Case {
    const char *pattern;
    OsStatus status;
  } cases[] = {
      {"C:\\DATA\\*.LOG", OS_ERR_FILE_NOT_FOUND},
      {"C:\\NODIR\\*.LOG", OS_ERR_PATH_NOT_FOUND},
      {"", OS_ERR_PATH_NOT_FOUND},
      {nullptr, OS_ERR_INVALID},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.pattern ? c.pattern : "(null)");
    OsFileInfo entry;
    OsFindHandle search = reinterpret_cast<OsFindHandle>(0x1234);
    EXPECT_EQ(OsFindFirst(c.pattern, &entry, &search), c.status);
    EXPECT_EQ(search, reinterpret_cast<OsFindHandle>(0x1234));
    EXPECT_EQ(OsFileExist(c.pattern), c.status);
  }
}

TEST_F(FindTest, EntriesDescribeTheirFiles) {
  Put("C:\\DATA\\REPORT.LOG", std::string(300, 'r'));
  ASSERT_TRUE(SetFileAttributesA("C:\\DATA\\REPORT.LOG", FILE_ATTRIBUTE_READONLY));
  OsFileInfo entry;
  ASSERT_EQ(OsFileQuery("C:\\DATA\\report.log", &entry), OS_OK);
  EXPECT_STREQ(entry.name, "REPORT.LOG");
  EXPECT_STREQ(entry.path, "C:\\DATA\\REPORT.LOG");
  EXPECT_EQ(entry.size, 300u);
  EXPECT_TRUE(entry.attributes & OS_FILE_ATTR_READONLY);
  EXPECT_EQ(entry.reserved, 0u);
  EXPECT_GE(entry.written.year, 2020);

  ASSERT_EQ(OsFileQuery("C:\\DATA", &entry), OS_OK);  // a directory, no trailing backslash
  EXPECT_STREQ(entry.name, "DATA");
  EXPECT_TRUE(entry.attributes & OS_FILE_ATTR_DIRECTORY);
  EXPECT_EQ(OsFileExist("C:\\DATA"), OS_OK);
  EXPECT_EQ(OsFileExist("C:\\DATA\\R*.L?G"), OS_OK);
  EXPECT_EQ(OsFileExist("C:\\DATA\\MISSING.LOG"), OS_ERR_FILE_NOT_FOUND);
}

TEST_F(FindTest, DotEntriesAppearBelowTheRootOnly) {
  Put("C:\\DATA\\SUB\\A.TXT");
  EXPECT_EQ(
      Sorted(Search("C:\\DATA\\SUB\\*.*")),
      (std::set<std::string>{"C:\\DATA\\SUB\\.", "C:\\DATA\\SUB\\..", "C:\\DATA\\SUB\\A.TXT"}));
  for (const auto &path : Search("C:\\*.*")) {
    EXPECT_NE(path, "C:\\.");
    EXPECT_NE(path, "C:\\..");
  }
  OsFileInfo entry;
  OsFindHandle search;
  ASSERT_EQ(OsFindFirst("C:\\DATA\\SUB\\A.TXT", &entry, &search), OS_OK);
  memset(&entry, 0x5A, sizeof entry);
  EXPECT_EQ(OsFindNext(search, &entry), OS_ERR_NO_MORE_FILES);
  EXPECT_EQ(static_cast<unsigned char>(entry.name[0]), 0x5A);  // untouched
  OsFindClose(search);
}

TEST_F(FindTest, LongNamesKeepTwelveCharactersAndWholePaths) {
  Put("C:\\DATA\\QUARTERLYREPORT.LOG", "q");
  Put("C:\\DATA\\QUARTERLYREPORT.TXT", "t");
  std::vector<std::string> names;
  uint32_t count = 0;
  OsFileInfo *list = nullptr;
  ASSERT_EQ(OsFindAll("C:\\DATA\\QUARTERLY*", &count, &list), OS_OK);
  ASSERT_EQ(count, 2u);
  // A volume that makes short names (NT's FAT and NTFS, Wine's) reports them, and the entry
  // then carries the short name in both fields; the stand-in's volumes make none.
  std::set<std::string> expected;
  for (const char *file : {"QUARTERLYREPORT.LOG", "QUARTERLYREPORT.TXT"}) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((std::string("C:\\DATA\\") + file).c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    FindClose(search);
    expected.insert(std::string("C:\\DATA\\") +
                    (found.cAlternateFileName[0] ? found.cAlternateFileName : file));
  }
  for (uint32_t i = 0; i < count; ++i) {
    std::string path = list[i].path;
    std::string name = path.substr(path.rfind('\\') + 1);
    EXPECT_EQ(list[i].name, name.substr(0, 12));
    names.push_back(path);
  }
  OsFindAllFree(list);
  EXPECT_EQ(Sorted(names), expected);
  // Walkers that build paths from entries reach the right files.
  EXPECT_EQ(OsDirDelete("C:\\DATA\\*.LOG", 0), OS_OK);
  EXPECT_FALSE(Exists("C:\\DATA\\QUARTERLYREPORT.LOG"));
  EXPECT_TRUE(Exists("C:\\DATA\\QUARTERLYREPORT.TXT"));
}

TEST_F(FindTest, FindAllCountsItsMatchesOrNone) {
  for (const char *name : {"C:\\DATA\\A.LOG", "C:\\DATA\\B.LOG", "C:\\DATA\\C.LOG"}) Put(name);
  Put("C:\\DATA\\D.TXT");
  uint32_t count = 99;
  OsFileInfo *list = nullptr;
  ASSERT_EQ(OsFindAll("C:\\DATA\\*.LOG", &count, &list), OS_OK);
  EXPECT_EQ(count, 3u);
  ASSERT_NE(list, nullptr);
  OsFindAllFree(list);

  // Enough entries to make the list grow several times, none lost or repeated.
  std::set<std::string> made;
  for (int i = 0; i < 100; ++i) {
    std::string name = "C:\\MANY\\F" + std::to_string(i) + ".DAT";
    Put(name.c_str());
    made.insert(name);
  }
  ASSERT_EQ(OsFindAll("C:\\MANY\\*.DAT", &count, &list), OS_OK);
  std::set<std::string> listed;
  for (uint32_t i = 0; i < count; ++i) listed.insert(list[i].path);
  OsFindAllFree(list);
  EXPECT_EQ(count, 100u);
  EXPECT_EQ(listed, made);

  OsFileInfo *untouched = reinterpret_cast<OsFileInfo *>(0x1234);
  count = 99;
  EXPECT_EQ(OsFindAll("C:\\DATA\\*.DOC", &count, &untouched), OS_ERR_FILE_NOT_FOUND);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(untouched, reinterpret_cast<OsFileInfo *>(0x1234));
}

TEST_F(FindTest, WalksHandOverADirectoryBeforeItsSubdirectories) {
  Put("C:\\DATA\\ONE.LOG");
  Put("C:\\DATA\\SKIP.TXT");
  Put("C:\\DATA\\SUB.DIR\\TWO.LOG");
  Put("C:\\DATA\\PLAIN\\THREE.LOG");
  Put("C:\\DATA\\PLAIN\\DEEP\\FOUR.LOG");

  Recorder all;
  uint32_t visited = 0;
  ASSERT_EQ(OsFindFiles("C:\\DATA\\*.LOG", 1, Recorder::Record, &all, &visited), OS_OK);
  EXPECT_EQ(visited, 4u);
  ASSERT_EQ(all.paths.size(), 4u);
  EXPECT_EQ(all.paths[0], "C:\\DATA\\ONE.LOG");
  auto at = [&](const char *path) {
    return std::find(all.paths.begin(), all.paths.end(), path) - all.paths.begin();
  };
  EXPECT_LT(at("C:\\DATA\\PLAIN\\THREE.LOG"), at("C:\\DATA\\PLAIN\\DEEP\\FOUR.LOG"));
  EXPECT_LT(at("C:\\DATA\\SUB.DIR\\TWO.LOG"), 4);

  Recorder stopped;
  stopped.stopAt = 3;
  EXPECT_EQ(OsFindFiles("C:\\DATA\\*.LOG", 1, Recorder::Record, &stopped, &visited), 7u);
  EXPECT_EQ(visited, 3u);
  EXPECT_EQ(stopped.paths.size(), 3u);

  Recorder flat;
  EXPECT_EQ(OsFindFiles("C:\\DATA\\*.LOG", 0, Recorder::Record, &flat, &visited), OS_OK);
  EXPECT_EQ(flat.paths, std::vector<std::string>{"C:\\DATA\\ONE.LOG"});

  Recorder none;
  visited = 99;
  EXPECT_EQ(OsFindFiles("C:\\DATA\\*.DOC", 0, Recorder::Record, &none, &visited), OS_OK);
  EXPECT_EQ(visited, 0u);
  EXPECT_TRUE(none.paths.empty());
  EXPECT_EQ(OsFindFiles("C:\\NODIR\\*.LOG", 1, Recorder::Record, &none, &visited), OS_OK);
  EXPECT_EQ(visited, 0u);
}

TEST_F(FindTest, AWalkWithoutADirectoryPartStaysInTheCurrentDirectory) {
  Put("C:\\DATA\\TOP.LOG");
  Put("C:\\DATA\\SUB\\LOW.LOG");
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\DATA"));
  Recorder walk;
  uint32_t visited = 0;
  EXPECT_EQ(OsFindFiles("*.LOG", 1, Recorder::Record, &walk, &visited), OS_OK);
  EXPECT_EQ(walk.paths, std::vector<std::string>{"TOP.LOG"});
}

TEST_F(FindTest, DirQueryAddsUpSizes) {
  Put("C:\\DATA\\A.BIN", std::string(100, 'a'));
  Put("C:\\DATA\\B.BIN", std::string(200, 'b'));
  Put("C:\\DATA\\SUB\\C.BIN", std::string(50, 'c'));
  uint32_t total = 1, visited = 0;
  EXPECT_EQ(OsDirQuery("C:\\DATA\\*.BIN", 0, &visited, &total), OS_OK);
  EXPECT_EQ(total, 300u);
  EXPECT_EQ(visited, 2u);
  EXPECT_EQ(OsDirQuery("C:\\DATA\\*.BIN", 1, nullptr, &total), OS_OK);
  EXPECT_EQ(total, 350u);
  EXPECT_EQ(OsDirQuery("C:\\NODIR\\*.*", 1, &visited, &total), OS_OK);
  EXPECT_EQ(total, 0u);
  EXPECT_EQ(visited, 0u);
}

TEST_F(FindTest, DirDeleteRemovesMatchingFilesAndStopsAtADirectory) {
  Put("C:\\DATA\\A.TMP");
  Put("C:\\DATA\\B.TMP");
  Put("C:\\DATA\\KEEP.TXT");
  Put("C:\\DATA\\SUB\\C.TMP");
  EXPECT_EQ(OsDirDelete("C:\\DATA\\*.TMP", 1), OS_OK);
  EXPECT_FALSE(Exists("C:\\DATA\\A.TMP"));
  EXPECT_FALSE(Exists("C:\\DATA\\B.TMP"));
  EXPECT_FALSE(Exists("C:\\DATA\\SUB\\C.TMP"));
  EXPECT_TRUE(Exists("C:\\DATA\\KEEP.TXT"));
  EXPECT_NE(OsDirDelete("C:\\DATA\\*.*", 0), OS_OK);  // "." is a directory
}

TEST_F(FindTest, PurgeEmptiesProtectedFilesAndNestedFolders) {
  Put("C:\\TREE\\PLAIN.TXT");
  Put("C:\\TREE\\HIDDEN.TXT");
  Put("C:\\TREE\\RO.TXT");
  Put("C:\\TREE\\ALL.TXT");
  Put("C:\\TREE\\SUB\\DEEP\\RO.TXT");
  Put("C:\\TREE\\SUB\\AVERYLONGFILENAME.TXT");
  ASSERT_TRUE(SetFileAttributesA("C:\\TREE\\HIDDEN.TXT", FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(SetFileAttributesA("C:\\TREE\\RO.TXT", FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(SetFileAttributesA("C:\\TREE\\ALL.TXT", FILE_ATTRIBUTE_READONLY |
                                                          FILE_ATTRIBUTE_HIDDEN |
                                                          FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(SetFileAttributesA("C:\\TREE\\SUB\\DEEP\\RO.TXT", FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(SetFileAttributesA("C:\\TREE\\SUB", FILE_ATTRIBUTE_HIDDEN));

  EXPECT_EQ(OsDirPurge("C:\\TREE", 0), OS_OK);
  EXPECT_TRUE(Exists("C:\\TREE"));
  EXPECT_TRUE(std::filesystem::is_empty(Host("C:\\TREE")));

  Put("C:\\TREE\\SUB\\X.TXT");
  EXPECT_EQ(OsDirPurge("C:\\TREE\\", 1), OS_OK);
  EXPECT_FALSE(Exists("C:\\TREE"));

  EXPECT_EQ(OsDirPurge("C:\\TREE", 0), OS_OK);  // missing: an empty walk
  EXPECT_NE(OsDirPurge("C:\\TREE", 1), OS_OK);  // but it cannot be removed
  EXPECT_EQ(OsDirPurge("", 1), OS_ERR_PATH_NOT_FOUND);
  EXPECT_TRUE(Exists(SystemFolder().c_str()));
}

TEST_F(FindTest, OverlongPatternsAndPathsGetAStatus) {
  std::string pattern = "C:\\" + std::string(234, 'P') + "\\*.*";  // 241 characters
  OsFileInfo entry;
  OsFindHandle search;
  EXPECT_EQ(OsFindFirst(pattern.c_str(), &entry, &search), 206u);
  uint32_t count = 9;
  OsFileInfo *list;
  EXPECT_EQ(OsFindAll(pattern.c_str(), &count, &list), 206u);
  EXPECT_EQ(count, 0u);

  // A name that the platform holds (Win32 takes paths of 259 characters) but that makes the
  // entry's path longer than 256: refused, never cut, also inside a walk and a purge.
  std::string folder = "C:\\" + std::string(200, 'F');
  MakeDirectory(folder.c_str());
  std::string file = folder + "\\" + std::string(55, 'n');
  std::ofstream(Host(file.c_str())) << "x";
  std::string inside = folder + "\\*.*";
  // Where the volume makes short names (as Wine's does), the entry carries the file's short
  // name, which fits: both are NT's answers.
  WIN32_FIND_DATAA found;
  HANDLE lookup = FindFirstFileA(file.c_str(), &found);
  ASSERT_NE(lookup, INVALID_HANDLE_VALUE);
  FindClose(lookup);
  if (found.cAlternateFileName[0] != '\0') {
    ASSERT_EQ(OsFindAll(inside.c_str(), &count, &list), OS_OK);
    EXPECT_EQ(std::string(list[count - 1].path), folder + "\\" + found.cAlternateFileName);
    OsFindAllFree(list);
    return;
  }
  EXPECT_EQ(OsFindAll(inside.c_str(), &count, &list), 206u);
  Recorder walk;
  EXPECT_EQ(OsFindFiles("C:\\*.*", 1, Recorder::Record, &walk, nullptr), 206u);
  EXPECT_EQ(OsDirPurge(folder.c_str(), 1), 206u);
  EXPECT_TRUE(Exists(folder.c_str()));
}

TEST_F(FindTest, WalksDoNotFollowDirectoryLinks) {
  Put("C:\\LOOP\\A.TXT");
  Put("C:\\OUTSIDE\\PRECIOUS.TXT");
  std::error_code made;
  std::filesystem::create_directory_symlink(Host("C:\\LOOP"), Host("C:\\LOOP") + "/SELF", made);
  if (made && WineDepartsFromNt("directory links (Wine makes no symbolic link)")) return;
  ASSERT_FALSE(made) << made.message();
  std::filesystem::create_directory_symlink(Host("C:\\OUTSIDE"), Host("C:\\LOOP") + "/OUT");

  Recorder walk;
  uint32_t visited = 0;
  EXPECT_EQ(OsFindFiles("C:\\LOOP\\*.TXT", 1, Recorder::Record, &walk, &visited), OS_OK);
  EXPECT_EQ(walk.paths, std::vector<std::string>{"C:\\LOOP\\A.TXT"});

  // The purge removes the links; what they lead to keeps its files and its attributes.
  const DWORD guarded = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
  ASSERT_TRUE(SetFileAttributesA("C:\\OUTSIDE", guarded));
  EXPECT_EQ(OsDirPurge("C:\\LOOP", 1), OS_OK);
  EXPECT_FALSE(Exists("C:\\LOOP"));
  EXPECT_EQ(Contents("C:\\OUTSIDE\\PRECIOUS.TXT"), "");
  EXPECT_TRUE(Exists("C:\\OUTSIDE\\PRECIOUS.TXT"));
  EXPECT_EQ(GetFileAttributesA("C:\\OUTSIDE"), guarded);
}

}  // namespace
