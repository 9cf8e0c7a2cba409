// Names and keyword tables of any length: OsArgValidate agrees with a plain reading of
// "a keyword matches when it begins with the name, letter case aside".
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "hostkit.h"

namespace {

bool BeginsWith(const std::string &keyword, const std::string &name) {
  if (name.size() > keyword.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char a = keyword[i], b = name[i];
    if (a >= 'A' && a <= 'Z') a += 'a' - 'A';
    if (b >= 'A' && b <= 'Z') b += 'a' - 'A';
    if (a != b) return false;
  }
  return true;
}

}  // namespace

// Input: the name, then one keyword a line.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string input(reinterpret_cast<const char *>(data), size);
  std::vector<std::string> lines;
  for (size_t start = 0;;) {
    size_t end = input.find('\n', start);
    lines.push_back(input.substr(start, end - start));
    if (end == std::string::npos || lines.size() > 300) break;
    start = end + 1;
  }
  for (std::string &line : lines) line = line.substr(0, line.find('\0'));
  const std::string &name = lines[0];
  std::vector<std::unique_ptr<char[]>> copies;
  std::vector<const char *> keywords;
  for (size_t i = 1; i < lines.size(); ++i) {
    copies.emplace_back(new char[lines[i].size() + 1]);
    memcpy(copies.back().get(), lines[i].c_str(), lines[i].size() + 1);
    keywords.push_back(copies.back().get());
  }
  std::unique_ptr<char[]> nameCopy(new char[name.size() + 1]);
  memcpy(nameCopy.get(), name.c_str(), name.size() + 1);

  std::vector<uint16_t> matches;
  for (size_t i = 0; i < keywords.size(); ++i) {
    if (BeginsWith(keywords[i], name)) matches.push_back(static_cast<uint16_t>(i));
  }
  uint16_t position = 0xFFFF;
  OsStatus status = OsArgValidate(nameCopy.get(), keywords.data(),
                                  static_cast<uint16_t>(keywords.size()), &position);
  if (matches.empty()) {
    if (status != OS_ERR_ARG_UNKNOWN || position != 0xFFFF) abort();
  } else if (matches.size() == 1) {
    if (status != OS_OK || position != matches[0]) abort();
  } else if (status != OS_ERR_ARG_AMBIGUOUS || position != matches[0]) {
    abort();
  }
  return 0;
}
