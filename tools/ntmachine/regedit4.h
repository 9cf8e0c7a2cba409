// The REGEDIT4 text format of registry exports: reading a whole file and writing one key.
// No I/O here, so that the fuzz target and the tests take the same code as the tool.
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
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace regedit4 {

inline constexpr std::string_view kFirstLine = "REGEDIT4";

struct Value {
  std::string name;  // empty for the default value
  uint32_t type = 0;
  std::string data;  // the bytes exactly as stored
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

// Reads a whole file. On failure `error` names the first bad line, and `keys` is to be
// thrown away: nothing of a bad file should be applied.
bool Parse(std::string_view text, std::vector<Key> &keys, Error &error);

// The header line, the value lines and a blank line for one key. False, with the reason,
// for a name that the format cannot carry (a line break in it).
bool Format(const Key &key, std::string &text, std::string &reason);

}  // namespace regedit4
