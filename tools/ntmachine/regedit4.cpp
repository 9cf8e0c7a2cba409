#include "regedit4.h"

#include <cstdio>

#include "codepage.h"

namespace regedit4 {

namespace {

// The value types the format spells in words; every other type is hex(N).
constexpr uint32_t kText = 1;    // REG_SZ
constexpr uint32_t kBinary = 3;  // REG_BINARY
constexpr uint32_t kNumber = 4;  // REG_DWORD

constexpr uint32_t kExpandText = 2;  // REG_EXPAND_SZ
constexpr uint32_t kTextList = 7;    // REG_MULTI_SZ

// The types whose data NT's ANSI registry calls convert between the code page and Unicode,
// and which a version 5 file therefore carries as UTF-16 (regedit reads hex(1) so too).
bool IsTextType(uint32_t type) {
  return type == kText || type == kExpandText || type == kTextList;
}

// REGEDIT4 hex lines are cut before this column.
constexpr size_t kLineWidth = 80;
// Version 5 hex lines end after the comma that reaches this column, as Wine's regedit and
// reg cut them (its rule, not NT 4's), so that the backslash stands at most in column 80.
constexpr size_t kUnicodeBreakColumn = 77;

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kBigEndianMark = "\xFE\xFF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One to eight hex digits, the whole of `text`.
bool ParseHexNumber(std::string_view text, uint32_t &number) {
  if (text.empty() || text.size() > 8) return false;
  number = 0;
  for (char c : text) {
    int digit = HexDigit(c);
    if (digit < 0) return false;
    number = number << 4 | static_cast<uint32_t>(digit);
  }
  return true;
}

// A quoted string at the start of `text` (which begins with the quote); `text` is left
// after the closing quote. Version 5 files may also hold \n and \r, as Wine's regedit writes
// line breaks.
bool ParseQuoted(std::string_view &text, Version version, std::string &out, std::string &reason) {
  out.clear();
  for (size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      text.remove_prefix(i + 1);
      return true;
    }
    if (c == '\\') {
      char next = i + 1 < text.size() ? text[i + 1] : '\0';
      bool lineBreak = version == Version::kUnicode && (next == 'n' || next == 'r');
      if (next != '\\' && next != '"' && !lineBreak) {
        reason = version == Version::kUnicode
                     ? "a backslash in quotes must be followed by \\, \", n or r"
                     : "a backslash in quotes must be followed by \\ or \"";
        return false;
      }
      ++i;
      c = !lineBreak ? next : next == 'n' ? '\n' : '\r';
    }
    out += c;
  }
  reason = "the closing quote is missing";
  return false;
}

// "01,02,ff": comma-separated bytes of one or two hex digits, blanks allowed around them;
// a comma may end the list.
bool ParseBytes(std::string_view text, std::string &out, std::string &reason) {
  out.clear();
  text = TrimBlanks(text);
  while (!text.empty()) {
    size_t comma = text.find(',');
    std::string_view item = TrimBlanks(text.substr(0, comma));
    uint32_t byte;
    if (item.size() > 2 || !ParseHexNumber(item, byte)) {
      reason = "\"" + std::string(item) + "\" is not a byte in hex";
      return false;
    }
    out += static_cast<char>(byte);
    if (comma == std::string_view::npos) break;
    text = TrimBlanks(text.substr(comma + 1));
  }
  return true;
}

// "U+00E9", for a report that no terminal misreads.
std::string CharacterName(char32_t character) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(character));
  return name;
}

std::string NotInCodePage(char32_t character) {
  return CharacterName(character) + " is not in the machine's code page (Windows-1252)";
}

// The character of the UTF-16LE text at `at`, which moves past it. A surrogate without its
// partner is taken as itself, which no code page holds.
bool NextUtf16(std::string_view bytes, size_t &at, char32_t &character) {
  auto unit = [&](size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(bytes[i]) |
                                 static_cast<unsigned char>(bytes[i + 1]) << 8);
  };
  if (at + 1 >= bytes.size()) return false;
  character = unit(at);
  at += 2;
  if (character >= 0xD800 && character < 0xDC00 && at + 1 < bytes.size()) {
    char32_t low = unit(at);
    if (low >= 0xDC00 && low < 0xE000) {
      character = 0x10000 + ((character - 0xD800) << 10) + (low - 0xDC00);
      at += 2;
    }
  }
  return true;
}

