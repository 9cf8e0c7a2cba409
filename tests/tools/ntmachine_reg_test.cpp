// reg export and reg import of the machine tool, and the REGEDIT4 reader behind them.
#include <fstream>

#include "regedit4.h"
#include "test_machine.h"
#include "tool_process.h"

namespace {

using Result = ToolResult;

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
  const struct {
    std::string text;
    int line;
  } cases[] = {
      {"", 1},
      {"\nWindows Registry Editor Version 5.00\n", 2},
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

}  // namespace
