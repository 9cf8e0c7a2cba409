// reg export and reg import of the machine tool, and the reader of .reg files behind them:
// REGEDIT4, and version 5 in UTF-16LE and UTF-8, also against Wine's own reg and regedit.
#include <iconv.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "regedit4.h"
#include "test_machine.h"
#include "tool_process.h"

namespace {

using Result = ToolResult;

// `text` from one encoding to another through the C library's iconv, a model of the
// encodings and of Windows-1252 independent of the tool's own.
std::string Convert(const std::string &text, const char *from, const char *to) {
  iconv_t converter = iconv_open(to, from);
  EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1)) << from << " to " << to;
  std::string out(text.size() * 4 + 4, '\0');
  char *in = const_cast<char *>(text.data()), *next = out.data();
  size_t inLeft = text.size(), outLeft = out.size();
  EXPECT_NE(iconv(converter, &in, &inLeft, &next, &outLeft), static_cast<size_t>(-1)) << text;
  iconv_close(converter);
  out.resize(out.size() - outLeft);
  return out;
}

// UTF-8 text as regedit writes a version 5 file: UTF-16LE after its byte order mark, CR LF.
std::string Utf16File(const std::string &utf8) {
  std::string crlf;
  for (char c : utf8) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return "\xFF\xFE" + Convert(crlf, "UTF-8", "UTF-16LE");
}

// A version 5 file (UTF-16LE with its mark) as UTF-8, for reading in a test.
std::string Utf8Of(const std::string &utf16File) {
  EXPECT_EQ(utf16File.substr(0, 2), "\xFF\xFE");
  return Convert(utf16File.substr(2), "UTF-16LE", "UTF-8");
}

// HKEY_LOCAL_MACHINE and `depth` levels of keys below it.
std::string DeepKey(size_t depth) {
  std::string key = "HKEY_LOCAL_MACHINE";
  for (size_t level = 0; level < depth; ++level) key += "\\k";
  return key;
}

class RegToolTest : public TestMachine {
 protected:
  Result Tool(const std::string &root, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--root", root});
    return RunTool(NTMACHINE_PATH, arguments, folder_);
  }

  std::string WriteFile(const std::string &name, const std::string &text) {
    std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  void Set(HKEY key, const char *name, DWORD type, const std::string &bytes) {
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE *>(bytes.data()),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS)
        << name;
  }

  // A registry with a value of every kind the format spells differently.
  void Populate() {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Zandrel\\Rovanta", &key), ERROR_SUCCESS);
    Set(key, "", REG_SZ, std::string("default", 8));
    Set(key, "Quote \"me\"", REG_SZ, std::string("say \"hi\" in C:\\dir", 19));
    Set(key, "Empty", REG_SZ, std::string(1, '\0'));
    Set(key, "NoNul", REG_SZ, "ab");
    Set(key, "Lines", REG_SZ, std::string("a\r\nb", 5));
    Set(key, "Count", REG_DWORD, std::string("\x2a\0\0\0", 4));
    Set(key, "Short", REG_DWORD, "\x01\x02\x03");
    Set(key, "Expand", REG_EXPAND_SZ, std::string("%\0", 2));
    Set(key, "Multi", REG_MULTI_SZ, std::string("A\0BC\0\0", 6));
    Set(key, "Private", 0x20, "\x01");
    Set(key, "Nothing", REG_BINARY, "");
    Set(key, "High\xE9", REG_BINARY, std::string(100, '\xEE'));
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Zandrel\\alpha", &key), ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Console", &key), ERROR_SUCCESS);
    Set(key, "Width", REG_DWORD, std::string("\x50\0\0\0", 4));
    RegCloseKey(key);
  }
};

