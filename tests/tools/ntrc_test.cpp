// The resource compiler: the directory the build made from a script with every statement,
// the faults of malformed scripts with the line each names, and the tool's outputs.
#include <dlfcn.h>
#include <windows.h>
#include <ntresource.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "rcreader.h"
#include "test_machine.h"
#include "tool_process.h"

// Holds the resource compiler to its results at three levels. Some tests look records up in the
// constant directory linked into this program and compare them with hand-written expectations.
// Others call ntrc::ReadScript on scripts held in a map, so that a fault's file, line and reason,
// or the generated C++, can be checked without touching the disk. The last one runs the tool as a
// separate process on real files and looks at its exit status, error text and outputs. The tests
// share no changing state, so their order does not matter.
extern "C" const NtResourceDirectory NtcompatResourceDirectory;

namespace {

class NtrcTest : public TestMachine {};

// Scans the linked directory and returns a pointer into it, or null when the number is absent, so
// callers assert on the result before using it.
const NtDialogTemplate *FindDialog(WORD number) {
  for (DWORD i = 0; i < NtcompatResourceDirectory.dialogCount; ++i) {
    if (NtcompatResourceDirectory.dialogs[i].number == number) return &NtcompatResourceDirectory.dialogs[i];
  }
  return nullptr;
}

// Matches type and number together, because a number identifies a resource only within its type.
const NtDataResource *FindData(WORD type, WORD number) {
  for (DWORD i = 0; i < NtcompatResourceDirectory.dataCount; ++i) {
    const NtDataResource &data = NtcompatResourceDirectory.data[i];
    if (data.type == type && data.number == number) return &data;
  }
  return nullptr;
}

// Rows are filled by position, so the field order here must match the tables below.
struct ExpectedItem {
  const char *className, *text;
  // An expected 0xFFFF is what -1 becomes in a WORD.
  WORD id;
  DWORD style, exStyle;
  short x, y, cx, cy;
};

void ExpectItems(const NtDialogTemplate &dialog, const std::vector<ExpectedItem> &expected) {
  // A wrong count ends only this helper, not the calling test. It has to come first, since the
  // loop indexes dialog.items by the size of the expected list.
  ASSERT_EQ(dialog.itemCount, expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const NtDialogItem &item = dialog.items[i];
    const ExpectedItem &want = expected[i];
    SCOPED_TRACE("dialog " + std::to_string(dialog.number) + " item " + std::to_string(i));
    // Compares the characters, not the pointers; a null on one side only counts as a difference.
    EXPECT_STREQ(item.className, want.className);
    EXPECT_STREQ(item.text, want.text);
    EXPECT_EQ(item.id, want.id);
    EXPECT_EQ(item.style, want.style);
    EXPECT_EQ(item.exStyle, want.exStyle);
    EXPECT_EQ(item.x, want.x);
    EXPECT_EQ(item.y, want.y);
    EXPECT_EQ(item.cx, want.cx);
    EXPECT_EQ(item.cy, want.cy);
  }
}

// The two bits shared by nearly every expected control. The "Custom" row spells out WS_CHILD alone
// because that control must not be visible.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

TEST_F(NtrcTest, DialogWithEveryControlHasRcDefaultsAndWinuserValues) {
  const NtDialogTemplate *d = FindDialog(118);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->caption, "Enter \"Installation\" Directory");
  EXPECT_STREQ(d->fontName, "MS Sans Serif");
  EXPECT_EQ(d->pointSize, 8);
  // DS_SETFONT goes with the font checked above; the dialog without a font, in the next test, must
  // not have it.
  EXPECT_EQ(d->style, DWORD(DS_MODALFRAME | WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_SETFONT));
  EXPECT_EQ(d->exStyle, 0u);
  EXPECT_EQ(d->x, 10);
  EXPECT_EQ(d->y, 20);
  EXPECT_EQ(d->cx, 250);
  EXPECT_EQ(d->cy, 0x8C);
  // The order of the rows is checked too, since items are compared by index. Icons carry their
  // number as the text "#3", and the negative x of "Custom" shows that coordinates keep their
  // sign.
  ExpectItems(*d, {
      {"STATIC", "#3", 0xFFFF, kChild | SS_ICON, 0, 7, 8, 0, 0},
      {"STATIC", "Line one\nTab\there \\ \"quoted\"", 0xFFFF, kChild | SS_LEFT | WS_GROUP, 0, 40, 8, 200, 24},
      {"STATIC", "Right", 1002, kChild | SS_RIGHT | WS_GROUP, 0, 40, 34, 60, 8},
      {"STATIC", "Centre", 1003, kChild | SS_CENTER | WS_GROUP | SS_NOPREFIX, 0, 110, 34, 60, 8},
      {"EDIT", "", 1021, kChild | ES_LEFT | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0, 40, 46, 200, 12},
      {"BUTTON", "Are &SCSI devices properly installed?", 1018, kChild | BS_AUTOCHECKBOX | WS_TABSTOP, 0,
       40, 62, 150, 10},
      {"BUTTON", "Plain check", 1004, kChild | BS_CHECKBOX | WS_GROUP, 0, 40, 74, 150, 10},
      {"BUTTON", "Radio", 1005, kChild | BS_RADIOBUTTON | WS_TABSTOP, 0, 40, 86, 60, 10},
      {"BUTTON", "Auto radio", 1006, kChild | BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, WS_EX_STATICEDGE,
       110, 86, 60, 10},
      {"BUTTON", "Installation Directory", 0xFFFF, kChild | BS_GROUPBOX, 0, 4, 100, 242, 20},
      {"BUTTON", "&Continue", IDOK, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 130, 122, 50, 14},
      {"BUTTON", "Go &Back", IDCANCEL, kChild | BS_PUSHBUTTON | WS_TABSTOP, 0, 190, 122, 50, 14},
      {"BUTTON", "Custom", 1007, WS_CHILD | BS_AUTOCHECKBOX | WS_TABSTOP, 0, -5, 122, 40, 10},
      {"STATIC", "#3", 1008, kChild | SS_ICON, WS_EX_CLIENTEDGE, 0, 0, 0, 0},
  });
}

