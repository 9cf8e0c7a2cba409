// ntrc, the stand-in's resource compiler: turns a module's resource script into the C++
// tables of its resource directory, at build time on the host.
//
//   ntrc INPUT.rc OUTPUT.cpp [--depfile FILE]
//
// The depfile lists the script and every file it read (headers, bitmaps, icons), so that the
// build runs ntrc again when any of them changes. Nothing is written for a faulty script:
// the outputs go to temporary files that are renamed only once everything is written.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "rcreader.h"

namespace {

class HostFiles : public ntrc::FileSource {
 public:
  std::optional<std::string> Read(const std::string &path) override {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    read_.insert(path);
    return text.str();
  }

  const std::set<std::string> &read() const { return read_; }

 private:
  std::set<std::string> read_;
};

// A path in a Makefile rule, as Ninja and Make read depfiles.
std::string DepPath(const std::string &path) {
  std::string out;
  for (char c : path) {
    if (c == ' ' || c == '#' || c == '\\') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

// Writes `text` beside `path` under a temporary name; the caller renames it into place.
bool WriteTemporary(const std::string &path, const std::string &text, std::string &temporary) {
  temporary = path + ".tmp" + std::to_string(getpid());
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

int Usage() {
  std::fprintf(stderr, "usage: ntrc INPUT.rc OUTPUT.cpp [--depfile FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  std::string input, output, depfile;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--depfile") {
      if (++i >= argc) return Usage();
      depfile = argv[i];
    } else if (input.empty()) {
      input = arg;
    } else if (output.empty()) {
      output = arg;
    } else {
      return Usage();
    }
  }
  if (input.empty() || output.empty()) return Usage();

  HostFiles files;
  ntrc::Script script;
  ntrc::Error error;
  if (!ntrc::ReadScript(input, files, script, error)) {
    std::fprintf(stderr, "%s:%d: %s\n", error.where.file.c_str(), error.where.line,
                 error.reason.c_str());
    return 1;
  }

  std::string cxx = ntrc::WriteDirectory(script, input);
  std::string rule = DepPath(output) + ":";
  for (const auto &path : files.read()) rule += " \\\n  " + DepPath(path);
  rule += "\n";

  std::string tempCxx, tempDep;
  std::string failed;
  std::error_code renamed;
  if (!WriteTemporary(output, cxx, tempCxx)) {
    failed = output;
  } else if (!depfile.empty() && !WriteTemporary(depfile, rule, tempDep)) {
    failed = depfile;
  } else if (!depfile.empty() && (std::filesystem::rename(tempDep, depfile, renamed), renamed)) {
    failed = depfile;
  } else if (std::filesystem::rename(tempCxx, output, renamed), renamed) {
    failed = output;
  }
  if (!failed.empty()) {
    std::fprintf(stderr, "ntrc: cannot write %s\n", failed.c_str());
    std::error_code ignored;
    std::filesystem::remove(tempCxx, ignored);
    if (!tempDep.empty()) std::filesystem::remove(tempDep, ignored);
    return 1;
  }
  return 0;
}
