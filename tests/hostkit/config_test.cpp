// Configuration files: reading lines and keys from real files on the machine, and the
// parsers of typed values.
#include <gtest/gtest.h>

#include <string.h>

#include <fstream>
#include <string>

#include "hostkit.h"
#include "test_machine.h"

namespace {

class CfgFileTest : public TestMachine {
 protected:
  // Writes content byte for byte (NULs and carriage returns included) and opens it.
  std::string Write(const std::string &content, const char *name = "C:\\settings.cfg") {
    std::ofstream(Host(name), std::ios::binary) << content;
    return name;
  }

  OsCfgFile *Open(const std::string &content) {
    OsCfgFile *file = nullptr;
    EXPECT_EQ(OsCfgOpen(Write(content).c_str(), &file), OS_OK);
    return file;
  }

  char line_[OS_CFG_LINE_SIZE];
  const char *value_ = nullptr;
};

TEST_F(CfgFileTest, SearchSkipsCommentsAndBlankLinesAndCountsThem) {
  OsCfgFile *file = Open(";remark\n\nDrive: 3\n");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(OsCfgKeySearch(file, "drive", line_, &value_), OS_OK);
  EXPECT_EQ(OsCfgLineNumberGet(file), 3u);
  EXPECT_STREQ(value_, "3");
  EXPECT_EQ(value_, line_ + strlen("Drive: "));  // a position inside the caller's buffer
  EXPECT_EQ(OsCfgKeySearch(file, "drive", line_, &value_), OS_ERR_CFG_EOF);
  EXPECT_EQ(OsCfgClose(file), OS_OK);
}

TEST_F(CfgFileTest, LinesArriveWithoutTheirLineEnds) {
  OsCfgFile *file = Open("Crlf:\t one\r\nLast: two");  // the last line has no line feed
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(OsCfgKeySearch(file, "crlf", line_, &value_), OS_OK);
  EXPECT_STREQ(value_, "one");
  EXPECT_EQ(OsCfgGets(file, line_), OS_OK);
  EXPECT_STREQ(line_, "Last: two");
  EXPECT_EQ(OsCfgGets(file, line_), OS_ERR_CFG_EOF);
  EXPECT_EQ(OsCfgLineNumberGet(file), 2u);  // unchanged by the failed read
  OsCfgClose(file);
}

TEST_F(CfgFileTest, KeyReadConsumesTheNextKeyLineWhateverItCarries) {
  OsCfgFile *file = Open("Drive :1\n Drive:2\nA: 1\n; comment\nB:2\n");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(OsCfgKeyRead(file, "drive", line_, &value_), OS_ERR_CFG_OTHER_KEY);  // blank before ':'
  EXPECT_EQ(OsCfgKeyRead(file, "drive", line_, &value_), OS_ERR_CFG_OTHER_KEY);  // blank before key
  EXPECT_EQ(OsCfgKeyRead(file, "B", line_, &value_), OS_ERR_CFG_OTHER_KEY);      // A is next
  EXPECT_EQ(OsCfgKeyRead(file, "b", line_, &value_), OS_OK);
  EXPECT_STREQ(value_, "2");
  EXPECT_EQ(OsCfgLineNumberGet(file), 5u);
  EXPECT_EQ(OsCfgKeyRead(file, "b", line_, &value_), OS_ERR_CFG_EOF);
  OsCfgClose(file);
}

TEST_F(CfgFileTest, LineNumberSetRewindsAndSkips) {
  OsCfgFile *file = Open("A:1\nB:2\nC:3\n");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(OsCfgKeySearch(file, "C", line_, &value_), OS_OK);
  EXPECT_EQ(OsCfgLineNumberSet(file, 0), OS_OK);
  EXPECT_EQ(OsCfgLineNumberGet(file), 0u);
  EXPECT_EQ(OsCfgKeySearch(file, "A", line_, &value_), OS_OK);
  EXPECT_EQ(OsCfgLineNumberSet(file, 1), OS_OK);
  EXPECT_EQ(OsCfgKeyRead(file, "B", line_, &value_), OS_OK);
  EXPECT_EQ(OsCfgLineNumberSet(file, 7), OS_ERR_CFG_EOF);
  EXPECT_EQ(OsCfgLineNumberGet(file), 3u);  // the lines the file has
  OsCfgClose(file);
}

TEST_F(CfgFileTest, LongLinesArriveInPiecesThatCountAsLines) {
  std::string l200(200, 'x');
  std::string l127(127, 'y');
  OsCfgFile *file = Open(l200 + "\n" + l127 + "\n" + "Key: after\n");
  ASSERT_NE(file, nullptr);
  memset(line_, 0x5A, sizeof line_);
  ASSERT_EQ(OsCfgGets(file, line_), OS_OK);
  EXPECT_EQ(strlen(line_), 127u);
  ASSERT_EQ(OsCfgGets(file, line_), OS_OK);
  EXPECT_EQ(strlen(line_), 73u);
  EXPECT_EQ(OsCfgLineNumberGet(file), 2u);
  ASSERT_EQ(OsCfgGets(file, line_), OS_OK);
  EXPECT_EQ(std::string(line_), l127);
  ASSERT_EQ(OsCfgGets(file, line_), OS_OK);
  EXPECT_STREQ(line_, "");  // the line feed after exactly 127 characters
  EXPECT_EQ(OsCfgKeySearch(file, "key", line_, &value_), OS_OK);
  EXPECT_EQ(OsCfgLineNumberGet(file), 5u);
  OsCfgClose(file);
}

TEST_F(CfgFileTest, LongLinePiecesAreKeyLinesOfTheirOwn) {
  // The second piece of a long line starts with "Key:" and so carries the key.
  OsCfgFile *file = Open(std::string(127, 'z') + "Key: hidden\n");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(OsCfgKeySearch(file, "key", line_, &value_), OS_OK);
  EXPECT_STREQ(value_, "hidden");
  EXPECT_EQ(OsCfgLineNumberGet(file), 2u);
  OsCfgClose(file);
}

TEST_F(CfgFileTest, ANulByteEndsItsLine) {
  OsCfgFile *file = Open(std::string("Key: ab\0cd\nNext: 1\n", 19));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(OsCfgKeySearch(file, "key", line_, &value_), OS_OK);
  EXPECT_STREQ(value_, "ab");
  EXPECT_EQ(OsCfgKeySearch(file, "next", line_, &value_), OS_OK);
  EXPECT_EQ(OsCfgLineNumberGet(file), 2u);
  OsCfgClose(file);
}

TEST_F(CfgFileTest, KeyCountCountsAWholeFileAndWraps) {
  uint16_t count = 9;
  std::string path = Write("Drive: 1\n;Drive: 2\ndrive:3\nDriveX: 4\n  \nDRIVE:\n");
  EXPECT_EQ(OsCfgKeyCount(path.c_str(), "Drive", &count), OS_OK);
  EXPECT_EQ(count, 3);

  std::string many;
  for (int i = 0; i < 65537; ++i) many += "K:\n";
  path = Write(many, "C:\\many.cfg");
  EXPECT_EQ(OsCfgKeyCount(path.c_str(), "k", &count), OS_OK);
  EXPECT_EQ(count, 1);
}

TEST_F(CfgFileTest, MissingFilesAreNotFound) {
  uint16_t count = 9;
  EXPECT_EQ(OsCfgKeyCount("C:\\absent.cfg", "Drive", &count), OS_ERR_FILE_NOT_FOUND);
  EXPECT_EQ(count, 0);
  OsCfgFile *file = reinterpret_cast<OsCfgFile *>(0x1);
  EXPECT_EQ(OsCfgOpen("C:\\absent.cfg", &file), OS_ERR_FILE_NOT_FOUND);
  EXPECT_EQ(OsCfgOpen("C:\\WINNT", &file), OS_ERR_FILE_NOT_FOUND);  // a folder
  EXPECT_EQ(file, reinterpret_cast<OsCfgFile *>(0x1));
}

// A parse result: status, what the destination holds, and the next position as an offset
// into the text.
struct Parse {
  OsStatus status;
  std::string result;
  ptrdiff_t next;
};

// Words and strings: the parse into a destination of exactly maximum + 1 bytes, guarded.
using TextParser = OsStatus (*)(const char *text, char *destination, uint16_t maximum,
                                const char **next);

void ExpectTextParse(TextParser parser, const char *text, uint16_t maximum,
                     const Parse &expected) {
  SCOPED_TRACE(text);
  char destination[40];
  memset(destination, 0x5A, sizeof destination);
  const char *next = nullptr;
  EXPECT_EQ(parser(text, destination, maximum, &next), expected.status);
  if (expected.status == OS_OK) {
    EXPECT_EQ(std::string(destination), expected.result);
  }
  EXPECT_EQ(next - text, expected.next);
  EXPECT_EQ(destination[maximum + 1], 0x5A);  // maximum + 1 bytes, never more
}

TEST(CfgParseTest, Words) {
  struct Case {
    const char *text;
    uint16_t maximum;
    Parse expected;
  } cases[] = {
      {"  alpha, beta", 32, {OS_OK, "alpha", 7}},  // stops at the comma
      {", beta", 32, {OS_ERR_CFG_MISSING, "", 0}},
      {"   ", 32, {OS_ERR_CFG_MISSING, "", 3}},
      {"abcde ", 5, {OS_OK, "abcde", 6}},
      {"abcde,", 5, {OS_OK, "abcde", 5}},
      {"abcde", 5, {OS_OK, "abcde", 5}},
      {"abcdef", 5, {OS_ERR_CFG_TOO_LONG, "", 5}},
      {"x", 0, {OS_ERR_CFG_TOO_LONG, "", 0}},
      {"\xE9t\xE9 next", 8, {OS_OK, "\xE9t\xE9", 4}},  // bytes above 127 are word characters
  };
  for (const auto &c : cases) ExpectTextParse(OsCfgParseWord, c.text, c.maximum, c.expected);
}

TEST(CfgParseTest, YesAndNo) {
  struct Case {
    const char *text;
    OsStatus status;
    uint8_t flag;  // 7 when untouched
  } cases[] = {
      {"yes", OS_OK, 1},           {"Yes", OS_OK, 1},
      {" NO ", OS_OK, 0},          {"TRUE", OS_ERR_CFG_FORM, 7},
      {"1", OS_ERR_CFG_FORM, 7},   {"yess", OS_ERR_CFG_FORM, 7},
      {"", OS_ERR_CFG_MISSING, 7},
  };
  for (const auto &c : cases) {
    uint8_t flag = 7;
    EXPECT_EQ(OsCfgParseBoolean(c.text, &flag, nullptr), c.status) << c.text;
    EXPECT_EQ(flag, c.flag) << c.text;
  }
  std::string long33(33, 'y');
  uint8_t flag = 7;
  const char *next = nullptr;
  EXPECT_EQ(OsCfgParseBoolean(long33.c_str(), &flag, &next), OS_ERR_CFG_TOO_LONG);
  EXPECT_EQ(next, long33.c_str() + 32);
  EXPECT_EQ(OsCfgParseBoolean("no, yes", &flag, &next), OS_OK);
  EXPECT_STREQ(next, ", yes");
}

TEST(CfgParseTest, QuotedStrings) {
  struct Case {
    const char *text;
    uint16_t maximum;
    Parse expected;
  } cases[] = {
      {"\"ab\"  7", 2, {OS_OK, "ab", 6}},
      {" \"a b\"", 8, {OS_OK, "a b", 6}},
      {"\"\"", 2, {OS_ERR_CFG_MISSING, "", 1}},  // at the closing quote
      {"\"", 2, {OS_ERR_CFG_MISSING, "", 1}},
      {"\"ab", 2, {OS_ERR_CFG_FORM, "", 3}},     // no closing quote
      {"  ab\"", 2, {OS_ERR_CFG_FORM, "", 2}},   // no opening quote
      {"\"abc\"", 2, {OS_ERR_CFG_TOO_LONG, "", 3}},
  };
  for (const auto &c : cases) ExpectTextParse(OsCfgParseString, c.text, c.maximum, c.expected);
}

TEST(CfgParseTest, Numbers) {
  struct Case {
    const char *text;
    uint32_t uint4;
    uint16_t uint2;
    ptrdiff_t next;
  } cases[] = {
      {"0x10", 16, 16, 4},
      {"010 9", 8, 8, 4},
      {"65537", 65537, 1, 5},
      {"65536", 65536, 0, 5},
      {"-1", 4294967295u, 65535, 2},
      {"4294967296", 4294967295u, 65535, 10},  // past 32 bits
      {"99999999999999999999999", 4294967295u, 65535, 23},
      {" +12 , 3", 12, 12, 5},
      {"abc", 0, 0, 0},  // no number: 0, and still a success
      {"  abc", 0, 0, 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t uint4 = 7;
    uint16_t uint2 = 7;
    const char *next = nullptr;
    EXPECT_EQ(OsCfgParseUint4(c.text, &uint4, &next), OS_OK);
    EXPECT_EQ(uint4, c.uint4);
    EXPECT_EQ(next - c.text, c.next);
    EXPECT_EQ(OsCfgParseUint2(c.text, &uint2, &next), OS_OK);
    EXPECT_EQ(uint2, c.uint2);
  }
  uint32_t uint4 = 7;
  uint16_t uint2 = 7;
  const char *next = nullptr;
  EXPECT_EQ(OsCfgParseUint4(" \t ", &uint4, &next), OS_ERR_CFG_MISSING);
  EXPECT_EQ(OsCfgParseUint2("", &uint2, &next), OS_ERR_CFG_MISSING);
  EXPECT_EQ(uint4, 7u);
  EXPECT_EQ(uint2, 7);
  EXPECT_EQ(next, nullptr);
}

TEST(CfgParseTest, ValuesChainThroughTheNextPosition) {
  const char *text = "  alpha, \"two words\" 0x1F yes";
  char word[8];
  char string[16];
  uint32_t number = 0;
  uint8_t flag = 0;
  const char *next = text;
  ASSERT_EQ(OsCfgParseWord(next, word, 7, &next), OS_OK);
  EXPECT_EQ(OsCfgParseWord(next, word, 7, &next), OS_ERR_CFG_MISSING);  // until the comma is passed
  ++next;
  ASSERT_EQ(OsCfgParseString(next, string, 15, &next), OS_OK);
  ASSERT_EQ(OsCfgParseUint4(next, &number, &next), OS_OK);
  ASSERT_EQ(OsCfgParseBoolean(next, &flag, &next), OS_OK);
  EXPECT_STREQ(word, "alpha");
  EXPECT_STREQ(string, "two words");
  EXPECT_EQ(number, 0x1Fu);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(*next, '\0');
}

}  // namespace
