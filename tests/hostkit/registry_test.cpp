// The registry family on a fresh machine: stored bytes, type checks, the fixed messages,
// allocation failures and the rights of a process that is not the administrator.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "hostkit.h"
#include "registry.h"
#include "test_machine.h"

// Allocation failures on demand: this program links with --wrap for the C allocator, so
// every malloc, calloc and realloc of the library (and of this file) passes through here.
extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
void *__real_realloc(void *block, size_t size);
}

namespace {

// Allocations still allowed before the next one fails; negative: none fails.
int allocationsLeft = -1;

bool AllocationFails() {
  if (allocationsLeft < 0) return false;
  if (allocationsLeft == 0) return true;
  --allocationsLeft;
  return false;
}

}  // namespace

// Visible to the program's shared objects too: the linker checks their references to the
// wrapped allocator against these definitions.
extern "C" {
__attribute__((visibility("default"))) void *__wrap_malloc(size_t size) {
  return AllocationFails() ? nullptr : __real_malloc(size);
}
__attribute__((visibility("default"))) void *__wrap_calloc(size_t count, size_t size) {
  return AllocationFails() ? nullptr : __real_calloc(count, size);
}
__attribute__((visibility("default"))) void *__wrap_realloc(void *block, size_t size) {
  return AllocationFails() ? nullptr : __real_realloc(block, size);
}
}

namespace {

std::vector<std::string> messages;
void Collect(const char *text) { messages.emplace_back(text); }

std::string Bytes(const char *text, size_t size) { return std::string(text, size); }

class RegistryTest : public TestMachine {
 protected:
  void SetUp() override {
    TestMachine::SetUp();
    messages.clear();
    ASSERT_EQ(OsRegKeyCreate(kKey, Collect, "SYSTEM", &key_), OS_OK);
  }

  void TearDown() override {
    allocationsLeft = -1;
    if (key_ != nullptr) {
      EXPECT_EQ(OsRegKeyClose(key_), OS_OK);
    }
    TestMachine::TearDown();
  }

  // Stores a value of any type and bytes with the platform's own call.
  void Plant(const char *name, DWORD type, const std::string &bytes) {
    ASSERT_EQ(
        RegSetValueExA(key_->systemKey, name, 0, type, reinterpret_cast<const BYTE *>(bytes.data()),
                       static_cast<DWORD>(bytes.size())),
        ERROR_SUCCESS);
  }

  // The stored type and bytes, as the platform reports them.
  std::pair<DWORD, std::string> Stored(const char *name) {
    DWORD type = 0;
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key_->systemKey, name, nullptr, &type, nullptr, &size),
              ERROR_SUCCESS);
    std::string bytes(size, '\0');
    EXPECT_EQ(RegQueryValueExA(key_->systemKey, name, nullptr, &type,
                               reinterpret_cast<BYTE *>(bytes.data()), &size),
              ERROR_SUCCESS);
    return {type, bytes.substr(0, size)};
  }

  static constexpr const char *kKey = "Software\\Zandrel\\Rovanta\\Test";
  OsRegKey *key_ = nullptr;
};

std::string ReadMessage(const char *value, const char *type, unsigned error) {
  return std::string("SYSTEM: Unable to read configuration entry from registry\n") +
         "......KeyName:         Software\\Zandrel\\Rovanta\\Test\n" +
         "......ValueName:       " + value + "\n" + "......DataType:        " + type + "\n" +
         "......RegistryError:   " + std::to_string(error);
}

std::string AllocationMessage(const char *value, const char *type) {
  return std::string("SYSTEM: Unable to allocate memory to process registry\n") +
         "......KeyName:         Software\\Zandrel\\Rovanta\\Test\n" +
         "......ValueName:       " + value + "\n" + "......DataType:        " + type + "\n" +
         "......RegistryError:   8";
}

std::string TypeMessage(const char *value, const char *expected, const char *found) {
  return std::string("SYSTEM: Unexpected data type encountered in registry\n") +
         "......KeyName:            Software\\Zandrel\\Rovanta\\Test\n" +
         "......ValueName:          " + value + "\n" + "......ExpectedDataType:   " + expected +
         "\n" + "......FoundDataType:      " + found;
}

