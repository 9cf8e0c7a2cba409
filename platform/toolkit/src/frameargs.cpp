#include "frameargs.h"

#include <vector>

namespace stf {

namespace {

bool SameOption(std::string_view word, std::string_view option) {
  if (word.size() != option.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != option[i]) return false;
  }
  return true;
}

// Words separated by blanks; a word may be in double quotes, to hold blanks.
bool Words(std::string_view text, std::vector<std::string> &words, std::string &error) {
  size_t at = 0;
  for (;;) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (at >= text.size()) return true;
    if (text[at] == '"') {
      size_t close = text.find('"', at + 1);
      if (close == std::string_view::npos) {
        error = "a double quote is not closed";
        return false;
      }
      words.emplace_back(text.substr(at + 1, close - at - 1));
      at = close + 1;
      if (at < text.size() && text[at] != ' ' && text[at] != '\t') {
        error = "text right after a closing double quote";
        return false;
      }
    } else {
      size_t end = at;
      while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
      words.emplace_back(text.substr(at, end - at));
      at = end;
    }
  }
}

}  // namespace

bool AsksForScript(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '"')) ++at;
    size_t end = at;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '"') ++end;
    if (SameOption(text.substr(at, end - at), "/script")) return true;
    at = end;
  }
  return false;
}

bool ParseFrameArguments(std::string_view text, FrameArguments &arguments, std::string &error) {
  arguments = {};
  std::vector<std::string> words;
  if (!Words(text, words, error)) return false;
  bool sawScript = false, sawTranscript = false, sawRecord = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string &word = words[i];
    bool script = SameOption(word, "/script"), transcript = SameOption(word, "/transcript"),
         record = SameOption(word, "/record");
    if (script || transcript || record) {
      bool &saw = script ? sawScript : transcript ? sawTranscript : sawRecord;
      if (saw) {
        error = word + " is given twice";
        return false;
      }
      if (i + 1 >= words.size() || words[i + 1].empty()) {
        error = word + " needs a file";
        return false;
      }
      saw = true;
      (script ? arguments.script : transcript ? arguments.transcript : arguments.record) = words[++i];
    } else if (SameOption(word, "/tui")) {
      arguments.tui = true;
    } else if (word == "/?") {
      arguments.usage = true;
    } else if (!word.empty() && word[0] == '/') {
      error = "unknown frame argument " + word;
      return false;
    } else if (words.size() == 1) {
      // Setup started with its source directory alone hands that same text to the frame,
      // as it has no blank to split at: it asks for nothing, like an empty line.
    } else {
      error = "\"" + word + "\" is no frame argument (they start with /)";
      return false;
    }
  }
  if (sawTranscript && !sawScript) {
    error = "/transcript belongs to /script";
    return false;
  }
  if (sawScript && arguments.tui) {
    error = "/script and /tui exclude each other";
    return false;
  }
  if (sawScript && sawRecord) {
    error = "/record belongs to a run at the terminal, not to /script";
    return false;
  }
  return true;
}

}  // namespace stf
