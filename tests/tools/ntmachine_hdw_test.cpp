// hdw of the machine tool: the supported-hardware list edited, listed, sealed and checked
// from the host's shell.
#include <filesystem>
#include <fstream>

#include "svcbase.h"
#include "test_machine.h"
#include "tool_process.h"

namespace {

std::string Record(const std::string &name, uint8_t type, uint16_t a, uint16_t b) {
  std::string bytes(SYS_HDW_RECORD_SIZE, '\0');
  bytes.replace(0, name.size(), name);
  bytes.resize(SYS_HDW_RECORD_SIZE);
  bytes[33] = static_cast<char>(type);
  bytes[34] = static_cast<char>(a);
  bytes[35] = static_cast<char>(a >> 8);
  bytes[36] = static_cast<char>(b);
  bytes[37] = static_cast<char>(b >> 8);
  return bytes;
}

std::string LittleEndian(uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}

uint32_t Checksum(const std::string &records) {
  uint32_t value = SYS_HDW_CHECKSUM_START;
  for (size_t i = 0; i + SYS_HDW_RECORD_SIZE <= records.size(); i += SYS_HDW_RECORD_SIZE) {
    for (size_t j = i; j < i + SYS_HDW_RECORD_SIZE; ++j) value *= static_cast<uint8_t>(records[j]);
  }
  return value;
}

const char kList[] = "C:\\LISTS\\HARDWARE.DEV";

class SvcbaseHdwToolTest : public TestMachine {
 protected:
  void SetUp() override {
    TestMachine::SetUp();
    std::filesystem::create_directories(Host("C:\\LISTS"));
  }

  ToolResult Tool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--root", root_, "hdw"});
    return RunTool(NTMACHINE_PATH, arguments, folder_);
  }

  void Write(const std::string &bytes) {
    std::ofstream(Host(kList), std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string Read() { return ReadWholeFile(Host(kList)); }
};

TEST_F(SvcbaseHdwToolTest, AddListCheckSealAndRemove) {
  for (const std::vector<std::string> &add :
       {std::vector<std::string>{"add", kList, "ABC 12", "3", "0x101", "7"},
        std::vector<std::string>{"add", kList, "WORM", "255", "65535", "0"}}) {
    ToolResult r = Tool(add);
    ASSERT_EQ(r.status, 0) << r.err;
    // A list of zero bytes seals to 0, which every change keeps: nothing is to be done.
    EXPECT_EQ(r.out, "added " + add[2] + " to " + kList +
                         "\nthe stored checksum 0x00000000 still matches the records\n");
  }
  const std::string records = Record("ABC 12", 3, 0x101, 7) + Record("WORM", 255, 65535, 0);
  EXPECT_EQ(Read(), LittleEndian(0) + records);  // a new list is not sealed

  ToolResult list = Tool({"list", kList});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out,
            "NAME                              TYPE      A      B\n"
            "ABC 12                               3    257      7\n"
            "WORM                               255  65535      0\n"
            "2 records\n"
            "checksum: stored 0x00000000, records give 0x00000000: matches\n");

  ASSERT_EQ(Tool({"seal", kList}).status, 0);
  EXPECT_EQ(Read(), LittleEndian(Checksum(records)) + records);

  struct Check {
    const char *name;
    int status;
  };
  for (const Check &c : {Check{"abc 12-B", 0}, Check{"ABC 1", 1}, Check{"worm drive", 0}, Check{"CD", 1}}) {
    ToolResult r = Tool({"check", kList, c.name});
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.out << r.err;
  }
  // The check's copies are gone again.
  EXPECT_TRUE(std::filesystem::is_empty(Host("C:\\WINNT\\TEMP")));

  ToolResult removed = Tool({"remove", kList, "worm"});
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(Read().substr(4), Record("ABC 12", 3, 0x101, 7));
  EXPECT_EQ(Tool({"check", kList, "WORM"}).status, 1);
}

TEST_F(SvcbaseHdwToolTest, AListEditedAfterSealingIsShownAsSuchUntilSealedAgain) {
  // Odd bytes only, so that the checksum is not 0; a 33-byte name without its NUL and a
  // trailing piece that is no record.
  std::string records = Record(std::string(33, 'E'), 5, 0x0303, 0x0505);
  Write(LittleEndian(Checksum(records)) + records + "xyz");
  ToolResult sealed = Tool({"list", kList});
  EXPECT_NE(sealed.out.find("EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE    5    771   1285  (name without its NUL)\n"),
            std::string::npos)
      << sealed.out;
  EXPECT_NE(sealed.out.find("3 bytes at the end are no record and are ignored\n"), std::string::npos);
  EXPECT_NE(sealed.out.find(": matches\n"), std::string::npos) << sealed.out;
  EXPECT_EQ(Tool({"check", kList, std::string(33, 'e')}).status, 0);

  std::string edited = Read();
  edited[4] = 'G';
  Write(edited);
  EXPECT_NE(Tool({"list", kList}).out.find("does not match"), std::string::npos);
  EXPECT_EQ(Tool({"check", kList, "G" + std::string(32, 'E')}).status, 1);
  ASSERT_EQ(Tool({"seal", kList}).status, 0);
  EXPECT_NE(Tool({"list", kList}).out.find(": matches\n"), std::string::npos);
  EXPECT_EQ(Tool({"check", kList, "G" + std::string(32, 'E')}).status, 0);

  // A record added later goes before the trailing piece, which stays the file's end; a list
  // sealed to anything but 0 must then be sealed again, and the tool says so.
  ToolResult added = Tool({"add", kList, "NEW", "1", "1", "1"});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_NE(added.out.find("no longer matches the records (0x00000000): the product will not\n"
                           "use the list until it is sealed again: "
                           "ntmachine hdw seal 'C:\\LISTS\\HARDWARE.DEV'\n"),
            std::string::npos)
      << added.out;
  std::string now = Read();
  EXPECT_EQ(now.substr(4 + 38, 38), Record("NEW", 1, 1, 1));
  EXPECT_EQ(now.substr(now.size() - 3), "xyz");
}

TEST_F(SvcbaseHdwToolTest, RefusalsLeaveTheListAsItWas) {
  const std::string original = LittleEndian(7) + Record("ABC", 1, 2, 3);
  const std::string longest(32, 'n'), tooLong(33, 'n');
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char *err;  // a part of the standard error
  };
  const std::vector<Case> cases = {
      {{"add", kList, tooLong, "1", "1", "1"}, 2, "at most 32 characters"},
      {{"add", kList, "X", "256", "1", "1"}, 2, "TYPE"},
      {{"add", kList, "X", "1", "65536", "1"}, 2, "A and B"},
      {{"add", kList, "X", "1", "-1", "1"}, 2, "A and B"},
      {{"add", kList, "X", "1", "1", "12x"}, 2, "A and B"},
      {{"add", kList, "X", "1", "1"}, 2, "takes"},
      {{"add", kList, "abc", "1", "1", "1"}, 1, "listed already"},
      {{"remove", kList, "ABD"}, 1, "not in"},
      {{"remove", kList, tooLong}, 2, "at most 32 characters"},
      {{"seal"}, 2, "takes a list file"},
      {{"check", kList}, 2, "takes"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + (c.arguments.size() > 2 ? c.arguments[2] : ""));
    Write(original);
    ToolResult r = Tool(c.arguments);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(Read(), original);
  }
  // The longest name is taken.
  ASSERT_EQ(Tool({"add", kList, longest, "1", "1", "1"}).status, 0);
  EXPECT_EQ(Read(), original + Record(longest, 1, 1, 1));

