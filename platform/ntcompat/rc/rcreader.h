// The reader of ntrc, the stand-in's resource compiler: a resource script (.rc) in, the
// module's dialogs and data resources out. It does no I/O of its own: the files a script
// names (#include headers, bitmaps, icons) come through a FileSource, so that a test or a
// fuzz target can feed it text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ntrc {

struct Location {
  std::string file;
  int line = 0;
};

// A value as the generated C++ spells it. Names that the script does not define (IDOK,
// WS_TABSTOP) stay names, so that winuser.h gives their values and a wrong one fails the
// build at its line; `constant` says ntrc itself knows the value.
struct Value {
  std::string cxx;
  bool constant = false;
  int64_t number = 0;
  Location where;
};

struct Control {
  std::string className;  // "BUTTON", "EDIT", "STATIC", or the class CONTROL names
  std::string text;       // the label, or for an icon the resource ("#2" or a name)
  Value id, style, exStyle, x, y, cx, cy;
  Location where;
};

struct Dialog {
  uint16_t number = 0;
  std::string caption;
  std::optional<std::string> fontName;
  Value pointSize, style, exStyle, x, y, cx, cy;
  std::vector<Control> controls;
  Location where;
};

struct DataResource {
  uint16_t type = 0;  // RT_BITMAP 2, RT_ICON 3
  uint16_t number = 0;
  std::string bytes;
  std::string path;  // the file it was read from
  Location where;
};

struct Script {
  std::vector<Dialog> dialogs;
  std::vector<DataResource> data;
};

struct Error {
  Location where;
  std::string reason;
};

// The files a script refers to, by the path the reader makes of them: relative names are
// taken from the folder of the file that names them, with `\` read as `/`.
class FileSource {
 public:
  virtual ~FileSource() = default;
  // The whole file, or nothing when it cannot be read.
  virtual std::optional<std::string> Read(const std::string &path) = 0;
};

// A data resource larger than this is refused: the directory holds its size as a DWORD and
// the generated C++ spells every byte.
inline constexpr size_t kMaxDataSize = 16u << 20;

// Reads the script in `path` (its text from `files`). False with `error` naming the file and
// line of the first fault; nothing of a faulty script is kept.
bool ReadScript(const std::string &path, FileSource &files, Script &script, Error &error);

// The C++ source that defines the module's NtcompatResourceDirectory from `script`.
std::string WriteDirectory(const Script &script, const std::string &scriptPath);

}  // namespace ntrc