TEST_F(NtrcTest, DialogDefaultsWithoutStyleOrFontAndExtendedDialogs) {
  const NtDialogTemplate *plain = FindDialog(0x77);
  ASSERT_NE(plain, nullptr);
  EXPECT_STREQ(plain->caption, "Plain");
  // A missing font is null, unlike a missing caption, which is an empty string in dialog 122
  // below.
  EXPECT_EQ(plain->fontName, nullptr);
  EXPECT_EQ(plain->pointSize, 0);
  // These are the style bits of a dialog that names none. WS_CAPTION is here because this dialog
  // has a caption; dialog 122, with an empty one, gets the same bits without it.
  EXPECT_EQ(plain->style, DWORD(WS_POPUP | WS_BORDER | WS_SYSMENU | WS_CAPTION));
  ExpectItems(*plain, {{"BUTTON", "OK", 1, kChild | BS_PUSHBUTTON | WS_TABSTOP, 0, 25, 30, 50, 14}});

  const NtDialogTemplate *ex = FindDialog(121);
  ASSERT_NE(ex, nullptr);
  EXPECT_STREQ(ex->caption, "Extended");
  EXPECT_STREQ(ex->fontName, "MS Sans Serif");
  EXPECT_EQ(ex->pointSize, 9);
  EXPECT_EQ(ex->style, DWORD(WS_POPUP | WS_CAPTION | DS_SETFONT));
  EXPECT_EQ(ex->exStyle, DWORD(WS_EX_TOOLWINDOW));
  EXPECT_EQ(ex->x, 5);
  EXPECT_EQ(ex->cy, 60);
  ExpectItems(*ex, {{"STATIC", "Ex", 0xFFFF, kChild | SS_LEFT | WS_GROUP | WS_BORDER, WS_EX_CLIENTEDGE,
                     1, 2, 3, 4}});

  const NtDialogTemplate *empty = FindDialog(122);
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty->caption, "");
  EXPECT_EQ(empty->style, DWORD(WS_POPUP | WS_BORDER | WS_SYSMENU));
  EXPECT_EQ(empty->itemCount, 0);
  // With no items the pointer is null rather than the address of an empty array, so code walking
  // the items must go by itemCount.
  EXPECT_EQ(empty->items, nullptr);
  // Dialogs 118, 119 (0x77), 121 and 122 are the ones looked up in these two tests; the count
  // catches an extra or repeated entry that a lookup by number would miss.
  EXPECT_EQ(NtcompatResourceDirectory.dialogCount, 4u);
}