TEST_F(RegToolTest, ExportImportExportGivesTheSameText) {
  Populate();
  Result first = Tool(root_, {"reg", "export"});
  ASSERT_EQ(first.status, 0) << first.err;
  for (const char *line : {
           "[HKEY_LOCAL_MACHINE\\Software\\Zandrel\\Rovanta]\n",
           "\n@=\"default\"\n",
           "\n\"Quote \\\"me\\\"\"=\"say \\\"hi\\\" in C:\\\\dir\"\n",
           "\n\"Empty\"=\"\"\n",
           "\n\"NoNul\"=\"ab\"\n",  // RegSetValueExA keeps a text terminated, as NT does
           "\n\"Lines\"=hex(1):61,0d,0a,62,00\n",
           "\n\"Count\"=dword:0000002a\n",
           "\n\"Short\"=hex(4):01,02,03\n",
           "\n\"Expand\"=hex(2):25,00\n",
           "\n\"Multi\"=hex(7):41,00,42,43,00,00\n",
           "\n\"Private\"=hex(20):01\n",
           "\n\"Nothing\"=hex:\n",
           "\n\"High\xE9\"=hex:ee,ee,",
           "[HKEY_CURRENT_USER\\Console]\n\"Width\"=dword:00000050\n",
       }) {
    EXPECT_NE(first.out.find(line), std::string::npos) << line << "\nin:\n" << first.out;
  }
  // Sub-keys come in the registry's order, each header after its parent's.
  EXPECT_LT(first.out.find("[HKEY_LOCAL_MACHINE\\Software\\Zandrel\\alpha]"),
            first.out.find("[HKEY_LOCAL_MACHINE\\Software\\Zandrel\\Rovanta]"));
  // Long hex lines continue on the next.
  for (std::istringstream lines(first.out); !lines.eof();) {
    std::string line;
    std::getline(lines, line);
    EXPECT_LE(line.size(), 80u) << line;
  }

  std::string file = WriteFile("export.reg", first.out);
  std::string fresh = folder_ + "/fresh";
  Result imported = Tool(fresh, {"reg", "import", file});
  ASSERT_EQ(imported.status, 0) << imported.err;
  Result second = Tool(fresh, {"reg", "export"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, first.out);
}

TEST_F(RegToolTest, ExportOfOneKeyNamesItAsStored) {
  Populate();
  Result one = Tool(root_, {"reg", "export", "hklm\\SOFTWARE\\zandrel"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out.rfind("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Zandrel]\n\n", 0), 0u)
      << one.out;
  EXPECT_EQ(one.out.find("Console"), std::string::npos);

  Result missing = Tool(root_, {"reg", "export", "HKEY_LOCAL_MACHINE\\Software\\Nowhere"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("no such key"), std::string::npos) << missing.err;
  EXPECT_EQ(Tool(root_, {"reg", "export", "HKEY_CLASSES_ROOT"}).status, 2);
}

TEST_F(RegToolTest, ANameTheFormatCannotCarryIsLeftOutAndReported) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Odd", &key), ERROR_SUCCESS);
  Set(key, "two\nlines", REG_SZ, std::string("x", 2));
  Set(key, "Plain", REG_SZ, std::string("y", 2));
  RegCloseKey(key);
  Result result = Tool(root_, {"reg", "export", "HKEY_LOCAL_MACHINE\\Software\\Odd"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Odd]\n\"Plain\"=\"y\"\n\n");
  EXPECT_NE(result.err.find("line break"), std::string::npos) << result.err;
}

TEST_F(RegToolTest, ABadFileIsReportedByLineAndChangesNothing) {
  Populate();
  std::string before = Tool(root_, {"reg", "export"}).out;
  const std::string v5 = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\A]\n";
  const struct {
    std::string text;
    int line;
    std::string says = {};  // a part of the reason, where it matters
  } cases[] = {
      {"", 1},
      {"\nWindows Registry Editor Version 5.0\n", 2},
      {"REGEDIT4\n\n\"Early\"=\"value\"\n", 3},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"Name\"=\"bad \\n escape\"\n", 3},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"Name\"=\"open\n", 3},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"Name\"=\"text\" tail\n", 3},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"N\"=hex:01,,02\n", 3},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"N\"=hex:123\n", 3},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"N\"=hex(1x):00\n", 3},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"N\"=dword:123456789\n", 3},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"N\"=hex:01,\\\n", 3},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"N\"=-\n", 3},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"N\"\n", 3},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\nN=\"x\"\n", 3},
      {"REGEDIT4\n[-HKEY_LOCAL_MACHINE\\A]\n", 2},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\n", 2},
      {std::string("REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"N") + '\0' + "\"=\"x\"\n", 3},
      // Keys and values before the bad key are not applied either, also where only the
      // registry would refuse the key or value.
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"N\"=\"x\"\n[HKEY_USERS\\B]\n", 4},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"N\"=\"x\"\n[HKEY_LOCAL_MACHINE\\A\\" +
           std::string(256, 'k') + "]\n", 4},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"N\"=\"x\"\n[HKEY_LOCAL_MACHINE\\B]\n\"" +
           std::string(16384, 'v') + "\"=\"x\"\n", 4},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\n[HKEY_LOCAL_MACHINE\\A\\\\B]\n", 4},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\n[" + DeepKey(513) + "]\n", 4},
      // Version 5: a character the machine's code page lacks, wherever it stands, in
      // either encoding; the values before it are not applied.
      {Utf16File(v5 + "\"N\"=\"x\"\n\"\u0100\"=\"x\"\n"), 5,
       "U+0100 is not in the machine's code page (Windows-1252)"},
      {v5 + "\"N\"=\"x\"\n\"V\"=\"\u0100\"\n", 5, "U+0100"},
      {"\xEF\xBB\xBF" + v5 + "[HKEY_LOCAL_MACHINE\\\u20AC\u0100]\n", 4, "U+0100"},
      {Utf16File(v5 + "\"V\"=hex(2):41,00,00,01,00,00\n"), 4, "U+0100"},
      {Utf16File(v5 + "\"V\"=hex(7):41,00,\\\n  3d,d8,00,de,00,00,00,00\n"), 4, "U+1F600"},
      {Utf16File(v5 + "\"V\"=hex(1):41,00,00,d8,00,00\n"), 4, "U+D800"},
      {Utf16File(v5 + "\"V\"=hex(2):41\n"), 4, "an even number of bytes"},
      {Utf16File(v5 + "\"V\"=\"a \\t b\"\n"), 4, "\\, \", n or r"},
      // Not the encoding the file claims, or one regedit never writes.
      {v5 + "\"V\"=\"\xC3\x28\"\n", 4, "not UTF-8"},
      {v5 + "\"V\"=\"\xE0\x80\xAF\"\n", 4, "not UTF-8"},  // an overlong "/"
      {Utf16File(v5 + "\"V\"=\"x\"\n") + "\x41", 5, "the middle of a UTF-16 character"},
      {"\xFE\xFF" + Convert(v5, "UTF-8", "UTF-16BE"), 1, "big-endian"},
      {Utf16File("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n"), 1, "Unicode text"},
  };
  for (const auto &c : cases) {
    std::vector<regedit4::Key> keys;
    regedit4::Error error;
    bool parsed = regedit4::Parse(c.text, keys, error);
    Result result = Tool(root_, {"reg", "import", WriteFile("bad.reg", c.text)});
    EXPECT_EQ(result.status, 1) << c.text;
    EXPECT_NE(result.err.find("bad.reg line " + std::to_string(c.line) + ":"), std::string::npos)
        << c.text << "\n"
        << result.err;
    if (!parsed) {
      EXPECT_EQ(error.line, c.line) << c.text;
      EXPECT_NE(error.reason.find(c.says), std::string::npos) << error.reason;
    }
  }
  EXPECT_EQ(Tool(root_, {"reg", "export"}).out, before);
  Result missing = Tool(root_, {"reg", "import", folder_ + "/none.reg"});
  EXPECT_EQ(missing.status, 1);
}

