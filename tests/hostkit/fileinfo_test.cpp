// File information, attributes and times, copy, delete, rename and comparison.
#include <string.h>
#include <time.h>

#include "files_fixture.h"

namespace {

bool SameTime(const OsDateTime &a, const OsDateTime &b) {
  return a.hour == b.hour && a.minute == b.minute && a.second == b.second &&
         a.milliseconds == b.milliseconds && a.day == b.day && a.month == b.month &&
         a.year == b.year && a.dayOfWeek == b.dayOfWeek;
}

class FileInfoTest : public FilesTest {
 protected:
  DWORD Attributes(const char *path) { return GetFileAttributesA(path); }

  // A file written through the library, so it carries what writing gives it.
  void Write(const char *path, const std::string &contents) {
    std::string copy(path);
    OsFileHandle file;
    ASSERT_EQ(OsFileCreate(copy.data(), OS_FILE_WRITE | OS_FILE_MAKE_DIRS, &file), OS_OK);
    ASSERT_EQ(OsFileWrite(file, contents.data(), static_cast<uint32_t>(contents.size())), OS_OK);
    ASSERT_EQ(OsFileClose(file), OS_OK);
  }
};

TEST_F(FileInfoTest, DescribesAFreshlyWrittenFile) {
  Write("C:\\DATA\\REPORT.LOG", "twelve bytes");
  OsFileInfo info;
  memset(&info, 0x5A, sizeof info);
  ASSERT_EQ(OsFileInfoGet("C:\\DATA\\REPORT.LOG", &info), OS_OK);
  EXPECT_STREQ(info.name, "REPORT.LOG");
  EXPECT_STREQ(info.path, "C:\\DATA\\REPORT.LOG");
  EXPECT_EQ(info.attributes & OS_FILE_ATTR_ARCHIVE, OS_FILE_ATTR_ARCHIVE);
  EXPECT_EQ(info.attributes & (OS_FILE_ATTR_DIRECTORY | OS_FILE_ATTR_READONLY), 0);
  EXPECT_EQ(info.size, 12u);
  EXPECT_EQ(info.reserved, 0u);

  time_t now = time(nullptr);
  struct tm local = *localtime(&now);
  for (const OsDateTime *t : {&info.created, &info.accessed, &info.written}) {
    EXPECT_EQ(t->year, local.tm_year + 1900);
    EXPECT_EQ(t->month, local.tm_mon + 1);
    EXPECT_EQ(t->day, local.tm_mday);
    EXPECT_EQ(t->dayOfWeek, local.tm_wday);
    EXPECT_LT(t->milliseconds, 1000);
    EXPECT_LT(abs((t->hour * 60 + t->minute) - (local.tm_hour * 60 + local.tm_min)), 2);
  }
}

TEST_F(FileInfoTest, ALongNameKeepsTwelveCharactersAndTheWholePath) {
  Write("C:\\DATA\\QUARTERLYREPORT.LOG", "x");
  OsFileInfo info;
  ASSERT_EQ(OsFileInfoGet("C:\\DATA\\QUARTERLYREPORT.LOG", &info), OS_OK);
  EXPECT_STREQ(info.name, "QUARTERLYREP");
  EXPECT_STREQ(info.path, "C:\\DATA\\QUARTERLYREPORT.LOG");
}

TEST_F(FileInfoTest, DescribesFilesOnly) {
  MakeDirectory("C:\\DATA");
  OsFileInfo info;
  EXPECT_NE(OsFileInfoGet("C:\\DATA", &info), OS_OK);
  EXPECT_EQ(OsFileInfoGet("C:\\DATA\\MISSING.LOG", &info), OS_ERR_FILE_NOT_FOUND);
  if (!WineDepartsFromNt("an empty name is a missing path on NT, a missing file to Wine")) {
    EXPECT_EQ(OsFileInfoGet("", &info), OS_ERR_PATH_NOT_FOUND);
  }
  EXPECT_EQ(OsFileInfoGet(nullptr, &info), OS_ERR_INVALID);
}

TEST_F(FileInfoTest, AttributeWordsAreCheckedBeforeAnythingChanges) {
  struct Case {
    uint16_t word;
    OsStatus status;
    DWORD platform;  // what the file then has, ignoring archive
  } cases[] = {
      {OS_FILE_ATTR_READONLY, OS_OK, FILE_ATTRIBUTE_READONLY},
      {OS_FILE_ATTR_HIDDEN | OS_FILE_ATTR_SYSTEM, OS_OK,
       FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
      {OS_FILE_ATTR_NORMAL, OS_OK, 0},
      {0, OS_ERR_INVALID, FILE_ATTRIBUTE_HIDDEN},
      {0x0040, OS_ERR_INVALID, FILE_ATTRIBUTE_HIDDEN},
  };
  OsDateTime when = {12, 0, 0, 0, 1, 6, 2001, 5};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.word);
    Put("C:\\ATTR.DAT", "a");
    ASSERT_TRUE(SetFileAttributesA("C:\\ATTR.DAT", FILE_ATTRIBUTE_HIDDEN));
    for (const OsDateTime *written :
         {static_cast<const OsDateTime *>(nullptr), static_cast<const OsDateTime *>(&when)}) {
      EXPECT_EQ(OsFileInfoSet("C:\\ATTR.DAT", &c.word, nullptr, nullptr, written), c.status);
      EXPECT_EQ(Attributes("C:\\ATTR.DAT") & ~(DWORD)FILE_ATTRIBUTE_ARCHIVE &
                    ~(DWORD)FILE_ATTRIBUTE_NORMAL,
                c.platform);
    }
    ASSERT_TRUE(SetFileAttributesA("C:\\ATTR.DAT", FILE_ATTRIBUTE_NORMAL));
  }
  EXPECT_EQ(OsFileInfoSet("C:\\ATTR.DAT", nullptr, nullptr, nullptr, nullptr), OS_OK);
}

