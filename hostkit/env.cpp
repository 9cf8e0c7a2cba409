// Environment: the process's command line, its program file and its environment variables.
#include <windows.h>

#include <string.h>

#include "hostkit.h"
#include "status.h"

extern "C" HOSTKIT_API void OsEnvGetCmdLine(char *buffer) {
  // No size comes with the buffer; the documented size is the most NT's command line can
  // hold, so a caller that provides it is never overrun.
  const char *line = GetCommandLineA();
  size_t length = strnlen(line, OS_ENV_CMD_LINE_SIZE - 1);
  memcpy(buffer, line, length);
  buffer[length] = '\0';
}

extern "C" HOSTKIT_API uint32_t OsEnvGetExecName(char *buffer) {
  DWORD length = GetModuleFileNameA(NULL, buffer, OS_ENV_EXEC_NAME_SIZE);
  // A path cut to fit would name another file: none at all is the honest answer.
  if (length == 0 || length >= OS_ENV_EXEC_NAME_SIZE) {
    buffer[0] = '\0';
    return 0;
  }
  return length;
}

extern "C" HOSTKIT_API OsStatus OsEnvVarGet(const char *name, char *buffer, uint32_t size) {
  DWORD usable = size & 0xFFFF;
  DWORD length = GetEnvironmentVariableA(name, buffer, usable);
  if (length == 0) return OS_ERR_ENV_NO_VALUE;
  // The platform answers a buffer too small with the size it needs and stores nothing.
  if (length >= usable) return ERROR_INSUFFICIENT_BUFFER;
  return OS_OK;
}

extern "C" HOSTKIT_API OsStatus OsEnvVarSet(const char *name, const char *value) {
  if (SetEnvironmentVariableA(name, value)) return OS_OK;
  return OsStatusFromLastError(GetLastError());
}