TEST_F(RegistryTest, EachKindStoresTheBytesOfItsType) {
  const char *items[] = {"A", "BC"};
  OsRegStringList two = {const_cast<char **>(items), 2};
  OsRegStringList none = {nullptr, 0};
  const unsigned char block[] = {0, 1, 0xFF, 0};
  uint32_t number = 0x12345678;

  ASSERT_EQ(OsRegStringSet(key_, "Group", "SCSI Class"), OS_OK);
  ASSERT_EQ(OsRegUintSet(key_, "ErrorControl", number), OS_OK);
  ASSERT_EQ(OsRegBooleanSet(key_, "On", 7), OS_OK);
  ASSERT_EQ(OsRegBooleanSet(key_, "Off", 0), OS_OK);
  ASSERT_EQ(OsRegBinarySet(key_, "Block", block, sizeof block), OS_OK);
  ASSERT_EQ(OsRegMultiSzSet(key_, "Two", &two), OS_OK);
  ASSERT_EQ(OsRegMultiSzSet(key_, "None", &none), OS_OK);

  struct Case {
    const char *name;
    DWORD type;
    std::string bytes;
  } cases[] = {
      {"Group", REG_SZ, Bytes("SCSI Class", 11)},
      {"ErrorControl", REG_DWORD, Bytes(reinterpret_cast<const char *>(&number), 4)},
      {"On", REG_SZ, Bytes("YES", 4)},
      {"Off", REG_SZ, Bytes("NO", 3)},
      {"Block", REG_BINARY, Bytes(reinterpret_cast<const char *>(block), sizeof block)},
      {"Two", REG_MULTI_SZ, Bytes("A\0BC\0", 6)},
      {"None", REG_MULTI_SZ, ""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Stored(c.name), std::make_pair(c.type, c.bytes)) << c.name;
  }
  EXPECT_TRUE(messages.empty());
}

TEST_F(RegistryTest, ValuesReadBackAsWritten) {
  ASSERT_EQ(OsRegStringSet(key_, "Text", "C:\\Rovanta\\CACHE"), OS_OK);
  ASSERT_EQ(OsRegUintSet(key_, "Number", 4000000000u), OS_OK);
  const unsigned char block[] = {9, 8, 7};
  ASSERT_EQ(OsRegBinarySet(key_, "Block", block, sizeof block), OS_OK);

  char text[18];
  EXPECT_EQ(OsRegStringGet(key_, "text", text, sizeof text), OS_OK);  // names ignore case
  EXPECT_STREQ(text, "C:\\Rovanta\\CACHE");
  uint32_t number = 0;
  EXPECT_EQ(OsRegUintGet(key_, "Number", &number), OS_OK);
  EXPECT_EQ(number, 4000000000u);
  unsigned char read[8] = {};
  EXPECT_EQ(OsRegBinaryGet(key_, "Block", read, sizeof read), OS_OK);
  EXPECT_EQ(memcmp(read, block, sizeof block), 0);
  EXPECT_TRUE(OsRegValueExists(key_, "NUMBER"));
  EXPECT_FALSE(OsRegValueExists(key_, "Missing"));
  EXPECT_TRUE(messages.empty());
}

TEST_F(RegistryTest, FlagIsTrueExactlyWhenTheTextBeginsWithY) {
  struct Case {
    std::string stored;
    uint8_t flag;
  } cases[] = {
      {Bytes("YES", 4), 1},    {Bytes("yes", 4), 1}, {Bytes("Y", 2), 1},
      {Bytes("yellow", 7), 1}, {Bytes("NO", 3), 0},  {Bytes("", 1), 0},
      {Bytes("TRUE", 5), 0},   {Bytes("1", 2), 0},   {"", 0},  // a text of no bytes at all
  };
  for (const auto &c : cases) {
    Plant("Flag", REG_SZ, c.stored);
    uint8_t flag = 0xAA;
    EXPECT_EQ(OsRegBooleanGet(key_, "Flag", &flag), OS_OK) << c.stored;
    EXPECT_EQ(flag, c.flag) << c.stored;
  }
}

