// Environment variables. The process's environment is the host's own, so the C run time
// (TZ among others) and child processes see what these calls set. Win32 names compare
// without regard to case: a name finds the variable of any case, and setting it keeps the
// case it already has.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "error.h"
#include "win32path.h"

namespace ntcompat {

namespace {

// Serialises this process's readers and writers of the environment in these calls; the host's
// setenv would otherwise let a reader walk an array being replaced.
std::mutex &EnvironmentMutex() {
  static auto *mutex = new std::mutex;
  return *mutex;
}

// The environment entry "NAME=value" of a name, or null.
const char *FindEntry(const char *name, size_t length) {
  for (char **entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    if (text.size() > length && text[length] == '=' &&
        EqualsIgnoringCase(text.substr(0, length), std::string_view(name, length)))
      return *entry;
  }
  return nullptr;
}

// NT allows any name without '=' past its first character (hidden "=C:" entries start with one).
bool ValidName(const char *name) {
  return name && *name && !std::strchr(name + 1, '=');
}

}  // namespace

}  // namespace ntcompat

using namespace ntcompat;

extern "C" NTCOMPAT_DLLEXPORT DWORD WINAPI GetEnvironmentVariableA(LPCSTR lpName, LPSTR lpBuffer,
                                                                  DWORD nSize) {
  if (!ValidName(lpName)) return Fail<DWORD>(ERROR_ENVVAR_NOT_FOUND, 0);
  if (!lpBuffer) nSize = 0;
  std::lock_guard lock(EnvironmentMutex());
  size_t length = std::strlen(lpName);
  const char *entry = FindEntry(lpName, length);
  if (!entry) return Fail<DWORD>(ERROR_ENVVAR_NOT_FOUND, 0);
  const char *value = entry + length + 1;
  // An empty value copies "" and returns 0, which callers cannot tell from an unset one but
  // by the last error: NT clears it.
  SetLastError(ERROR_SUCCESS);
  return CopyOut(value, std::strlen(value), lpBuffer, nSize);
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI SetEnvironmentVariableA(LPCSTR lpName, LPCSTR lpValue) {
  if (!ValidName(lpName)) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard lock(EnvironmentMutex());
  size_t length = std::strlen(lpName);
  std::string name(lpName, length);
  if (const char *entry = FindEntry(lpName, length)) name.assign(entry, length);
  if (!lpValue) {
    // Removing a variable that is not set succeeds on NT too.
    if (unsetenv(name.c_str()) != 0) return FailFromErrno(errno);
    return TRUE;
  }
  if (setenv(name.c_str(), lpValue, 1) != 0) return FailFromErrno(errno);
  return TRUE;
}

namespace {

constexpr const char *kProgramVariable = "NTCOMPAT_PROGRAM";

// A file name in lower case, without its folder and its extension.
std::string ProgramNameOf(std::string_view path) {
  if (size_t slash = path.find_last_of("\\/"); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  if (size_t dot = path.rfind('.'); dot != std::string_view::npos && dot > 0) path = path.substr(0, dot);
  std::string lower;
  for (char c : path) lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return lower.empty() ? "ntcompat" : lower;
}

}  // namespace

// The variable, or for a host tool its own file name: never the loader's records, whose lock
// a caller may hold.
extern "C" NTCOMPAT_DLLEXPORT LPCSTR NtcompatProgramName(void) {
  static const std::string *name = [] {
    std::lock_guard lock(EnvironmentMutex());
    const char *entry = FindEntry(kProgramVariable, std::strlen(kProgramVariable));
    const char *given = entry != nullptr ? entry + std::strlen(kProgramVariable) + 1 : "";
    return new std::string(*given != '\0' ? given : ProgramNameOf(program_invocation_short_name));
  }();
  return name->c_str();
}

// A machine's program is named by its module: its command line need not begin with its name.
extern "C" NTCOMPAT_DLLEXPORT void NtcompatNameProgram(void) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string name = length > 0 && length < sizeof path ? ProgramNameOf(std::string_view(path, length))
                                                        : ProgramNameOf(program_invocation_short_name);
  std::lock_guard lock(EnvironmentMutex());
  setenv(kProgramVariable, name.c_str(), 0);
}