TEST_F(NtrcTest, DataResourcesHoldTheFilesBytes) {
  struct Case {
    WORD type, number;
    const char *file;
  } cases[] = {{2, 200, "logo.bmp"}, {3, 1, "app.ico"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    const NtDataResource *data = FindData(c.type, c.number);
    ASSERT_NE(data, nullptr);
    std::string bytes = ReadWholeFile(std::string(RC_FIXTURES "/") + c.file);
    // Without this, an empty read would match a resource of size zero and the comparison would
    // prove nothing.
    ASSERT_FALSE(bytes.empty());
    // The sizes must agree before memcmp, which reads bytes.size() bytes from the resource.
    ASSERT_EQ(data->size, bytes.size());
    EXPECT_EQ(std::memcmp(data->bytes, bytes.data(), bytes.size()), 0);
  }
  EXPECT_EQ(NtcompatResourceDirectory.dataCount, 2u);
}

TEST_F(NtrcTest, ProgramExportsItsDirectoryDynamically) {
  // What GetModuleHandle(NULL)'s lookups rely on: the symbol in the program's dynamic table.
  void *program = dlopen(nullptr, RTLD_NOW);
  ASSERT_NE(program, nullptr);
  // Compares addresses, so an equal copy of the directory elsewhere would not pass. The lookup
  // goes by plain name, which is why the declaration at the top has C linkage.
  EXPECT_EQ(dlsym(program, NTCOMPAT_RESOURCE_DIRECTORY_SYMBOL), &NtcompatResourceDirectory);
  dlclose(program);
}

// Scripts and headers in memory.
class MemoryFiles : public ntrc::FileSource {
 public:
  explicit MemoryFiles(std::map<std::string, std::string> files) : files_(std::move(files)) {}
  // Looks the path up exactly as given, with no normalising. A path not in the map gives nullopt,
  // which is how the "cannot read" cases come about.
  std::optional<std::string> Read(const std::string &path) override {
    auto it = files_.find(path);
    if (it == files_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::string, std::string> files_;
};

// 22 bytes: the two letters and 20 zeros. The zeros are built by count because a string literal
// converted to std::string would stop at the first one.
const std::string kBitmap = std::string("BM") + std::string(20, '\0');

TEST_F(NtrcTest, MalformedScriptsNameTheirFileAndLine) {
  std::string chain = "1 DIALOG 0,0,1,1\nSTYLE A", nest = "1 DIALOG 0,0,1,1\nSTYLE ";
  // Runs from 0 to 1000 inclusive and so adds 1001 operators, one more than the limit in the
  // expected message.
  for (int i = 0; i <= 1000; ++i) chain += " | A";
  // The parentheses are never closed, yet the fault expected is the depth and not a missing ')',
  // so the depth has to be checked on the way in.
  nest += std::string(201, '(');
  // N1 is N0 + 1, N2 is N1 + 1, ...: 300 names deep, used on line 301.
  std::string deep = "#define N0 1\n";
  for (int i = 1; i < 300; ++i)
    deep += "#define N" + std::to_string(i) + " N" + std::to_string(i - 1) + " + 1\n";
  deep += "1 DIALOG 0, 0, N299, 1\n";
  struct Case {
    std::string script;
    // The file holding the fault, which is the header and not in.rc when an included file is at
    // fault.
    const char *file;
    int line;
    const char *reason;  // a part of the message
  } cases[] = {
      {chain, "in.rc", 2, "more than 1000 operators"},
      {nest, "in.rc", 2, "nested too deeply"},
      {"1 DIALOG 0, 0, 10, 10\nBEGIN\n  LTEXT \"a\", 1, 0, 0, 5\nEND\n", "in.rc", 4, "expected ','"},
      {"1 DIALOG 0, 0, 10\n", "in.rc", 1, "expected ','"},
      {"1 DIALOG 0, 0, 10, 10\nCAPTION \"open\n", "in.rc", 2, "string not closed"},
      {"1 DIALOG 0, 0, 10, 10\nCAPTION \"bad \\q\"\n", "in.rc", 2, "unknown escape"},
      {"/* open\n\n1 DIALOG 0, 0, 10, 10\n", "in.rc", 1, "comment /* not closed"},
      {"1 DIALOG 0, 0, 10, 10\nBEGIN\n  LISTBOX 1, 0, 0, 5, 5\nEND\n", "in.rc", 3, "expected a control"},
      {"1 DIALOG 0, 0, 10, 10\nBEGIN\n  LTEXT \"a\", 1, 0, 0, 5, 5\n", "in.rc", 3, "no END"},
      {"1 DIALOG 0, 0, 10, 10\n", "in.rc", 1, "expected BEGIN"},
      {"1 DIALOG 0, 0, 10, 10\nMENU 5\nBEGIN\nEND\n", "in.rc", 2, "MENU is not supported"},
      {"1 DIALOG 0, 0, 10, 10\nCAPTION \"a\"\nCAPTION \"b\"\nBEGIN\nEND\n", "in.rc", 3, "given twice"},
      {"\n1 RCDATA \"x\"\n", "in.rc", 2, "resource type RCDATA is not supported"},
      {"STRINGTABLE\nBEGIN\nEND\n", "in.rc", 1, "STRINGTABLE is not supported"},
      {"\nABOUT DIALOG 0, 0, 10, 10\nBEGIN\nEND\n", "in.rc", 2, "ABOUT is not defined as a number"},
      {"0 DIALOG 0, 0, 10, 10\nBEGIN\nEND\n", "in.rc", 1, "not within 1 to 65535"},
      {"70000 DIALOG 0, 0, 10, 10\nBEGIN\nEND\n", "in.rc", 1, "not within 1 to 65535"},
      {"1 DIALOG 0,0,1,1\nBEGIN\nEND\n\n1 DIALOG 0,0,1,1\nBEGIN\nEND\n", "in.rc", 5, "defined again"},
      {"1 BITMAP \"a.bmp\"\n1 BITMAP \"a.bmp\"\n", "in.rc", 2, "defined again"},
      {"1 DIALOG 0, 0, 40000, 10\nBEGIN\nEND\n", "in.rc", 1, "out of range"},
      {"1 DIALOG 0,0,1,1\nBEGIN\n  PUSHBUTTON \"a\", 70000, 0, 0, 5, 5\nEND\n", "in.rc", 3, "out of range"},
      {"1 DIALOG 0,0,1,1\nBEGIN\n  PUSHBUTTON \"a\", 1, NOT 2, 0, 5, 5\nEND\n", "in.rc", 3,
       "NOT belongs in a style"},
      {"1 DIALOG 0,0,1,1\nSTYLE WS_POPUP &\n NOT WS_BORDER\nBEGIN\nEND\n", "in.rc", 3,
       "NOT stands only before an item"},
      {"1 DIALOG 0,0,1,1\nBEGIN\n  LTEXT 5, 1, 0, 0, 5, 5\nEND\n", "in.rc", 3, "in quotes"},
      {"1 DIALOG 0,0,1,1\nBEGIN\n  CONTROL \"a\", 1, WIDGET, 0, 0, 0, 5, 5\nEND\n", "in.rc", 3,
       "unknown control class WIDGET"},
      {"1 DIALOG 0,0,1,1\nSTYLE (((WS_POPUP)\nBEGIN\nEND\n", "in.rc", 3, "expected ')'"},
      {"1 DIALOG 0, 0, 0x100000000, 10\n", "in.rc", 1, "does not fit 32 bits"},
      {"1 DIALOG 0, 0, 12ab, 10\n", "in.rc", 1, "malformed number"},
      {"1 DIALOG 0, 0, 10, 10 @\n", "in.rc", 1, "unexpected character '@'"},
      {"1 DIALOG 0, 0, 10, 10 # 5\n", "in.rc", 1, "'#' in the middle of a line"},
      {"#include \"missing.h\"\n", "in.rc", 1, "cannot read missing.h"},
      {"#include \"bad.h\"\n", "bad.h", 2, "unexpected character"},
      {"#include <stdio.h>\n", "in.rc", 1, "only <windows.h> and <winuser.h>"},
      {"#include \"self.h\"\n", "self.h", 1, "nested deeper than 16"},
      {"\n#if 0\n#endif\n", "in.rc", 2, "#if is not supported"},
      {"#ifdef X\n1 DIALOG\n", "in.rc", 1, "#ifdef without #endif"},
      {"#ifndef X\n#define X 1\n", "in.rc", 1, "#ifdef without #endif"},
      {"\n#endif\n", "in.rc", 2, "#endif without #ifdef"},
      {"#define F(x) x\n", "in.rc", 1, "macro with arguments"},
      {"#define A 1\n#define A 2\n", "in.rc", 2, "defined again with another value"},
      {"#define A A + 1\n1 DIALOG 0, 0,\n A, 1\n", "in.rc", 3, "A refers to itself (A -> A)"},
      {"#define A B\n#define B (A)\n1 DIALOG 0, 0, 1,\n B\n", "in.rc", 4,
       "B refers to itself (B -> A -> B)"},
      {deep, "in.rc", 301, "N299 nests names deeper than 256 (N299 -> N298 -> ... -> N43)"},
      {"#pragma code_page(1252)\n", "in.rc", 1, "#pragma is not supported"},
      {"1 BITMAP \"none.bmp\"\n", "in.rc", 1, "cannot read none.bmp"},
      {"1 BITMAP \"text.txt\"\n", "in.rc", 1, "is not a bitmap"},
      {"1 ICON \"a.bmp\"\n", "in.rc", 1, "is not an icon"},
      {"1 BITMAP logo\n", "in.rc", 1, "file name in quotes"},
  };
  // Includes itself with no guard, so reading it goes deeper until the limit of 16 stops it.
  std::string self = "#include \"self.h\"\n";
  for (const auto &c : cases) {
    // Cut to 80 characters because the generated scripts run to thousands.
    SCOPED_TRACE(c.script.substr(0, 80));
    // Each case gets the same helper files beside its own script. The names missing.h and none.bmp
    // are left out on purpose.
    MemoryFiles files({{"in.rc", c.script},
                       {"bad.h", "#define A 1\n$\n"},
                       {"self.h", self},
                       {"a.bmp", kBitmap},
                       {"text.txt", "hello"}});
    ntrc::Script script;
    ntrc::Error error;
    ASSERT_FALSE(ntrc::ReadScript("in.rc", files, script, error));
    EXPECT_EQ(error.where.file, c.file);
    EXPECT_EQ(error.where.line, c.line);
    EXPECT_NE(error.reason.find(c.reason), std::string::npos) << error.reason;
    // A failed read hands back nothing, even when whole resources came before the fault, as in the
    // case where dialog 1 is complete and then defined again.
    EXPECT_TRUE(script.dialogs.empty() && script.data.empty());
  }
}

TEST_F(NtrcTest, NamesMayChainAsDeepAsRealScriptsChainThem) {
  std::string text = "#define ID0 100\n";
  // Defines ID1 to ID59, each one more than the name before, so ID59 comes to 100 + 59 = 159.
  // Resolving it goes through 60 names, well below the limit of 256.
  for (int i = 1; i < 60; ++i)
    text += "#define ID" + std::to_string(i) + " (ID" + std::to_string(i - 1) + " + 1)\n";
  text += "ID59 DIALOG 0, 0, 10, 10\nBEGIN\nEND\n";
  MemoryFiles files({{"in.rc", text}});
  ntrc::Script script;
  ntrc::Error error;
  ASSERT_TRUE(ntrc::ReadScript("in.rc", files, script, error)) << error.reason;
  ASSERT_EQ(script.dialogs.size(), 1u);
  EXPECT_EQ(script.dialogs[0].number, 159);
}

TEST_F(NtrcTest, StylesAreWrittenByNameWithLinesOfTheScript) {
  struct Case {
    const char *statement;
    // Names from the Windows headers stay as names for the C++ compiler to resolve, while the
    // script's own MY_STYLE becomes its value 0x100, since the generated code has no such name.
    // NOT turns into a mask that clears bits from the defaults.
    const char *cxx;  // the style as the generated C++ spells it
  } cases[] = {
      {"AUTOCHECKBOX \"a\", 1, 0, 0, 5, 5", "static_cast<DWORD>(WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX | WS_TABSTOP)"},
      {"DEFPUSHBUTTON \"a\", 1, 0, 0, 5, 5, NOT WS_TABSTOP",
       "static_cast<DWORD>(((WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON | WS_TABSTOP) & ~(WS_TABSTOP)))"},
      {"CONTROL \"a\", 1, \"Button\", BS_3STATE | MY_STYLE, 0, 0, 5, 5",
       "static_cast<DWORD>((((WS_CHILD | WS_VISIBLE) | (BS_3STATE)) | (0x100)))"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.statement);
    MemoryFiles files({{"/src/in.rc", std::string("#define MY_STYLE 0x100\n1 DIALOG 0, 0, 10, 10\nBEGIN\n  ") +
                                          c.statement + "\nEND\n"}});
    ntrc::Script script;
    ntrc::Error error;
    ASSERT_TRUE(ntrc::ReadScript("/src/in.rc", files, script, error)) << error.reason;
    ASSERT_EQ(script.dialogs.size(), 1u);
    ASSERT_EQ(script.dialogs[0].controls.size(), 1u);
    EXPECT_EQ(script.dialogs[0].controls[0].style.cxx, c.cxx);
    std::string cxx = ntrc::WriteDirectory(script, "/src/in.rc");
    EXPECT_NE(cxx.find("#line 4 \"/src/in.rc\"\n{"), std::string::npos) << cxx;
    EXPECT_NE(cxx.find(c.cxx), std::string::npos);
  }
}

TEST_F(NtrcTest, ToolWritesNothingForAFaultyScriptAndListsWhatItReadInTheDepfile) {
  std::string dir = folder_ + "/src";
  std::filesystem::create_directories(dir + "/res");
  // The unnamed stream closes at the end of the statement, so the text is on disk before the tool
  // starts. The folder must already exist.
  auto write = [](const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
  };
  write(dir + "/res/ids.h", "#define IDB_LOGO 5\n");
  write(dir + "/res/logo.bmp", kBitmap);
  // In the script itself the include has a single backslash and the BITMAP string an escaped one.
  // Both must reach the files under res, and the depfile lists them with forward slashes.
  write(dir + "/good.rc", "#include \"res\\ids.h\"\nIDB_LOGO BITMAP \"res\\\\logo.bmp\"\n");
  write(dir + "/bad.rc", "#include \"res/ids.h\"\n\nIDB_LOGO BITMAP\n");
  std::string out = dir + "/out.cpp", dep = dir + "/out.d";

  ToolResult bad = RunTool(NTRC_PATH, {dir + "/bad.rc", out, "--depfile", dep}, folder_);
  EXPECT_EQ(bad.status, 1);
  // Searching backwards from position 0 can match only at the start, so the message has to begin
  // with the path and line.
  EXPECT_EQ(bad.err.rfind(dir + "/bad.rc:3: ", 0), 0u) << bad.err;
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_FALSE(std::filesystem::exists(dep));

  ToolResult good = RunTool(NTRC_PATH, {dir + "/good.rc", out, "--depfile", dep}, folder_);
  ASSERT_EQ(good.status, 0) << good.err;
  // Type 2, number 5 from IDB_LOGO, and the 22 bytes of kBitmap.
  EXPECT_NE(ReadWholeFile(out).find("{2, 5, 22, kBytes0}"), std::string::npos);
  // A make rule with the output as target, followed by the script, the header and the bitmap, so
  // that a change to any of them causes a rebuild.
  EXPECT_EQ(ReadWholeFile(dep), out + ": \\\n  " + dir + "/good.rc \\\n  " + dir + "/res/ids.h \\\n  " +
                                    dir + "/res/logo.bmp\n");

  // A fault later leaves the last good output as it was.
  ToolResult again = RunTool(NTRC_PATH, {dir + "/bad.rc", out, "--depfile", dep}, folder_);
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(ReadWholeFile(out).find("kBytes0"), std::string::npos);
  size_t files = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) files += entry.is_regular_file();
  // The four are good.rc, bad.rc, out.cpp and out.d. The iterator does not descend into res, and
  // the folder itself is not a regular file.
  EXPECT_EQ(files, 4u);  // no temporary left beside the outputs

  ToolResult usage = RunTool(NTRC_PATH, {dir + "/good.rc"}, folder_);
  // A call without an output path gives 2, which sets a wrong command line apart from a faulty
  // script, which gives 1.
  EXPECT_EQ(usage.status, 2);
}

}  // namespace