TEST_F(RegToolTest, TheReaderTakesWhatOtherWritersWrite) {
  // Carriage returns, comments, blanks, upper-case digits and continuation lines.
  std::string text =
      "REGEDIT4\r\n\r\n; made by hand\r\n[HKEY_LOCAL_MACHINE\\Software\\X]\r\n"
      "\"Bin\" = hex:0A, 0b,\\\r\n   FF\r\n\"Num\"=dword:FF\r\n@=\"\"\r\n";
  std::vector<regedit4::Key> keys;
  regedit4::Error error;
  ASSERT_TRUE(regedit4::Parse(text, keys, error)) << error.line << ": " << error.reason;
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].path, "HKEY_LOCAL_MACHINE\\Software\\X");
  ASSERT_EQ(keys[0].values.size(), 3u);
  EXPECT_EQ(keys[0].values[0].type, static_cast<uint32_t>(REG_BINARY));
  EXPECT_EQ(keys[0].values[0].data, "\x0a\x0b\xff");
  EXPECT_EQ(keys[0].values[1].data, std::string("\xff\0\0\0", 4));
  EXPECT_EQ(keys[0].values[2].name, "");
  EXPECT_EQ(keys[0].values[2].data, std::string(1, '\0'));
}

// The same version 5 file in each encoding regedit and editors write reads as the machine's
// ANSI strings: text, and hex(1), hex(2) and hex(7) as UTF-16; other data as it stands.
TEST_F(RegToolTest, AUnicodeFileReadsAsTheMachinesStringsInEveryEncoding) {
  const std::string text =
      "Windows Registry Editor Version 5.00\n\n"
      "; a comment may hold what the code page lacks: \u2603 \u03A9\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Caf\u00E9 Key]\n"
      "\"Text\"=\"caf\u00E9 \u20AC \\\"q\\\" \\\\\"\n"
      "\"Lines\"=\"a\\r\\nb\"\n"
      "\"Expand\"=hex(2):25,00,e9,00,\\\n  00,00\n"
      "\"Multi\"=hex(7):41,00,00,00,ac,20,00,00,00,00\n"
      "\"One\"=hex(1):41,00\n"
      "\"Bin\"=hex:e9,00,ff\n"
      "\"None\"=hex(0):e9\n"
      "@=dword:0000002a\n";
  const std::vector<regedit4::Value> expected = {
      {"Text", REG_SZ, std::string("caf\xE9 \x80 \"q\" \\\0", 13)},
      {"Lines", REG_SZ, std::string("a\r\nb\0", 5)},
      {"Expand", REG_EXPAND_SZ, std::string("%\xE9\0", 3)},
      {"Multi", REG_MULTI_SZ, std::string("A\0\x80\0\0", 5)},
      {"One", REG_SZ, "A"},
      {"Bin", REG_BINARY, std::string("\xE9\0\xFF", 3)},
      {"None", REG_NONE, "\xE9"},
      {"", REG_DWORD, std::string("\x2a\0\0\0", 4)},
  };
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const struct {
    const char *encoding;
    std::string file;
  } files[] = {
      {"UTF-16LE", Utf16File(text)},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + crlf},
      {"UTF-8", text},
  };
  for (const auto &f : files) {
    SCOPED_TRACE(f.encoding);
    std::vector<regedit4::Key> keys;
    regedit4::Error error;
    ASSERT_TRUE(regedit4::Parse(f.file, keys, error)) << error.line << ": " << error.reason;
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].path, "HKEY_LOCAL_MACHINE\\Software\\Caf\xE9 Key");
    EXPECT_EQ(keys[0].line, 4);
    ASSERT_EQ(keys[0].values.size(), expected.size());
    for (size_t v = 0; v < expected.size(); ++v) {
      EXPECT_EQ(keys[0].values[v].name, expected[v].name);
      EXPECT_EQ(keys[0].values[v].type, expected[v].type) << expected[v].name;
      EXPECT_EQ(keys[0].values[v].data, expected[v].data) << expected[v].name;
    }
  }
}

