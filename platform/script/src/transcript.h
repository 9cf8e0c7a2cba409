// The transcript of what the windows showed and what the user did, one event a line, in the
// format docs/ui.md describes. Every line is flushed as it is written, so a program that is
// killed leaves its transcript complete up to that moment.
#pragma once

#include <ntui_view.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

namespace ntui {

class Transcript {
 public:
  // Writes to `file`, which it closes at the end unless it is standard output or error; `name` is
  // how the one failure it reports names the file, `program` (the program the user ran) its
  // first word.
  Transcript(std::FILE *file, std::string name, std::string program)
      : file_(file), name_(std::move(name)), program_(std::move(program)) {}
  ~Transcript();
  Transcript(const Transcript &) = delete;
  Transcript &operator=(const Transcript &) = delete;

  void Shown(const Window &window);
  // Writes what differs from what was last written about the window: gauges only when they
  // reach another whole ten percent, and in a window with a gauge the static texts only along
  // with such a tick, so that a long copy stays a few lines.
  void Changed(const Window &window);
  void Closed(std::uintptr_t handle);
  void Message(const MessageBox &box);
  // Writes one line. The first line that cannot be written is reported on the standard
  // error with the reason; nothing is written after it, so the transcript never has a gap.
  void Line(const std::string &line);
  bool Failed() const { return failed_; }

  // How lines name a shown window: "frame", "dialog 134", or "dialog \"Caption\"" for one
  // without a template. Empty for a window never shown.
  std::string NameOf(std::uintptr_t handle) const;
  static std::string NameOf(const Window &window);

 private:
  std::FILE *file_;
  std::string name_;
  std::string program_;
  bool failed_ = false;
  std::map<std::uintptr_t, Window> reported_;  // what the transcript last said of each window
};

// The control as a transcript line reads it, without the indent ("check 1018 \"...\" off").
std::string DescribeControl(const Control &control);
// A gauge's filling in whole percent, 0 to 100.
int GaugePercent(const Control &control);

}  // namespace ntui