TEST_F(RegistryTest, ListsReadBackToTheValuesEnd) {
  struct Case {
    std::string stored;
    std::vector<std::string> items;
  } cases[] = {
      {"", {}},
      {Bytes("\0", 1), {}},
      {Bytes("A\0BC\0\0", 6), {"A", "BC"}},
      {Bytes("A\0\0B\0\0", 6), {"A", "", "B"}},  // an empty item is not the end
      {Bytes("\0\0", 2), {""}},
      // Without the list's final NUL, or even the last string's, nothing stored is lost
      // and nothing outside the value is read.
      {Bytes("A\0B\0", 4), {"A", "B"}},
      {Bytes("A\0BC", 4), {"A", "BC"}},
      {Bytes("A", 1), {"A"}},
  };
  for (const auto &c : cases) {
    Plant("List", REG_MULTI_SZ, c.stored);
    OsRegStringList list = {reinterpret_cast<char **>(&list), 99};  // overwritten, never freed
    ASSERT_EQ(OsRegMultiSzGet(key_, "List", &list), OS_OK) << testing::PrintToString(c.stored);
    std::vector<std::string> items(list.items, list.items + list.count);
    EXPECT_EQ(items, c.items) << testing::PrintToString(c.stored);
    EXPECT_EQ(list.items == nullptr, c.items.empty());
    OsRegMultiSzGetFree(&list);
    EXPECT_EQ(list.items, nullptr);
    EXPECT_EQ(list.count, 0u);
  }
  EXPECT_TRUE(messages.empty());
}

TEST_F(RegistryTest, ReadFailuresNameTheExpectedTypeAndTheError) {
  Plant("Dword", REG_DWORD, Bytes("\1\0\0\0", 4));
  // Each value fits the buffers below, so that the type is what fails.
  Plant("Expand", REG_EXPAND_SZ, Bytes("%A%", 4));
  Plant("Text", REG_SZ, Bytes("abc", 4));
  Plant("LongFlag", REG_SZ, std::string(16, 'y') + '\0');
  Plant("Short", REG_DWORD, Bytes("\1\0", 2));
  Plant("Unended", REG_SZ, Bytes("abcd", 4));

  char text[5];
  uint32_t number;
  unsigned char block[4];
  OsRegStringList list;
  struct Case {
    const char *what;
    OsStatus status;
    std::string message;
  } cases[] = {
      {"text from a number", OsRegStringGet(key_, "Dword", text, sizeof text),
       TypeMessage("Dword", "REG_SZ", "REG_DWORD")},
      {"text from an expandable text", OsRegStringGet(key_, "Expand", text, sizeof text),
       TypeMessage("Expand", "REG_SZ", "UNKNOWN")},
      {"text one byte short", OsRegStringGet(key_, "Text", text, 3),
       ReadMessage("Text", "REG_SZ", 234)},
      {"text without its NUL that fills the buffer", OsRegStringGet(key_, "Unended", text, 4),
       ReadMessage("Unended", "REG_SZ", 234)},
      {"missing text", OsRegStringGet(key_, "Missing", text, sizeof text),
       ReadMessage("Missing", "REG_SZ", 2)},
      {"number from a text", OsRegUintGet(key_, "Text", &number),
       TypeMessage("Text", "REG_DWORD", "REG_SZ")},
      {"number of two bytes", OsRegUintGet(key_, "Short", &number),
       ReadMessage("Short", "REG_DWORD", 13)},
      {"missing number", OsRegUintGet(key_, "Missing", &number),
       ReadMessage("Missing", "REG_DWORD", 2)},
      {"block from a text", OsRegBinaryGet(key_, "Text", block, sizeof block),
       TypeMessage("Text", "UNKNOWN", "REG_SZ")},
      {"block too small", OsRegBinaryGet(key_, "Dword", block, 3),
       ReadMessage("Dword", "UNKNOWN", 234)},
      {"list from a text", OsRegMultiSzGet(key_, "Text", &list),
       TypeMessage("Text", "REG_MULTI_SZ", "REG_SZ")},
      {"missing list", OsRegMultiSzGet(key_, "Missing", &list),
       ReadMessage("Missing", "REG_MULTI_SZ", 2)},
  };
  ASSERT_EQ(messages.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string &message = cases[i].message;
    EXPECT_EQ(cases[i].status, message.find("Unexpected") != std::string::npos
                                   ? OS_ERR_REG_TYPE
                                   : OS_ERR_REG_VALUE_GET)
        << cases[i].what;
    EXPECT_EQ(messages[i], message) << cases[i].what;
  }
  // The block reports a mismatch of its own type under the one name it has.
  EXPECT_EQ(OsRegBinaryGet(key_, "Dword", block, sizeof block), OS_ERR_REG_TYPE);
}

