// The configuration step and its writers, compiled into this program with small doubles for
// what they call in setup's other sources. HOSTKIT is linked in; registry failures are made
// by wrapping the Win32 registry calls (--wrap), so a writer meets them where it would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "configuration.h"
#include "setupstf.h"
#include "test_machine.h"
#include "tool_process.h"

// ---- Registry failures on demand -----------------------------------------------------------

namespace {

std::string failingKey;    // a key whose creation fails, as the writer names it
std::string failingValue;  // a value whose write fails, in any key

}  // namespace

extern "C" {
LONG WINAPI __real_RegCreateKeyA(HKEY, LPCSTR, PHKEY);
LONG WINAPI __real_RegCreateKeyExA(HKEY, LPCSTR, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
                                   PHKEY, LPDWORD);
LONG WINAPI __real_RegSetValueExA(HKEY, LPCSTR, DWORD, DWORD, CONST BYTE *, DWORD);

LONG WINAPI __wrap_RegCreateKeyA(HKEY root, LPCSTR name, PHKEY key) {
  if (name != nullptr && failingKey == name) return ERROR_ACCESS_DENIED;
  return __real_RegCreateKeyA(root, name, key);
}

LONG WINAPI __wrap_RegCreateKeyExA(HKEY root, LPCSTR name, DWORD reserved, LPSTR keyClass,
                                   DWORD options, REGSAM rights, LPSECURITY_ATTRIBUTES security,
                                   PHKEY key, LPDWORD disposition) {
  if (name != nullptr && failingKey == name) return ERROR_ACCESS_DENIED;
  return __real_RegCreateKeyExA(root, name, reserved, keyClass, options, rights, security, key,
                                disposition);
}

LONG WINAPI __wrap_RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type,
                                  CONST BYTE *data, DWORD size) {
  if (name != nullptr && failingValue == name) return ERROR_ACCESS_DENIED;
  return __real_RegSetValueExA(key, name, reserved, type, data, size);
}
}

// ---- Doubles of setup's other sources and of what the step calls --------------------------

namespace {

std::vector<std::string> events;  // what the step did, in order
SysStatus registrationResult = 0;  // a non-zero result is given without a write
SysStatus setupResult = 0;
HMODULE svcbase = nullptr;

HWND const kFrame = reinterpret_cast<HWND>(0x1234);
HCURSOR const kArrow = reinterpret_cast<HCURSOR>(0x5678);

std::string OwnerName(HWND owner) { return owner == nullptr ? "none" : owner == kFrame ? "frame" : "other"; }

// The records go to the real SVCBASE, so a fresh install's keys are all there to compare.
template <typename Function>
Function Svcbase(int ordinal) {
  if (svcbase == nullptr) svcbase = LoadLibraryA("SVCBASE.DLL");
  EXPECT_NE(svcbase, nullptr) << "SVCBASE.DLL: error " << GetLastError();
  return svcbase == nullptr ? nullptr
                            : reinterpret_cast<Function>(GetProcAddress(svcbase, MAKEINTRESOURCEA(ordinal)));
}

}  // namespace

SetupRun setupRun;

extern "C" {
void __real_OsThreadSleep(uint32_t);
void __wrap_OsThreadSleep(uint32_t milliseconds) { events.push_back("sleep " + std::to_string(milliseconds)); }

int WINAPI __wrap_MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  events.push_back("message " + OwnerName(owner) + " " + (caption == nullptr ? "-" : caption) + " " +
                   ((type & MB_ICONMASK) == MB_ICONERROR ? "error" : "other") + ": " + text);
  return IDOK;
}

HCURSOR WINAPI HShowWaitCursor(void) {
  events.push_back("wait cursor");
  return kArrow;
}

SysStatus SysRegInstall(const SysRegRecord *record) {
  events.push_back(std::string("registration ") + record->CustomerName);
  if (registrationResult != 0) return registrationResult;
  auto real = Svcbase<decltype(&SysRegInstall)>(SVCBASE_ORDINAL_SysRegInstall);
  return real != nullptr ? real(record) : 1;
}

