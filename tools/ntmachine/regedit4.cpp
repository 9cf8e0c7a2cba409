#include "regedit4.h"

#include <cstdio>

namespace regedit4 {

namespace {

// The value types the format spells in words; every other type is hex(N).
constexpr uint32_t kText = 1;    // REG_SZ
constexpr uint32_t kBinary = 3;  // REG_BINARY
constexpr uint32_t kNumber = 4;  // REG_DWORD

// Hex lines are cut before this column, as regedit cuts them.
constexpr size_t kLineWidth = 80;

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
// after the closing quote.
bool ParseQuoted(std::string_view &text, std::string &out, std::string &reason) {
  out.clear();
  for (size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      text.remove_prefix(i + 1);
      return true;
    }
    if (c == '\\') {
      if (i + 1 >= text.size() || (text[i + 1] != '\\' && text[i + 1] != '"')) {
        reason = "a backslash in quotes must be followed by \\ or \"";
        return false;
      }
      c = text[++i];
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
bool ParseData(std::string_view data, Value &value, std::string &reason) {
  if (!data.empty() && data.front() == '"') {
    std::string text;
    if (!ParseQuoted(data, text, reason)) return false;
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
    return ParseBytes(data.substr(close + 2), value.data, reason);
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

}  // namespace

bool Parse(std::string_view text, std::vector<Key> &keys, Error &error) {
  keys.clear();
  std::vector<Line> lines = SplitLines(text);
  size_t i = 0;
  while (i < lines.size() && TrimBlanks(lines[i].text).empty()) ++i;
  if (i == lines.size() || TrimBlanks(lines[i].text) != kFirstLine) {
    error = {i < lines.size() ? lines[i].number : 1, "the file does not begin with REGEDIT4"};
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
    } else if (!ParseQuoted(rest, value.name, reason)) {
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
    if (!ParseData(joined, value, reason)) {
      error = {number, reason};
      return false;
    }
    keys.back().values.push_back(std::move(value));
  }
  return true;
}

bool Format(const Key &key, std::string &text, std::string &reason) {
  if (HasLineBreak(key.path)) {
    reason = "the key's name holds a line break, which REGEDIT4 cannot carry";
    return false;
  }
  std::string out = "[" + key.path + "]\n";
  for (const auto &value : key.values) {
    if (HasLineBreak(value.name)) {
      reason = "a value's name holds a line break, which REGEDIT4 cannot carry";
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
    for (size_t i = 0; i < value.data.size(); ++i) {
      char byte[4];
      std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(value.data[i]));
      bool last = i + 1 == value.data.size();
      // Room for the byte, its comma and a backslash.
      if (line.size() + 4 > kLineWidth - 1) {
        out += line + "\\\n";
        line = "  ";
      }
      line += byte;
      if (!last) line += ',';
    }
    out += line + '\n';
  }
  text = out + '\n';
  return true;
}

}  // namespace regedit4