TEST_F(RegistryTest, FlagFailuresLeaveTheFlagAlone) {
  Plant("Dword", REG_DWORD, Bytes("\1\0\0\0", 4));
  Plant("Long", REG_SZ, std::string(16, 'y') + '\0');
  Plant("Longest", REG_SZ, std::string(15, 'y') + '\0');
  uint8_t flag = 0xAA;
  EXPECT_EQ(OsRegBooleanGet(key_, "Dword", &flag), OS_ERR_REG_TYPE);
  EXPECT_EQ(OsRegBooleanGet(key_, "Long", &flag), OS_ERR_REG_VALUE_GET);
  EXPECT_EQ(OsRegBooleanGet(key_, "Missing", &flag), OS_ERR_REG_VALUE_GET);
  EXPECT_EQ(flag, 0xAA);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], TypeMessage("Dword", "REG_SZ", "REG_DWORD"));
  EXPECT_EQ(messages[1], ReadMessage("Long", "REG_SZ", 234));
  EXPECT_EQ(OsRegBooleanGet(key_, "Longest", &flag), OS_OK);
  EXPECT_EQ(flag, 1);
}

TEST_F(RegistryTest, TextWithoutItsNulIsEndedWhenThereIsRoom) {
  Plant("Unended", REG_SZ, Bytes("abcd", 4));
  char text[8];
  memset(text, 'x', sizeof text);
  EXPECT_EQ(OsRegStringGet(key_, "Unended", text, sizeof text), OS_OK);
  EXPECT_STREQ(text, "abcd");
}

TEST_F(RegistryTest, KeyMessagesFollowTheLabel) {
  struct Case {
    const char *label;
    std::string prefix;
  } cases[] = {{"SYSTEM", "SYSTEM: "}, {"SCSI", "SCSI: "}, {"", ""}, {nullptr, ""}};
  for (const auto &c : cases) {
    messages.clear();
    OsRegKey *kept = reinterpret_cast<OsRegKey *>(0x5A5A);
    EXPECT_EQ(OsRegKeyOpen("Software\\Missing", Collect, c.label, &kept), OS_ERR_REG_KEY_OPEN);
    EXPECT_EQ(kept, reinterpret_cast<OsRegKey *>(0x5A5A));
    EXPECT_EQ(OsRegKeyDelete("Software\\Missing", Collect, c.label), OS_ERR_REG_DELETE);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], c.prefix +
                               "Unable to open registry key\n"
                               "......KeyName:         Software\\Missing\n"
                               "......RegistryError:   2");
    EXPECT_EQ(messages[1], c.prefix +
                               "Unable to delete registry key\n"
                               "......KeyName:         Software\\Missing\n"
                               "......RegistryError:   2");
  }
  messages.clear();
  EXPECT_EQ(OsRegValueDelete(key_, "Missing"), OS_ERR_REG_DELETE);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0],
            "SYSTEM: Unable to delete registry value\n"
            "......KeyName:         Software\\Zandrel\\Rovanta\\Test\n"
            "......ValueName:       Missing\n"
            "......RegistryError:   2");
}

