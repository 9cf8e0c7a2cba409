// Scripts of any content: the reader either names a line of the text in its error, or gives
// steps in the order of their lines, each of which reads back the same from its own script
// line, so that whatever the transcript quotes can be pasted into a script.
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <string_view>

#include "script_reader.h"

namespace {

void ReadsBack(const ntui::script::Step &step) {
  ntui::script::Script again;
  std::string error;
  if (!ntui::script::ReadScript(ntui::script::Describe(step), "again", again, error)) abort();
  if (again.steps.size() != 1) abort();
  const ntui::script::Step &read = again.steps[0];
  if (read.kind != step.kind || read.number != step.number || read.text != step.text) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  int lines = 0;
  for (size_t at = 0; at < size; ++lines) {
    size_t end = text.find('\n', at);
    at = end == std::string_view::npos ? size : end + 1;
  }

  ntui::script::Script script;
  std::string error;
  if (!ntui::script::ReadScript(text, "fuzz.txt", script, error)) {
    if (error.rfind("fuzz.txt:", 0) != 0 || !script.steps.empty()) abort();
    const int line = atoi(error.c_str() + 9);
    if (line < 1 || line > lines) abort();
    if (error.find(": ", 9) != 9 + std::to_string(line).size()) abort();
    return 0;
  }
  if (script.lines != lines) abort();
  int last = 0;
  for (const ntui::script::Step &step : script.steps) {
    if (step.line <= last || step.line > lines) abort();
    last = step.line;
    if (step.number < 0 || step.number > 65535) abort();
    ReadsBack(step);
  }
  return 0;
}