TEST_F(FileInfoTest, TimesReachAReadOnlyFileThatStaysReadOnly) {
  Put("C:\\RO.DAT", "r");
  ASSERT_TRUE(SetFileAttributesA("C:\\RO.DAT", FILE_ATTRIBUTE_READONLY));
  OsFileInfo before;
  ASSERT_EQ(OsFileInfoGet("C:\\RO.DAT", &before), OS_OK);

  OsDateTime written = {9, 30, 15, 250, 24, 12, 1999, 5};
  ASSERT_EQ(OsFileInfoSet("C:\\RO.DAT", nullptr, nullptr, nullptr, &written), OS_OK);
  EXPECT_TRUE(Attributes("C:\\RO.DAT") & FILE_ATTRIBUTE_READONLY);

  OsFileInfo after;
  ASSERT_EQ(OsFileInfoGet("C:\\RO.DAT", &after), OS_OK);
  EXPECT_TRUE(SameTime(after.written, written));
  if (!WineDepartsFromNt("creation times (Wine shows the host's change time, which the "
                         "read-only bit's round trip moves)")) {
    EXPECT_TRUE(SameTime(after.created, before.created));
  }
}

TEST_F(FileInfoTest, AnImpossibleDateFailsButTheWordIsStillSet) {
  Put("C:\\DATE.DAT", "d");
  OsDateTime month13 = {0, 0, 0, 0, 1, 13, 2001, 0};
  uint16_t word = OS_FILE_ATTR_HIDDEN;
  OsStatus status = OsFileInfoSet("C:\\DATE.DAT", &word, &month13, nullptr, nullptr);
  EXPECT_NE(status, OS_OK);
  EXPECT_TRUE(Attributes("C:\\DATE.DAT") & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(OsFileInfoSet("C:\\DATE.DAT", nullptr, &month13, nullptr, nullptr), status);
  EXPECT_TRUE(Attributes("C:\\DATE.DAT") & FILE_ATTRIBUTE_HIDDEN);
}

TEST_F(FileInfoTest, CopyOverwritesRenameRefusesAnExistingName) {
  Put("C:\\A.TXT", "first");
  Put("C:\\B.TXT", "second");
  EXPECT_EQ(OsFileCopy("C:\\A.TXT", "C:\\B.TXT"), OS_OK);
  EXPECT_EQ(Contents("C:\\B.TXT"), "first");
  EXPECT_EQ(OsFileRename("C:\\A.TXT", "C:\\B.TXT"), 183u);
  EXPECT_EQ(OsFileRename("C:\\A.TXT", "C:\\C.TXT"), OS_OK);
  EXPECT_EQ(Contents("C:\\C.TXT"), "first");
  EXPECT_EQ(OsFileDelete("C:\\C.TXT"), OS_OK);
  EXPECT_FALSE(Exists("C:\\C.TXT"));
  EXPECT_EQ(OsFileDelete("C:\\C.TXT"), OS_ERR_FILE_NOT_FOUND);
  EXPECT_EQ(OsFileCopy("C:\\NONE.TXT", "C:\\D.TXT"), OS_ERR_FILE_NOT_FOUND);
}

TEST_F(FileInfoTest, CompareFindsTheFirstDifferenceAndWhichFileIsShorter) {
  std::string base(2000, 'q');
  for (size_t i = 0; i < base.size(); ++i) base[i] = static_cast<char>('a' + i % 26);
  std::string differs = base;
  differs[700] = '!';
  struct Case {
    const char *name;
    std::string first, second;
    uint32_t size;
    OsStatus status;
    uint32_t offset;  // what the offset variable holds afterwards
  } cases[] = {
      {"identical", base, base, 256, OS_OK, 0xAAAA},
      {"both empty", "", "", 256, OS_OK, 0xAAAA},
      {"byte 700 differs", base, differs, 256, OS_ERR_FILES_DIFFER, 700},
      {"odd buffer", base, differs, 257, OS_ERR_FILES_DIFFER, 700},
      {"one large pass", base, differs, 1 << 20, OS_ERR_FILES_DIFFER, 700},
      {"first byte", base, "#" + base.substr(1), 2, OS_ERR_FILES_DIFFER, 0},
      {"second longer", base, base + "+", 256, OS_ERR_FILES_DIFFER, 0xAAAA},
      {"second shorter", base, base.substr(0, base.size() - 1), 256, OS_ERR_SHORT_READ, 0xAAAA},
      {"second empty", base, "", 256, OS_ERR_SHORT_READ, 0xAAAA},
      {"buffer of one byte", base, base, 1, OS_ERR_INVALID, 0xAAAA},
      {"buffer of none", base, "", 0, OS_ERR_INVALID, 0xAAAA},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Put("C:\\ONE.BIN", c.first);
    Put("C:\\TWO.BIN", c.second);
    for (bool lent : {true, false}) {
      std::string buffer(c.size, '\0');
      uint32_t offset = 0xAAAA;
      EXPECT_EQ(OsFileCompare("C:\\ONE.BIN", "C:\\TWO.BIN", lent ? buffer.data() : nullptr, c.size,
                              &offset),
                c.status);
      EXPECT_EQ(offset, c.offset);
    }
  }
  uint32_t offset = 1;
  EXPECT_EQ(OsFileCompare("C:\\ONE.BIN", "C:\\NONE.BIN", nullptr, 64, &offset),
            OS_ERR_FILE_NOT_FOUND);
  EXPECT_EQ(OsFileCompare("C:\\NONE.BIN", "C:\\ONE.BIN", nullptr, 64, &offset),
            OS_ERR_FILE_NOT_FOUND);
  EXPECT_EQ(offset, 1u);
}

}  // namespace
