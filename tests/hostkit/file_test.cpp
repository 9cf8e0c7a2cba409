// File handles: modes, creation with missing folders, strict and counted transfers,
// seeking, cutting, locks and sharing between handles and between processes.
#include <string.h>

#include "files_fixture.h"

namespace {

class FileHandleTest : public FilesTest {};

TEST_F(FileHandleTest, OpeningAMissingFileLeavesTheHandleAlone) {
  OsFileHandle handle = 0x1234;
  EXPECT_EQ(OsFileOpen("C:\\NONE.DAT", OS_FILE_READ, &handle), OS_ERR_FILE_NOT_FOUND);
  if (!WineDepartsFromNt("OpenFile of a missing folder or an empty name (Wine searches for "
                         "the name first and reports a missing file)")) {
    EXPECT_EQ(OsFileOpen("C:\\NODIR\\NONE.DAT", OS_FILE_READ, &handle), OS_ERR_PATH_NOT_FOUND);
    EXPECT_EQ(OsFileOpen("", OS_FILE_READ, &handle), OS_ERR_PATH_NOT_FOUND);
  }
  EXPECT_EQ(OsFileOpen(nullptr, OS_FILE_READ, &handle), OS_ERR_INVALID);
  EXPECT_EQ(handle, 0x1234u);
}

TEST_F(FileHandleTest, ModesGrantTheirAccess) {
  struct Case {
    uint16_t mode;
    bool reads, writes;
  } cases[] = {
      {0, true, false},
      {OS_FILE_READ, true, false},
      {OS_FILE_WRITE, false, true},
      {OS_FILE_READ | OS_FILE_WRITE, true, true},
      {OS_FILE_READWRITE, true, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mode);
    Put("C:\\DATA.BIN", "0123456789");
    OsFileHandle file;
    ASSERT_EQ(OsFileOpen("C:\\DATA.BIN", c.mode, &file), OS_OK);
    char buffer[4];
    EXPECT_EQ(OsFileRead(file, buffer, 4), c.reads ? OS_OK : OS_ERR_ACCESS);
    uint32_t at = 0;
    EXPECT_EQ(OsFileSeek(file, 2, 0, &at), OS_OK);
    EXPECT_EQ(at, 2u);
    EXPECT_EQ(OsFileWrite(file, "ab", 2), c.writes ? OS_OK : OS_ERR_ACCESS);
    EXPECT_EQ(OsFileClose(file), OS_OK);
    EXPECT_EQ(Contents("C:\\DATA.BIN"), c.writes ? "01ab456789" : "0123456789");
  }
}

TEST_F(FileHandleTest, CreateEmptiesAnExistingFileUnlessNewOnly) {
  char path[] = "C:\\OLD.DAT";
  Put(path, "old contents");
  OsFileHandle file;
  EXPECT_EQ(OsFileCreate(path, OS_FILE_READWRITE | OS_FILE_NEW, &file), 80u);
  EXPECT_EQ(Contents(path), "old contents");

  ASSERT_EQ(OsFileCreate(path, OS_FILE_READWRITE, &file), OS_OK);
  uint32_t size = 99;
  EXPECT_EQ(OsFileSize(file, &size), OS_OK);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(OsFileClose(file), OS_OK);

  // No access bit: the new file can still be written.
  char fresh[] = "C:\\FRESH.DAT";
  ASSERT_EQ(OsFileCreate(fresh, OS_FILE_NEW, &file), OS_OK);
  EXPECT_EQ(OsFileWrite(file, "x", 1), OS_OK);
  EXPECT_EQ(OsFileClose(file), OS_OK);
  EXPECT_EQ(Contents(fresh), "x");
}

TEST_F(FileHandleTest, CreateMakesMissingFoldersOnlyWhenAsked) {
  MakeDirectory("C:\\TOP");
  char path[] = "C:\\TOP\\MID\\LOW\\NEW.DAT";
  OsFileHandle file = 7;
  EXPECT_EQ(OsFileCreate(path, OS_FILE_WRITE, &file), OS_ERR_PATH_NOT_FOUND);
  EXPECT_EQ(file, 7u);
  EXPECT_FALSE(Exists("C:\\TOP\\MID"));

  ASSERT_EQ(OsFileCreate(path, OS_FILE_WRITE | OS_FILE_MAKE_DIRS, &file), OS_OK);
  EXPECT_STREQ(path, "C:\\TOP\\MID\\LOW\\NEW.DAT");
  EXPECT_EQ(OsFileClose(file), OS_OK);
  EXPECT_TRUE(Exists(path));

  // A missing drive cannot be made: the second attempt fails as the first did.
  char elsewhere[] = "Q:\\A\\B.DAT";
  EXPECT_EQ(OsFileCreate(elsewhere, OS_FILE_WRITE | OS_FILE_MAKE_DIRS, &file),
            OS_ERR_PATH_NOT_FOUND);
  EXPECT_STREQ(elsewhere, "Q:\\A\\B.DAT");
}

TEST_F(FileHandleTest, StrictTransfersFailShortCountedOnesReport) {
  Put("C:\\TWO.BIN", "ab");
  OsFileHandle file;
  ASSERT_EQ(OsFileOpen("C:\\TWO.BIN", OS_FILE_READ, &file), OS_OK);
  char buffer[38];
  EXPECT_EQ(OsFileRead(file, buffer, 4), OS_ERR_SHORT_READ);
  uint32_t count = 99;
  EXPECT_EQ(OsFileReadv(file, buffer, sizeof buffer, &count), OS_OK);
  EXPECT_EQ(count, 0u);  // the end of the file
  EXPECT_EQ(OsFileSeek(file, 0, 0, nullptr), OS_OK);
  EXPECT_EQ(OsFileReadv(file, buffer, sizeof buffer, &count), OS_OK);
  EXPECT_EQ(count, 2u);
  count = 99;
  EXPECT_EQ(OsFileWritev(file, "x", 1, &count), OS_ERR_ACCESS);
  EXPECT_EQ(count, 99u);  // written only on success
  EXPECT_EQ(OsFileClose(file), OS_OK);

  EXPECT_EQ(OsFileRead(file, buffer, 1), OS_ERR_HANDLE);  // closed
  EXPECT_EQ(OsFileReadv(file, buffer, 1, &count), OS_ERR_HANDLE);
  EXPECT_EQ(count, 0u);  // stored even when the read fails
}

TEST_F(FileHandleTest, SeekValidatesTheOriginAndReportsPositions) {
  Put("C:\\TEN.BIN", "0123456789");
  OsFileHandle file;
  ASSERT_EQ(OsFileOpen("C:\\TEN.BIN", OS_FILE_READ, &file), OS_OK);
  uint32_t at = 77;
  EXPECT_EQ(OsFileSeek(file, 3, 0, nullptr), OS_OK);
  EXPECT_EQ(OsFileSeek(file, 4, 3, &at), OS_ERR_INVALID);
  EXPECT_EQ(at, 77u);
  EXPECT_EQ(OsFilePosition(file, &at), OS_OK);
  EXPECT_EQ(at, 3u);

  struct Case {
    int32_t distance;
    uint8_t origin;
    uint32_t expected;
  } cases[] = {{4, 0, 4}, {2, 1, 6}, {-1, 2, 9}, {0, 0, 0}};
  for (const auto &c : cases) {
    EXPECT_EQ(OsFileSeek(file, c.distance, c.origin, &at), OS_OK);
    EXPECT_EQ(at, c.expected);
  }
  // Before the start: a failure, and the all-ones position of the failed move.
  EXPECT_NE(OsFileSeek(file, -5, 0, &at), OS_OK);
  EXPECT_EQ(at, 0xFFFFFFFFu);
  EXPECT_EQ(OsFileClose(file), OS_OK);
}

TEST_F(FileHandleTest, SetEndOfFileCutsOrExtendsAndMovesToTheEnd) {
  char path[] = "C:\\CUT.BIN";
  OsFileHandle file;
  ASSERT_EQ(OsFileCreate(path, OS_FILE_READWRITE, &file), OS_OK);
  ASSERT_EQ(OsFileWrite(file, "0123456789", 10), OS_OK);
  uint32_t size = 0, at = 0;
  for (uint32_t length : {4u, 0u, 100u}) {
    EXPECT_EQ(OsFileSetEndOfFile(file, length), OS_OK);
    EXPECT_EQ(OsFileSize(file, &size), OS_OK);
    EXPECT_EQ(size, length);
    EXPECT_EQ(OsFilePosition(file, &at), OS_OK);
    EXPECT_EQ(at, length);
  }
  EXPECT_EQ(OsFileFlush(file), OS_OK);
  // Lengths past 2 GiB are lengths too, not seeks before the start (the file stays sparse),
  // and the largest, all ones, is a size and not a failure.
  for (uint32_t length : {0xC0000000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(OsFileSetEndOfFile(file, length), OS_OK);
    size = 0;
    EXPECT_EQ(OsFileSize(file, &size), OS_OK);
    EXPECT_EQ(size, length);
  }
  EXPECT_EQ(OsFileSetEndOfFile(file, 100), OS_OK);
  EXPECT_EQ(OsFileClose(file), OS_OK);
  EXPECT_EQ(Contents(path), std::string(100, '\0'));
}

TEST_F(FileHandleTest, LocksConflictBetweenHandlesAndEndWithTheHandle) {
  Put("C:\\LOCK.BIN", std::string(64, 'x'));
  OsFileHandle first, second;
  ASSERT_EQ(OsFileOpen("C:\\LOCK.BIN", OS_FILE_READWRITE, &first), OS_OK);
  ASSERT_EQ(OsFileOpen("C:\\LOCK.BIN", OS_FILE_READWRITE, &second), OS_OK);
  EXPECT_EQ(OsFileLockSet(first, 8, 0, 16, 0), OS_OK);
  EXPECT_EQ(OsFileLockSet(second, 8, 0, 16, 0), OS_ERR_LOCKED);
  EXPECT_EQ(OsFileLockSet(second, 20, 0, 1, 0), OS_ERR_LOCKED);  // overlaps
  if (!WineDepartsFromNt("UnlockFile of a range not held (Wine: ERROR_LOCK_VIOLATION)")) {
    EXPECT_EQ(OsFileLockClear(second, 8, 0, 16, 0), OS_ERR_NOT_LOCKED);
    EXPECT_EQ(OsFileLockClear(first, 0, 0, 4, 0), OS_ERR_NOT_LOCKED);
  }
  // The locked range is kept from the other handle's reads and writes, not from the holder's.
  char buffer[4];
  EXPECT_EQ(OsFileSeek(second, 6, 0, nullptr), OS_OK);
  if (!WineDepartsFromNt("reads and writes of a range another handle locked (Wine lets "
                         "them through)")) {
    EXPECT_EQ(OsFileRead(second, buffer, 4), OS_ERR_LOCKED);
    EXPECT_EQ(OsFileWrite(second, "abcd", 4), OS_ERR_LOCKED);
  }
  EXPECT_EQ(OsFileSeek(first, 6, 0, nullptr), OS_OK);
  EXPECT_EQ(OsFileRead(first, buffer, 4), OS_OK);
  // Ranges past 4 GiB take their upper halves.
  EXPECT_EQ(OsFileLockSet(first, 0, 1, 1, 0), OS_OK);
  EXPECT_EQ(OsFileLockSet(second, 0, 1, 1, 0), OS_ERR_LOCKED);
  EXPECT_EQ(OsFileClose(first), OS_OK);
  EXPECT_EQ(OsFileLockSet(second, 8, 0, 16, 0), OS_OK);
  EXPECT_EQ(OsFileLockClear(second, 8, 0, 16, 0), OS_OK);
  EXPECT_EQ(OsFileClose(second), OS_OK);
}

TEST_F(FileHandleTest, DenyBitsRefuseOtherOpeners) {
  struct Case {
    uint16_t holder, other;
    OsStatus expected;
  } cases[] = {
      {OS_FILE_READ | OS_FILE_DENY_WRITE, OS_FILE_WRITE, OS_ERR_SHARING},
      {OS_FILE_READ | OS_FILE_DENY_WRITE, OS_FILE_READ, OS_OK},
      {OS_FILE_READ | OS_FILE_DENY_READ, OS_FILE_READ, OS_ERR_SHARING},
      {OS_FILE_READ | OS_FILE_EXCLUSIVE, OS_FILE_READ, OS_ERR_SHARING},
      {OS_FILE_READ | OS_FILE_EXCLUSIVE | OS_FILE_DENY_READ, OS_FILE_READ, OS_ERR_SHARING},
  };
  Put("C:\\SHARE.BIN", "s");
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.holder << " then " << c.other);
    OsFileHandle holder, other;
    ASSERT_EQ(OsFileOpen("C:\\SHARE.BIN", c.holder, &holder), OS_OK);
    OsStatus status = OsFileOpen("C:\\SHARE.BIN", c.other, &other);
    EXPECT_EQ(status, c.expected);
    if (status == OS_OK) OsFileClose(other);
    EXPECT_EQ(OsFileClose(holder), OS_OK);
  }
  // A file created with deny-write keeps writers away until it is closed.
  char path[] = "C:\\SHARE.BIN";
  OsFileHandle created, other;
  ASSERT_EQ(OsFileCreate(path, OS_FILE_WRITE | OS_FILE_DENY_WRITE, &created), OS_OK);
  EXPECT_EQ(OsFileOpen(path, OS_FILE_WRITE, &other), OS_ERR_SHARING);
  EXPECT_EQ(OsFileClose(created), OS_OK);
  ASSERT_EQ(OsFileOpen(path, OS_FILE_WRITE, &other), OS_OK);
  EXPECT_EQ(OsFileClose(other), OS_OK);
}

