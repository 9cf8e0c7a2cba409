// Random text as setup INFs: the reader must refuse what is not the format with a line
// number inside the text, and what it accepts must hold only names that stay in their folder.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "inf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  stf::inf::Document document;
  stf::inf::Error error;
  size_t lines = 1;
  for (char c : text) lines += c == '\n';
  if (!stf::inf::Parse(text, document, error)) {
    if (error.line < 1 || static_cast<size_t>(error.line) > lines || error.reason.empty()) {
      std::abort();
    }
    return 0;
  }
  std::string reason;
  for (size_t s = 0; s < document.sections.size(); ++s) {
    const auto &section = document.sections[s];
    if (section.name.empty() || document.Find(section.name) != &section) std::abort();
    for (const auto &file : section.files) {
      if (!stf::inf::IsPlainFileName(file.name, reason) ||
          !stf::inf::IsPlainFileName(file.TargetName(), reason) || file.line <= section.line ||
          static_cast<size_t>(file.line) > lines) {
        std::abort();
      }
    }
  }
  return 0;
}
