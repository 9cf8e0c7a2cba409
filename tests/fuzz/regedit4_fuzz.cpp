// Random text as .reg files of either version: the reader must refuse what is not the format
// with a line number inside the text, and what it accepts must come back the same through
// the writer, as REGEDIT4 and as version 5 (UTF-16LE).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "regedit4.h"

namespace {

bool Same(const std::vector<regedit4::Key> &a, const std::vector<regedit4::Key> &b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    if (a[k].path != b[k].path || a[k].values.size() != b[k].values.size()) return false;
    for (size_t v = 0; v < a[k].values.size(); ++v) {
      const auto &x = a[k].values[v], &y = b[k].values[v];
      if (x.name != y.name || x.type != y.type || x.data != y.data) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  std::vector<regedit4::Key> keys;
  regedit4::Error error;
  if (!regedit4::Parse(text, keys, error)) {
    size_t lines = 1;
    for (char c : text) lines += c == '\n';
    if (error.line < 1 || static_cast<size_t>(error.line) > lines || error.reason.empty()) {
      std::abort();
    }
    return 0;
  }
  std::string written(regedit4::kFirstLine), unicode(regedit4::kUnicodeFirstLine);
  written += "\n\n";
  unicode += "\n\n";
  for (const auto &key : keys) {
    std::string part, reason;
    // A carriage return inside a line can reach a name; the writer refuses such names.
    if (!regedit4::Format(key, part, reason)) return 0;
    written += part;
    if (!regedit4::Format(key, part, reason, regedit4::Version::kUnicode)) std::abort();
    unicode += part;
  }
  std::vector<regedit4::Key> again;
  if (!regedit4::Parse(written, again, error) || !Same(keys, again)) std::abort();
  unicode = std::string(regedit4::kUnicodeByteOrderMark) + regedit4::EncodeUnicode(unicode);
  if (!regedit4::Parse(unicode, again, error) || !Same(keys, again)) std::abort();
  return 0;
}