TEST_F(RegistryTest, WithoutAMessageFunctionOnlyTheStatusesTell) {
  OsRegKey *quiet = nullptr;
  ASSERT_EQ(OsRegKeyOpen(kKey, nullptr, "SYSTEM", &quiet), OS_OK);
  char text[4];
  OsRegStringList list;
  EXPECT_EQ(OsRegStringGet(quiet, "Missing", text, sizeof text), OS_ERR_REG_VALUE_GET);
  EXPECT_EQ(OsRegMultiSzGet(quiet, "Missing", &list), OS_ERR_REG_VALUE_GET);
  EXPECT_EQ(OsRegValueDelete(quiet, "Missing"), OS_ERR_REG_DELETE);
  EXPECT_EQ(OsRegKeyOpen("Software\\Missing", nullptr, "SYSTEM", &quiet), OS_ERR_REG_KEY_OPEN);
  EXPECT_EQ(OsRegKeyDelete("Software\\Missing", nullptr, nullptr), OS_ERR_REG_DELETE);
  EXPECT_EQ(OsRegKeyClose(quiet), OS_OK);
  EXPECT_TRUE(messages.empty());
}

TEST_F(RegistryTest, CreatingAnExistingKeyKeepsItsValues) {
  ASSERT_EQ(OsRegUintSet(key_, "Kept", 42), OS_OK);
  OsRegKey *again = nullptr;
  ASSERT_EQ(OsRegKeyCreate("SOFTWARE\\zandrel\\Rovanta\\TEST", nullptr, nullptr, &again), OS_OK);
  uint32_t kept = 0;
  EXPECT_EQ(OsRegUintGet(again, "Kept", &kept), OS_OK);
  EXPECT_EQ(kept, 42u);
  EXPECT_EQ(OsRegKeyClose(again), OS_OK);
  EXPECT_TRUE(OsRegKeyExists("software\\ZANDREL\\rovanta\\test"));
  EXPECT_FALSE(OsRegKeyExists("Software\\Zandrel\\Rovanta\\Missing"));
}

TEST_F(RegistryTest, KeyNamesLongerThanTheirFieldAreRefused) {
  // Components of 100 characters keep each within the platform's limit of 255.
  std::string name;
  while (name.size() < OS_REG_KEY_NAME_SIZE)
    name += (name.empty() ? "" : "\\") + std::string(100, 'k');
  name.resize(OS_REG_KEY_NAME_SIZE);  // 256 characters: one too many
  OsRegKey *kept = nullptr;
  EXPECT_EQ(OsRegKeyCreate(name.c_str(), Collect, nullptr, &kept), OS_ERR_REG_KEY_CREATE);
  EXPECT_EQ(kept, nullptr);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Unable to create registry key\n......KeyName:         " + name +
                             "\n......RegistryError:   87");
  EXPECT_FALSE(OsRegKeyExists(name.substr(0, 255).c_str()));  // nothing shortened was made

  name.pop_back();  // 255 characters fit
  ASSERT_EQ(OsRegKeyCreate(name.c_str(), Collect, nullptr, &kept), OS_OK);
  EXPECT_EQ(OsRegKeyClose(kept), OS_OK);
  EXPECT_TRUE(OsRegKeyExists(name.c_str()));
}