// The character of the UTF-8 text at `at`, which moves past it; false for a sequence that
// is not UTF-8 (cut short, overlong, a surrogate, past U+10FFFF).
bool NextUtf8(std::string_view bytes, size_t &at, char32_t &character) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char lead = byte(at);
  size_t length = 0;
  if (lead < 0x80) {
    length = 1;
  } else if (lead >= 0xC2 && lead < 0xE0) {
    length = 2;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    length = 3;
  } else if (lead >= 0xF0 && lead < 0xF5) {
    length = 4;
  }
  if (length == 0 || at + length > bytes.size()) return false;
  character = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return false;
    character = character << 6 | (byte(at + i) & 0x3F);
  }
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (character < kLeast[length] || character > 0x10FFFF ||
      (character >= 0xD800 && character < 0xE000)) {
    return false;
  }
  at += length;
  return true;
}

// A version 5 file's text in the machine's code page, line for line, so that every later
// report names the same line. A comment keeps only its semicolon: what it says need not be
// in the code page.
bool DecodeUnicode(std::string_view bytes, bool utf16, std::string &ansi, Error &error) {
  int line = 1;
  std::u32string current;
  auto endLine = [&]() {
    size_t first = current.find_first_not_of(U" \t");
    if (first != std::u32string::npos && current[first] == U';') {
      ansi += ';';
    } else {
      for (char32_t character : current) {
        unsigned char byte;
        if (!codepage::FromUnicode(character, byte)) {
          error = {line, NotInCodePage(character)};
          return false;
        }
        ansi += static_cast<char>(byte);
      }
    }
    current.clear();
    return true;
  };
  for (size_t at = 0; at < bytes.size();) {
    char32_t character;
    if (!(utf16 ? NextUtf16(bytes, at, character) : NextUtf8(bytes, at, character))) {
      error = {line, utf16 ? "the file ends in the middle of a UTF-16 character"
                           : "the file is not UTF-8 text: bytes on this line are no character"};
      return false;
    }
    if (character != U'\n') {
      current += character;
      continue;
    }
    if (!endLine()) return false;
    ansi += '\n';
    ++line;
  }
  return endLine();
}

// The data of a text type in a version 5 file, UTF-16LE, as the machine's bytes.
bool NarrowUtf16(std::string &data, std::string &reason) {
  if (data.size() % 2 != 0) {
    reason = "the data of hex(1), hex(2) and hex(7) is UTF-16 in this format: an even number "
             "of bytes";
    return false;
  }
  std::string narrow;
  for (size_t at = 0; at < data.size();) {
    char32_t character;
    NextUtf16(data, at, character);
    unsigned char byte;
    if (!codepage::FromUnicode(character, byte)) {
      reason = "the data: " + NotInCodePage(character);
      return false;
    }
    narrow += static_cast<char>(byte);
  }
  data = std::move(narrow);
  return true;
}

// The machine's bytes of a text type as UTF-16LE, for a version 5 file.
std::string WidenToUtf16(std::string_view bytes) {
  std::string wide;
  wide.reserve(bytes.size() * 2);
  for (char byte : bytes) {
    char32_t character = codepage::ToUnicode(static_cast<unsigned char>(byte));
    wide += static_cast<char>(character & 0xFF);
    wide += static_cast<char>(character >> 8);
  }
  return wide;
}

struct Line {
  std::string_view text;
  int number;
};

