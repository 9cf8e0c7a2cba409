// The registry: keys and values with Win32's rules and error numbers, the administrator
// rule, a damaged hive, and writers in several threads and processes, one of them killed.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_machine.h"

namespace {

class RegistryTest : public TestMachine {
 protected:
  std::string HivePath() const { return root_ + "/registry.hive"; }

  HKEY Create(const char *path, HKEY root = HKEY_LOCAL_MACHINE) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyA(root, path, &key), ERROR_SUCCESS) << path;
    return key;
  }

  void SetText(HKEY key, const char *name, const std::string &text) {
    EXPECT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                             static_cast<DWORD>(text.size() + 1)),
              ERROR_SUCCESS);
  }

  // The value's type and bytes, or the error of the query.
  LONG Read(HKEY key, const char *name, DWORD &type, std::string &bytes) {
    DWORD size = 0;
    LONG result = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
    if (result != ERROR_SUCCESS) return result;
    bytes.assign(size, '\0');
    result =
        RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(bytes.data()), &size);
    bytes.resize(size);
    return result;
  }

  std::vector<std::string> SubKeys(HKEY key) {
    std::vector<std::string> names;
    char name[256];
    for (DWORD i = 0;; ++i) {
      DWORD size = sizeof name;
      LONG result = RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
      if (result == ERROR_NO_MORE_ITEMS) break;
      EXPECT_EQ(result, ERROR_SUCCESS);
      if (result != ERROR_SUCCESS) break;
      EXPECT_EQ(size, std::strlen(name));
      names.push_back(name);
    }
    return names;
  }

  // A hive with a key and a value, made on a thread of its own, whose connection closes with
  // it: the log is copied into the hive and removed, as after a run.
  void MakeHive() {
    ASSERT_TRUE(NtcompatUseMachine(root_.c_str()));
    std::thread([this] {
      HKEY key = Create("Software\\Kept", HKEY_CURRENT_USER);
      SetText(key, "Name", "a value that must read back");
      RegCloseKey(key);
    }).join();
    ASSERT_FALSE(std::filesystem::exists(HivePath() + "-wal"));
  }

  static std::string WholeFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  // Rewrites machine.ini with an Administrators line (null: none) and selects the machine
  // again, which reads its settings anew.
  void SetAdministrators(const char *line) {
    std::ofstream(root_ + "/machine.ini") << "SystemRoot=C:\\WINNT\n"
                                          << (line != nullptr ? line : "") << "\n";
    ASSERT_TRUE(NtcompatUseMachine(root_.c_str()));
  }
};

TEST_F(RegistryTest, CreateOpensAnExistingKeyWithItsValuesAndKeepsTheCaseOfNames) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Zandrel\\Rovanta", 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  SetText(key, "InstallDir", "C:\\ROVANTA");
  ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);

  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\zandrel\\ROVANTA\\", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  DWORD type;
  std::string bytes;
  ASSERT_EQ(Read(key, "INSTALLDIR", type, bytes), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(bytes, std::string("C:\\ROVANTA", 11));
  RegCloseKey(key);

  // The stored names keep the case they were made with.
  HKEY software = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software", 0, KEY_READ, &software), ERROR_SUCCESS);
  EXPECT_EQ(SubKeys(software), std::vector<std::string>{"Zandrel"});
  RegCloseKey(software);
  HKEY opened = nullptr;
  ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Zandrel\\Rovanta", &opened), ERROR_SUCCESS);
  char name[32];
  DWORD nameSize = sizeof name;
  ASSERT_EQ(RegEnumValueA(opened, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_STREQ(name, "InstallDir");
  RegCloseKey(opened);
}

TEST_F(RegistryTest, KeyPathsAreCheckedBeforeAnythingIsMade) {
  const std::string longest(255, 'k');
  const std::string tooLong(256, 'k');
  struct Case {
    std::string path;
    LONG open;    // RegOpenKeyA on a machine without the key
    LONG create;  // RegCreateKeyA
  } cases[] = {
      {"Missing\\Key", ERROR_FILE_NOT_FOUND, ERROR_SUCCESS},
      {"Trailing\\", ERROR_FILE_NOT_FOUND, ERROR_SUCCESS},
      {"\\Leading", ERROR_BAD_PATHNAME, ERROR_BAD_PATHNAME},
      {"Empty\\\\Component", ERROR_BAD_PATHNAME, ERROR_BAD_PATHNAME},
      {longest, ERROR_FILE_NOT_FOUND, ERROR_SUCCESS},
      {"Parent\\" + tooLong, ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
  };
  for (const auto &c : cases) {
    HKEY key = reinterpret_cast<HKEY>(0x1234);
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, c.path.c_str(), &key), c.open) << c.path;
    EXPECT_EQ(key, reinterpret_cast<HKEY>(0x1234)) << "written on failure: " << c.path;
    EXPECT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, c.path.c_str(), &key), c.create) << c.path;
    if (c.create == ERROR_SUCCESS) {
      RegCloseKey(key);
    } else {
      EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Parent", &key), ERROR_FILE_NOT_FOUND)
          << "a refused path left a key behind: " << c.path;
    }
  }
  HKEY key;
  EXPECT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "x", nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "x", 0, nullptr, 0x100, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, KeysGoNoDeeperThanNTsLimitOf512) {
  auto path = [](size_t levels) {
    std::string text = "k";
    for (size_t i = 1; i < levels; ++i) text += "\\k";
    return text;
  };
  HKEY deepest = nullptr, middle = nullptr, key = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, path(512).c_str(), &deepest), ERROR_SUCCESS);
  // Counted from the root, whichever key a path starts at.
  EXPECT_EQ(RegCreateKeyA(deepest, "below", &key), ERROR_INVALID_PARAMETER);
  ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, path(300).c_str(), &middle), ERROR_SUCCESS);
  EXPECT_EQ(RegCreateKeyA(middle, path(213).c_str(), &key), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueA(middle, path(213).c_str(), REG_SZ, "t", 0), ERROR_INVALID_PARAMETER);
  ASSERT_EQ(RegCreateKeyA(middle, path(212).c_str(), &key), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, (path(512) + "\\new").c_str(), &key),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegOpenKeyA(deepest, "new", &key), ERROR_FILE_NOT_FOUND) << "made all the same";
  const std::string tooDeep = "other\\" + path(512);
  EXPECT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, tooDeep.c_str(), &key), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "other", &key), ERROR_FILE_NOT_FOUND)
      << "a refused path left a key behind";
  RegCloseKey(middle);
  RegCloseKey(deepest);
}