  // A file too short to be a list, and a read-only one, are not changed.
  Write("ab");
  EXPECT_EQ(Tool({"add", kList, "X", "1", "1", "1"}).status, 1);
  EXPECT_EQ(Read(), "ab");
  Write(original);
  ASSERT_TRUE(SetFileAttributesA(kList, FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(Tool({"add", kList, "X", "1", "1", "1"}).status, 1);
  EXPECT_EQ(Tool({"remove", kList, "ABC"}).status, 1);
  EXPECT_EQ(Tool({"seal", kList}).status, 1);
  EXPECT_EQ(Read(), original);

  // Missing files: seal makes none, list and check say so.
  for (const char *command : {"seal", "list"}) {
    EXPECT_EQ(Tool({command, "C:\\LISTS\\NONE.DEV"}).status, 1) << command;
  }
  EXPECT_EQ(Tool({"check", "C:\\LISTS\\NONE.DEV", "ABC"}).status, 1);
  EXPECT_FALSE(std::filesystem::exists(Host("C:\\LISTS\\NONE.DEV")));
}

TEST_F(SvcbaseHdwToolTest, ANewListInANewFolderIsMadeWithItsFolders) {
  ToolResult added = Tool({"add", "C:\\RVN\\BIN\\HARDWARE.DEV", "CDR", "1", "2", "3"});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out,
            "made the folder C:\\RVN\nmade the folder C:\\RVN\\BIN\n"
            "added CDR to C:\\RVN\\BIN\\HARDWARE.DEV\n"
            "the stored checksum 0x00000000 still matches the records\n");
  EXPECT_EQ(ReadWholeFile(Host("C:\\RVN\\BIN\\HARDWARE.DEV")), LittleEndian(0) + Record("CDR", 1, 2, 3));
}

TEST_F(SvcbaseHdwToolTest, AddsAndRemovesAtOnceAllLand) {
  for (int trial = 0; trial < 10; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    Write(LittleEndian(0) + Record("KEEP", 1, 1, 1) + Record("GONE", 1, 1, 1));
    std::vector<std::vector<std::string>> changes;
    for (int device = 0; device < 8; ++device) {
      changes.push_back({"--root", root_, "hdw", "add", kList, "DEV" + std::to_string(device), "1", "2", "3"});
    }
    changes.push_back({"--root", root_, "hdw", "remove", kList, "GONE"});
    for (int status : RunToolsAtOnce(NTMACHINE_PATH, changes)) EXPECT_EQ(status, 0);
    std::string list = Read();
    ASSERT_EQ(list.size(), 4u + 9 * SYS_HDW_RECORD_SIZE);
    EXPECT_EQ(list.substr(4, SYS_HDW_RECORD_SIZE), Record("KEEP", 1, 1, 1));
    for (int device = 0; device < 8; ++device) {
      EXPECT_NE(list.find(Record("DEV" + std::to_string(device), 1, 2, 3)), std::string::npos) << device;
    }
    EXPECT_EQ(list.find("GONE"), std::string::npos);
  }
}

TEST_F(SvcbaseHdwToolTest, AListOverTheRecordLimitIsRefused) {
  Write("");
  std::filesystem::resize_file(Host(kList), 4 + 65536ull * SYS_HDW_RECORD_SIZE);
  ToolResult listed = Tool({"list", kList});
  EXPECT_EQ(listed.status, 1);
  EXPECT_EQ(listed.err, std::string("ntmachine: read ") + kList +
                            ": the file is larger than the limit of 2490371 bytes (65535 records)\n");
}

}  // namespace