TEST_F(RegistryTest, MessagesTooLongForTheirBufferAreCutPerValue) {
  // The longest texts each field can meet: a key name that fills its field, a long label
  // and value name, in the widest message.
  std::string keyName = std::string(kKey) + "\\" + std::string(254 - strlen(kKey), 'k');
  std::string value(2000, 'v');
  std::string label(600, 'l');
  OsRegKey *labelled = nullptr;
  ASSERT_EQ(OsRegKeyCreate(keyName.c_str(), Collect, label.c_str(), &labelled), OS_OK);
  ASSERT_EQ(OsRegUintSet(labelled, value.c_str(), 1), OS_OK);
  char text[8];
  EXPECT_EQ(OsRegStringGet(labelled, value.c_str(), text, sizeof text), OS_ERR_REG_TYPE);
  EXPECT_EQ(OsRegStringGet(labelled, "Missing", text, sizeof text), OS_ERR_REG_VALUE_GET);
  EXPECT_EQ(OsRegKeyClose(labelled), OS_OK);
  ASSERT_EQ(messages.size(), 2u);
  // Every line survives, the error number with them; each long text keeps its first 255
  // characters.
  std::string prefix = std::string(255, 'l') + ": ";
  EXPECT_EQ(messages[0], prefix + "Unexpected data type encountered in registry\n" +
                             "......KeyName:            " + keyName + "\n" +
                             "......ValueName:          " + std::string(255, 'v') + "\n" +
                             "......ExpectedDataType:   REG_SZ\n" +
                             "......FoundDataType:      REG_DWORD");
  EXPECT_LT(messages[0].size(), size_t{OS_REG_MESSAGE_SIZE});
  // A message that fits is not cut, however long its label.
  EXPECT_EQ(messages[1], label + ": " + "Unable to read configuration entry from registry\n" +
                             "......KeyName:         " + keyName + "\n" +
                             "......ValueName:       Missing\n" +
                             "......DataType:        REG_SZ\n" + "......RegistryError:   2");
}

TEST_F(RegistryTest, SubKeysComeInOrderWithoutRegardToCase) {
  OsRegStringList list = {reinterpret_cast<char **>(&list), 5};  // overwritten, never freed
  ASSERT_EQ(OsRegEnumerateSubKeys(key_, &list), OS_OK);
  EXPECT_EQ(list.items, nullptr);
  EXPECT_EQ(list.count, 0u);
  OsRegEnumerateSubKeysFree(&list);

  // The longest name a key can have; its path is too long for the family's own key name,
  // so the platform makes it.
  std::string longest(255, 'z');
  for (const char *name : {"beta", "Alpha", longest.c_str(), "GAMMA"}) {
    HKEY child = nullptr;
    ASSERT_EQ(RegCreateKeyA(key_->systemKey, name, &child), ERROR_SUCCESS);
    RegCloseKey(child);
  }
  ASSERT_EQ(OsRegEnumerateSubKeys(key_, &list), OS_OK);
  std::vector<std::string> names(list.items, list.items + list.count);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "GAMMA", longest}));
  OsRegEnumerateSubKeysFree(&list);
  EXPECT_EQ(list.items, nullptr);
  EXPECT_EQ(list.count, 0u);
  EXPECT_TRUE(messages.empty());
}

TEST_F(RegistryTest, AWalkThePlatformCutsShortIsAFailure) {
  std::string name = std::string(kKey) + "\\Gone";
  OsRegKey *gone = nullptr;
  ASSERT_EQ(OsRegKeyCreate(name.c_str(), Collect, "SYSTEM", &gone), OS_OK);
  ASSERT_EQ(OsRegKeyDelete(name.c_str(), nullptr, nullptr), OS_OK);

  char *kept[] = {nullptr};
  OsRegStringList list = {kept, 1};
  EXPECT_EQ(OsRegEnumerateSubKeys(gone, &list), OS_ERR_REG_VALUE_GET);
  EXPECT_EQ(list.items, kept);
  EXPECT_EQ(list.count, 1u);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0],
            "SYSTEM: Unable to read configuration entry from registry\n"
            "......KeyName:         Software\\Zandrel\\Rovanta\\Test\\Gone\n"
            "......ValueName:       N/A\n"
            "......DataType:        REG_ENUM_KEYS\n"
            "......RegistryError:   1018");  // the key was deleted under the handle
  EXPECT_EQ(OsRegKeyClose(gone), OS_OK);
}

