// LZ32: SZDD files written by the other SZDD tools expand byte for byte, any other file is
// copied unchanged, and a damaged file fails with a negative result and leaves no target.
#include <lzexpand.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "test_machine.h"

namespace {

std::string ReadHostFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteHostFile(const std::string &path, const std::string &data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

// The SZDD file `mscompress` makes of `data`.
std::string CompressedByMscompress(const std::string &folder, const std::string &data) {
  std::string plain = folder + "/plain.bin";
  WriteHostFile(plain, data);
  std::string command = std::string(MSCOMPRESS_PATH) + " '" + plain + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::string compressed = ReadHostFile(plain + "_");
  std::remove((plain + "_").c_str());
  std::remove(plain.c_str());
  return compressed;
}

std::string Szdd(char mode, uint32_t length, const std::string &data) {
  std::string file("SZDD\x88\xF0\x27\x33", 8);
  file += mode;
  file += '\0';
  for (int shift = 0; shift < 32; shift += 8) file += static_cast<char>(length >> shift);
  return file + data;
}

std::string Random(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string data(size, '\0');
  for (char &c : data) c = static_cast<char>(generator());
  return data;
}

class Lz32Test : public TestMachine {
 protected:
  // Expands Win32 `source` into `target` as a setup program does; the copy's result.
  LONG Expand(const char *source, const char *target) {
    OFSTRUCT sourceRecord{}, targetRecord{};
    INT from = LZOpenFileA(const_cast<LPSTR>(source), &sourceRecord, OF_READ);
    if (from < 0) return from;
    INT to = LZOpenFileA(const_cast<LPSTR>(target), &targetRecord, OF_CREATE);
    if (to < 0) {
      LZClose(from);
      return to;
    }
    LONG result = LZCopy(from, to);
    LZClose(from);
    LZClose(to);
    return result;
  }

  bool Exists(const char *win32) { return GetFileAttributesA(win32) != INVALID_FILE_ATTRIBUTES; }
};

TEST_F(Lz32Test, ExpandsWhatMscompressWritesByteForByte) {
  std::string repeats;
  for (int i = 0; i < 3000; ++i) repeats += "RVNDBCC " + std::to_string(i % 97) + "\r\n";
  // mscompress writes a wrong stream for a file of 1 to 15 bytes, so none is here.
  const std::string inputs[] = {
      "",
      "sixteen bytes ok",
      std::string(10000, ' '),  // matches into the window's initial spaces
      repeats,
      Random(300000, 1),
      ReadHostFile(NTCOMPAT_LIBRARY_PATH).substr(0, 1 << 20),  // a real binary
  };
  ASSERT_EQ(LZStart(), 1);
  for (const std::string &input : inputs) {
    WriteHostFile(Host("C:\\IN.BI_"), CompressedByMscompress(folder_, input));
    EXPECT_EQ(Expand("C:\\IN.BI_", "C:\\OUT.BIN"), static_cast<LONG>(input.size()));
    EXPECT_EQ(ReadHostFile(Host("C:\\OUT.BIN")), input) << input.size() << " bytes";
  }
  LZDone();
}

TEST_F(Lz32Test, CopiesAnyOtherFileUnchanged) {
  const std::string inputs[] = {"", "SZ", "SZD", "[Files]\r\nTSY.EXE\r\n", "SZ \x88\xF0\x27\x33\xD1",
                                Random(200000, 2)};
  for (const std::string &input : inputs) {
    WriteHostFile(Host("C:\\SETUP.INF"), input);
    EXPECT_EQ(Expand("C:\\SETUP.INF", "C:\\COPY.INF"), static_cast<LONG>(input.size()));
    EXPECT_EQ(ReadHostFile(Host("C:\\COPY.INF")), input);
  }
}

// Each kind of damage fails the copy, names no target, and leaves a file that already held
// the name as it was.
TEST_F(Lz32Test, DamagedFilesFailAndLeaveNoTarget) {
  std::string sound = CompressedByMscompress(folder_, Random(50000, 3));
  std::string longer = sound;
  longer[10] = static_cast<char>(static_cast<unsigned char>(longer[10]) + 1);  // one more byte
  struct Case {
    const char *what;
    std::string file;
    LONG expected;
  } cases[] = {
      {"bad magic", "SZDD\x88\xF0\x27\x34" + sound.substr(8), LZERROR_BADVALUE},
      {"short header", sound.substr(0, 10), LZERROR_READ},
      {"mode other than LZ", Szdd('B', 3, "abc"), LZERROR_UNKNOWNALG},
      {"length larger than the data", longer, LZERROR_READ},
      {"data cut short", sound.substr(0, sound.size() / 2), LZERROR_READ},
      {"huge length, little data", Szdd('A', 0xFFFFFFF0u, "\xff" "abcdefgh"), LZERROR_BADVALUE},
      {"length 2 GiB, no data", Szdd('A', 0x7FFFFFFF, ""), LZERROR_READ},
  };
  for (const Case &c : cases) {
    WriteHostFile(Host("C:\\BAD.EX_"), c.file);
    EXPECT_EQ(Expand("C:\\BAD.EX_", "C:\\BAD.EXE"), c.expected) << c.what;
    EXPECT_FALSE(Exists("C:\\BAD.EXE")) << c.what;

    WriteHostFile(Host("C:\\OLD.EXE"), "the old program");
    EXPECT_EQ(Expand("C:\\BAD.EX_", "C:\\OLD.EXE"), c.expected) << c.what;
    EXPECT_EQ(ReadHostFile(Host("C:\\OLD.EXE")), "the old program") << c.what;
  }
}

TEST_F(Lz32Test, TargetsAndHandles) {
  std::string data = Random(70000, 4);
  WriteHostFile(Host("C:\\IN.DL_"), CompressedByMscompress(folder_, data));

  // An existing target is replaced, as a leftover of an earlier run is.
  WriteHostFile(Host("C:\\OUT.DLL"), "left over");
  EXPECT_EQ(Expand("C:\\IN.DL_", "C:\\OUT.DLL"), static_cast<LONG>(data.size()));
  EXPECT_EQ(ReadHostFile(Host("C:\\OUT.DLL")), data);

  // Created and closed without a copy: an empty file, as OF_CREATE makes.
  OFSTRUCT record{};
  INT created = LZOpenFileA(const_cast<LPSTR>("C:\\EMPTY.TXT"), &record, OF_CREATE);
  ASSERT_GT(created, 0);
  EXPECT_STREQ(record.szPathName, "C:\\EMPTY.TXT");
  LZClose(created);
  EXPECT_EQ(ReadHostFile(Host("C:\\EMPTY.TXT")), "");

  // What cannot be opened: the OpenFile error in the record.
  EXPECT_EQ(LZOpenFileA(const_cast<LPSTR>("C:\\NONE.DL_"), &record, OF_READ), LZERROR_BADINHANDLE);
  EXPECT_EQ(record.nErrCode, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Expand("C:\\IN.DL_", "C:\\NO\\SUCH\\OUT.DLL"), LZERROR_BADINHANDLE);

  // Handles: OpenFile's own are taken too; a closed, forged or read-only end is refused.
  INT source = LZOpenFileA(const_cast<LPSTR>("C:\\IN.DL_"), &record, OF_READ);
  ASSERT_GT(source, 0);
  HFILE plainTarget = OpenFile("C:\\PLAIN.DLL", &record, OF_CREATE | OF_WRITE);
  ASSERT_NE(plainTarget, HFILE_ERROR);
  EXPECT_EQ(LZCopy(source, plainTarget), static_cast<LONG>(data.size()));
  LZClose(plainTarget);
  EXPECT_EQ(ReadHostFile(Host("C:\\PLAIN.DLL")), data);
  LZClose(source);
  source = LZOpenFileA(const_cast<LPSTR>("C:\\IN.DL_"), &record, OF_READ);
  INT readOnly = LZOpenFileA(const_cast<LPSTR>("C:\\OUT.DLL"), &record, OF_READ);
  EXPECT_EQ(LZCopy(source, readOnly), LZERROR_BADOUTHANDLE);
  EXPECT_EQ(LZCopy(source, source), LZERROR_BADOUTHANDLE);
  INT target = LZOpenFileA(const_cast<LPSTR>("C:\\T.DLL"), &record, OF_CREATE);
  LZClose(readOnly);
  LZClose(source);
  EXPECT_EQ(LZCopy(source, target), LZERROR_BADINHANDLE);
  EXPECT_EQ(LZCopy(0x12345, target), LZERROR_BADOUTHANDLE);  // the target was spent
  EXPECT_EQ(LZCopy(-1, 0x12345), LZERROR_BADINHANDLE);
  LZClose(target);
  EXPECT_FALSE(Exists("C:\\T.DLL"));
}

TEST_F(Lz32Test, IsAModuleOfTheSystem) {
  HMODULE lz32 = LoadLibraryA("LZ32.DLL");
  ASSERT_NE(lz32, nullptr);
  for (const char *name : {"LZStart", "LZOpenFileA", "LZCopy", "LZClose", "LZDone"}) {
    EXPECT_NE(GetProcAddress(lz32, name), nullptr) << name;
  }
  FreeLibrary(lz32);
}

}  // namespace
