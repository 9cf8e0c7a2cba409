#include "script_reader.h"

#include <array>
#include <cstdio>

namespace ntui::script {

namespace {

constexpr int kLargestNumber = 65535;  // identifiers and template numbers are 16 bits

// The message box answers in the order of their Win32 identifiers, IDOK 1 to IDNO 7.
constexpr std::array<const char *, 7> kAnswers = {"OK",    "Cancel", "Abort", "Retry",
                                                   "Ignore", "Yes",    "No"};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

void SkipBlanks(std::string_view &text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
}

std::string_view TrimBlanks(std::string_view text) {
  SkipBlanks(text);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The word at the start of `text` (up to a blank); `text` is left after it and its blanks.
std::string_view TakeWord(std::string_view &text) {
  size_t end = 0;
  while (end < text.size() && !IsBlank(text[end])) ++end;
  std::string_view word = text.substr(0, end);
  text.remove_prefix(end);
  SkipBlanks(text);
  return word;
}

// Quoted text at the start of `text`, which begins with the quote; `text` is left after the
// closing quote.
bool TakeQuoted(std::string_view &text, std::string &out, std::string &reason) {
  out.clear();
  for (size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      text.remove_prefix(i + 1);
      return true;
    }
    if (c == '\\') {
      if (i + 1 == text.size()) break;
      switch (text[++i]) {
        case '"': c = '"'; break;
        case '\\': c = '\\'; break;
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        default:
          reason = "unknown escape \\" + std::string(1, text[i]) +
                   " in quotes (write \\\\ for a backslash, or leave the text unquoted)";
          return false;
      }
    }
    out += c;
  }
  reason = "the quoted text has no closing quote";
  return false;
}

// A text argument: quoted, or else the rest of the line without its outer blanks.
bool TakeText(std::string_view &rest, const char *what, std::string &out, std::string &reason) {
  if (rest.empty()) {
    reason = std::string(what) + " needs a text (write \"\" for an empty one)";
    return false;
  }
  if (rest.front() != '"') {
    out = TrimBlanks(rest);
    rest = {};
    return true;
  }
  if (!TakeQuoted(rest, out, reason)) return false;
  if (!TrimBlanks(rest).empty()) {
    reason = "unexpected \"" + std::string(TrimBlanks(rest)) + "\" after the closing quote";
    return false;
  }
  rest = {};
  return true;
}

bool ParseNumber(std::string_view word, int &number) {
  if (word.empty() || word.size() > 5) return false;
  number = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  return number >= 1 && number <= kLargestNumber;
}

bool TakeNumber(std::string_view &rest, const char *what, int &number, std::string &reason) {
  std::string_view word = TakeWord(rest);
  if (word.empty()) {
    reason = std::string("missing ") + what;
    return false;
  }
  if (!ParseNumber(word, number)) {
    reason = std::string(what) + " \"" + std::string(word) + "\" is not a number from 1 to " +
             std::to_string(kLargestNumber);
    return false;
  }
  return true;
}

bool ExpectEnd(std::string_view rest, std::string_view keyword, std::string &reason) {
  if (rest.empty()) return true;
  reason = "unexpected \"" + std::string(rest) + "\" after " + std::string(keyword);
  return false;
}

// One line without its line end into `step`; `isStep` stays false for a blank line or a
// comment. False with `reason` when the line is malformed.
bool ReadLine(std::string_view line, Step &step, bool &isStep, std::string &reason) {
  isStep = false;
  for (char c : line) {
    unsigned char u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", u);
      reason = std::string("control character ") + hex + " in the line";
      return false;
    }
  }
  std::string_view rest = TrimBlanks(line);
  if (rest.empty() || rest.front() == '#') return true;
  isStep = true;

