// The setup record and the registration record, against the registry as other tools leave it.
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

#include "svcbase_fixture.h"

namespace {

const char kSetupKey[] = "Software\\Zandrel\\Rovanta\\Setup";
const char kRegistrationKey[] = "Software\\Zandrel\\Rovanta\\Registration";

// A value as another writer may have left it: its type and its bytes as they stand.
struct Stored {
  DWORD type;
  std::string bytes;
};

Stored Text(const std::string &text) { return {REG_SZ, text + '\0'}; }

class SvcbaseRecordsTest : public SvcbaseTest {
 protected:
  void SetUp() override {
    SvcbaseTest::SetUp();
    Load();
  }

  void Put(const char *keyName, const char *valueName, const std::optional<Stored> &value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, keyName, &key), ERROR_SUCCESS);
    if (value) {
      ASSERT_EQ(RegSetValueExA(key, valueName, 0, value->type,
                               reinterpret_cast<const BYTE *>(value->bytes.data()),
                               static_cast<DWORD>(value->bytes.size())),
                ERROR_SUCCESS);
    }
    RegCloseKey(key);
  }

  // The stored text, or nullopt when the value (or its key) is missing.
  std::optional<std::string> Get(const char *keyName, const char *valueName) {
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, keyName, &key) != ERROR_SUCCESS) return std::nullopt;
    char buffer[1024];
    DWORD size = sizeof buffer, type = 0;
    LONG error = RegQueryValueExA(key, valueName, nullptr, &type,
                                  reinterpret_cast<BYTE *>(buffer), &size);
    RegCloseKey(key);
    if (error != ERROR_SUCCESS) return std::nullopt;
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ)) << valueName;
    return std::string(buffer, size > 0 && buffer[size - 1] == '\0' ? size - 1 : size);
  }

  bool KeyExists(const char *keyName) {
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, keyName, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }
};

// ---- setup record ---------------------------------------------------------------------------

struct SetupGetCase {
  const char *what;
  bool key;                              // the Setup key exists
  std::optional<Stored> installPath;     // nullopt: no such value
  std::optional<Stored> version;
  SysStatus status;
  const char *readPath;  // InstallPath after the call (also after a failed Version), or null
  const char *readVersion;
};

TEST_F(SvcbaseRecordsTest, SetupGetReadsWhatOtherWritersLeft) {
  const std::string longest(256, 'p'), tooLong(257, 'p');
  const std::vector<SetupGetCase> cases = {
      {"trailing backslash dropped", true, Text("C:\\RVN\\"), Text("1.00.18"), 0, "C:\\RVN", "1.00.18"},
      {"two trailing backslashes keep one", true, Text("C:\\RVN\\\\"), Text("1.00.18"), 0, "C:\\RVN\\", "1.00.18"},
      {"root alone", true, Text("C:\\"), Text("1.00.18"), 0, "C:", "1.00.18"},
      {"empty path", true, Text(""), Text(""), 0, "", ""},
      {"a lone backslash", true, Text("\\"), Text("1"), 0, "", "1"},
      {"256 characters fit", true, Text(longest), Text("12345678"), 0, longest.c_str(), "12345678"},
      {"text without its NUL", true, Stored{REG_SZ, "C:\\NONUL"}, Text("1"), 0, "C:\\NONUL", "1"},
      {"257 characters do not fit", true, Text(tooLong), Text("1"), OS_ERR_REG_VALUE_GET, nullptr, nullptr},
      {"path stored as a number", true, Stored{REG_DWORD, std::string("\x01\0\0\0", 4)}, Text("1"), OS_ERR_REG_TYPE, nullptr, nullptr},
      {"path missing", true, std::nullopt, Text("1"), OS_ERR_REG_VALUE_GET, nullptr, nullptr},
      {"version missing", true, Text("C:\\RVN\\"), std::nullopt, OS_ERR_REG_VALUE_GET, "C:\\RVN", nullptr},
      {"version of 9 characters", true, Text("C:\\RVN"), Text("1.00.18.9"), OS_ERR_REG_VALUE_GET, "C:\\RVN", nullptr},
      {"version as bytes", true, Text("C:\\RVN"), Stored{REG_BINARY, "1.0"}, OS_ERR_REG_TYPE, "C:\\RVN", nullptr},
      {"no Setup key", false, std::nullopt, std::nullopt, SYS_ERR_CFG_KEYOPEN, nullptr, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSetupKey);
    if (c.key) {
      Put(kSetupKey, "InstallPath", c.installPath);
      Put(kSetupKey, "Version", c.version);
    }
    SysSetupRecord record;
    std::memset(&record, 'x', sizeof record);
    EXPECT_EQ(sys_.SysSetupGet(&record), c.status);
    if (c.readPath != nullptr) {
      EXPECT_STREQ(record.InstallPath, c.readPath);
    }
    if (c.readVersion != nullptr) {
      EXPECT_STREQ(record.Version, c.readVersion);
    }
  }
}