SysStatus SysSetupSet(SysSetupRecord *record) {
  events.push_back(std::string("setup ") + record->InstallPath);
  if (setupResult != 0) return setupResult;
  auto real = Svcbase<decltype(&SysSetupSet)>(SVCBASE_ORDINAL_SysSetupSet);
  return real != nullptr ? real(record) : 1;
}
}

BOOL OpenPleaseWait(HWND owner, int templateNumber, PleaseWaitPopup *record) {
  events.push_back("open " + std::to_string(templateNumber) + " " + OwnerName(owner));
  *record = {owner, nullptr, templateNumber};
  return TRUE;
}

void ClosePleaseWait(PleaseWaitPopup *record) { events.push_back("close " + std::to_string(record->templateNumber)); }

void PumpMessages() { events.push_back("pump"); }

void RestoreCursor(HCURSOR previous) { events.push_back(previous == kArrow ? "restore arrow" : "restore other"); }

void CreateProgramGroup() { events.push_back("group"); }

[[noreturn]] void SetupFatalExit(UINT status) {
  ADD_FAILURE() << "fatal exit " << status;
  abort();
}

// ---- The fixture -------------------------------------------------------------------------

namespace {

const char kCacheKey[] = "Software\\Zandrel\\Rovanta\\Cache";
const char kSystemKey[] = "Software\\Zandrel\\Rovanta\\System";
const char kDatabaseKey[] = "Software\\Zandrel\\Rovanta\\DB";
const char kRpcKey[] = "Software\\Zandrel\\Rovanta\\RPC";
const char kSmbKey[] = "Software\\Zandrel\\Rovanta\\SMB";
const char kServiceKey[] = "System\\CurrentControlSet\\Services\\Devclaim";
const char kParametersKey[] = "System\\CurrentControlSet\\Services\\Devclaim\\Parameters";

struct StoredValue {
  bool found = false;
  DWORD type = 0;
  std::string data;
};

class ConfigTest : public TestMachine {
 protected:
  void SetUp() override {
    TestMachine::SetUp();
    ResetDoubles();
  }

  void TearDown() override {
    ResetDoubles();
    TestMachine::TearDown();
  }

  static void ResetDoubles() {
    events.clear();
    failingKey.clear();
    failingValue.clear();
    registrationResult = 0;
    setupResult = 0;
  }

  // Another fresh machine inside this test's folder, for one row of a table.
  void UseFreshMachine(const std::string &name) {
    root_ = folder_ + "/" + name;
    ASSERT_TRUE(NtcompatUseMachine(root_.c_str()));
    ResetDoubles();
  }

  static void StartFreshInstall() {
    setupRun = SetupRun{};
    setupRun.frame = kFrame;
    strcpy(setupRun.setup.InstallPath, "C:\\RVN");
    strcpy(setupRun.setup.Version, "1.00.18");
    strcpy(setupRun.registration.CustomerName, "Ada Lovelace");
    strcpy(setupRun.registration.Organization, "Analytical Engines");
  }

  static bool KeyExists(const char *name) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, name, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }

  static StoredValue Read(const char *keyName, const char *valueName) {
    StoredValue value;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS) return value;
    BYTE data[512];
    DWORD size = sizeof data;
    if (RegQueryValueExA(key, valueName, nullptr, &value.type, data, &size) == ERROR_SUCCESS) {
      value.found = true;
      value.data.assign(reinterpret_cast<char *>(data), size);
    }
    RegCloseKey(key);
    return value;
  }

  static std::string Bytes(const char *text) { return std::string(text, strlen(text) + 1); }

  static std::string Dword(uint32_t number) { return std::string(reinterpret_cast<char *>(&number), 4); }

  std::string Export(const std::string &key) {
    ToolResult result = RunTool(NTMACHINE_PATH, {"reg", "export", key}, folder_, {},
                                {"NTCOMPAT_ROOT=" + root_});
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
  }

  static std::string Golden(const char *name) { return ReadWholeFile(std::string(GOLDEN_DIR) + "/" + name); }
};

// ---- The configuration step ---------------------------------------------------------------