std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  int number = 1;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back({line, number++});
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The data after "Name"=, with the continuation lines of a hex value already joined.
bool ParseData(std::string_view data, Version version, Value &value, std::string &reason) {
  if (!data.empty() && data.front() == '"') {
    std::string text;
    if (!ParseQuoted(data, version, text, reason)) return false;
    if (!TrimBlanks(data).empty()) {
      reason = "text follows the closing quote";
      return false;
    }
    value.type = kText;
    value.data = text + '\0';
    return true;
  }
  if (data.substr(0, 6) == "dword:") {
    uint32_t number;
    if (!ParseHexNumber(TrimBlanks(data.substr(6)), number)) {
      reason = "dword: takes one to eight hex digits";
      return false;
    }
    value.type = kNumber;
    value.data.clear();
    for (int i = 0; i < 4; ++i) value.data += static_cast<char>(number >> (8 * i) & 0xFF);
    return true;
  }
  if (data.substr(0, 4) == "hex:") {
    value.type = kBinary;
    return ParseBytes(data.substr(4), value.data, reason);
  }
  if (data.substr(0, 4) == "hex(") {
    size_t close = data.find("):");
    if (close == std::string_view::npos || !ParseHexNumber(data.substr(4, close - 4), value.type)) {
      reason = "hex( takes a type of one to eight hex digits, then ):";
      return false;
    }
    if (!ParseBytes(data.substr(close + 2), value.data, reason)) return false;
    return version == Version::kRegedit4 || !IsTextType(value.type) ||
           NarrowUtf16(value.data, reason);
  }
  if (data == "-") {
    reason = "deleting values is not supported";
    return false;
  }
  reason = "the data is none of \"text\", dword:, hex: or hex(N):";
  return false;
}

void AppendQuoted(std::string &out, const std::string &text) {
  out += '"';
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
}

bool HasLineBreak(const std::string &text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

// A REG_SZ value that reads back the same through "text": one NUL, at the end.
bool IsPlainText(const Value &value) {
  return value.type == kText && !value.data.empty() && value.data.back() == '\0' &&
         value.data.find('\0') == value.data.size() - 1 && !HasLineBreak(value.data);
}

// The lines of a file in the machine's code page, after its first line (which says the
// version) has been checked.
bool ParseLines(std::string_view text, Version version, bool marked, std::vector<Key> &keys,
                Error &error) {
  std::vector<Line> lines = SplitLines(text);
  size_t i = 0;
  while (i < lines.size() && TrimBlanks(lines[i].text).empty()) ++i;
  std::string_view first = i < lines.size() ? TrimBlanks(lines[i].text) : std::string_view();
  if (first != (version == Version::kUnicode ? kUnicodeFirstLine : kFirstLine)) {
    error = {i < lines.size() ? lines[i].number : 1,
             marked ? "the file is Unicode text and does not begin with "
                      "Windows Registry Editor Version 5.00"
                    : "the file does not begin with REGEDIT4 or "
                      "Windows Registry Editor Version 5.00"};
    return false;
  }
  for (++i; i < lines.size(); ++i) {
    std::string_view line = TrimBlanks(lines[i].text);
    int number = lines[i].number;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      if (line.back() != ']' || line.size() < 3) {
        error = {number, "a key's line must be [KEY] with a name between the brackets"};
        return false;
      }
      if (line[1] == '-') {
        error = {number, "deleting keys is not supported"};
        return false;
      }
      std::string_view path = line.substr(1, line.size() - 2);
      if (path.find('\0') != std::string_view::npos) {
        error = {number, "a key's name cannot hold a NUL"};
        return false;
      }
      keys.push_back({std::string(path), {}, number});
      continue;
    }
    if (line.front() != '"' && line.front() != '@') {
      error = {number, "neither a [KEY] nor a \"Name\"= line"};
      return false;
    }
    if (keys.empty()) {
      error = {number, "a value before the first [KEY]"};
      return false;
    }
    Value value;
    std::string reason;
    std::string_view rest = line;
    if (rest.front() == '@') {
      rest.remove_prefix(1);
    } else if (!ParseQuoted(rest, version, value.name, reason)) {
      error = {number, "the value's name: " + reason};
      return false;
    }
    if (value.name.find('\0') != std::string::npos) {
      error = {number, "a value's name cannot hold a NUL"};
      return false;
    }
    rest = TrimBlanks(rest);
    if (rest.empty() || rest.front() != '=') {
      error = {number, "an = must follow the value's name"};
      return false;
    }
    rest = TrimBlanks(rest.substr(1));
    // A hex value continues while its line ends with a backslash.
    std::string joined(rest);
    if (rest.substr(0, 3) == "hex") {
      while (!joined.empty() && joined.back() == '\\') {
        joined.pop_back();
        if (++i == lines.size()) {
          error = {number, "the value continues past the end of the file"};
          return false;
        }
        joined += TrimBlanks(lines[i].text);
      }
    }
    if (!ParseData(joined, version, value, reason)) {
      error = {number, reason};
      return false;
    }
    keys.back().values.push_back(std::move(value));
  }
  return true;
}

