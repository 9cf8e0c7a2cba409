// The run time's copy of the environment, which getenv and _tzset read: here the host's own,
// as the process's environment is (see SetEnvironmentVariableA). _putenv changes it.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <windef.h>

extern "C" NTCOMPAT_DLLEXPORT int _putenv(const char *assignment) {
  const char *equals = assignment != nullptr ? strchr(assignment, '=') : nullptr;
  if (equals == nullptr || equals == assignment) {
    errno = EINVAL;
    return -1;
  }
  std::string name(assignment, static_cast<size_t>(equals - assignment));
  // "NAME=" removes NAME, as the Win32 run time has it.
  int result = equals[1] == '\0' ? unsetenv(name.c_str()) : setenv(name.c_str(), equals + 1, 1);
  return result == 0 ? 0 : -1;
}