TEST_F(RegistryTest, AFailedCloseKeepsTheKeyOpen) {
  OsRegKey *key = nullptr;
  ASSERT_EQ(OsRegKeyOpen(kKey, Collect, "SYSTEM", &key), OS_OK);
  HKEY systemKey = key->systemKey;
  ASSERT_EQ(RegCloseKey(systemKey), ERROR_SUCCESS);  // closed behind the family's back

  EXPECT_EQ(OsRegKeyClose(key), OS_ERR_REG_KEY_CLOSE);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0],
            "SYSTEM: Unable to close registry key\n"
            "......KeyName:         Software\\Zandrel\\Rovanta\\Test\n"
            "......RegistryError:   6");
  // The record is still there: its name and function still answer, and it can be closed
  // again once the platform lets it.
  EXPECT_EQ(OsRegKeyClose(key), OS_ERR_REG_KEY_CLOSE);
  EXPECT_EQ(messages.size(), 2u);
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_ALL_ACCESS, &key->systemKey),
            ERROR_SUCCESS);
  EXPECT_EQ(OsRegKeyClose(key), OS_OK);
}

TEST_F(RegistryTest, OthersThanTheAdministratorReadButNeverWrite) {
  ASSERT_EQ(OsRegStringSet(key_, "Text", "kept"), OS_OK);
  ASSERT_EQ(OsRegUintSet(key_, "Number", 7), OS_OK);
  ASSERT_EQ(OsRegKeyClose(key_), OS_OK);
  key_ = nullptr;
  if (!DropAdministrators()) return;

  ASSERT_EQ(OsRegKeyOpen(kKey, Collect, "SYSTEM", &key_), OS_OK);
  char text[8];
  uint32_t number = 0;
  EXPECT_EQ(OsRegStringGet(key_, "Text", text, sizeof text), OS_OK);
  EXPECT_STREQ(text, "kept");
  EXPECT_EQ(OsRegUintGet(key_, "Number", &number), OS_OK);
  EXPECT_EQ(number, 7u);
  EXPECT_TRUE(messages.empty());

  const char *item = "x";
  OsRegStringList list = {const_cast<char **>(&item), 1};
  const std::string write =
      "SYSTEM: Unable to write configuration entry to registry\n"
      "......KeyName:         Software\\Zandrel\\Rovanta\\Test\n"
      "......ValueName:       Text\n"
      "......DataType:        ";
  struct Case {
    const char *what;
    OsStatus status;
    const char *type;
  } cases[] = {
      {"text", OsRegStringSet(key_, "Text", "lost"), "REG_SZ"},
      {"number", OsRegUintSet(key_, "Text", 8), "REG_DWORD"},
      {"flag", OsRegBooleanSet(key_, "Text", 1), "REG_SZ"},
      {"block", OsRegBinarySet(key_, "Text", "b", 1), "UNKNOWN"},
      {"list", OsRegMultiSzSet(key_, "Text", &list), "REG_MULTI_SZ"},
  };
  ASSERT_EQ(messages.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].status, OS_ERR_REG_VALUE_SET) << cases[i].what;
    EXPECT_EQ(messages[i], write + cases[i].type + "\n......RegistryError:   5") << cases[i].what;
  }

  messages.clear();
  OsRegKey *created = nullptr;
  EXPECT_EQ(OsRegKeyCreate(kKey, Collect, nullptr, &created), OS_ERR_REG_KEY_CREATE);
  EXPECT_EQ(OsRegKeyCreate("Software\\New", Collect, nullptr, &created), OS_ERR_REG_KEY_CREATE);
  EXPECT_EQ(created, nullptr);
  EXPECT_EQ(OsRegValueDelete(key_, "Text"), OS_ERR_REG_DELETE);
  EXPECT_EQ(OsRegKeyDelete(kKey, Collect, nullptr), OS_ERR_REG_DELETE);
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0], std::string("Unable to create registry key\n......KeyName:         ") +
                             kKey + "\n......RegistryError:   5");
  EXPECT_EQ(messages[3], std::string("Unable to delete registry key\n......KeyName:         ") +
                             kKey + "\n......RegistryError:   5");
  for (const std::string &message : messages) {
    EXPECT_EQ(message.substr(message.size() - 4), "   5") << message;
  }

  EXPECT_EQ(OsRegStringGet(key_, "Text", text, sizeof text), OS_OK);
  EXPECT_STREQ(text, "kept");
  EXPECT_FALSE(OsRegKeyExists("Software\\New"));
}