TEST_F(SvcbaseRecordsTest, SetupSetDropsOneTrailingBackslashInTheCallersRecord) {
  struct Case {
    std::string given, stored, read;  // read back, one more backslash goes
  };
  const std::string longest(256, 'q');
  const std::vector<Case> cases = {
      {"C:\\RVN\\", "C:\\RVN", "C:\\RVN"},
      {"C:\\", "C:", "C:"},
      {"C:\\RVN\\\\", "C:\\RVN\\", "C:\\RVN"},
      {"", "", ""},
      {"D:\\Server", "D:\\Server", "D:\\Server"},
      {longest, longest, longest},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.given);
    SysSetupRecord record{};
    std::memcpy(record.InstallPath, c.given.c_str(), c.given.size() + 1);
    std::strcpy(record.Version, "1.00.18");
    ASSERT_EQ(sys_.SysSetupSet(&record), 0u);
    EXPECT_EQ(record.InstallPath, c.stored);
    EXPECT_EQ(Get(kSetupKey, "InstallPath"), c.stored);
    EXPECT_EQ(Get(kSetupKey, "Version"), "1.00.18");
    SysSetupRecord read;
    ASSERT_EQ(sys_.SysSetupGet(&read), 0u);
    EXPECT_EQ(read.InstallPath, c.read);
    EXPECT_STREQ(read.Version, "1.00.18");
  }
}

TEST_F(SvcbaseRecordsTest, SetupSetCreatesTheKeysAndRefusesFieldsWithoutTheirNul) {
  ASSERT_FALSE(KeyExists("Software\\Zandrel"));
  struct Case {
    const char *what;
    bool terminatePath, terminateVersion;
    SysStatus status;
  };
  const Case cases[] = {
      {"path fills its field", false, true, OS_ERR_REG_VALUE_SET},
      {"version fills its field", true, false, OS_ERR_REG_VALUE_SET},
      {"both terminated", true, true, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    SysSetupRecord record;
    std::memset(&record, 'r', sizeof record);
    if (c.terminatePath) record.InstallPath[10] = '\0';
    if (c.terminateVersion) record.Version[8] = '\0';
    EXPECT_EQ(sys_.SysSetupSet(&record), c.status);
    // A refused record changes nothing, not even the key above it.
    EXPECT_EQ(KeyExists(kSetupKey), c.status == 0);
  }
  EXPECT_EQ(Get(kSetupKey, "InstallPath"), "rrrrrrrrrr");
  EXPECT_EQ(Get(kSetupKey, "Version"), "rrrrrrrr");
}

// ---- registration record ----------------------------------------------------------------

struct RegGetCase {
  const char *what;
  bool key;
  std::optional<Stored> customer, organization;
  SysStatus status;
  const char *readCustomer;  // after the call, or null
  const char *readOrganization;
};

TEST_F(SvcbaseRecordsTest, RegGetReplacesEveryReadFailureByItsOwnCode) {
  const std::string longest(64, 'c'), tooLong(65, 'c');
  const std::vector<RegGetCase> cases = {
      {"two names", true, Text("Ada Lovelace"), Text("Analytical Engines"), 0, "Ada Lovelace", "Analytical Engines"},
      {"two empty names", true, Text(""), Text(""), 0, "", ""},
      {"64 characters fit", true, Text(longest), Text(longest), 0, longest.c_str(), longest.c_str()},
      {"65 characters do not", true, Text(tooLong), Text("o"), SYS_ERR_CFG_VALUEGET, nullptr, nullptr},
      {"organization of 65", true, Text("c"), Text(tooLong), SYS_ERR_CFG_VALUEGET, "c", nullptr},
      {"organization missing", true, Text("c"), std::nullopt, SYS_ERR_CFG_VALUEGET, "c", nullptr},
      {"organization a number", true, Text("c"), Stored{REG_DWORD, std::string(4, '\0')}, SYS_ERR_CFG_VALUEGET, "c", nullptr},
      {"customer missing", true, std::nullopt, Text("o"), SYS_ERR_CFG_VALUEGET, nullptr, nullptr},
      {"no Registration key", false, std::nullopt, std::nullopt, SYS_ERR_CFG_KEYOPEN, nullptr, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kRegistrationKey);
    if (c.key) {
      Put(kRegistrationKey, "CustomerName", c.customer);
      Put(kRegistrationKey, "Organization", c.organization);
    }
    SysRegRecord record;
    std::memset(&record, 'x', sizeof record);
    EXPECT_EQ(sys_.SysRegGet(&record), c.status);
    if (c.readCustomer != nullptr) {
      EXPECT_STREQ(record.CustomerName, c.readCustomer);
    }
    if (c.readOrganization != nullptr) {
      EXPECT_STREQ(record.Organization, c.readOrganization);
    }
    if (!c.key) {  // nothing to read: the record is not touched
      EXPECT_EQ(std::string(reinterpret_cast<char *>(&record), sizeof record),
                std::string(sizeof record, 'x'));
    }
  }
}

TEST_F(SvcbaseRecordsTest, DefaultRecordIsInstalledAndReadBackAsTwoEmptyNames) {
  SysRegRecord record;
  std::memset(&record, 0xA5, sizeof record);
  sys_.SysRegGetDefault(&record);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(&record), sizeof record),
            std::string(sizeof record, '\0'));
  EXPECT_FALSE(KeyExists(kRegistrationKey));  // no registry access

  ASSERT_EQ(sys_.SysRegInstall(&record), 0u);
  std::memset(&record, 'x', sizeof record);
  ASSERT_EQ(sys_.SysRegGet(&record), 0u);
  EXPECT_STREQ(record.CustomerName, "");
  EXPECT_STREQ(record.Organization, "");
}