// A transaction's changes, key paths made inside it included, land together or not at all.
TEST_F(RegistryTest, ATransactionKeepsAllItsChangesOrNone) {
  HKEY base = Create("Software\\Base", HKEY_CURRENT_USER);
  struct Body {
    HKEY base;
    LONG result;  // what the body ends with
    static LONG Run(void *context) {
      auto &body = *static_cast<Body *>(context);
      HKEY key = nullptr;
      LONG error = RegCreateKeyA(body.base, "Made\\Deep", &key);
      if (error != ERROR_SUCCESS) return error;
      const BYTE one[4] = {1, 0, 0, 0};
      error = RegSetValueExA(key, "One", 0, REG_DWORD, one, 4);
      RegCloseKey(key);
      if (error == ERROR_SUCCESS) error = RegSetValueA(body.base, "Other", REG_SZ, "t", 0);
      return error != ERROR_SUCCESS ? error : body.result;
    }
  };
  Body failing{base, ERROR_CANCELLED};
  EXPECT_EQ(NtcompatRegTransact(base, Body::Run, &failing), ERROR_CANCELLED);
  EXPECT_TRUE(SubKeys(base).empty()) << "undone with the body";
  Body succeeding{base, ERROR_SUCCESS};
  EXPECT_EQ(NtcompatRegTransact(base, Body::Run, &succeeding), ERROR_SUCCESS);
  EXPECT_EQ(SubKeys(base), (std::vector<std::string>{"Made", "Other"}));
  DWORD type = 0;
  std::string bytes;
  HKEY deep = nullptr;
  ASSERT_EQ(RegOpenKeyA(base, "Made\\Deep", &deep), ERROR_SUCCESS);
  EXPECT_EQ(Read(deep, "One", type, bytes), ERROR_SUCCESS);
  RegCloseKey(deep);
  RegCloseKey(base);
  SetAdministrators("Administrators=");
  EXPECT_EQ(NtcompatRegTransact(HKEY_LOCAL_MACHINE, Body::Run, &succeeding), ERROR_ACCESS_DENIED);
}