TEST_F(FileHandleTest, OpenFindsABareNameAlongTheSearchOrder) {
  Put((SystemFolder() + "\\BARE.INI").c_str(), "system");
  OsFileHandle file;
  ASSERT_EQ(OsFileOpen("BARE.INI", OS_FILE_READ, &file), OS_OK);
  char buffer[6];
  EXPECT_EQ(OsFileRead(file, buffer, 6), OS_OK);
  EXPECT_EQ(std::string(buffer, 6), "system");
  EXPECT_EQ(OsFileClose(file), OS_OK);
}

TEST_F(FileHandleTest, OpenRefusesPathsBeyondItsRecord) {
  std::string folder = "C:\\" + std::string(120, 'D');
  std::string path = folder + "\\FILE.DAT";  // 132 characters
  Put(path.c_str(), "x");
  OsFileHandle file = 5;
  EXPECT_NE(OsFileOpen(path.c_str(), OS_FILE_READ, &file), OS_OK);
  EXPECT_EQ(file, 5u);
}

// The other process of a conflict: HKFILECHILD.EXE opens a file and reports the status of
// its open or lock as its exit code.
class FileProcessTest : public FilesTest {
 protected:
  DWORD RunChild(const std::string &arguments) {
    char program[MAX_PATH];
    EXPECT_GT(GetModuleFileNameA(nullptr, program, sizeof program), 0u);
    std::string child(program);
    child.erase(child.find_last_of('\\'));
    child += "\\HKFILECHILD.EXE";
    std::string line = "HKFILECHILD " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(child.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
      ADD_FAILURE() << "CreateProcessA: " << GetLastError();
      return 0xDEADBEEF;
    }
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = 0xDEADBEEF;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return code;
  }
};

TEST_F(FileProcessTest, LocksAndSharingHoldAgainstAnotherProcess) {
  Put("C:\\SHARED.BIN", std::string(64, 'x'));
  OsFileHandle file;
  ASSERT_EQ(OsFileOpen("C:\\SHARED.BIN", OS_FILE_READWRITE | OS_FILE_DENY_WRITE, &file), OS_OK);
  EXPECT_EQ(OsFileLockSet(file, 0, 0, 10, 0), OS_OK);
  EXPECT_EQ(RunChild("open C:\\SHARED.BIN 2"), OS_ERR_SHARING);
  EXPECT_EQ(RunChild("lock C:\\SHARED.BIN 1"), OS_ERR_LOCKED);
  EXPECT_EQ(OsFileClose(file), OS_OK);
  EXPECT_EQ(RunChild("open C:\\SHARED.BIN 2"), OS_OK);
  EXPECT_EQ(RunChild("lock C:\\SHARED.BIN 1"), OS_OK);
}

}  // namespace
