// The INF reader: the text of a setup INF in, its sections and file lines out. It does no
// I/O, so the fuzz target and the tests take exactly the code that FOpenInf runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace stf::inf {

// What a copy does when the destination file exists already.
enum class Overwrite { Always, Never, Older };

struct FileLine {
  int line = 0;                 // where it stands in the text, from 1
  int disk = 0;                 // the disk number given before the name; 0 when none
  std::string name;             // the file's name in the source folder
  std::string rename;           // its name in the destination folder; empty: the same name
  bool hasSize = false;
  std::uint64_t size = 0;       // SIZE=, when given
  Overwrite overwrite = Overwrite::Always;

  const std::string &TargetName() const { return rename.empty() ? name : rename; }
};

struct Section {
  std::string name;             // as written in its header, without the brackets
  int line = 0;                 // of the header
  std::vector<FileLine> files;  // in the order written
};

struct Document {
  std::vector<Section> sections;  // in the order of their headers

  // The section of that name, compared without regard to case; null when there is none.
  const Section *Find(std::string_view name) const;

  // The value of the setting `key = value` in `section`: a line of it whose text before its
  // first "=" is the key (compared without regard to case, blanks around key and value
  // trimmed). False when there is none.
  bool Setting(std::string_view section, std::string_view key, std::string &value) const;
};

struct Error {
  int line = 0;                 // from 1; the line the reader stopped at
  std::string reason;
};

// Limits of the format. A name longer than a Win32 file name component is no file name; a
// larger INF is no setup script.
inline constexpr size_t kMaxNameLength = 255;
inline constexpr size_t kMaxSectionNameLength = 255;
inline constexpr size_t kMaxTextSize = 4u << 20;
inline constexpr int kMaxDisk = 999;

// The whole text, or false with the first error (its line number lies within the text).
bool Parse(std::string_view text, Document &document, Error &error);

// A name that stays inside the folder it is put in: one component, no drive, no separator,
// no "." or "..", none of the characters Win32 refuses in a name, at most kMaxNameLength
// characters. False with the reason otherwise.
bool IsPlainFileName(std::string_view name, std::string &reason);

}  // namespace stf::inf