// The machine's code page is Windows-1252 as NT maps it: iconv's table for every character
// it has, and the five bytes it leaves unassigned as the characters of their own number.
TEST_F(RegToolTest, TheCodePageIsWindows1252BothWays) {
  std::string ansi;
  for (int byte = 0x20; byte <= 0xFF; ++byte) {
    if (byte != '"' && byte != '\\' && byte != 0x81 && byte != 0x8D && byte != 0x8F &&
        byte != 0x90 && byte != 0x9D) {
      ansi += static_cast<char>(byte);
    }
  }
  std::string all = Convert(ansi, "CP1252", "UTF-8") + "\u0081\u008D\u008F\u0090\u009D";
  std::string bytes = ansi + "\x81\x8D\x8F\x90\x9D";
  std::vector<regedit4::Key> keys;
  regedit4::Error error;
  ASSERT_TRUE(regedit4::Parse(Utf16File("Windows Registry Editor Version 5.00\n\n"
                                        "[HKEY_LOCAL_MACHINE\\A]\n\"All\"=\"" + all + "\"\n"),
                              keys, error))
      << error.line << ": " << error.reason;
  ASSERT_EQ(keys.size(), 1u);
  ASSERT_EQ(keys[0].values.size(), 1u);
  EXPECT_EQ(keys[0].values[0].data, bytes + '\0');

  std::string text, reason;
  ASSERT_TRUE(regedit4::Format(keys[0], text, reason, regedit4::Version::kUnicode));
  EXPECT_EQ(Convert(regedit4::EncodeUnicode(text), "UTF-16LE", "UTF-8"),
            "[HKEY_LOCAL_MACHINE\\A]\r\n\"All\"=\"" + all + "\"\r\n\r\n");
}

