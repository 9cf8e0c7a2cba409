// The process: its command line, current directory and exit, and child processes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "win32path.h"

namespace ntcompat {

// The current directory as an absolute Win32 path.
Win32Path CurrentDirectory();

// Forgets the current directory, to be worked out anew for a newly selected machine.
void ResetCurrentDirectory();

// Resolves a Win32 path against the current directory and maps it onto the machine.
DWORD ResolvePath(const char *path, Win32Path &full, std::string &host,
                  Wildcards wildcards = Wildcards::Refused);

// The host path of the running program's file, and the Win32 name of its folder.
std::string ProgramHostPath();
bool ProgramDirectory(Win32Path &directory);

// The C run time's reading of a command line into arguments, and its inverse.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);
std::string QuoteArgument(std::string_view argument);

// Tells the front end, once, that the process ends with `status`: a transcript gets its last
// line, a terminal is given back. ExitProcess does it; a stop does it first, so that its
// reason is written on a terminal that is the host's again. Returns the status to end with,
// which the front end may make a failure (a transcript that could not be written).
UINT EndFrontEnd(UINT status);

// The exit status a POSIX parent sees for a Win32 exit code: the code itself when it fits
// eight bits, else 255, so that no failure code ever reads as success.
inline int HostExitStatus(UINT code) { return code <= 255 ? static_cast<int>(code) : 255; }

}  // namespace ntcompat
