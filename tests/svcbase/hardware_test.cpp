// The supported-hardware list beside a copy of the library on the machine: its seal, the
// prefix rule of the lookup, and the list's path fixed at load.
#include <cstring>
#include <optional>
#include <vector>

#include "svcbase_fixture.h"

namespace {

struct Device {
  std::string name;  // up to 33 bytes; the rest of the field is NUL
  uint8_t type = 1;
  uint16_t a = 0x0101, b = 0x0101;
};

std::string Record(const Device &d) {
  std::string bytes(SYS_HDW_RECORD_SIZE, '\0');
  std::memcpy(bytes.data(), d.name.data(), std::min<size_t>(d.name.size(), SYS_HDW_DEVICE_NAME_SIZE));
  bytes[33] = static_cast<char>(d.type);
  bytes[34] = static_cast<char>(d.a & 0xFF);
  bytes[35] = static_cast<char>(d.a >> 8);
  bytes[36] = static_cast<char>(d.b & 0xFF);
  bytes[37] = static_cast<char>(d.b >> 8);
  return bytes;
}

std::string Records(const std::vector<Device> &devices) {
  std::string bytes;
  for (const auto &d : devices) bytes += Record(d);
  return bytes;
}

// The seal worked out here, independently of the library: the start value times every byte
// of every whole record.
uint32_t Checksum(const std::string &records) {
  uint32_t value = SYS_HDW_CHECKSUM_START;
  for (size_t i = 0; i + SYS_HDW_RECORD_SIZE <= records.size(); i += SYS_HDW_RECORD_SIZE) {
    for (size_t j = i; j < i + SYS_HDW_RECORD_SIZE; ++j) value *= static_cast<uint8_t>(records[j]);
  }
  return value;
}

std::string LittleEndian(uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}

std::string Sealed(const std::string &records) { return LittleEndian(Checksum(records)) + records; }

// 33 bytes of name with no NUL: a list of such records, type codes and values has no zero
// byte, so its checksum is not 0.
std::string FullName(char letter) { return std::string(SYS_HDW_DEVICE_NAME_SIZE, letter); }

const char kFolder[] = "C:\\RVN";
const char kList[] = "C:\\RVN\\HARDWARE.DEV";

class SvcbaseHardwareTest : public SvcbaseTest {
 protected:
  // A copy of the library in C:\RVN, so that the list beside it is C:\RVN\HARDWARE.DEV.
  void LoadCopy(const std::string &folder = kFolder) {
    CopyInto(SVCBASE_DLL_PATH, folder, "SVCBASE.DLL");
    Load(folder + "\\SVCBASE.DLL");
  }

