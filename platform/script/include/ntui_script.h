// The script front end made from a script's text: the user's actions come from the script,
// everything shown goes to a transcript (docs/ui.md). One runner for both platforms; each
// reads the file its own way (a device, a pipe or a folder is refused before anything is read
// from it) and hands the text here.
#pragma once

#include <ntui_view.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace ntui {

// Scripts are a few hundred lines; a file past this is not one, and is refused unread.
constexpr std::uint64_t kMaxScriptSize = std::uint64_t{1} << 20;
constexpr const char *kScriptTooLarge = "it is larger than the limit of 1 MiB";

struct ScriptRun {
  std::string fileName;        // the script's file name without its folder: reasons cite it
  // Opens the transcript once the script has been read whole; null with `error` set when it
  // cannot. The front end closes it unless it is stdout or stderr.
  std::function<std::FILE *(std::string &error)> openTranscript;
  std::string transcriptName;  // how the one failure of the transcript names it
  std::string program;         // the first word of that failure: the program the user ran
};

// Null with `error` set ("FILE:LINE: ...") when `text` is no script.
std::unique_ptr<FrontEnd> MakeScriptFromText(std::string_view text, ScriptRun run,
                                             std::string &error);

}  // namespace ntui