TEST_F(ConfigTest, AFreshInstallLeavesWhatTheGoldenExportsHold) {
  StartFreshInstall();
  InstallConfiguration();

  // The pop-up and the cursor around five waits of a second, a drain before each writer and
  // each record, the group last.
  std::vector<std::string> expected = {"open 133 frame", "wait cursor"};
  for (int i = 0; i < 5; ++i) expected.insert(expected.end(), {"pump", "sleep 1000"});
  expected.insert(expected.end(), {"pump", "pump", "pump", "pump", "pump", "pump", "pump", "pump",
                                   "registration Ada Lovelace", "pump", "setup C:\\RVN", "group",
                                   "close 133", "restore arrow"});
  EXPECT_EQ(events, expected);

  EXPECT_EQ(Export("HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Devclaim"),
            Golden("devclaim.reg"));
  // The group is the file copy's; everything from the product's own key on is this step's.
  std::string software = Golden("software.reg");
  size_t product = software.find("[HKEY_LOCAL_MACHINE\\Software\\Zandrel]");
  ASSERT_NE(product, std::string::npos);
  EXPECT_EQ(Export("HKEY_LOCAL_MACHINE\\Software\\Zandrel"), "REGEDIT4\n\n" + software.substr(product));
}

TEST_F(ConfigTest, AFailureShowsItsMessageAndTheStepGoesOnAsFarAsItMay) {
  struct Case {
    const char *name;
    const char *failingKey, *failingValue;
    SysStatus registration, setup;
    std::vector<std::string> shown;  // messages and the records and group reached, in order
  };
  const std::string writer = "message none - error: ";
  const std::string record = "message frame - error: ";
  const std::vector<std::string> allRecords = {"registration Ada Lovelace", "setup C:\\RVN", "group"};
  auto with = [&](std::vector<std::string> first, std::vector<std::string> then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
  };
  const Case cases[] = {
      {"scsi", kServiceKey, "", 0, 0, with({writer + "Unable to set SCSI driver configuration"}, allRecords)},
      {"cache", kCacheKey, "", 0, 0, with({writer + "Unable to set cache configuration"}, allRecords)},
      {"system", "", "MaxMedia", 0, 0, with({writer + "Unable to set system configuration"}, allRecords)},
      {"database", "", "DatabaseDriverType", 0, 0,
       with({writer + "Unable to set database configuration"}, allRecords)},
      {"rpc", "", "TcpIpEndPoint", 0, 0, with({writer + "Unable to set RPC configuration"}, allRecords)},
      {"smb", kSmbKey, "", 0, 0, {writer + "Unable to set SMB configuration"}},
      {"registration", "", "", OS_ERR_REG_VALUE_SET, 0,
       {"registration Ada Lovelace", record + "Unable to set registration information."}},
      {"setup", "", "", 0, OS_ERR_REG_VALUE_SET,
       {"registration Ada Lovelace", "setup C:\\RVN", record + "Unable to save setup information."}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    UseFreshMachine(c.name);
    failingKey = c.failingKey;
    failingValue = c.failingValue;
    registrationResult = c.registration;
    setupResult = c.setup;
    StartFreshInstall();
    InstallConfiguration();

    std::vector<std::string> shown;
    for (const auto &event : events) {
      if (event.rfind("message", 0) == 0 || event.rfind("registration", 0) == 0 ||
          event.rfind("setup", 0) == 0 || event == "group") {
        shown.push_back(event);
      }
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(events.back(), "restore arrow");
    // The writers after a failing one still write their keys.
    for (const char *key : {kSystemKey, kDatabaseKey, kRpcKey, kSmbKey}) {
      if (std::string(c.failingKey) != key) {
        EXPECT_TRUE(KeyExists(key)) << key;
      }
    }
  }
}

// ---- Writers ------------------------------------------------------------------------------

TEST_F(ConfigTest, SmbSettingsOutsideTheirRangesWriteNothing) {
  struct Case {
    uint32_t SmbConfig::*field;
    const char *valueName;
    uint32_t value;
    bool accepted;
  };
  const Case cases[] = {
      {&SmbConfig::maxConnections, "MaxConnections", 15, false},
      {&SmbConfig::maxConnections, "MaxConnections", 16, true},
      {&SmbConfig::maxConnections, "MaxConnections", 255, true},
      {&SmbConfig::maxConnections, "MaxConnections", 256, false},
      {&SmbConfig::readTimeOut, "ReadTimeOut", 0, false},
      {&SmbConfig::writeTimeOut, "WriteTimeOut", 256, false},
      {&SmbConfig::sectorsPerCluster, "SectorsPerCluster", 1, false},
      {&SmbConfig::sectorsPerCluster, "SectorsPerCluster", 256, true},
      {&SmbConfig::bytesPerSector, "BytesPerSector", 511, false},
      {&SmbConfig::bytesPerSector, "BytesPerSector", 8196, true},
      {&SmbConfig::bytesPerSector, "BytesPerSector", 8197, false},
      {&SmbConfig::maxOpenFinds, "MaxOpenFinds", 7, false},
      {&SmbConfig::maxOpenFiles, "MaxOpenFiles", 257, false},
      {&SmbConfig::maxSmbSize, "MaxSmbSize", 16384, true},
      {&SmbConfig::maxSmbSize, "MaxSmbSize", 16385, false},
      {&SmbConfig::maxTree, "MaxTree", 0, false},
      // Retry counts are not checked.
      {&SmbConfig::readRetryCount, "ReadRetryCount", 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.valueName) + " " + std::to_string(c.value));
    SmbConfig config;
    FillSmbConfig(&config);
    config.*c.field = c.value;
    EXPECT_EQ(WriteSmbConfig(&config), c.accepted ? OS_OK : CONFIG_ERR_SMB_RANGE);
    EXPECT_EQ(KeyExists(kSmbKey), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(Read(kSmbKey, c.valueName).data, Dword(c.value));
      ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSmbKey), ERROR_SUCCESS);
    }
  }
}