  // Both lookups agree, whatever the count; the common result.
  SysStatus Lookup(const char *name) {
    SysStatus drive = sys_.SysHdwRegisterDrive(name);
    for (uint16_t count : {0, 1, 7, 65535}) {
      EXPECT_EQ(sys_.SysHdwRegisterJuke(name, count), drive) << name << ", count " << count;
    }
    return drive;
  }
};

struct LookupCase {
  const char *what;
  std::optional<std::string> list;  // the whole file; nullopt: no file
  std::optional<std::string> name;  // nullopt: a null pointer
  SysStatus status;
};

TEST_F(SvcbaseHardwareTest, LookupTakesARecordsNameAsAPrefixOfTheDevicesName) {
  LoadCopy();
  const std::string abc = Records({{"ABC 12"}});
  const std::string full = Records({{FullName('A'), 'Q', 0x5151, 0x5151}});
  const std::vector<LookupCase> cases = {
      {"no records, sealed", LittleEndian(SYS_HDW_CHECKSUM_START), "ABC", SYS_ERR_DEVICE_NOTFOUND},
      {"no records, not sealed", LittleEndian(0), "ABC", SYS_ERR_DEVICE_NOTFOUND},
      {"no list", std::nullopt, "ABC 12", SYS_ERR_DEVICE_NOTFOUND},
      {"empty file", "", "ABC 12", SYS_ERR_DEVICE_NOTFOUND},
      {"shorter than its checksum", std::string(3, '\0'), "ABC 12", SYS_ERR_DEVICE_NOTFOUND},
      {"exact name", Sealed(abc), "ABC 12", 0},
      {"longer name in another case", Sealed(abc), "abc 12-B", 0},
      {"shorter name", Sealed(abc), "ABC 1", SYS_ERR_DEVICE_NOTFOUND},
      {"other name", Sealed(abc), "XBC 12", SYS_ERR_DEVICE_NOTFOUND},
      {"empty name given", Sealed(abc), "", SYS_ERR_DEVICE_NOTFOUND},
      {"no name given", Sealed(abc), std::nullopt, SYS_ERR_DEVICE_NOTFOUND},
      {"wrong checksum", LittleEndian(1) + abc, "ABC 12", SYS_ERR_DEVICE_NOTFOUND},
      {"empty record name matches all", Sealed(Records({{"ZZ"}, {""}})), "anything", 0},
      {"empty record name matches empty", Sealed(Records({{""}})), "", 0},
      {"second of two", Sealed(Records({{"WORM"}, {"CD-ROM"}})), "cd-rom 4x", 0},
      {"both match", Sealed(Records({{"CD"}, {"CD-ROM"}})), "CD-ROM", 0},
      {"37 bytes after the records are not searched",
       Sealed(abc) + Record({"TAIL"}).substr(0, 37), "TAIL", SYS_ERR_DEVICE_NOTFOUND},
      {"37 bytes after the records are not in the checksum",
       Sealed(abc) + std::string(37, '\x07'), "ABC 12", 0},
      {"a record of 37 bytes alone", Sealed("") + Record({"ABC"}).substr(0, 37), "ABC",
       SYS_ERR_DEVICE_NOTFOUND},
      // A name without its NUL counts over its 33 bytes, never into the type code after it.
      {"name without NUL, longer device name", Sealed(full), FullName('a') + "X", 0},
      {"name without NUL, device name of 32", Sealed(full), FullName('A').substr(0, 32),
       SYS_ERR_DEVICE_NOTFOUND},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    DeleteFileA(kList);
    if (c.list) WriteHostFile(kList, *c.list);
    EXPECT_EQ(Lookup(c.name ? c.name->c_str() : nullptr), c.status);
  }
}

TEST_F(SvcbaseHardwareTest, SealingWritesTheChecksumOfTheWholeRecordsOnly) {
  LoadCopy();
  struct Case {
    const char *what;
    std::string records;  // after the 4 bytes of checksum
    uint32_t checksum;
  };
  const std::string noZero = Records({{FullName('A'), 3, 0x0301, 0x0105}, {FullName('e'), 9, 0x1111, 0x7F7F}});
  const std::vector<Case> cases = {
      {"no records", "", SYS_HDW_CHECKSUM_START},
      {"a name's NUL makes it 0", Records({{"ABC 12"}}), 0},
      {"no zero byte", noZero, Checksum(noZero)},
      {"a trailing piece is left out", noZero + std::string(37, '\0'), Checksum(noZero)},
      {"records then a piece with a zero", noZero + std::string(20, '\x02'), Checksum(noZero)},
  };
  ASSERT_NE(Checksum(noZero), 0u);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = "C:\\RVN\\SEAL.DEV";
    WriteHostFile(file, "????" + c.records);
    EXPECT_EQ(sys_.SysHdwSetDevFileCheckSum(file.c_str()), 0u);
    EXPECT_EQ(ReadHostFile(file), LittleEndian(c.checksum) + c.records);  // nothing else moves
  }

  // A file shorter than its checksum gets one; the records are none.
  WriteHostFile("C:\\RVN\\SHORT.DEV", "ab");
  EXPECT_EQ(sys_.SysHdwSetDevFileCheckSum("C:\\RVN\\SHORT.DEV"), 0u);
  EXPECT_EQ(ReadHostFile("C:\\RVN\\SHORT.DEV"), LittleEndian(SYS_HDW_CHECKSUM_START));

