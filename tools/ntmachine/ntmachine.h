// What the commands of the machine tool share: exit statuses, the reports of failures, and
// queries of the stand-in that never cut or overrun a result.
#pragma once

#include <ntcompat.h>
#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "hostfile.h"

namespace ntmachine {

using nttools::FileKindProblem;
using nttools::ReadHostFile;

inline constexpr int kSucceeded = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsageError = 2;

// The arguments after the command's own words.
using Arguments = std::vector<std::string>;

// Each returns the exit status. A command checks its own arguments.
int RunCreate(const Arguments &arguments);
int RunShow(const Arguments &arguments);
int RunDrives(const Arguments &arguments);
int RunMap(const Arguments &arguments);
int RunUnmap(const Arguments &arguments);
int RunWin32Name(const Arguments &arguments);
int RunHostPath(const Arguments &arguments);
int RunProgram(const Arguments &arguments);
// the registry
int RunRegExport(const Arguments &arguments);
int RunRegImport(const Arguments &arguments);

// kernel objects
int RunSemHold(const Arguments &arguments);

// the supported-hardware list
int RunHdwList(const Arguments &arguments);
int RunHdwAdd(const Arguments &arguments);
int RunHdwRemove(const Arguments &arguments);
int RunHdwSeal(const Arguments &arguments);
int RunHdwCheck(const Arguments &arguments);
// Program Manager groups
int RunProgmanList(const Arguments &arguments);
// the setup and registration records
int RunSetupShow(const Arguments &arguments);


// "ntmachine: WHAT: REASON" on the standard error, the reason naming the last Win32 error;
// call it right after the call that failed. Returns kFailed.
int ReportWin32Failure(const std::string &what);

// The same with a reason of the tool's own, for checks made before any Win32 call.
int ReportFailure(const std::string &what, const std::string &reason);

// The problem and the usage line on the standard error. Returns kUsageError.
int ReportUsageError(const std::string &problem);

// Runs a text query under the stand-in's buffer convention (a result larger than the buffer
// is the size needed), growing the buffer until the text fits. False, with the last error
// of the query, when it fails.
bool QueryText(const std::function<DWORD(char *buffer, DWORD size)> &query, DWORD initialSize,
               std::string &text);

// Whether the machine's folder held a machine before this run selected it.
bool MachineExisted();
void SetMachineExisted(bool existed);

// `text` as a terminal can show it safely: control bytes, DEL, bytes past ASCII (some
// terminals take 0x9B as an escape) and the characters of `alsoEscaped` are written \xNN, so
// that no escape sequence reaches the terminal.
std::string Printable(std::string_view text, std::string_view alsoEscaped = {});

// SVCBASE.DLL beside this tool, the one built with it, through which the commands read what
// the product itself would. False, with the last error, when the tool's own name is not had.
bool LibraryBesideTool(std::string &path);

// A library loaded for one command and freed when the object goes; Get() is null when the
// load failed, with the last error.
class Library {
 public:
  explicit Library(const std::string &path) : module_(LoadLibraryA(path.c_str())) {}
  ~Library() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  Library(const Library &) = delete;
  Library &operator=(const Library &) = delete;
  HMODULE Get() const { return module_; }

 private:
  HMODULE module_;
};

// Serializes changes of the machine's files between processes: the stand-in's own lock file in
// the machine's folder, which it holds while it changes the drive map, held by this process
// until the object goes. Holding fails only when the lock file cannot be opened.
class MachineLock {
 public:
  MachineLock();
  ~MachineLock();
  MachineLock(const MachineLock &) = delete;
  MachineLock &operator=(const MachineLock &) = delete;
  bool Held() const { return fd_ >= 0; }
  const std::string &Problem() const { return problem_; }

 private:
  int fd_ = -1;
  std::string problem_;
};

}  // namespace ntmachine