TEST_F(RegistryTest, ExhaustedMemoryLosesNothingAndLeavesNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "MinGW's thread library makes a static mutex's state with calloc on its "
                  "first lock, and fails (a stack overflow) when the failures injected here "
                  "reach it";
#endif
  const char *items[] = {"one", "two", "three"};
  OsRegStringList three = {const_cast<char **>(items), 3};
  ASSERT_EQ(OsRegMultiSzSet(key_, "List", &three), OS_OK);
  for (const char *name : {"A", "B", "C"}) {
    OsRegKey *child = nullptr;
    ASSERT_EQ(OsRegKeyCreate((std::string(kKey) + "\\" + name).c_str(), nullptr, nullptr, &child),
              OS_OK);
    EXPECT_EQ(OsRegKeyClose(child), OS_OK);
  }

  // The handle record itself: no message, the variable untouched.
  allocationsLeft = 0;
  OsRegKey *kept = nullptr;
  EXPECT_EQ(OsRegKeyOpen(kKey, Collect, "SYSTEM", &kept), OS_ERR_NO_MEMORY);
  EXPECT_EQ(OsRegKeyCreate(kKey, Collect, "SYSTEM", &kept), OS_ERR_NO_MEMORY);
  allocationsLeft = -1;
  EXPECT_EQ(kept, nullptr);
  EXPECT_TRUE(messages.empty());

  // Reading a list fails at each of its allocations in turn (buffer, array, three items)
  // and leaves the list empty each time.
  for (int left = 0; left < 5; ++left) {
    messages.clear();
    OsRegStringList list;
    allocationsLeft = left;
    EXPECT_EQ(OsRegMultiSzGet(key_, "List", &list), OS_ERR_NO_MEMORY) << left;
    allocationsLeft = -1;
    EXPECT_EQ(list.items, nullptr);
    EXPECT_EQ(list.count, 0u);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], AllocationMessage("List", "REG_MULTI_SZ"));
  }

  // Walking sub-keys fails at each growth of the array or copy of a name and leaves the
  // caller's list as it was.
  for (int left = 0; left < 6; ++left) {
    messages.clear();
    OsRegStringList list = {nullptr, 77};
    allocationsLeft = left;
    EXPECT_EQ(OsRegEnumerateSubKeys(key_, &list), OS_ERR_NO_MEMORY) << left;
    allocationsLeft = -1;
    EXPECT_EQ(list.count, 77u);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], AllocationMessage("N/A", "REG_ENUM_KEYS"));
  }

  // Storing a list stores nothing.
  messages.clear();
  const char *other[] = {"four"};
  OsRegStringList one = {const_cast<char **>(other), 1};
  allocationsLeft = 0;
  EXPECT_EQ(OsRegMultiSzSet(key_, "List", &one), OS_ERR_NO_MEMORY);
  allocationsLeft = -1;
  EXPECT_EQ(Stored("List"), std::make_pair(DWORD{REG_MULTI_SZ}, Bytes("one\0two\0three\0", 15)));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], AllocationMessage("List", "REG_MULTI_SZ"));
}

TEST_F(RegistryTest, DifferentKeysServeDifferentThreadsAtOnce) {
  constexpr int kThreads = 4;
  constexpr uint32_t kRounds = 200;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&failures, t] {
      std::string name = std::string(kKey) + "\\Thread" + std::to_string(t);
      OsRegKey *key = nullptr;
      if (OsRegKeyCreate(name.c_str(), nullptr, nullptr, &key) != OS_OK) {
        ++failures;
        return;
      }
      for (uint32_t round = 0; round < kRounds; ++round) {
        uint32_t read = 0;
        if (OsRegUintSet(key, "Round", round) != OS_OK ||
            OsRegUintGet(key, "Round", &read) != OS_OK || read != round) {
          ++failures;
        }
      }
      if (OsRegKeyClose(key) != OS_OK) ++failures;
    });
  }
  for (auto &thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