// The first line that holds more than blanks, trimmed; the rest is not looked at.
std::string_view FirstLine(std::string_view text) {
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = TrimBlanks(text.substr(0, end));
    if (!line.empty() && line.back() == '\r') line = TrimBlanks(line.substr(0, line.size() - 1));
    if (!line.empty() || end == std::string_view::npos) return line;
    text.remove_prefix(end + 1);
  }
  return {};
}

}  // namespace

// A byte order mark says Unicode and which encoding; without one, the first line says
// whether the file is REGEDIT4 (the machine's bytes as they are) or version 5 in UTF-8.
bool Parse(std::string_view file, std::vector<Key> &keys, Error &error) {
  keys.clear();
  if (file.substr(0, kBigEndianMark.size()) == kBigEndianMark) {
    error = {1, "the file is UTF-16 big-endian; a Unicode .reg file is UTF-16LE or UTF-8"};
    return false;
  }
  bool utf16 = file.substr(0, kUnicodeByteOrderMark.size()) == kUnicodeByteOrderMark;
  bool utf8Marked = file.substr(0, kUtf8Mark.size()) == kUtf8Mark;
  if (!utf16 && !utf8Marked && FirstLine(file) != kUnicodeFirstLine) {
    return ParseLines(file, Version::kRegedit4, false, keys, error);
  }
  if (utf16) file.remove_prefix(kUnicodeByteOrderMark.size());
  if (utf8Marked) file.remove_prefix(kUtf8Mark.size());
  std::string text;
  if (!DecodeUnicode(file, utf16, text, error)) return false;
  return ParseLines(text, Version::kUnicode, utf16 || utf8Marked, keys, error);
}

bool Format(const Key &key, std::string &text, std::string &reason, Version version) {
  if (HasLineBreak(key.path)) {
    reason = "the key's name holds a line break, which a .reg file cannot carry";
    return false;
  }
  std::string out = "[" + key.path + "]\n";
  for (const auto &value : key.values) {
    if (HasLineBreak(value.name)) {
      reason = "a value's name holds a line break, which a .reg file cannot carry";
      return false;
    }
    std::string line;
    if (value.name.empty()) {
      line = "@";
    } else {
      AppendQuoted(line, value.name);
    }
    line += '=';
    if (IsPlainText(value)) {
      AppendQuoted(line, value.data.substr(0, value.data.size() - 1));
      out += line + '\n';
      continue;
    }
    if (value.type == kNumber && value.data.size() == 4) {
      uint32_t number = 0;
      for (int i = 3; i >= 0; --i) number = number << 8 | static_cast<unsigned char>(value.data[i]);
      char digits[16];
      std::snprintf(digits, sizeof digits, "dword:%08x", number);
      out += line + digits + '\n';
      continue;
    }
    if (value.type == kBinary) {
      line += "hex:";
    } else {
      char prefix[24];
      std::snprintf(prefix, sizeof prefix, "hex(%x):", value.type);
      line += prefix;
    }
    bool unicode = version == Version::kUnicode;
    const std::string data =
        unicode && IsTextType(value.type) ? WidenToUtf16(value.data) : value.data;
    for (size_t i = 0; i < data.size(); ++i) {
      char byte[4];
      std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(data[i]));
      bool last = i + 1 == data.size();
      // Room for the byte, its comma and a backslash.
      if (!unicode && line.size() + 4 > kLineWidth - 1) {
        out += line + "\\\n";
        line = "  ";
      }
      line += byte;
      if (last) break;
      line += ',';
      // Every byte here is one character of the file, so the line's size is its width.
      if (unicode && line.size() >= kUnicodeBreakColumn) {
        out += line + "\\\n";
        line = "  ";
      }
    }
    out += line + '\n';
  }
  text = out + '\n';
  return true;
}

std::string EncodeUnicode(std::string_view text) {
  std::string encoded;
  encoded.reserve(text.size() * 2 + 64);
  for (char byte : text) {
    if (byte == '\n') encoded.append("\r\0", 2);
    char32_t character = codepage::ToUnicode(static_cast<unsigned char>(byte));
    encoded += static_cast<char>(character & 0xFF);
    encoded += static_cast<char>(character >> 8);
  }
  return encoded;
}

}  // namespace regedit4