TEST_F(RegistryTest, HandlesCarryTheirRightsAndDieWhenClosed) {
  HKEY key = Create("Software\\Rights");
  SetText(key, "Name", "value");
  RegCloseKey(key);

  HKEY reader = nullptr, writer = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Rights", 0, KEY_READ, &reader),
            ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Rights", 0, KEY_WRITE, &writer),
            ERROR_SUCCESS);
  const BYTE one[4] = {1, 0, 0, 0};
  HKEY sub;
  DWORD type;
  std::string bytes;
  EXPECT_EQ(RegSetValueExA(reader, "Other", 0, REG_DWORD, one, 4), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueA(reader, "Name"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCreateKeyA(reader, "Sub", &sub), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegSetValueA(reader, "Sub", REG_SZ, "text", 0), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Read(reader, "Name", type, bytes), ERROR_SUCCESS);
  EXPECT_EQ(Read(writer, "Name", type, bytes), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegSetValueExA(writer, "Other", 0, REG_DWORD, one, 4), ERROR_SUCCESS);
  char name[16];
  DWORD size = sizeof name;
  EXPECT_EQ(RegEnumKeyExA(writer, 0, name, &size, nullptr, nullptr, nullptr, nullptr),
            ERROR_ACCESS_DENIED);

  EXPECT_EQ(RegCloseKey(reader), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(reader), ERROR_INVALID_HANDLE);
  EXPECT_EQ(Read(reader, "Name", type, bytes), ERROR_INVALID_HANDLE);
  // A slot reused by a newer handle does not bring the closed one back.
  HKEY again = Create("Software\\Rights");
  EXPECT_EQ(Read(reader, "Name", type, bytes), ERROR_INVALID_HANDLE);
  RegCloseKey(again);
  RegCloseKey(writer);
  for (HKEY forged : {reinterpret_cast<HKEY>(0x40), reinterpret_cast<HKEY>(0x7FFF0001), HKEY_USERS,
                      static_cast<HKEY>(nullptr)}) {
    EXPECT_EQ(Read(forged, "Name", type, bytes), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(forged), ERROR_INVALID_HANDLE);
  }
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST_F(RegistryTest, ValuesKeepTheirTypeAndBytesExactly) {
  HKEY key = Create("Software\\Values");
  const struct {
    const char *name;
    DWORD type;
    std::string bytes;
  } cases[] = {
      {"Text", REG_SZ, std::string("text", 5)},
      {"Expand", REG_EXPAND_SZ, std::string("%SystemRoot%\\x", 15)},
      {"Binary", REG_BINARY, std::string("\x00\xFF\x10\x00", 4)},
      {"Number", REG_DWORD, std::string("\x78\x56\x34\x12", 4)},
      {"List", REG_MULTI_SZ, std::string("A\0BC\0\0", 6)},
      {"Empty", REG_MULTI_SZ, ""},
      {"Quad", REG_QWORD, std::string(8, '\x01')},
      {"Private", 0x12345678, std::string("\x01\x02", 2)},
      {"", REG_SZ, std::string("default", 8)},
      {"High\xE9", REG_BINARY, std::string(70000, '\xAB')},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(RegSetValueExA(key, c.name, 0, c.type, reinterpret_cast<const BYTE *>(c.bytes.data()),
                             static_cast<DWORD>(c.bytes.size())),
              ERROR_SUCCESS)
        << c.name;
  }
  for (const auto &c : cases) {
    DWORD type = 0;
    std::string bytes;
    EXPECT_EQ(Read(key, c.name, type, bytes), ERROR_SUCCESS) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(bytes, c.bytes) << c.name;
  }
  // A null name is the default value; another case is the same value.
  DWORD type;
  std::string bytes;
  EXPECT_EQ(Read(key, nullptr, type, bytes), ERROR_SUCCESS);
  EXPECT_EQ(bytes, std::string("default", 8));
  const BYTE four[4] = {4, 0, 0, 0};
  EXPECT_EQ(RegSetValueExA(key, "NUMBER", 0, REG_BINARY, four, 4), ERROR_SUCCESS);
  EXPECT_EQ(Read(key, "number", type, bytes), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(bytes, std::string("\x04\0\0\0", 4));

  EXPECT_EQ(RegSetValueExA(key, "Bad", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueExA(key, std::string(16384, 'n').c_str(), 0, REG_BINARY, four, 4),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegDeleteValueA(key, "TEXT"), ERROR_SUCCESS);
  EXPECT_EQ(Read(key, "Text", type, bytes), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueA(key, "Text"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

TEST_F(RegistryTest, TextsAreKeptAndHandedOutTerminated) {
  HKEY key = Create("Software\\Texts");
  struct Case {
    const char *name;
    DWORD type;
    std::string written;  // the bytes and count given to RegSetValueExA
    DWORD size;           // the size a query reports
  } cases[] = {
      {"Counted", REG_SZ, "TEMP", 5},                       // strlen(s): NT adds the NUL
      {"Expand", REG_EXPAND_SZ, "%TEMP%", 7},
      {"Whole", REG_SZ, std::string("TEMP", 5), 5},
      {"List", REG_MULTI_SZ, std::string("A\0B", 3), 3},   // kept as written
      {"Bytes", REG_BINARY, "TEMP", 4},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(RegSetValueExA(key, c.name, 0, c.type, reinterpret_cast<const BYTE *>(c.written.data()),
                             static_cast<DWORD>(c.written.size())),
              ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, c.name, nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, c.size);
    // One byte short fails with the size needed and stores nothing.
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    size = c.size - 1;
    EXPECT_EQ(RegQueryValueExA(key, c.name, nullptr, nullptr, reinterpret_cast<BYTE *>(buffer), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(buffer[0], '#');
    // With room, a text comes back terminated even when it was kept without its NUL.
    size = sizeof buffer;
    EXPECT_EQ(RegQueryValueExA(key, c.name, nullptr, nullptr, reinterpret_cast<BYTE *>(buffer), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(std::string(buffer, c.written.size()), c.written);
    bool terminated = c.written.back() == '\0' || buffer[c.written.size()] == '\0';
    EXPECT_EQ(terminated, c.type != REG_BINARY);
  }
  RegCloseKey(key);
}

TEST_F(RegistryTest, QueriesReportTheSizeAndNeverOverrunTheBuffer) {
  HKEY key = Create("Software\\Sizes");
  SetText(key, "Text", "12345");  // 6 bytes with the NUL
  DWORD type = 0, size = 0;
  EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);

  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  size = 5;
  type = 0;
  EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, &type, reinterpret_cast<BYTE *>(buffer), &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(std::string(buffer, 8), "########");
  size = 6;
  EXPECT_EQ(
      RegQueryValueExA(key, "Text", nullptr, nullptr, reinterpret_cast<BYTE *>(buffer), &size),
      ERROR_SUCCESS);
  EXPECT_EQ(std::string(buffer, 8), std::string("12345\0##", 8));

  DWORD reserved = 0;
  EXPECT_EQ(RegQueryValueExA(key, "Text", &reserved, nullptr, nullptr, &size),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(
      RegQueryValueExA(key, "Text", nullptr, nullptr, reinterpret_cast<BYTE *>(buffer), nullptr),
      ERROR_INVALID_PARAMETER);
  size = sizeof buffer;
  EXPECT_EQ(
      RegQueryValueExA(key, "Missing", nullptr, &type, reinterpret_cast<BYTE *>(buffer), &size),
      ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

TEST_F(RegistryTest, DefaultValuesOfSubKeys) {
  HKEY key = Create("Software\\Defaults");
  EXPECT_EQ(RegSetValueA(key, "Sub\\Deeper", REG_SZ, "deep text", 1), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueA(key, nullptr, REG_SZ, "own text", 0), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueA(key, "Sub", REG_BINARY, "x", 2), ERROR_INVALID_PARAMETER);

  char text[16];
  LONG size = sizeof text;
  EXPECT_EQ(RegQueryValueA(key, "SUB\\deeper", text, &size), ERROR_SUCCESS);
  EXPECT_STREQ(text, "deep text");
  EXPECT_EQ(size, 10);
  size = sizeof text;
  EXPECT_EQ(RegQueryValueA(key, "", text, &size), ERROR_SUCCESS);
  EXPECT_STREQ(text, "own text");
  // A key whose default value was never set reads as the empty text.
  size = sizeof text;
  EXPECT_EQ(RegQueryValueA(key, "Sub", text, &size), ERROR_SUCCESS);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(size, 1);
  size = 0;
  EXPECT_EQ(RegQueryValueA(key, "Sub\\Deeper", nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 10);
  size = 9;
  EXPECT_EQ(RegQueryValueA(key, "Sub\\Deeper", text, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 10);
  EXPECT_EQ(RegQueryValueA(key, "Nothing", text, &size), ERROR_FILE_NOT_FOUND);

  DWORD type;
  std::string bytes;
  HKEY deeper = nullptr;
  ASSERT_EQ(RegOpenKeyA(key, "Sub\\Deeper", &deeper), ERROR_SUCCESS);
  EXPECT_EQ(Read(deeper, "", type, bytes), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  RegCloseKey(deeper);
  RegCloseKey(key);
}

TEST_F(RegistryTest, DeletingKeys) {
  HKEY key = Create("Software\\Parent\\Child");
  SetText(key, "Name", "value");
  HKEY parent = nullptr;
  ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Parent", &parent), ERROR_SUCCESS);

  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Parent"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Missing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(parent, "CHILD"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(parent, "Child"), ERROR_FILE_NOT_FOUND);

  // A handle left open on a deleted key reaches nothing, also not a key made anew there.
  HKEY remade = Create("Software\\Parent\\Child");
  DWORD type;
  std::string bytes;
  EXPECT_EQ(Read(remade, "Name", type, bytes), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Read(key, "Name", type, bytes), ERROR_KEY_DELETED);
  const BYTE one[4] = {1, 0, 0, 0};
  EXPECT_EQ(RegSetValueExA(key, "Name", 0, REG_DWORD, one, 4), ERROR_KEY_DELETED);
  HKEY sub;
  EXPECT_EQ(RegCreateKeyA(key, "Sub", &sub), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  RegCloseKey(remade);
  EXPECT_EQ(RegDeleteKeyA(parent, "Child"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(parent, ""), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Parent", &sub), ERROR_FILE_NOT_FOUND);
  RegCloseKey(parent);
}

TEST_F(RegistryTest, SubKeysEnumerateWithoutRegardToCase) {
  HKEY key = Create("Software\\Enum");
  for (const char *name : {"bravo", "Alpha", "CHARLIE", "alpha2", "Delta"}) {
    RegCloseKey(Create(name, key));
  }
  EXPECT_EQ(SubKeys(key),
            (std::vector<std::string>{"Alpha", "alpha2", "bravo", "CHARLIE", "Delta"}));

  char name[8];
  DWORD size = 7;  // "CHARLIE" needs 8 with its NUL
  EXPECT_EQ(RegEnumKeyExA(key, 3, name, &size, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 7u);  // left as it was
  size = 8;
  char className[4] = "xyz";
  DWORD classSize = sizeof className;
  FILETIME written{1, 1};
  EXPECT_EQ(RegEnumKeyExA(key, 3, name, &size, nullptr, className, &classSize, &written),
            ERROR_SUCCESS);
  EXPECT_STREQ(name, "CHARLIE");
  EXPECT_EQ(size, 7u);
  EXPECT_STREQ(className, "");
  EXPECT_EQ(classSize, 0u);
  size = sizeof name;
  EXPECT_EQ(RegEnumKeyExA(key, 5, name, &size, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
  HKEY empty = Create("Alpha", key);
  size = sizeof name;
  EXPECT_EQ(RegEnumKeyExA(empty, 0, name, &size, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
  RegCloseKey(empty);
  RegCloseKey(key);
}

TEST_F(RegistryTest, AdvapiIsABuiltInModule) {
  HMODULE advapi = LoadLibraryA("ADVAPI32.DLL");
  ASSERT_NE(advapi, nullptr);
  for (const char *name : {"RegCloseKey", "RegCreateKeyA", "RegDeleteKeyA", "RegOpenKeyA",
                           "RegQueryValueA", "RegSetValueA", "RegSetValueExA"}) {
    EXPECT_NE(GetProcAddress(advapi, name), nullptr) << name;
  }
  FreeLibrary(advapi);
}

TEST_F(RegistryTest, OnlyTheAdministratorWritesTheLocalMachine) {
  HKEY key = Create("Software\\Admin");
  SetText(key, "Name", "value");
  RegCloseKey(key);
  const struct {
    const char *setting;  // the Administrators line, null for none
    bool administrator;
  } cases[] = {
      {nullptr, true},  // the owner of the machine's folder
      {"Administrators=", false},
      {"Administrators=someone-else, another", false},
      {"Administrators= * ", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.setting != nullptr ? c.setting : "(no setting)");
    SetAdministrators(c.setting);
    LONG denied = c.administrator ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
    HKEY opened = nullptr, created = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Admin", &opened), ERROR_SUCCESS);
    DWORD type;
    std::string bytes;
    EXPECT_EQ(Read(opened, "Name", type, bytes), ERROR_SUCCESS);
    EXPECT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Admin", &created), denied);
    if (created != nullptr) RegCloseKey(created);
    EXPECT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Admin\\New", &created), denied);
    if (created != nullptr) RegCloseKey(created);
    const BYTE one[4] = {1, 0, 0, 0};
    EXPECT_EQ(RegSetValueExA(opened, "Number", 0, REG_DWORD, one, 4), denied);
    EXPECT_EQ(RegSetValueA(opened, "", REG_SZ, "text", 0), denied);
    EXPECT_EQ(RegDeleteValueA(opened, "Number"), denied);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Admin\\New"), denied);
    RegCloseKey(opened);
    // The user's own part stays writable.
    HKEY user = Create("Software\\Mine", HKEY_CURRENT_USER);
    EXPECT_EQ(RegSetValueExA(user, "Number", 0, REG_DWORD, one, 4), ERROR_SUCCESS);
    RegCloseKey(user);
  }
}

TEST_F(RegistryTest, ADamagedOrForeignHiveFailsEveryCallAndIsLeftAlone) {
  const std::string garbage = "This is no database, and it must stay exactly as it is.\n";
  auto changeWithSqlite = [&](const char *sql) {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(HivePath().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  };
  struct Case {
    const char *what;
    std::function<void()> make;  // on a machine without a hive
  } cases[] = {
      {"not a database", [&] { std::ofstream(HivePath(), std::ios::binary) << garbage; }},
      {"another program's database",
       [&] { changeWithSqlite("CREATE TABLE other (x); INSERT INTO other VALUES (1)"); }},
      {"a hive cut short by a few bytes",
       [&] {
         MakeHive();
         std::filesystem::resize_file(HivePath(), std::filesystem::file_size(HivePath()) - 7);
       }},
      {"a hive without its values",
       [&] {
         MakeHive();
         changeWithSqlite("DROP TABLE value");
       }},
      {"a hive with a column more",
       [&] {
         MakeHive();
         changeWithSqlite("ALTER TABLE value ADD COLUMN extra");
       }},
      {"a hive with a trigger",
       [&] {
         MakeHive();
         changeWithSqlite("CREATE TRIGGER t AFTER INSERT ON key BEGIN SELECT 1; END");
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    for (const char *suffix : {"", "-wal", "-shm"}) std::filesystem::remove(HivePath() + suffix);
    ASSERT_NO_FATAL_FAILURE(c.make());
    ASSERT_FALSE(std::filesystem::exists(HivePath() + "-wal"));
    ASSERT_TRUE(NtcompatUseMachine(root_.c_str()));  // a machine object with a fresh hive
    std::string original = WholeFile(HivePath());

    testing::internal::CaptureStderr();
    HKEY key = nullptr;
    const BYTE one[4] = {1, 0, 0, 0};
    char text[8];
    LONG size = sizeof text;
    DWORD nameSize = sizeof text;
    EXPECT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\X", &key), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software", &key), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(RegSetValueExA(HKEY_LOCAL_MACHINE, "N", 0, REG_DWORD, one, 4),
              ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(RegQueryValueExA(HKEY_LOCAL_MACHINE, "N", nullptr, nullptr, nullptr, nullptr),
              ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(RegQueryValueA(HKEY_LOCAL_MACHINE, "Software", text, &size), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(RegSetValueA(HKEY_LOCAL_MACHINE, "Software", REG_SZ, "t", 0), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(RegDeleteValueA(HKEY_LOCAL_MACHINE, "N"), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software"), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(
        RegEnumKeyExA(HKEY_LOCAL_MACHINE, 0, text, &nameSize, nullptr, nullptr, nullptr, nullptr),
        ERROR_REGISTRY_CORRUPT);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(HivePath()), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "said more than once: " << said;
    EXPECT_EQ(WholeFile(HivePath()), original);
  }
}

// Links among the machine's own files are refused: a planted one would have the hive written
// wherever it leads, a dangling one would make the hive there.
TEST_F(RegistryTest, LinksInPlaceOfTheHivesFilesAreRefused) {
  const std::string elsewhere = folder_ + "/elsewhere";
  for (const char *suffix : {"", "-wal", "-shm"}) {
    SCOPED_TRACE(std::string("registry.hive") + suffix);
    for (const char *side : {"", "-wal", "-shm"}) std::filesystem::remove(HivePath() + side);
    std::filesystem::remove(elsewhere);
    if (*suffix != '\0') {
      MakeHive();
      std::ofstream(elsewhere) << "kept";
    }
    std::filesystem::create_symlink(elsewhere, HivePath() + suffix);
    ASSERT_TRUE(NtcompatUseMachine(root_.c_str()));

    testing::internal::CaptureStderr();
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\X", &key), ERROR_REGISTRY_CORRUPT);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(HivePath() + suffix + " is a symbolic link"), std::string::npos) << said;
    if (*suffix == '\0') {
      EXPECT_FALSE(std::filesystem::exists(elsewhere)) << "the hive was made where the link led";
    } else {
      EXPECT_EQ(WholeFile(elsewhere), "kept");
    }
    std::filesystem::remove(HivePath() + suffix);
  }
}

// A hive whose file is read-only is read and never written, for root too, as a read-only
// file is; once it is writable again, the log and its index that a reader made meanwhile (with
// the hive's permissions, so read-only) must not keep writes failing.
TEST_F(RegistryTest, AReadOnlyHiveSaysSoAndTakesWritesAgainOnceItsFileIsWritable) {
  MakeHive();
  std::filesystem::permissions(HivePath(), std::filesystem::perms(0444));
  ASSERT_TRUE(NtcompatUseMachine(root_.c_str()));
  std::string original = WholeFile(HivePath());
  testing::internal::CaptureStderr();
  std::thread([] {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Software\\Kept", &key), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\New", &key), ERROR_ACCESS_DENIED);
  }).join();
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(
      said.find("the registry hive " + HivePath() + " cannot be written (its file is read-only)"),
      std::string::npos)
      << said;
  EXPECT_EQ(WholeFile(HivePath()), original);
  auto mode = [](const std::string &path) {
    return static_cast<unsigned>(std::filesystem::status(path).permissions()) & 0777;
  };
  ASSERT_TRUE(std::filesystem::exists(HivePath() + "-shm"));
  EXPECT_EQ(mode(HivePath() + "-shm"), 0444u);

  std::filesystem::permissions(HivePath(), std::filesystem::perms(0640));
  ASSERT_TRUE(NtcompatUseMachine(root_.c_str()));
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\New", &key), ERROR_SUCCESS);
  RegCloseKey(key);
  for (const char *side : {"-wal", "-shm"}) {
    if (std::filesystem::exists(HivePath() + side)) {
      EXPECT_EQ(mode(HivePath() + side), 0640u) << side;
    }
  }
}

TEST_F(RegistryTest, DamageFoundLaterFailsEveryCallFromThenOnAndIsLeftAlone) {
  // Made on a thread of its own, whose connection closes with it and so leaves no log.
  std::thread([] {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Many", &key), ERROR_SUCCESS);
    for (int i = 0; i < 10; ++i) {
      HKEY sub = nullptr;
      ASSERT_EQ(RegCreateKeyA(key, ("Key" + std::to_string(i)).c_str(), &sub), ERROR_SUCCESS);
      RegCloseKey(sub);
    }
    RegCloseKey(key);
  }).join();
  ASSERT_FALSE(std::filesystem::exists(HivePath() + "-wal"));
  {
    // Garbage over every page but the first, which holds the header.
    std::fstream file(HivePath(), std::ios::in | std::ios::out | std::ios::binary);
    size_t size = std::filesystem::file_size(HivePath());
    file.seekp(4096);
    file << std::string(size - 4096, '\x5A');
  }
  std::ifstream before(HivePath(), std::ios::binary);
  std::string damaged((std::istreambuf_iterator<char>(before)), {});
  ASSERT_TRUE(NtcompatUseMachine(root_.c_str()));

  testing::internal::CaptureStderr();
  std::thread([] {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Many", &key), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software", &key), ERROR_REGISTRY_CORRUPT);
  }).join();
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("damaged"), std::string::npos) << said;
  std::ifstream after(HivePath(), std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), {}), damaged);
}

TEST_F(RegistryTest, EachMachineHasItsOwnHiveAndItsHandlesOutliveASwitch) {
  HKEY first = Create("Software\\First");
  SetText(first, "Name", "first machine");
  // More machines than a thread keeps connections to.
  for (int i = 0; i < 6; ++i) {
    std::string other = folder_ + "/other" + std::to_string(i);
    ASSERT_TRUE(NtcompatUseMachine(other.c_str()));
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\First", &key), ERROR_FILE_NOT_FOUND);
    RegCloseKey(Create("Software\\Other"));
  }
  DWORD type;
  std::string bytes;
  EXPECT_EQ(Read(first, "Name", type, bytes), ERROR_SUCCESS);
  EXPECT_EQ(bytes, std::string("first machine", 14));
  SetText(first, "Again", "written after the switch");
  RegCloseKey(first);
  ASSERT_TRUE(NtcompatUseMachine(root_.c_str()));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\First", &key), ERROR_SUCCESS);
  EXPECT_EQ(Read(key, "Again", type, bytes), ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST_F(RegistryTest, ThreadsWriteAndReadThroughTheirOwnHandlesAtOnce) {
  constexpr int kThreads = 8, kValues = 100;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      HKEY key = nullptr;
      std::string path = "Software\\Threads\\T" + std::to_string(t);
      if (RegCreateKeyA(HKEY_LOCAL_MACHINE, path.c_str(), &key) != ERROR_SUCCESS) {
        ++failures[t];
        return;
      }
      for (DWORD i = 0; i < kValues; ++i) {
        std::string name = "V" + std::to_string(i);
        DWORD read = 0, size = sizeof read;
        if (RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE *>(&i), 4) !=
                ERROR_SUCCESS ||
            RegQueryValueExA(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE *>(&read),
                             &size) != ERROR_SUCCESS ||
            read != i) {
          ++failures[t];
        }
      }
      RegCloseKey(key);
    });
  }
  for (auto &thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  HKEY all = nullptr;
  ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Threads", &all), ERROR_SUCCESS);
  EXPECT_EQ(SubKeys(all).size(), static_cast<size_t>(kThreads));
  RegCloseKey(all);
}

// Writers in processes of their own, started with this machine in their environment.
class RegistryProcessTest : public RegistryTest {
 protected:
  struct Child {
    pid_t pid = -1;
    int output = -1;  // the read end of its standard output
  };

  Child Start(const char *mode, const std::string &tag, int count, int size) {
    Child child;
    int pipe[2];
    if (::pipe(pipe) != 0) return child;
    std::string countText = std::to_string(count), sizeText = std::to_string(size);
    child.pid = fork();
    if (child.pid == 0) {
      dup2(pipe[1], 1);
      close(pipe[0]);
      setenv("NTCOMPAT_ROOT", root_.c_str(), 1);
      execl(REGISTRY_CHILD_PATH, REGISTRY_CHILD_PATH, mode, tag.c_str(), countText.c_str(),
            sizeText.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    close(pipe[1]);
    child.output = pipe[0];
    return child;
  }

  // Reads the child's output up to `lines` lines (0: to its end); the last number seen.
  long ReadProgress(const Child &child, int lines) {
    long last = -1;
    std::string pending;
    char buffer[256];
    int seen = 0;
    while (lines == 0 || seen < lines) {
      ssize_t got = read(child.output, buffer, sizeof buffer);
      if (got <= 0) break;
      pending.append(buffer, static_cast<size_t>(got));
      for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        last = std::stol(pending.substr(0, end));
        pending.erase(0, end + 1);
        ++seen;
      }
    }
    return last;
  }

  int Wait(Child &child) {
    int status = 0;
    waitpid(child.pid, &status, 0);
    close(child.output);
    return status;
  }

  // SQLite's own check of every page and index of the hive.
  void ExpectHiveWhole() {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(HivePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(db);
  }

  void ExpectValues(const std::string &tag, long last, int size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Shared", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    for (long i = 0; i <= last; ++i) {
      std::string name = tag + "-" + std::to_string(i);
      DWORD type = 0;
      std::string bytes;
      ASSERT_EQ(Read(key, name.c_str(), type, bytes), ERROR_SUCCESS) << name;
      EXPECT_EQ(bytes, std::string(static_cast<size_t>(size), static_cast<char>(i))) << name;
    }
    RegCloseKey(key);
  }
};

TEST_F(RegistryProcessTest, AWriterKilledWhileMakingAKeyPathLeavesAllOfItOrNone) {
  constexpr int kDepth = 30;
  long reported = 0;  // paths reported made, over all rounds
  for (int round = 0; round < 3; ++round) {
    Child child = Start("keys", "P" + std::to_string(round), 0, kDepth);
    long last = ReadProgress(child, 10);
    ASSERT_GE(last, 0);
    // Not right after a report, or the kill would always meet the writer between changes.
    usleep(static_cast<useconds_t>(700 + 900 * round));
    kill(child.pid, SIGKILL);
    last = std::max(last, ReadProgress(child, 0));
    Wait(child);
    reported += last + 1;
  }
  HKEY deep = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Deep", 0, KEY_READ, &deep), ERROR_SUCCESS);
  std::vector<std::string> made = SubKeys(deep);
  RegCloseKey(deep);
  // Every path a writer reported, and at most the one each was making, each whole.
  EXPECT_GE(made.size(), static_cast<size_t>(reported));
  EXPECT_LE(made.size(), static_cast<size_t>(reported + 3));
  for (const auto &top : made) {
    std::string path = "Software\\Deep\\" + top;
    for (int level = 1; level <= kDepth; ++level) path += "\\L" + std::to_string(level);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS)
        << "half a path: " << top;
    if (key != nullptr) RegCloseKey(key);
  }
  ExpectHiveWhole();
}

TEST_F(RegistryProcessTest, SeveralProcessesWriteAtOnceAndLoseNothing) {
  constexpr int kWriters = 4, kValues = 150, kSize = 16;
  std::vector<Child> children;
  for (int w = 0; w < kWriters; ++w)
    children.push_back(Start("values", "W" + std::to_string(w), kValues, kSize));
  for (int w = 0; w < kWriters; ++w) {
    EXPECT_EQ(ReadProgress(children[w], 0), kValues - 1) << "writer " << w;
    int status = Wait(children[w]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << w;
  }
  for (int w = 0; w < kWriters; ++w) ExpectValues("W" + std::to_string(w), kValues - 1, kSize);
}

TEST_F(RegistryProcessTest, AWriterKilledMidTransactionLosesNoCommittedChange) {
  // Large values keep the writer inside its commits most of the time.
  constexpr int kSize = 256 * 1024;
  for (int round = 0; round < 3; ++round) {
    std::string tag = "K" + std::to_string(round);
    Child child = Start("values", tag, 0, kSize);
    long last = ReadProgress(child, 5 + round * 7);
    ASSERT_GE(last, 0);
    usleep(static_cast<useconds_t>(300 + 700 * round));
    kill(child.pid, SIGKILL);
    last = std::max(last, ReadProgress(child, 0));  // what it reported before it died
    int status = Wait(child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ExpectValues(tag, last, kSize);
  }
  ExpectHiveWhole();
  // And the hive takes changes again.
  HKEY key = Create("Software\\Shared");
  SetText(key, "After", "still writable");
  RegCloseKey(key);
}

}  // namespace
