// The INF reader. The format is the classic one, cut to what a copy needs:
//
//   ; a comment, to the end of the line
//   [Files]
//   1, TSY.EXE, SIZE=123456
//   TSYCFG.EXE, RENAME=TSYCFG2.EXE, OVERWRITE=OLDER
//   "READ ME.TXT"
//
// Every line of a section is one file: an optional disk number, the name, then options.
// docs/toolkit.md gives the grammar; the comments here say why it reads as it does.
#include "inf.h"

#include <algorithm>
#include <charconv>

namespace stf::inf {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

std::string Quoted(std::string_view text) {
  // Reasons quote what the line held; a control character is shown as its number so a
  // message never carries it to the terminal.
  std::string out = "\"";
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      out += "\\x";
      const char *digits = "0123456789ABCDEF";
      out += digits[u >> 4];
      out += digits[u & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// One field of a file line: its text, and whether it was written in double quotes.
struct Field {
  std::string_view text;
  bool quoted = false;
};

// Splits a file line at the commas outside double quotes; a ';' outside quotes ends the
// line. A quote opens only at the start of a field (after blanks) and must close it.
bool SplitFields(std::string_view line, std::vector<Field> &fields, std::string &reason) {
  size_t at = 0;
  for (;;) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    Field field;
    if (at < line.size() && line[at] == '"') {
      size_t close = line.find('"', at + 1);
      if (close == std::string_view::npos) {
        reason = "a quoted name is not closed";
        return false;
      }
      field.text = line.substr(at + 1, close - at - 1);
      field.quoted = true;
      at = close + 1;
      while (at < line.size() && IsBlank(line[at])) ++at;
      if (at < line.size() && line[at] != ',' && line[at] != ';') {
        reason = "text after the quoted name " + Quoted(field.text);
        return false;
      }
    } else {
      size_t end = at;
      while (end < line.size() && line[end] != ',' && line[end] != ';') {
        if (line[end] == '"') {
          reason = "a double quote inside a field";
          return false;
        }
        ++end;
      }
      field.text = Trim(line.substr(at, end - at));
      at = end;
    }
    fields.push_back(field);
    if (at >= line.size() || line[at] == ';') return true;
    ++at;  // the comma
  }
}

bool ParseNumber(std::string_view text, std::uint64_t max, std::uint64_t &value) {
  if (text.empty() || text.size() > 20) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value <= max;
}

bool ParseFileLine(std::string_view line, int number, FileLine &file, std::string &reason) {
  std::vector<Field> fields;
  if (!SplitFields(line, fields, reason)) return false;
  file.line = number;
  size_t next = 0;
  std::uint64_t disk = 0;
  if (fields.size() > 1 && !fields[0].quoted && !fields[0].text.empty() &&
      std::all_of(fields[0].text.begin(), fields[0].text.end(),
                  [](char c) { return c >= '0' && c <= '9'; })) {
    if (!ParseNumber(fields[0].text, kMaxDisk, disk) || disk == 0) {
      reason = "the disk number " + std::string(fields[0].text) + " is not between 1 and " +
               std::to_string(kMaxDisk);
      return false;
    }
    file.disk = static_cast<int>(disk);
    next = 1;
  }
  const Field &name = fields[next];
  if (name.text.empty() && !name.quoted) {
    reason = next == 0 ? "the line has no file name" : "no file name after the disk number";
    return false;
  }
  if (!IsPlainFileName(name.text, reason)) return false;
  file.name = name.text;

  bool sawRename = false, sawOverwrite = false;
  for (size_t i = next + 1; i < fields.size(); ++i) {
    const Field &field = fields[i];
    if (field.quoted) {
      reason = "a second name " + Quoted(field.text) + " where an option was expected";
      return false;
    }
    if (field.text.empty()) {
      reason = "an empty option";
      return false;
    }
    size_t equals = field.text.find('=');
    if (equals == std::string_view::npos) {
      reason = "the option " + Quoted(field.text) + " has no '='";
      return false;
    }
    std::string_view key = Trim(field.text.substr(0, equals));
    std::string_view value = Trim(field.text.substr(equals + 1));
    if (SameText(key, "SIZE")) {
      if (file.hasSize) {
        reason = "SIZE is given twice";
        return false;
      }
      if (!ParseNumber(value, UINT64_MAX >> 1, file.size)) {
        reason = "SIZE=" + Quoted(value) + " is not a number of bytes";
        return false;
      }
      file.hasSize = true;
    } else if (SameText(key, "RENAME")) {
      if (sawRename) {
        reason = "RENAME is given twice";
        return false;
      }
      if (!IsPlainFileName(value, reason)) {
        reason = "RENAME: " + reason;
        return false;
      }
      file.rename = value;
      sawRename = true;
    } else if (SameText(key, "OVERWRITE")) {
      if (sawOverwrite) {
        reason = "OVERWRITE is given twice";
        return false;
      }
      if (SameText(value, "ALWAYS")) {
        file.overwrite = Overwrite::Always;
      } else if (SameText(value, "NEVER")) {
        file.overwrite = Overwrite::Never;
      } else if (SameText(value, "OLDER")) {
        file.overwrite = Overwrite::Older;
      } else {
        reason = "OVERWRITE=" + Quoted(value) + " is not ALWAYS, NEVER or OLDER";
        return false;
      }
      sawOverwrite = true;
    } else {
      reason = "unknown option " + Quoted(key);
      return false;
    }
  }
  return true;
}

bool ParseHeader(std::string_view line, std::string &name, std::string &reason) {
  size_t close = line.find(']');
  if (close == std::string_view::npos) {
    reason = "a section header without its ']'";
    return false;
  }
  std::string_view rest = Trim(line.substr(close + 1));
  if (!rest.empty() && rest.front() != ';') {
    reason = "text after the section header";
    return false;
  }
  std::string_view inside = Trim(line.substr(1, close - 1));
  if (inside.empty()) {
    reason = "a section without a name";
    return false;
  }
  if (inside.size() > kMaxSectionNameLength) {
    reason = "a section name longer than " + std::to_string(kMaxSectionNameLength) +
             " characters";
    return false;
  }
  for (char c : inside) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '[' || c == '"' || c == ';' || u < 0x20 || u == 0x7F) {
      reason = "the section name " + Quoted(inside) + " holds a character a name cannot have";
      return false;
    }
  }
  name = inside;
  return true;
}

}  // namespace

