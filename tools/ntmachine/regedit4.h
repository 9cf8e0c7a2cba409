// The text formats of registry exports, REGEDIT4 (NT 4's regedit) and version 5 (regedit
// since Windows 2000): reading a whole file and writing one key. No I/O here, so that the
// fuzz target and the tests take the same code as the tool.
//
//   REGEDIT4
//
//   [HKEY_LOCAL_MACHINE\Software\Zandrel]
//   @="the key's default value"
//   "Name"="text, with \\ and \" escaped"
//   "Count"=dword:0000002a
//   "Block"=hex:01,02,ff
//   "Path"=hex(2):25,00            REG_EXPAND_SZ; hex(7) is REG_MULTI_SZ, hex(N) any type N
//
// Long hex lines continue on the next line after a trailing backslash. Lines starting with
// a semicolon are comments.
//
// A version 5 file begins with "Windows Registry Editor Version 5.00" and is Unicode text:
// UTF-16LE with its byte order mark, as regedit writes it, or UTF-8. Its text, and the data
// of hex(1), hex(2) and hex(7) (UTF-16LE code units there), are the machine's ANSI strings
// in the file's encoding; REGEDIT4 carries those bytes as they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace regedit4 {

inline constexpr std::string_view kFirstLine = "REGEDIT4";
inline constexpr std::string_view kUnicodeFirstLine = "Windows Registry Editor Version 5.00";

enum class Version { kRegedit4, kUnicode };

struct Value {
  std::string name;  // empty for the default value
  uint32_t type = 0;
  std::string data;  // the bytes exactly as stored (ANSI strings in either version)
};

struct Key {
  std::string path;  // with its root: HKEY_LOCAL_MACHINE\Software
  std::vector<Value> values;
  int line = 0;  // where its header stands, for reports
};

struct Error {
  int line = 0;
  std::string reason;
};

// Reads a whole file of either version, told apart by its first line (and a byte order
// mark). Every text of a version 5 file is converted to the machine's code page here, so a
// character the code page lacks is a bad line like any other. On failure `error` names the
// first bad line, and `keys` is to be thrown away: nothing of a bad file should be applied.
bool Parse(std::string_view file, std::vector<Key> &keys, Error &error);

// The header line, the value lines and a blank line for one key, as ANSI text with LF line
// ends; a version 5 key goes through EncodeUnicode before it is written. False, with the
// reason, for a name that the format cannot carry (a line break in it).
bool Format(const Key &key, std::string &text, std::string &reason,
            Version version = Version::kRegedit4);

// ANSI text with LF line ends as a version 5 file holds it: UTF-16LE, each line ending in CR
// LF. The byte order mark that opens the file is kUnicodeByteOrderMark.
std::string EncodeUnicode(std::string_view text);
inline constexpr std::string_view kUnicodeByteOrderMark = "\xFF\xFE";

}  // namespace regedit4
