// Directories, drives and paths.
#include <string.h>

#include "files_fixture.h"

namespace {

class DirTest : public FilesTest {};

TEST_F(DirTest, TestsDirectoriesWithAndWithoutTrailingBackslash) {
  MakeDirectory("C:\\DATA");
  Put("C:\\DATA\\FILE.TXT");
  struct Case {
    const char *path;
    OsStatus status;
  } cases[] = {
      {"C:\\DATA", OS_OK},
      {"C:\\DATA\\", OS_OK},
      {"c:/data/", OS_OK},
      {"C:\\", OS_OK},
      {"\\", OS_OK},
      {"C:\\DATA\\FILE.TXT", OS_ERR_PATH_NOT_FOUND},
      {"C:\\NONE", OS_ERR_PATH_NOT_FOUND},
      {"", OS_ERR_PATH_NOT_FOUND},
      // A drive alone is no folder to the run time's _stat.
      {"C:", OS_ERR_PATH_NOT_FOUND},
      {"Q:", OS_ERR_PATH_NOT_FOUND},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    char path[64];
    strcpy(path, c.path);
    EXPECT_EQ(OsDirExist(path, 0), c.status);
    EXPECT_STREQ(path, c.path);
    if (c.status == OS_OK) {
      EXPECT_EQ(OsDirExist(path, 1), OS_OK);
      EXPECT_STREQ(path, c.path);
    }
  }
  EXPECT_EQ(OsDirExist(nullptr, 1), OS_ERR_INVALID);
}

TEST_F(DirTest, CreatesEveryMissingLevel) {
  MakeDirectory("C:\\BASE");
  const char *cases[] = {"C:\\BASE\\A\\B\\C", "C:\\BASE\\X\\Y\\", "C:\\NEW"};
  for (const char *c : cases) {
    SCOPED_TRACE(c);
    char path[64];
    strcpy(path, c);
    EXPECT_EQ(OsDirExist(path, 1), OS_OK);
    EXPECT_STREQ(path, c);
    EXPECT_TRUE(std::filesystem::is_directory(Host(c)));
  }
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\BASE"));
  char bare[] = "HERE";
  EXPECT_EQ(OsDirExist(bare, 1), OS_OK);
  EXPECT_TRUE(std::filesystem::is_directory(Host("C:\\BASE\\HERE")));
}

TEST_F(DirTest, CreationFailsWhereNothingMayBeMade) {
  char missingDrive[] = "Q:\\A\\B";
  EXPECT_EQ(OsDirExist(missingDrive, 1), OS_ERR_PATH_NOT_FOUND);
  EXPECT_STREQ(missingDrive, "Q:\\A\\B");

  // A file holds the name: below a root the test's status; deeper, the run time's 17 for
  // the name that exists, from the attempt after the parent was found.
  Put("C:\\TAKEN");
  Put("C:\\DIR\\TAKEN");
  char taken[] = "C:\\TAKEN";
  EXPECT_EQ(OsDirExist(taken, 1), OS_ERR_PATH_NOT_FOUND);
  char deeper[] = "C:\\DIR\\TAKEN";
  EXPECT_EQ(OsDirExist(deeper, 1), 17u);
  char below[] = "C:\\TAKEN\\SUB";
  EXPECT_NE(OsDirExist(below, 1), OS_OK);
  EXPECT_EQ(Contents("C:\\TAKEN"), "");
}

TEST_F(DirTest, RemoveAndRenameKeepWhatTheyCannotChange) {
  Put("C:\\FULL\\FILE.TXT", "kept");
  EXPECT_NE(OsDirRemove("C:\\FULL"), OS_OK);
  EXPECT_EQ(Contents("C:\\FULL\\FILE.TXT"), "kept");
  EXPECT_EQ(OsDirRemove("C:\\NONE"), OS_ERR_FILE_NOT_FOUND);

  MakeDirectory("C:\\OTHER");
  EXPECT_EQ(OsDirRename("C:\\FULL", "C:\\OTHER"), 17u);
  EXPECT_EQ(OsDirRename("C:\\FULL", "C:\\OTHER\\MOVED"), OS_OK);
  EXPECT_EQ(Contents("C:\\OTHER\\MOVED\\FILE.TXT"), "kept");
  MakeDirectory("C:\\EMPTY");
  EXPECT_EQ(OsDirRemove("C:\\EMPTY"), OS_OK);
  EXPECT_FALSE(Exists("C:\\EMPTY"));
}

TEST_F(DirTest, DrivesReportSerialNumberAndSpace) {
  uint32_t serial = 0;
  EXPECT_EQ(OsDriveGetSerialNumber("C:\\", &serial), OS_OK);
  EXPECT_EQ(serial, SerialNumberOf("C:\\"));

  EXPECT_EQ(OsDriveGetSpaceInfo("C:\\", nullptr, nullptr, nullptr), OS_OK);
  uint32_t bytes = 0, total = 0, free = 0;
  EXPECT_EQ(OsDriveGetSpaceInfo(nullptr, &bytes, &total, &free), OS_OK);
  EXPECT_GT(bytes, 0u);
  EXPECT_GT(total, 0u);
  EXPECT_LE(free, total);

  serial = 42;
  bytes = 42;
  // No such drive: NT reports the root's path as not found.
  EXPECT_EQ(OsDriveGetSerialNumber("Q:\\", &serial), OS_ERR_PATH_NOT_FOUND);
  EXPECT_EQ(OsDriveGetSpaceInfo("Q:\\", &bytes, nullptr, nullptr), OS_ERR_PATH_NOT_FOUND);
  EXPECT_EQ(serial, 42u);
  EXPECT_EQ(bytes, 42u);
}

TEST_F(DirTest, ChangeExtRenamesToTheNewExtension) {
  struct Case {
    const char *file, *extension, *renamed;
  } cases[] = {
      {"C:\\DATA\\REPORT.LOG", ".TMP", "C:\\DATA\\REPORT.TMP"},
      {"C:\\DATA\\REPORT.LOG", "TMP", "C:\\DATA\\REPORT.TMP"},
      {"C:\\DATA\\README", "TMP", "C:\\DATA\\README.TMP"},
      {"C:\\DATA\\REPORT.OLD.LOG", "TMP", "C:\\DATA\\REPORT.OLD.TMP"},
      {"C:\\V1.0\\README", ".TMP", "C:\\V1.0\\README.TMP"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    Put(c.file, c.file);
    EXPECT_EQ(OsFileChangeExt(c.file, c.extension), OS_OK);
    EXPECT_FALSE(Exists(c.file));
    EXPECT_EQ(Contents(c.renamed), c.file);
    std::filesystem::remove(Host(c.renamed));
  }
  EXPECT_EQ(OsFileChangeExt("C:\\DATA\\NONE.LOG", "TMP"), OS_ERR_FILE_NOT_FOUND);
  Put("C:\\DATA\\BUSY.LOG");
  Put("C:\\DATA\\BUSY.TMP");
  EXPECT_EQ(OsFileChangeExt("C:\\DATA\\BUSY.LOG", "TMP"), 17u);

  // The new name is composed in 256 bytes.
  std::string longName = "C:\\" + std::string(248, 'L') + ".A";  // 253 characters
  EXPECT_EQ(OsFileChangeExt(longName.c_str(), "LONG"), 206u);
}

TEST_F(DirTest, PathMakeComposesAsTheRunTimeDoes) {
  struct Case {
    const char *drive, *directory, *name, *extension, *path;
  } cases[] = {
      {nullptr, "C:\\DATA", "*", "*", "C:\\DATA\\*.*"},
      {nullptr, "C:\\DATA\\", "*", "*", "C:\\DATA\\*.*"},
      {"D", "\\DIR/", "FILE", ".EXT", "D:\\DIR/FILE.EXT"},
      {"C:", "", "NAME", "", "C:NAME"},
      {"", nullptr, nullptr, nullptr, ""},
  };
  for (const auto &c : cases) {
    char out[64];
    OsFilePathMake(c.drive, c.directory, c.name, c.extension, out);
    EXPECT_STREQ(out, c.path);
  }
}

TEST_F(DirTest, PathSplitFindsTheFourParts) {
  struct Case {
    const char *path, *drive, *directory, *name, *extension;
  } cases[] = {
      {"C:\\DATA\\REPORT.OLD.LOG", "C:", "\\DATA\\", "REPORT.OLD", ".LOG"},
      {"C:NAME", "C:", "", "NAME", ""},
      {"a/b\\c.d/e", "", "a/b\\c.d/", "e", ""},
      {"", "", "", "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    char drive[3], directory[256], name[256], extension[256];
    OsFilePathSplit(c.path, drive, directory, name, extension);
    EXPECT_STREQ(drive, c.drive);
    EXPECT_STREQ(directory, c.directory);
    EXPECT_STREQ(name, c.name);
    EXPECT_STREQ(extension, c.extension);
    OsFilePathSplit(c.path, nullptr, nullptr, nullptr, nullptr);
  }
  // Parts are cut to their fields, never overrun.
  std::string longName(400, 'n');
  char name[256];
  OsFilePathSplit(longName.c_str(), nullptr, nullptr, name, nullptr);
  EXPECT_EQ(strlen(name), 255u);
}

TEST_F(DirTest, PathExpandCompletesRelativePaths) {
  MakeDirectory("C:\\WORK");
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\WORK"));
  char out[255];
  EXPECT_STREQ(OsFilePathExpand(out, nullptr), "C:\\WORK");
  EXPECT_STREQ(OsFilePathExpand(out, ""), "C:\\WORK");
  EXPECT_STREQ(OsFilePathExpand(out, "SUB\\..\\.\\FILE.TXT"), "C:\\WORK\\FILE.TXT");
  EXPECT_STREQ(OsFilePathExpand(out, "\\ROOT.TXT"), "C:\\ROOT.TXT");
  std::string fits = "C:\\" + std::string(251, 'f');     // 254 characters and the NUL
  std::string tooLong = "C:\\" + std::string(252, 'f');  // one more
  EXPECT_STREQ(OsFilePathExpand(out, fits.c_str()), fits.c_str());
  EXPECT_EQ(OsFilePathExpand(out, tooLong.c_str()), nullptr);
  EXPECT_EQ(OsFilePathExpand(nullptr, "X"), nullptr);
}

}  // namespace

namespace {

// Every path-taking export given an empty, a missing or no path answers with a status and
// makes nothing. (The walks are the exception by design: nothing to walk is an empty walk.)
TEST_F(DirTest, EmptyMissingAndNullPathsGetAStatus) {
  for (const char *path : {"", "C:\\MISSING\\NONE.TXT", static_cast<const char *>(nullptr)}) {
    SCOPED_TRACE(path ? path : "(null)");
    OsFileHandle file = 3;
    OsFileInfo info;
    uint32_t number = 0;
    uint16_t word = OS_FILE_ATTR_NORMAL;
    OsDateTime when = {12, 0, 0, 0, 1, 6, 2001, 5};
    std::string writable = path ? path : "";
    char *copy = path ? writable.data() : nullptr;
    EXPECT_NE(OsFileOpen(path, OS_FILE_READ, &file), OS_OK);
    EXPECT_NE(OsFileCreate(copy, OS_FILE_WRITE, &file), OS_OK);
    EXPECT_EQ(file, 3u);
    EXPECT_NE(OsFileInfoGet(path, &info), OS_OK);
    EXPECT_NE(OsFileInfoSet(path, &word, nullptr, nullptr, nullptr), OS_OK);
    EXPECT_NE(OsFileInfoSet(path, nullptr, nullptr, nullptr, &when), OS_OK);
    EXPECT_NE(OsFileDelete(path), OS_OK);
    EXPECT_NE(OsFileCopy(path, "C:\\COPY.TXT"), OS_OK);
    EXPECT_NE(OsFileRename(path, "C:\\MOVED.TXT"), OS_OK);
    EXPECT_NE(OsFileCompare(path, path, nullptr, 64, &number), OS_OK);
    EXPECT_NE(OsFileChangeExt(path, "TMP"), OS_OK);
    EXPECT_NE(OsFileQuery(path, &info), OS_OK);
    EXPECT_NE(OsFileExist(path), OS_OK);
    EXPECT_NE(OsDirExist(copy, path && *path ? 0 : 1), OS_OK);
    EXPECT_NE(OsDirRemove(path), OS_OK);
    EXPECT_NE(OsDirRename(path, "C:\\NEWNAME"), OS_OK);
    EXPECT_NE(OsDirPurge(path, 1), OS_OK);
  }
  EXPECT_FALSE(Exists("C:\\MISSING"));
  EXPECT_FALSE(Exists("C:\\COPY.TXT"));
  EXPECT_FALSE(Exists("C:\\NEWNAME"));
}

}  // namespace
