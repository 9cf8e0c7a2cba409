// The INF reader on its own: what it accepts, and where it stops on what it refuses.
#include <gtest/gtest.h>

#include "inf.h"

namespace {

using stf::inf::Overwrite;
using namespace std::string_literals;

TEST(InfReader, ReadsSectionsFilesAndOptions) {
  const char *text =
      "; the server's files\r\n"
      "[Files]\r\n"
      "1, TSY.EXE, SIZE=123456\r\n"
      "  TSYCFG.EXE , rename = CFG.EXE, Overwrite=older ; a comment\r\n"
      "\"READ ME.TXT\", OVERWRITE=NEVER\r\n"
      "NOTES.TXT, RENAME=READ ME 2.TXT\r\n"
      "\r\n"
      "[ SQL Scripts ]   ; trailing comment\r\n"
      "RVNDBCC.SQL\r\n"
      "[Empty]\r\n"
      "\x1A[Ignored after CTRL+Z]\r\n";
  stf::inf::Document document;
  stf::inf::Error error;
  ASSERT_TRUE(stf::inf::Parse(text, document, error)) << error.line << ": " << error.reason;
  ASSERT_EQ(document.sections.size(), 3u);
  const auto *files = document.Find("FILES");
  ASSERT_NE(files, nullptr);
  ASSERT_EQ(files->files.size(), 4u);
  EXPECT_EQ(files->files[0].disk, 1);
  EXPECT_EQ(files->files[0].name, "TSY.EXE");
  EXPECT_TRUE(files->files[0].hasSize);
  EXPECT_EQ(files->files[0].size, 123456u);
  EXPECT_EQ(files->files[0].line, 3);
  EXPECT_EQ(files->files[1].TargetName(), "CFG.EXE");
  EXPECT_EQ(files->files[1].overwrite, Overwrite::Older);
  EXPECT_EQ(files->files[2].name, "READ ME.TXT");
  EXPECT_EQ(files->files[2].overwrite, Overwrite::Never);
  EXPECT_EQ(files->files[3].TargetName(), "READ ME 2.TXT");
  EXPECT_EQ(files->files[3].overwrite, Overwrite::Always);
  ASSERT_NE(document.Find("sql scripts"), nullptr);
  EXPECT_EQ(document.Find("SQL Scripts")->files.at(0).name, "RVNDBCC.SQL");
  EXPECT_TRUE(document.Find("Empty")->files.empty());
  EXPECT_EQ(document.Find("Ignored after CTRL+Z"), nullptr);
}

TEST(InfReader, SettingsAreKeyLinesOfTheirSection) {
  const char *text =
      "[Database]\r\n"
      "  login =  dbadmin ; who runs the check\r\n"
      "Timeout=0\r\n"
      "Empty =\r\n"
      "[Files]\r\n"
      "LOGIN=not this one\r\n";
  stf::inf::Document document;
  stf::inf::Error error;
  ASSERT_TRUE(stf::inf::Parse(text, document, error)) << error.line << ": " << error.reason;
  struct Case {
    const char *section, *key;
    bool found;
    const char *value;
  };
  const Case cases[] = {
      {"DATABASE", "Login", true, "dbadmin"}, {"Database", "timeout", true, "0"},
      {"Database", "Empty", true, ""},        {"Database", "Port", false, ""},
      {"Missing", "Login", false, ""},        {"Files", "Login", true, "not this one"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    std::string value;
    EXPECT_EQ(document.Setting(c.section, c.key, value), c.found);
    EXPECT_EQ(value, c.value);
  }
}

struct Malformed {
  std::string text;
  int line;
  const char *reason;  // a part of the reason
};

TEST(InfReader, MalformedInfsNameTheirLine) {
  const Malformed cases[] = {
      {"A.EXE\n", 1, "before the first section"},
      {"[Files]\nA.EXE\n[Files\n", 3, "without its ']'"},
      {"[]\n", 1, "without a name"},
      {"[Files] x\n", 1, "text after the section header"},
      {"[Files]\n\n[FILES]\n", 3, "already begins on line 1"},
      {"[Files]\nA.EXE, SIZE=12x\n", 2, "not a number"},
      {"[Files]\nA.EXE, SIZE=1, SIZE=2\n", 2, "SIZE is given twice"},
      {"[Files]\nA.EXE, COLOUR=RED\n", 2, "unknown option"},
      {"[Files]\nA.EXE, OVERWRITE=SOMETIMES\n", 2, "not ALWAYS, NEVER or OLDER"},
      {"[Files]\nA.EXE, RENAME\n", 2, "has no '='"},
      {"[Files]\nA.EXE,, SIZE=1\n", 2, "an empty option"},
      {"[Files]\n\"A.EXE\n", 2, "not closed"},
      {"[Files]\n\"A.EXE\" B\n", 2, "text after the quoted name"},
      {"[Files]\nA\"B.EXE\n", 2, "double quote inside"},
      {"[Files]\n0, A.EXE\n", 2, "disk number 0"},
      {"[Files]\n1000, A.EXE\n", 2, "disk number 1000"},
      {"[Files]\n1,\n", 2, "no file name after the disk number"},
      {"[Files]\nA.EXE, \"B.EXE\"\n", 2, "a second name"},
      {"[Files]\nA.EXE\nB\0C\n"s, 3, "NUL"},
      {"[Files]\r\nOK.EXE\r\n..\r\n", 3, "would leave its destination folder"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    stf::inf::Document document;
    stf::inf::Error error;
    EXPECT_FALSE(stf::inf::Parse(c.text, document, error));
    EXPECT_EQ(error.line, c.line);
    EXPECT_NE(error.reason.find(c.reason), std::string::npos) << error.reason;
  }
}

// Names a section may list, and names that would put a file somewhere else than the folder
// the copy was given, as the file's own name and as its RENAME=.
TEST(InfReader, NamesThatLeaveTheirFolderAreRefused) {
  const struct {
    const char *name;
    bool accepted;
  } cases[] = {
      {"TSY.EXE", true},        {"READ ME.TXT", true},  {"A.B.C", true},
      {".PROFILE", true},       {"NAME.", true},        {"..", false},
      {".", false},             {". .", false},         {"...", false},
      {"..\\WIN.INI", false},   {"../WIN.INI", false},  {"SUB\\A.EXE", false},
      {"C:A.EXE", false},       {"C:\\A.EXE", false},   {"\\A.EXE", false},
      {"/etc/passwd", false},   {"A*.EXE", false},      {"A?.EXE", false},
      {"A|B", false},           {"A<B", false},         {"A\tB", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string reason;
    EXPECT_EQ(stf::inf::IsPlainFileName(c.name, reason), c.accepted) << reason;
    if (std::string_view(c.name).find('"') != std::string_view::npos) continue;
    stf::inf::Document document;
    stf::inf::Error error;
    std::string asName = std::string("[Files]\n\"") + c.name + "\"\n";
    EXPECT_EQ(stf::inf::Parse(asName, document, error), c.accepted) << error.reason;
    if (!c.accepted) {
      EXPECT_EQ(error.line, 2);
    }
    std::string asRename = std::string("[Files]\nA.EXE, RENAME=") + c.name + "\n";
    bool renameReadable = std::string_view(c.name).find_first_of(",;") == std::string_view::npos;
    if (renameReadable && c.name[0] != ' ') {
      EXPECT_EQ(stf::inf::Parse(asRename, document, error), c.accepted) << error.reason;
    }
  }
  std::string reason;
  EXPECT_TRUE(stf::inf::IsPlainFileName(std::string(255, 'A'), reason));
  EXPECT_FALSE(stf::inf::IsPlainFileName(std::string(256, 'A'), reason));
}

}  // namespace