TEST_F(SvcbaseRecordsTest, NamesThatTheRecordCannotHoldAreRefusedAndChangeNothing) {
  const std::string longest(64, 'n'), tooLong(65, 'n');
  struct Case {
    const char *what;
    const char *customer, *organization;
    SysStatus status;
  };
  const Case cases[] = {
      // The first call also makes the key and both values on a machine without them.
      {"64 characters", longest.c_str(), "Zandrel", 0},
      {"customer of 65", tooLong.c_str(), "Other", OS_ERR_REG_VALUE_SET},
      {"organization of 65", "Other", tooLong.c_str(), OS_ERR_REG_VALUE_SET},
      {"no customer", nullptr, "Other", OS_ERR_REG_VALUE_SET},
      {"no organization", "Other", nullptr, OS_ERR_REG_VALUE_SET},
  };
  ASSERT_FALSE(KeyExists(kRegistrationKey));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(sys_.SysRegSetDescription(c.customer, c.organization), c.status);
    SysRegRecord record;
    ASSERT_EQ(sys_.SysRegGet(&record), 0u);
    EXPECT_EQ(record.CustomerName, longest);
    EXPECT_STREQ(record.Organization, "Zandrel");
  }

  // The same for a whole record whose field has no NUL.
  SysRegRecord record;
  std::memset(&record, 'm', sizeof record);
  record.Organization[0] = '\0';
  EXPECT_EQ(sys_.SysRegInstall(&record), static_cast<SysStatus>(OS_ERR_REG_VALUE_SET));
  EXPECT_EQ(Get(kRegistrationKey, "CustomerName"), longest);
  record.CustomerName[64] = '\0';
  EXPECT_EQ(sys_.SysRegInstall(&record), 0u);
  EXPECT_EQ(Get(kRegistrationKey, "CustomerName"), std::string(64, 'm'));
  EXPECT_EQ(Get(kRegistrationKey, "Organization"), "");
}

TEST_F(SvcbaseRecordsTest, WritersReportAKeyTheyCannotCreateEachInItsOwnWay) {
  if (!DropAdministrators()) return;
  SysSetupRecord setup{};
  std::strcpy(setup.InstallPath, "C:\\RVN\\");
  EXPECT_EQ(sys_.SysSetupSet(&setup), static_cast<SysStatus>(SYS_ERR_CFG_KEYCREATE));
  EXPECT_STREQ(setup.InstallPath, "C:\\RVN\\");  // the key failed before the path was touched
  SysRegRecord registration{};
  EXPECT_EQ(sys_.SysRegInstall(&registration), static_cast<SysStatus>(OS_ERR_REG_KEY_CREATE));
  EXPECT_EQ(sys_.SysRegSetDescription("a", "b"), static_cast<SysStatus>(OS_ERR_REG_KEY_CREATE));
}

}  // namespace
