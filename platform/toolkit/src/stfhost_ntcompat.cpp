// The toolkit's platform on the stand-in: its staged files and registry transactions, which
// Win32 has no call for, and the front ends that show the stand-in's windows.
#include "stfhost.h"

#include <ntcompat.h>
#include <ntui.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "outcome.h"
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

BOOL WriteStagedFrom(HANDLE staged, HANDLE source, std::uint64_t &copied) {
  // Within the host's kernel (copy_file_range): the bytes are copied once, not read into a
  // buffer and written from it.
  ULONGLONG count = 0;
  BOOL done = NtcompatWriteStagedFileFrom(staged, source, &count);
  copied = count;
  return done;
}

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

// A name in the host's form ("/home/ada/answers.txt", or "~/answers.txt" quoted past the
// shell) reads on the machine as a path of its current drive, where the host's file is not:
// said so, with the names that reach it, rather than "not found" of a folder nobody meant.
bool RefuseHostForm(const char *option, const std::string &given, const std::string &machineHost,
                    bool mustExist, std::string &error) {
  if (given.empty() || (given[0] != '/' && given[0] != '~')) return false;
  std::error_code ignored;
  std::filesystem::path onMachine(machineHost);
  if (mustExist ? std::filesystem::exists(onMachine, ignored)
                : std::filesystem::is_directory(onMachine.parent_path(), ignored))
    return false;
  std::string hostPath = given;
  if (given[0] == '~') {
    const char *home = std::getenv("HOME");
    hostPath = std::string(home != nullptr ? home : "") + given.substr(1);
  }
  std::string name = hostPath.substr(hostPath.find_last_of('/') + 1);
  error = std::string(option) + " " + given + ": the machine does not see the host's paths; ";
  char win32[MAX_PATH];
  DWORD length = NtcompatGetWin32Name(hostPath.c_str(), win32, sizeof win32);
  if (length > 0 && length < sizeof win32) {
    error += "name the host's file by its drive, " + std::string(win32, length) + ", or ";
  }
  error += std::string(mustExist ? "copy it onto C: and name it" : "write it on the machine, as") +
           " C:\\" + (name.empty() ? std::string("ANSWERS.TXT") : name);
  return true;
}

// The script's front end, passing everything on; only the end is its own business: a stop
// ends the run as the program's outcome says it ends there.
class OutcomeFrontEnd final : public ntui::FrontEnd {
 public:
  explicit OutcomeFrontEnd(std::unique_ptr<ntui::FrontEnd> inner) : inner_(std::move(inner)) {}

  ntui::Rect Screen() const override { return inner_->Screen(); }
  void Shown(const ntui::Window &window) override { inner_->Shown(window); }
  void Changed(const ntui::Window &window) override { inner_->Changed(window); }
  void Closed(std::uintptr_t handle) override { inner_->Closed(handle); }
  ntui::Action WaitForAction(const ntui::Window &active) override {
    return inner_->WaitForAction(active);
  }
  ntui::Action PollAction(const std::vector<const ntui::Window *> &shown) override {
    return inner_->PollAction(shown);
  }
  int ShowMessageBox(const ntui::MessageBox &box, std::string &stop) override {
    return inner_->ShowMessageBox(box, stop);
  }
  void Cursor(bool wait) override { inner_->Cursor(wait); }
  void Ended(unsigned long status) override {
    status = StatusOfStop(status, ntui::kStoppedStatus);
    inner_->Ended(status);
    NoteEnd(inner_->ExitStatus(status));
  }
  unsigned long ExitStatus(unsigned long status) const override {
    EndedWith(status);
    return status;
  }

 private:
  std::unique_ptr<ntui::FrontEnd> inner_;
};

}  // namespace

// The script when one is named, otherwise the terminal.
int ChooseFrontEnd(const FrameArguments &arguments) {
  std::string error;
  std::unique_ptr<ntui::FrontEnd> frontEnd;
  if (!arguments.script.empty()) {
    ntui::ScriptOptions options;
    if (!HostPath(arguments.script, options.scriptPath, error) ||
        RefuseHostForm("/script", arguments.script, options.scriptPath, true, error) ||
        (!arguments.transcript.empty() &&
         (RefuseTranscriptOnDisc(arguments.transcript, error) ||
          !HostPath(arguments.transcript, options.transcriptPath, error) ||
          RefuseHostForm("/transcript", arguments.transcript, options.transcriptPath, false, error)))) {
      Report(error);
      return -1;
    }
    options.scriptName = arguments.script;
    options.transcriptName = arguments.transcript;
    frontEnd = ntui::MakeScript(options, error);
    if (frontEnd != nullptr) frontEnd = std::make_unique<OutcomeFrontEnd>(std::move(frontEnd));
  } else if (arguments.tui || ntui::HaveTerminal()) {
    frontEnd = ntui::MakeTui(error);
    if (frontEnd != nullptr && !arguments.record.empty()) {
      ntui::RecordOptions record;
      record.name = arguments.record;
      if (!HostPath(arguments.record, record.path, error) ||
          RefuseHostForm("/record", arguments.record, record.path, false, error)) {
        frontEnd.reset();
        Report(error);
        return -1;
      }
      frontEnd = ntui::MakeRecorder(std::move(frontEnd), record, error);
    }
  } else {
    // Nobody watches this run either: like a scripted one it ends with its outcome's status
    // and line (could not start).
    ReportOutcome(true);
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

void NamePicture(HWND, HMODULE, UINT) {}
void CursorShown(bool) {}  // USER32's SetCursor tells the front end

// The stand-in's USER32 knows the progress bar's class from the start.
bool LoadProgressBarClass() { return true; }

// The stand-in's standard error is the host process's descriptor 2, which its caller may
// have closed.
bool HasStandardError() { return fcntl(STDERR_FILENO, F_GETFD) != -1; }

}  // namespace stf::host