// --unicode writes what regedit has written since Windows 2000, and it reads back to the same
// registry: text in Unicode, text types' data as UTF-16, binary data as it is.
TEST_F(RegToolTest, TheUnicodeExportReadsBackTheSame) {
  Populate();
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Zandrel\\With spaces \xE9", &key),
            ERROR_SUCCESS);
  Set(key, "Euro", REG_SZ, std::string("\x80 caf\xE9 \x81", 9));
  RegCloseKey(key);
  Result ansi = Tool(root_, {"reg", "export"});
  Result first = Tool(root_, {"reg", "export", "--unicode"});
  ASSERT_EQ(first.status, 0) << first.err;
  std::string text = Utf8Of(first.out);
  EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE]\r\n", 0),
            0u)
      << text;
  for (const char *line : {
           "\n\"Quote \\\"me\\\"\"=\"say \\\"hi\\\" in C:\\\\dir\"\r\n",
           "\n\"Lines\"=hex(1):61,00,0d,00,0a,00,62,00,00,00\r\n",
           "\n\"Count\"=dword:0000002a\r\n",
           "\n\"Short\"=hex(4):01,02,03\r\n",
           "\n\"Expand\"=hex(2):25,00,00,00\r\n",
           "\n\"Multi\"=hex(7):41,00,00,00,42,00,43,00,00,00,00,00\r\n",
           "\n\"Private\"=hex(20):01\r\n",
           "\n\"Nothing\"=hex:\r\n",
           "\n\"High\u00E9\"=hex:ee,ee,",
           "\n[HKEY_LOCAL_MACHINE\\Software\\Zandrel\\With spaces \u00E9]\r\n"
           "\"Euro\"=\"\u20AC caf\u00E9 \u0081\"\r\n",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
  }
  // Every line ends in CR LF and is at most 80 characters wide.
  size_t width = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      EXPECT_EQ(text[i - 1], '\r') << text.substr(0, i);
      EXPECT_LE(width, 81u) << text.substr(0, i);
      width = 0;
    } else if ((text[i] & 0xC0) != 0x80) {
      ++width;
    }
  }

  std::string fresh = folder_ + "/fresh";
  Result imported = Tool(fresh, {"reg", "import", WriteFile("export.reg", first.out)});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(Tool(fresh, {"reg", "export"}).out, ansi.out);
  EXPECT_EQ(Tool(fresh, {"reg", "export", "--unicode"}).out, first.out);
}

TEST_F(RegToolTest, ImportNeedsTheAdministrator) {
  std::ofstream(root_ + "/machine.ini") << "SystemRoot=C:\\WINNT\nAdministrators=\n";
  std::string file = WriteFile("one.reg", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\X]\n");
  Result result = Tool(root_, {"reg", "import", file});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("access is denied"), std::string::npos) << result.err;
}

TEST_F(RegToolTest, ImportSaysWhatItAdded) {
  std::string file = WriteFile("two.reg",
                               "REGEDIT4\n\n[HKLM\\Software\\X]\n\"A\"=\"1\"\n@=dword:2\n\n"
                               "[HKEY_CURRENT_USER\\Y]\n\"B\"=hex:03\n");
  Result result = Tool(root_, {"reg", "import", file});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "imported 3 values in 2 keys\n");
}

TEST_F(RegToolTest, AFileOverTheLimitIsRefusedUnread) {
  std::string file = folder_ + "/huge.reg";
  std::ofstream(file) << "REGEDIT4\n";
  std::filesystem::resize_file(file, 256ull * 1024 * 1024 + 1);  // sparse: costs no disk
  Result result = Tool(root_, {"reg", "import", file});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "ntmachine: read " + file + ": the file is larger than the limit of 256 MiB\n");
}

