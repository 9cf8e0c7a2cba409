// Random text as resource scripts: the reader must refuse what is not the language with a
// line inside the file at fault, and what it accepts must make a directory in C++.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "rcreader.h"

namespace {

// The files a script may name; the script itself is "in.rc", so it may include itself.
class Files : public ntrc::FileSource {
 public:
  explicit Files(std::string script) {
    files_["in.rc"] = std::move(script);
    files_["resource.h"] =
        "#ifndef RESOURCE_H\n#define RESOURCE_H\n#define IDD_WIZARD 118\n#define IDC_STATIC -1\n"
        "#define IDC_NAME (1000 + 21)\n#define IDB_LOGO 200\n#define IDI_APP 3\n"
        "#define LEFT_MARGIN 7\n#define IDC_CHECK 1000 | 18\n#define IDD_PLAIN 0x77\n#endif\n";
    files_["logo.bmp"] = std::string("BM") + std::string(30, '\x01');
    files_["app.ico"] = std::string("\0\0\1\0\1\0", 6) + std::string(16, '\x02');
  }

  std::optional<std::string> Read(const std::string &path) override {
    auto it = files_.find(path);
    if (it == files_.end()) return std::nullopt;
    return it->second;
  }

  int Lines(const std::string &path) const {
    auto it = files_.find(path);
    if (it == files_.end()) return 1;
    int lines = 1;
    for (char c : it->second) lines += c == '\n';
    return lines;
  }

 private:
  std::map<std::string, std::string> files_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Files files(std::string(reinterpret_cast<const char *>(data), size));
  ntrc::Script script;
  ntrc::Error error;
  if (!ntrc::ReadScript("in.rc", files, script, error)) {
    if (error.where.line < 1 || error.where.line > files.Lines(error.where.file) ||
        error.reason.empty()) {
      std::abort();
    }
    return 0;
  }
  std::string cxx = ntrc::WriteDirectory(script, "in.rc");
  if (cxx.find("NtcompatResourceDirectory = {") == std::string::npos) std::abort();
  return 0;
}
