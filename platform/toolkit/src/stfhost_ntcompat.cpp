// The toolkit's platform on the stand-in: its staged files and registry transactions, which
// Win32 has no call for, and the front ends that show the stand-in's windows.
#include "stfhost.h"

#include <ntcompat.h>
#include <ntui.h>

#include <utility>

#include "stfinternal.h"

namespace stf::host {

HANDLE CreateStagedFile(const char *target, DWORD attributes) {
  // A file without a name: a copy killed while it writes leaves nothing behind.
  return NtcompatCreateStagedFile(target, attributes);
}

BOOL CommitStagedFile(HANDLE staged, const char *target, const char *source) {
  return NtcompatCommitStagedFile(staged, target, source, FALSE);
}

void DiscardStagedFile(HANDLE staged) { CloseHandle(staged); }

LONG ChangeGroup(HKEY key, LONG (*body)(void *context), void *context) {
  // The registry's write lock is the one every writer of the value takes already.
  return NtcompatRegTransact(key, body, context);
}

namespace {

bool HostPath(const std::string &win32, std::string &host, std::string &error) {
  char buffer[NTCOMPAT_HOST_PATH_SIZE];
  DWORD length = NtcompatGetHostPath(win32.c_str(), buffer, sizeof buffer);
  if (length == 0 || length >= sizeof buffer) {
    error = win32 + " is no path of the machine: " +
            ErrorText(length == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  host.assign(buffer, length);
  return true;
}

// The front end writes the transcript through the host's own calls, past the stand-in's
// refusals; a disc is never written all the same, as CreateFileA refuses a cdrom drive.
bool RefuseTranscriptOnDisc(const std::string &win32, std::string &error) {
  std::string full(MAX_PATH, '\0');
  DWORD length = GetFullPathNameA(win32.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length >= full.size()) {
    full.resize(length);
    length = GetFullPathNameA(win32.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  NtcompatDrive drive;
  if (length < 2 || length >= full.size() || full[1] != ':' || !NtcompatGetDrive(full[0], &drive) ||
      drive.type != NTCOMPAT_DRIVE_CDROM) {
    return false;
  }
  error = "cannot write the transcript " + win32 + ": " + ErrorText(ERROR_WRITE_PROTECT);
  return true;
}

}  // namespace

// The script when one is named, otherwise the terminal.
int ChooseFrontEnd(const FrameArguments &arguments) {
  std::string error;
  std::unique_ptr<ntui::FrontEnd> frontEnd;
  if (!arguments.script.empty()) {
    ntui::ScriptOptions options;
    if (!HostPath(arguments.script, options.scriptPath, error) ||
        (!arguments.transcript.empty() &&
         (RefuseTranscriptOnDisc(arguments.transcript, error) ||
          !HostPath(arguments.transcript, options.transcriptPath, error)))) {
      Report(error);
      return -1;
    }
    frontEnd = ntui::MakeScript(options, error);
  } else if (arguments.tui || ntui::HaveTerminal()) {
    frontEnd = ntui::MakeTui(error);
  } else {
    Report(
        "there is no terminal to show setup on; to run unattended, give the frame arguments "
        "/script FILE (a script of the user's answers) and, for a transcript elsewhere than "
        "the standard output, /transcript FILE");
    return -1;
  }
  if (frontEnd == nullptr) {
    Report(error);
    return -1;
  }
  ntui::Use(std::move(frontEnd));
  return 1;
}

// The stand-in's USER32 knows the progress bar's class from the start.
bool LoadProgressBarClass() { return true; }

}  // namespace stf::host