// The deepest key the registry takes goes in and comes out again, and the export walks it
// on a stack no larger than a shallow key needs, so no depth of a hive can overflow it.
TEST_F(RegToolTest, TheDeepestKeyImportsAndExportsInLittleStack) {
  std::string deep = WriteFile("deep.reg", "REGEDIT4\n\n[" + DeepKey(512) + "]\n\"V\"=\"x\"\n");
  Result imported = Tool(root_, {"reg", "import", deep});
  ASSERT_EQ(imported.status, 0) << imported.err;

  // An export with a stack of `kib`; the least stack that a shallow key's export takes is
  // found first.
  auto exportWithStack = [&](const std::string &key, int kib) {
    return RunTool("/bin/sh",
                   {"-c", "ulimit -s " + std::to_string(kib) + " && exec \"$0\" \"$@\"",
                    NTMACHINE_PATH, "--root", root_, "reg", "export", key},
                   folder_);
  };
  int low = 16, high = 8192;  // in KiB
  ASSERT_EQ(exportWithStack("HKEY_CURRENT_USER", high).status, 0);
  while (high - low > 8) {
    int middle = (low + high) / 2;
    (exportWithStack("HKEY_CURRENT_USER", middle).status == 0 ? high : low) = middle;
  }
  Result exported = exportWithStack("HKEY_LOCAL_MACHINE", high + 32);
  EXPECT_EQ(exported.status, 0) << "with a stack of " << high + 32 << " KiB";
  EXPECT_NE(exported.out.find("[" + DeepKey(512) + "]\n\"V\"=\"x\"\n\n"), std::string::npos);
}