const Section *Document::Find(std::string_view name) const {
  for (const auto &section : sections) {
    if (SameText(section.name, name)) return &section;
  }
  return nullptr;
}

bool Document::Setting(std::string_view section, std::string_view key, std::string &value) const {
  const Section *found = Find(section);
  if (found == nullptr) return false;
  for (const auto &line : found->files) {
    std::string_view text = line.name;
    size_t equals = text.find('=');
    if (equals == std::string_view::npos || !SameText(Trim(text.substr(0, equals)), key)) continue;
    value = Trim(text.substr(equals + 1));
    return true;
  }
  return false;
}

bool IsPlainFileName(std::string_view name, std::string &reason) {
  if (name.empty()) {
    reason = "an empty file name";
    return false;
  }
  if (name.size() > kMaxNameLength) {
    reason = "the file name " + Quoted(name.substr(0, 40)) + "... is longer than " +
             std::to_string(kMaxNameLength) + " characters";
    return false;
  }
  for (char c : name) {
    if (c == '\\' || c == '/' || c == ':') {
      reason = "the file name " + Quoted(name) + " would leave its destination folder";
      return false;
    }
  }
  // NT drops trailing dots and blanks from a name, so "..", ". ." and "... " all name the
  // folder above or the folder itself.
  if (name.find_first_not_of(". ") == std::string_view::npos) {
    reason = "the file name " + Quoted(name) + " would leave its destination folder";
    return false;
  }
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' ||
        c == '*') {
      reason = "the file name " + Quoted(name) + " holds a character Win32 refuses in names";
      return false;
    }
  }
  return true;
}

bool Parse(std::string_view text, Document &document, Error &error) {
  document.sections.clear();
  error = {};
  if (text.size() > kMaxTextSize) {
    error.line = 1;
    error.reason = "the INF is larger than " + std::to_string(kMaxTextSize) + " bytes";
    return false;
  }
  // CTRL+Z ends a text file of the DOS tradition; what follows it is not part of the text.
  if (size_t eof = text.find('\x1A'); eof != std::string_view::npos) text = text.substr(0, eof);

  Section *current = nullptr;
  int number = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    std::string_view raw = text.substr(at, end == std::string_view::npos ? text.size() - at
                                                                      : end - at);
    at = end == std::string_view::npos ? text.size() : end + 1;
    ++number;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    if (raw.find('\0') != std::string_view::npos) {
      error = {number, "a NUL byte in the line"};
      return false;
    }
    std::string_view line = Trim(raw);
    if (line.empty() || line.front() == ';') continue;

    if (line.front() == '[') {
      std::string name, reason;
      if (!ParseHeader(line, name, reason)) {
        error = {number, reason};
        return false;
      }
      if (const Section *before = document.Find(name)) {
        error = {number, "the section [" + name + "] already begins on line " +
                             std::to_string(before->line)};
        return false;
      }
      document.sections.push_back({name, number, {}});
      current = &document.sections.back();
      continue;
    }
    if (current == nullptr) {
      error = {number, "a file line before the first section header"};
      return false;
    }
    FileLine file;
    std::string reason;
    if (!ParseFileLine(line, number, file, reason)) {
      error = {number, reason};
      return false;
    }
    current->files.push_back(std::move(file));
  }
  return true;
}

}  // namespace stf::inf