  EXPECT_EQ(sys_.SysHdwSetDevFileCheckSum("C:\\RVN\\NOSUCH.DEV"), static_cast<SysStatus>(SYS_ERR_DEVFILE_OPEN));
  EXPECT_EQ(GetFileAttributesA("C:\\RVN\\NOSUCH.DEV"), INVALID_FILE_ATTRIBUTES);  // nothing made
  if (!WineDepartsFromNt("OpenFile of a folder (Wine opens it)")) {
    EXPECT_EQ(sys_.SysHdwSetDevFileCheckSum("C:\\RVN"), static_cast<SysStatus>(SYS_ERR_DEVFILE_OPEN));
  }
  EXPECT_EQ(sys_.SysHdwSetDevFileCheckSum(nullptr), static_cast<SysStatus>(SYS_ERR_DEVFILE_OPEN));
  // A file that may only be read cannot take its seal.
  WriteHostFile("C:\\RVN\\RO.DEV", "????");
  ASSERT_TRUE(SetFileAttributesA("C:\\RVN\\RO.DEV", FILE_ATTRIBUTE_READONLY));
  if (!WineDepartsFromNt("a read-only file opened for writing (Wine leaves the refusal to the "
                         "host's file mode, which root passes)")) {
    EXPECT_EQ(sys_.SysHdwSetDevFileCheckSum("C:\\RVN\\RO.DEV"), static_cast<SysStatus>(SYS_ERR_DEVFILE_OPEN));
  }
}

TEST_F(SvcbaseHardwareTest, AListEditedAfterSealingFailsUntilItIsSealedAgain) {
  LoadCopy();
  // Odd bytes only: every even byte halves what is left of the product's 32 bits, so a
  // list of even letters seals to 0 as surely as one with a NUL.
  std::string records = Records({{FullName('E'), 5, 0x0303, 0x0505}, {FullName('K'), 7, 0x0909, 0x0B0B}});
  WriteHostFile(kList, Sealed(records));
  ASSERT_NE(Checksum(records), 0u);
  EXPECT_EQ(Lookup(FullName('k').c_str()), 0u);

  // One byte of the second record's name changes, and the product of the bytes with it.
  records[SYS_HDW_RECORD_SIZE] = 'M';
  WriteHostFile(kList, ReadHostFile(kList).substr(0, 4) + records);
  EXPECT_EQ(Lookup(FullName('K').c_str()), static_cast<SysStatus>(SYS_ERR_DEVICE_NOTFOUND));
  EXPECT_EQ(Lookup(FullName('E').c_str()), static_cast<SysStatus>(SYS_ERR_DEVICE_NOTFOUND));

  // Sealed again, the list counts from the next call on, without reloading the library.
  ASSERT_EQ(sys_.SysHdwSetDevFileCheckSum(kList), 0u);
  EXPECT_EQ(ReadHostFile(kList), Sealed(records));
  EXPECT_EQ(Lookup(FullName('E').c_str()), 0u);
  EXPECT_EQ(Lookup(("m" + FullName('k').substr(1)).c_str()), 0u);
  EXPECT_EQ(Lookup(FullName('K').c_str()), static_cast<SysStatus>(SYS_ERR_DEVICE_NOTFOUND));
}

TEST_F(SvcbaseHardwareTest, TheListUsedIsTheOneBesideTheLibrary) {
  LoadCopy();
  WriteHostFile(kList, Sealed(Records({{"MINE"}})));
  // A list in the current directory plays no part.
  ASSERT_TRUE(CreateDirectoryA("C:\\ELSE", nullptr));
  WriteHostFile("C:\\ELSE\\HARDWARE.DEV", Sealed(Records({{"OTHER"}})));
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\ELSE"));
  EXPECT_EQ(Lookup("MINE"), 0u);
  EXPECT_EQ(Lookup("OTHER"), static_cast<SysStatus>(SYS_ERR_DEVICE_NOTFOUND));
}

TEST_F(SvcbaseHardwareTest, ALibraryPathTooLongForTheListNamesNoList) {
  // Folders whose names make the library's own name 255 characters (the list's path would
  // need 257 bytes) and 257 characters (the module name itself is cut).
  for (size_t nameLength : {255u, 257u}) {
    SCOPED_TRACE(nameLength);
    std::string folder = "C:\\" + std::string(nameLength - 3 - 12, 'L');
    LoadCopy(folder);
    char name[MAX_PATH];
    ASSERT_EQ(GetModuleFileNameA(dll_, name, sizeof name), nameLength);
    WriteHostFile(folder + "\\HARDWARE.DEV", Sealed(Records({{""}})));
    EXPECT_EQ(Lookup("ANY"), static_cast<SysStatus>(SYS_ERR_DEVICE_NOTFOUND));
    FreeLibrary(dll_);
    dll_ = nullptr;
  }
}

}  // namespace
