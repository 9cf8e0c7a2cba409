// The toolkit's platform on Win32 itself: staged files as a temporary name in the target's
// folder, renamed over the target; a named mutex around a group's change; the system's own
// windows, shown to a person or driven by a script (frontend_win32.cpp); the common
// controls' progress bar.
#include "stfhost.h"

#include <commctrl.h>

#include <map>
#include <mutex>

#include "frontend_win32.h"
#include "outcome.h"
#include "windows_win32.h"
#include "stfinternal.h"

namespace stf::host {

namespace {

struct Staged {
  std::string name;  // the temporary name in the target's folder
  DWORD attributes;
};

// The writers stage files on threads of their own; the program's thread names them.
std::mutex stagedMutex;
std::map<HANDLE, Staged> staged;

Staged Take(HANDLE handle) {
  std::lock_guard<std::mutex> hold(stagedMutex);
  auto found = staged.find(handle);
  if (found == staged.end()) return {};
  Staged taken = std::move(found->second);
  staged.erase(found);
  return taken;
}

// Drops a temporary file, which may carry its read-only bit already.
void Remove(const std::string &name) {
  SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(name.c_str());
}

}  // namespace

HANDLE CreateStagedFile(const char *target, DWORD attributes) {
  // Win32 cannot make a file without a name, so the data goes under a temporary name of the
  // target's own folder (one volume: the rename below is a rename, never a copy). A copy
  // killed while it writes leaves that file behind, never half a target.
  std::string folder(target);
  size_t slash = folder.find_last_of("\\/");
  folder = slash == std::string::npos ? "." : folder.substr(0, slash + 1);
  char name[MAX_PATH];
  if (GetTempFileNameA(folder.c_str(), "stf", 0, name) == 0) return INVALID_HANDLE_VALUE;
  HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    DeleteFileA(name);
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  try {
    std::lock_guard<std::mutex> hold(stagedMutex);
    staged[file] = {name, attributes | FILE_ATTRIBUTE_ARCHIVE};
  } catch (...) {
    CloseHandle(file);
    DeleteFileA(name);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

BOOL CommitStagedFile(HANDLE handle, const char *target, const char *source) {
  // The source needs no telling apart: the copy has let it go by now, and a target that is
  // the source itself is replaced by its own whole copy.
  Staged file = Take(handle);
  CloseHandle(handle);
  if (file.name.empty()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The attributes go on last, so that a read-only copy could still be written; a rename
  // keeps them. MoveFileExA refuses a read-only target and one that a handle holds, as
  // CopyFileA does.
  if (!SetFileAttributesA(file.name.c_str(), file.attributes) ||
      !MoveFileExA(file.name.c_str(), target, MOVEFILE_REPLACE_EXISTING)) {
    DWORD error = GetLastError();
    Remove(file.name);
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

void DiscardStagedFile(HANDLE handle) {
  Staged file = Take(handle);
  CloseHandle(handle);
  if (!file.name.empty()) Remove(file.name);
}

BOOL WriteStagedFrom(HANDLE, HANDLE, std::uint64_t &copied) {
  // Win32 has no call that copies between two handles: the copy reads and writes.
  copied = 0;
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

LONG ChangeGroup(HKEY key, LONG (*body)(void *context), void *context) {
  // Every toolkit on the machine takes this mutex around a group's read, change and write,
  // so two setups adding items at once never lose each other's. A holder that ended
  // without releasing it (WAIT_ABANDONED) left the registry whole: each value is written in
  // one call.
  HANDLE mutex = CreateMutexA(nullptr, FALSE, "SetupToolkitProgramGroups");
  if (mutex == nullptr) return static_cast<LONG>(GetLastError());
  DWORD waited = WaitForSingleObject(mutex, INFINITE);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    DWORD error = GetLastError();
    CloseHandle(mutex);
    return static_cast<LONG>(error);
  }
  LONG status = body(context);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  return status;
}

int ChooseFrontEnd(const FrameArguments &arguments) {
  // The script's front end drives the system's own windows; there is no terminal front end
  // on Win32, and without a script a person must be there to see them.
  if (arguments.tui || !arguments.record.empty()) {
    Report(std::string(arguments.tui ? "/tui" : "/record") +
           " is not available on Win32: setup shows the system's own windows");
    return -1;
  }
  if (!arguments.script.empty()) return StartScriptFrontEnd(arguments);
  if (!win32::HaveDisplay()) {
    // Nobody watches this run either: like a scripted one it ends with its outcome's status
    // and line (could not start), which SETUP.EXE passes on to its caller.
    ReportOutcome(true);
    Report(
        "there is no display to show setup on; to run unattended, give the frame arguments "
        "/script FILE (a script of the user's answers) and, for a transcript elsewhere than "
        "the standard output, /transcript FILE");
    return -1;
  }
  return 1;
}

bool LoadProgressBarClass() {
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  if (InitCommonControlsEx(&controls)) return true;
  Report("the progress bar's class cannot be loaded: " + ErrorText(GetLastError()));
  return false;
}

bool HasStandardError() {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  return error != nullptr && error != INVALID_HANDLE_VALUE;
}

}  // namespace stf::host