TEST_F(ConfigTest, SmbWriterAttemptsEveryValueAndReportsNoneThatFailed) {
  failingValue = "ReadTimeOut";
  SmbConfig config;
  FillSmbConfig(&config);
  EXPECT_EQ(WriteSmbConfig(&config), OS_OK);
  EXPECT_FALSE(Read(kSmbKey, "ReadTimeOut").found);
  for (const char *name : {"ServerName", "MaxConnections", "ReadRetryCount", "WriteTimeOut", "WriteRetryCount",
                           "SectorsPerCluster", "BytesPerSector", "MaxOpenFinds", "MaxOpenFiles",
                           "MaxSmbSize", "MaxTree"}) {
    EXPECT_TRUE(Read(kSmbKey, name).found) << name;
  }
  // A key that cannot be made is the writer's own failure.
  failingKey = kSmbKey;
  EXPECT_EQ(WriteSmbConfig(&config), CONFIG_ERR_SMB_KEY);
}

TEST_F(ConfigTest, DatabaseWriterRefusesASizeBelowTenAndStopsAtAFailedValue) {
  DatabaseConfig config;
  ASSERT_TRUE(FillDatabaseConfig(&config, "C:\\RVN"));
  config.databaseSizeInMb = 9;
  EXPECT_EQ(WriteDatabaseConfig(&config), CONFIG_ERR_DATABASE_SIZE);
  EXPECT_FALSE(KeyExists(kDatabaseKey));

  config.databaseSizeInMb = 10;
  strcpy(config.dataDirectory, "D:\\DATA\\");
  EXPECT_EQ(WriteDatabaseConfig(&config), OS_OK);
  EXPECT_EQ(Read(kDatabaseKey, "DatabaseSizeInMb").data, Dword(10));
  EXPECT_EQ(Read(kDatabaseKey, "DataDirectory").data, Bytes("D:\\DATA"));

  UseFreshMachine("failed value");
  failingValue = "DatabaseSizeInMb";
  EXPECT_EQ(WriteDatabaseConfig(&config), CONFIG_ERR_DATABASE);
  EXPECT_EQ(Read(kDatabaseKey, "DatabaseDriverType").data, Bytes("SQL"));
  EXPECT_FALSE(Read(kDatabaseKey, "DataDirectory").found);
  failingKey = kDatabaseKey;
  EXPECT_EQ(WriteDatabaseConfig(&config), CONFIG_ERR_DATABASE);
}

