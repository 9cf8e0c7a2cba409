// The stand-in's image format: what a program or DLL file must be before the loader maps it or
// a process is started from it.
#pragma once

#include <windows.h>

#include <string>

namespace ntcompat {

enum class ImageKind {
  kProgram,  // an executable ELF image of this host that names the host's dynamic loader
  kLibrary,  // a shared ELF object of this host
};

// ERROR_SUCCESS when the file at `host` is a well-formed image of `kind` for this host, as far
// as its headers and tables can tell without running anything; ERROR_BAD_EXE_FORMAT with
// `reason` set when it is not; the error of the host otherwise (a file that cannot be read).
// The format has no checksum: damage inside code or data that keeps every table consistent
// is not found.
DWORD CheckImage(const std::string &host, ImageKind kind, std::string &reason);

// The dynamic loader that this process was started with (the interpreter every program of the
// machine must name), as a host path; empty when it cannot be told.
const std::string &HostInterpreter();

}  // namespace ntcompat
