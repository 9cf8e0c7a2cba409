// The stand-in's front ends: which one shows the windows, and how each is made.
//
// USER32 (platform/ntcompat) keeps the windows; a front end only shows them and reports the
// user's actions. This header knows nothing of Win32: USER32 turns its windows into the
// plain records of ntui_view.h whenever something visible changes, and turns the actions it
// gets back into the messages a dialog procedure expects. Front ends never call back into
// USER32.
#pragma once

#include <ntui_view.h>

#include <memory>
#include <string>

namespace ntui {

// The front end windows are shown on. Current() makes the default on first use: the terminal
// front end when standard input and output are a terminal, otherwise one that stops at the
// first wait for the user and says how to run unattended. Active() never makes one.
FrontEnd &Current();
FrontEnd *Active();
void Use(std::unique_ptr<FrontEnd> frontEnd);

// The first word of a message on the standard error: the name of the program the user ran.
std::string ProgramName();

// Standard input and output are both a terminal.
bool HaveTerminal();

struct ScriptOptions {
  std::string scriptPath;      // host path of the script
  std::string transcriptPath;  // host path of the transcript; empty for standard output
  // The two as the user named them, for messages; the host paths when empty.
  std::string scriptName = {};
  std::string transcriptName = {};
};

// Null with `error` set when the script cannot be read or is malformed ("FILE:LINE: ...").
std::unique_ptr<FrontEnd> MakeScript(const ScriptOptions &options, std::string &error);
// Null with `error` set when there is no terminal or the terminal cannot be driven.
std::unique_ptr<FrontEnd> MakeTui(std::string &error);

struct RecordOptions {
  std::string path;  // host path of the file the answers are written to
  std::string name;  // the file as the user named it, for messages
};

// `inner`, with what the person does written to a file as a script (docs/ui.md, "Recorded
// answers"); null with `error` set when the file cannot be made.
std::unique_ptr<FrontEnd> MakeRecorder(std::unique_ptr<FrontEnd> inner, const RecordOptions &options,
                                       std::string &error);

}  // namespace ntui