TEST_F(ConfigTest, RpcTransportsAreYesOrNoTextsAndAFailureStopsTheWriter) {
  RpcConfig config;
  FillRpcConfig(&config);
  EXPECT_EQ(WriteRpcConfig(&config), OS_OK);
  for (const char *name : {"NetBiosEnabled", "TcpIpEnabled", "SpxEnabled", "NamedPipesEnabled"}) {
    StoredValue value = Read(kRpcKey, name);
    EXPECT_EQ(value.type, static_cast<DWORD>(REG_SZ)) << name;
    EXPECT_EQ(value.data, std::string("NO\0", 3)) << name;
  }
  config.spxEnabled = 7;  // any non-zero flag is set
  EXPECT_EQ(WriteRpcConfig(&config), OS_OK);
  EXPECT_EQ(Read(kRpcKey, "SpxEnabled").data, std::string("YES\0", 4));

  UseFreshMachine("failed value");
  failingValue = "TcpIpEnabled";
  EXPECT_EQ(WriteRpcConfig(&config), CONFIG_RPC_FAILED);
  EXPECT_TRUE(Read(kRpcKey, "NetBiosEndPoint").found);
  EXPECT_FALSE(Read(kRpcKey, "TcpIpEndPoint").found);
  failingKey = kRpcKey;
  EXPECT_EQ(WriteRpcConfig(&config), CONFIG_RPC_FAILED);
}

TEST_F(ConfigTest, CacheWriterDropsOneBackslashAndStopsAtTheFirstFailure) {
  CacheConfig config;
  FillCacheConfig(&config);
  strcpy(config.dataDirectory, "C:\\RVN\\CACHE\\\\");
  failingValue = "SizeInMb";
  EXPECT_EQ(WriteCacheConfig(&config), CONFIG_ERR_VALUE_WRITE);
  EXPECT_EQ(Read(kCacheKey, "DataDirectory").data, Bytes("C:\\RVN\\CACHE\\"));
  EXPECT_EQ(Read(kCacheKey, "GarbageCollectBackground").data, std::string("YES\0", 4));
  EXPECT_EQ(Read(kCacheKey, "MoveMinFileAgeInMinutes").data, Dword(5));
  for (const char *name : {"SizeInMb", "WaterMarkForceMovePercent", "WaterMarkHighPercent", "WaterMarkLowPercent"}) {
    EXPECT_FALSE(Read(kCacheKey, name).found) << name;
  }
  // A directory field without its NUL is no text: refused, not read past its end.
  UseFreshMachine("unterminated");
  memset(config.dataDirectory, 'D', sizeof config.dataDirectory);
  EXPECT_EQ(WriteCacheConfig(&config), CONFIG_ERR_VALUE_WRITE);
  EXPECT_FALSE(Read(kCacheKey, "DataDirectory").found);
  DatabaseConfig database;
  ASSERT_TRUE(FillDatabaseConfig(&database, "C:\\RVN"));
  memset(database.databaseDriverType, 'S', sizeof database.databaseDriverType);
  EXPECT_EQ(WriteDatabaseConfig(&database), CONFIG_ERR_DATABASE);
  EXPECT_FALSE(Read(kDatabaseKey, "DatabaseDriverType").found);

  failingKey = kSystemKey;
  SystemConfig system;
  FillSystemConfig(&system);
  EXPECT_EQ(WriteSystemConfig(&system), CONFIG_ERR_KEY);
}

TEST_F(ConfigTest, TheDirectoriesOfADeepInstallationAreRefusedNotCut) {
  // A directory field holds 255 characters: \CACHE adds 6 to the installation directory,
  // \DB 3.
  auto installation = [](size_t length) { return "C:\\" + std::string(length - 3, 'D'); };
  CacheConfig cache;
  DatabaseConfig database;
  FillCacheConfig(&cache);
  EXPECT_TRUE(SetCacheDirectory(&cache, installation(249).c_str()));
  EXPECT_EQ(strlen(cache.dataDirectory), 255u);
  FillCacheConfig(&cache);
  EXPECT_FALSE(SetCacheDirectory(&cache, installation(250).c_str()));
  EXPECT_STREQ(cache.dataDirectory, "");
  EXPECT_TRUE(FillDatabaseConfig(&database, installation(252).c_str()));
  EXPECT_FALSE(FillDatabaseConfig(&database, installation(253).c_str()));

  // The step says so and writes neither key.
  StartFreshInstall();
  strcpy(setupRun.setup.InstallPath, installation(253).c_str());
  InstallConfiguration();
  EXPECT_FALSE(KeyExists(kCacheKey));
  EXPECT_FALSE(KeyExists(kDatabaseKey));
  for (const char *text : {"Unable to set cache configuration", "Unable to set database configuration"}) {
    EXPECT_NE(std::find(events.begin(), events.end(), std::string("message none - error: ") + text), events.end())
        << text;
  }
}

