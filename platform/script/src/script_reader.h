// The script front end's reader: a script text to its steps, without any I/O, so that the
// grammar can be tested and fuzzed on its own. The grammar is in docs/ui.md.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ntui::script {

enum class StepKind { Type, Check, Clear, Pick, Press, Quit, ExpectDialog, ExpectMessage };

struct Step {
  StepKind kind = StepKind::Quit;
  int line = 0;          // 1-based line of the script
  int number = 0;        // control (Type to Press), template (ExpectDialog)
  std::string text;      // Type's text, ExpectDialog's module (empty for any), ExpectMessage's text
};

struct Script {
  std::string name;      // how messages cite the script ("answers.txt")
  int lines = 0;         // lines in the text, counting a last one without a line end
  std::vector<Step> steps;
};

// Reads `text`. On a malformed line returns false with `error` set to "NAME:LINE: reason".
bool ReadScript(std::string_view text, std::string_view name, Script &script, std::string &error);

// `text` in double quotes, with the reader's escapes (\" \\ \n \r \t), so that a text the
// transcript quotes can be pasted into a script. Other control characters come out as \xHH,
// which the reader refuses: no answer needs them.
std::string Quote(std::string_view text);

// The message box answers by name: "OK" 1 to "No" 7; null outside that range.
const char *AnswerName(int id);

// The step as a script line ("press 1", "type 1021 \"C:\\\\RVN\"").
std::string Describe(const Step &step);

}  // namespace ntui::script