  std::string_view keyword = TakeWord(rest);
  struct ControlStep {
    const char *word;
    StepKind kind;
  };
  static constexpr ControlStep kControlSteps[] = {{"type", StepKind::Type},
                                                  {"check", StepKind::Check},
                                                  {"clear", StepKind::Clear},
                                                  {"pick", StepKind::Pick}};
  for (const ControlStep &candidate : kControlSteps) {
    if (!SameWord(keyword, candidate.word)) continue;
    step.kind = candidate.kind;
    if (!TakeNumber(rest, "control", step.number, reason)) return false;
    if (step.kind == StepKind::Type) return TakeText(rest, "type", step.text, reason);
    return ExpectEnd(rest, candidate.word, reason);
  }
  if (SameWord(keyword, "press")) {
    step.kind = StepKind::Press;
    std::string_view word = TakeWord(rest);
    if (word.empty()) {
      reason = "press needs a button: a control number or a message box answer (OK, Cancel, "
               "Abort, Retry, Ignore, Yes, No)";
      return false;
    }
    step.number = 0;
    for (size_t i = 0; i < kAnswers.size(); ++i) {
      if (SameWord(word, kAnswers[i])) step.number = static_cast<int>(i) + 1;
    }
    if (step.number == 0 && !ParseNumber(word, step.number)) {
      reason = "press \"" + std::string(word) +
               "\": not a control number from 1 to 65535 nor a message box answer (OK, Cancel, "
               "Abort, Retry, Ignore, Yes, No)";
      return false;
    }
    return ExpectEnd(rest, "press", reason);
  }
  if (SameWord(keyword, "quit")) {
    step.kind = StepKind::Quit;
    return ExpectEnd(rest, "quit", reason);
  }
  if (SameWord(keyword, "expect")) {
    std::string_view what = TakeWord(rest);
    if (SameWord(what, "dialog")) {
      step.kind = StepKind::ExpectDialog;
      if (!TakeNumber(rest, "template", step.number, reason)) return false;
      step.text.clear();
      if (rest.empty()) return true;
      if (rest.front() == '"') return TakeText(rest, "the module", step.text, reason);
      step.text = TakeWord(rest);
      return ExpectEnd(rest, "the module", reason);
    }
    if (SameWord(what, "message")) {
      step.kind = StepKind::ExpectMessage;
      return TakeText(rest, "expect message", step.text, reason);
    }
    reason = "expect needs \"dialog NUMBER\" or \"message TEXT\"";
    return false;
  }
  reason = "unknown action \"" + std::string(keyword) +
           "\" (type, check, clear, pick, press, quit or expect)";
  return false;
}

}  // namespace

bool ReadScript(std::string_view text, std::string_view name, Script &script,
                std::string &error) {
  script = Script();
  script.name = name;
  int number = 0;
  while (!text.empty()) {
    ++number;
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Answer files written on NT end their lines in CR LF.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    Step step;
    step.line = number;
    bool isStep = false;
    std::string reason;
    if (!ReadLine(line, step, isStep, reason)) {
      error = std::string(name) + ":" + std::to_string(number) + ": " + reason;
      script.steps.clear();
      return false;
    }
    if (isStep) script.steps.push_back(std::move(step));
  }
  script.lines = number;
  return true;
}

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", u);
          out += hex;
        } else {
          out += c;
        }
      }
    }
  }
  out += '"';
  return out;
}

const char *AnswerName(int id) {
  return id >= 1 && id <= static_cast<int>(kAnswers.size()) ? kAnswers[id - 1] : nullptr;
}

std::string Describe(const Step &step) {
  std::string number = std::to_string(step.number);
  switch (step.kind) {
    case StepKind::Type: return "type " + number + " " + Quote(step.text);
    case StepKind::Check: return "check " + number;
    case StepKind::Clear: return "clear " + number;
    case StepKind::Pick: return "pick " + number;
    case StepKind::Press: return "press " + number;
    case StepKind::Quit: return "quit";
    case StepKind::ExpectDialog:
      return "expect dialog " + number + (step.text.empty() ? "" : " " + Quote(step.text));
    case StepKind::ExpectMessage: return "expect message " + Quote(step.text);
  }
  return {};
}

}  // namespace ntui::script