TEST_F(ConfigTest, ScsiWritersStopAtTheFirstFailingWriter) {
  ScsiParameters parameters;
  FillScsiParameters(&parameters);

  // A failed value of the service key: the values before it stay, nothing after it is made.
  failingValue = "Group";
  EXPECT_EQ(WriteScsiDriverConfig(&parameters), SCSI_ERR_VALUE);
  EXPECT_TRUE(Read(kServiceKey, "DependOnGroup").found);
  EXPECT_TRUE(Read(kServiceKey, "ErrorControl").found);
  EXPECT_FALSE(Read(kServiceKey, "Start").found);
  EXPECT_FALSE(KeyExists(kParametersKey));

  // A key nobody may create is no failed open.
  UseFreshMachine("no administrator");
  std::ofstream(root_ + "/machine.ini", std::ios::app) << "Administrators=\n";
  ASSERT_TRUE(NtcompatUseMachine(root_.c_str()));
  EXPECT_EQ(WriteScsiDriverConfig(&parameters), SCSI_ERR_OTHER);
  EXPECT_EQ(WriteExcludeDevices(0, nullptr), SCSI_ERR_OTHER);
}

TEST_F(ConfigTest, TheExclusionListKeepsItsSlotOrder) {
  // Two slots of nine bytes, each a name and its NUL with what follows it ignored.
  const char two[2 * SCSI_EXCLUDE_SLOT_SIZE] = {'J', 'U', 'K', 'E', '1', '\0', 'x', 'x', 'x',
                                                'C', 'D', 'R', 'O', 'M', '0', '0', '0', '\0'};
  EXPECT_EQ(WriteExcludeDevices(2, two), OS_OK);
  StoredValue value = Read(kParametersKey, "ExcludeDevices");
  EXPECT_EQ(value.type, static_cast<DWORD>(REG_MULTI_SZ));
  EXPECT_EQ(value.data, std::string("JUKE1\0CDROM000\0\0", 16));

  EXPECT_EQ(WriteExcludeDevices(0, nullptr), OS_OK);
  EXPECT_EQ(Read(kParametersKey, "ExcludeDevices").data, "");

  // A slot that holds nine characters has no name in it: refused, the list kept.
  const char full[SCSI_EXCLUDE_SLOT_SIZE] = {'N', 'I', 'N', 'E', 'C', 'H', 'A', 'R', 'S'};
  EXPECT_EQ(WriteExcludeDevices(1, full), SCSI_ERR_OTHER);
  EXPECT_EQ(Read(kParametersKey, "ExcludeDevices").data, "");
}

// ---- Status maps ------------------------------------------------------------------------------

TEST(StatusMaps, RegistryCodesLandInEachComponentsRange) {
  struct Case {
    OsStatus received, config, scsi;
  };
  const Case cases[] = {
      {0, 0, 0},
      {9300, 9300, 9811},  // the first of the configuration's range
      {9499, 9499, 9811},
      {9299, 9469, 9811},
      {9800, 9469, 9800},  // the first of the driver's range
      {9899, 9469, 9899},
      {9900, 9469, 9811},
      {9960, 9469, 9811},  // a failed delete is listed by neither
      {9961, 9469, 9811},
      {9962, 9324, 9811},  // a key that cannot be created is an open failure only to the first
      {9963, 9324, 9816},
      {9964, 9325, 9820},
      {9965, 9326, 9820},
      {9966, 9327, 9820},
      {9987, 9475, 9814},
      {5, 9469, 9811},  // a bare Win32 error passed through
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.received);
    EXPECT_EQ(MapConfigStatus(c.received), c.config);
    EXPECT_EQ(MapScsiStatus(c.received), c.scsi);
  }
}

}  // namespace
