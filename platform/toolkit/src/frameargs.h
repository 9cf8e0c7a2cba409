// The frame arguments of InitializeFrame, read apart from what they start, so that every
// form is tested without a frame.
#pragma once

#include <string>
#include <string_view>

namespace stf {

struct FrameArguments {
  bool usage = false;        // /?
  bool tui = false;          // /tui
  std::string script;        // /script FILE, a Win32 path; empty when not given
  std::string transcript;    // /transcript FILE; empty: the standard output
  std::string record;        // /record FILE: the answers given at the terminal, as a script
};

// False with `error` saying what is wrong.
bool ParseFrameArguments(std::string_view text, FrameArguments &arguments, std::string &error);
// Whether arguments that may not parse name /script among their words: a run meant to be
// unattended, whose refusal is its outcome.
bool AsksForScript(std::string_view text);

inline constexpr const char *kFrameUsage =
    "frame arguments: [/script FILE [/transcript FILE]] [/tui [/record FILE]] [/?]\n"
    "  /script FILE      run from FILE, a script of the user's answers (unattended)\n"
    "  /transcript FILE  write what is shown to FILE instead of the standard output\n"
    "  /tui              show setup on the terminal (the default when there is one)\n"
    "  /record FILE      write the answers given at the terminal to FILE, as a script\n"
    "  /?                this text\n"
    "FILE is a path of the machine (C:\\ANSWERS.TXT, or Z:\\ and a host path); a name with\n"
    "blanks goes in double quotes.";

}  // namespace stf