// The path of `program` on the PATH, or empty.
std::string OnPath(const std::string &program) {
  const char *path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    std::string candidate = folder + "/" + program;
    if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// One fresh Wine prefix for a test, in the build folder with its TMPDIR inside (Wine keeps
// its server's socket under TMPDIR), so that nothing of it lands in /tmp; its server and
// every process of it are ended and the prefix removed afterwards.
class WineRegTest : public RegToolTest {
 protected:
  void SetUp() override {
    RegToolTest::SetUp();
    wine_ = OnPath("wine");
    wineserver_ = OnPath("wineserver");
    if (wine_.empty() || wineserver_.empty()) {
      GTEST_SKIP() << "wine is not installed (tools/install-deps installs it)";
    }
    std::string pattern = BUILD_FOLDER "/wine-reg-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    prefix_ = pattern;
    std::filesystem::create_directory(prefix_ + "/tmp");
    // Headless and quiet, as tools/wine-run runs Wine; UTF-8 arguments read as UTF-8.
    environment_ = {"WINEPREFIX=" + prefix_, "TMPDIR=" + prefix_ + "/tmp", "WINEDEBUG=-all",
                    "DISPLAY=", "WAYLAND_DISPLAY=", "LC_ALL=C.UTF-8",
                    "WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe,winedbg.exe="};
  }

  void TearDown() override {
    if (!prefix_.empty()) {
      RunTool(wineserver_, {"-k"}, folder_, {}, environment_);
      RunTool(wineserver_, {"-w"}, folder_, {}, environment_);
      std::error_code ignored;
      std::filesystem::remove_all(prefix_, ignored);
    }
    RegToolTest::TearDown();
  }

  Result Wine(const std::vector<std::string> &arguments) {
    return RunTool(wine_, arguments, folder_, {}, environment_);
  }

  // A host path as Wine's programs name it, on its drive Z:.
  static std::string OnZ(std::string host) {
    for (char &c : host) c = c == '/' ? '\\' : c;
    return "Z:" + host;
  }

  std::string wine_, wineserver_, prefix_;
  std::vector<std::string> environment_;
};

// An export of ours goes into Wine (regedit /s) and comes back out of it (reg export) the
// same, byte for byte; keys made in Wine with reg add, exported by regedit /e, come into a
// fresh machine and back out of it (--unicode) the same, byte for byte. Byte-equal means
// the same keys, values, types and data, and the same lines: Wine wraps hex lines as
// regedit does, and --unicode wraps them so too.
TEST_F(WineRegTest, WinesRegeditReadsOurUnicodeExportAndWeReadItsExport) {
  ASSERT_EQ(Wine({"wineboot", "--init"}).status, 0);

  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Rovanta Test\\Sous-cl\xE9 \x80", &key),
            ERROR_SUCCESS);
  Set(key, "", REG_SZ, std::string("d\xE9" "faut \"q\" C:\\dir") + '\0');
  Set(key, "Path", REG_EXPAND_SZ, std::string("%SystemRoot%\\syst\xE8me32") + '\0');
  Set(key, "List", REG_MULTI_SZ, std::string("un\0deux \x80\0\0", 11));
  std::string block;
  for (int i = 0; i < 100; ++i) block += static_cast<char>(i * 7);
  Set(key, "Block", REG_BINARY, block);
  Set(key, "Number", REG_DWORD, "\xEF\xBE\xAD\xDE");
  Set(key, "Nothing", REG_NONE, "\x01\x02");
  Set(key, "Quadword", 11, "\x01\x02\x03\x04\x05\x06\x07\x08");
  // So long that its first hex line holds one byte.
  Set(key, std::string(70, 'N').c_str(), REG_BINARY, "\x01\x02\x03");
  RegCloseKey(key);
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Rovanta Test\\Empty", &key),
            ERROR_SUCCESS);
  RegCloseKey(key);
  Result ours = Tool(root_, {"reg", "export", "--unicode", "HKEY_CURRENT_USER\\Software\\Rovanta Test"});
  ASSERT_EQ(ours.status, 0) << ours.err;
  Result imported = Wine({"regedit", "/s", OnZ(WriteFile("ours.reg", ours.out))});
  ASSERT_EQ(imported.status, 0) << imported.err;
  std::string back = folder_ + "/back.reg";
  Result exported = Wine({"reg", "export", "HKEY_CURRENT_USER\\Software\\Rovanta Test", OnZ(back), "/y"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(Utf8Of(ReadWholeFile(back)), Utf8Of(ours.out));

  const std::string made = "HKEY_CURRENT_USER\\Software\\Wine Made\\Cl\u00E9 \u00E0 molette";
  for (std::vector<std::string> add : {
           std::vector<std::string>{"/ve", "/d", "valeur \u00E9 \u20AC C:\\dir"},
           {"/v", "Path", "/t", "REG_EXPAND_SZ", "/d", "%SystemRoot%\\dossier \u00E9"},
           {"/v", "List", "/t", "REG_MULTI_SZ", "/d", "un\\0deux \u20AC\\0trois"},
           {"/v", "Block", "/t", "REG_BINARY", "/d", std::string(120, 'a') + "0f"},
           {"/v", "Number", "/t", "REG_DWORD", "/d", "3735928559"},
           {"/v", "Nothing", "/t", "REG_NONE", "/d", ""},
       }) {
    add.insert(add.begin(), {"reg", "add", made});
    add.push_back("/f");
    Result added = Wine(add);
    ASSERT_EQ(added.status, 0) << add[3] << ": " << added.err;
  }
  std::string theirs = folder_ + "/theirs.reg";
  Result wineExport = Wine({"regedit", "/e", OnZ(theirs), "HKEY_CURRENT_USER\\Software\\Wine Made"});
  ASSERT_EQ(wineExport.status, 0) << wineExport.err;
  std::string fresh = folder_ + "/fresh";
  Result ourImport = Tool(fresh, {"reg", "import", theirs});
  ASSERT_EQ(ourImport.status, 0) << ourImport.err;
  Result again = Tool(fresh, {"reg", "export", "--unicode", "HKEY_CURRENT_USER\\Software\\Wine Made"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(Utf8Of(again.out), Utf8Of(ReadWholeFile(theirs)));
  // On the machine they are its ANSI strings.
  Result ansi = Tool(fresh, {"reg", "export", "HKEY_CURRENT_USER\\Software\\Wine Made"});
  EXPECT_NE(ansi.out.find("[HKEY_CURRENT_USER\\Software\\Wine Made\\Cl\xE9 \xE0 molette]\n"
                          "@=\"valeur \xE9 \x80 C:\\\\dir\"\n"),
            std::string::npos)
      << ansi.out;
  EXPECT_NE(ansi.out.find("\"List\"=hex(7):75,6e,00,64,65,75,78,20,80,00,74,72,6f,69,73,00,00\n"),
            std::string::npos)
      << ansi.out;
}

}  // namespace
