// The setup record: where the product is installed and which version, in the registry's
// Setup key. Each call opens the key, works on it and closes it.
#include <string.h>

#include "hostkit_calls.h"

namespace svcbase {

namespace {

void RemoveTrailingBackslash(char *text) {
  size_t length = strlen(text);
  if (length > 0 && text[length - 1] == '\\') text[length - 1] = '\0';
}

}  // namespace

}  // namespace svcbase

using namespace svcbase;

SVCBASE_API SysStatus SysSetupGet(SysSetupRecord *record) {
  OsRegKey *key = nullptr;
  if (hostkit.OsRegKeyOpen(SYS_SETUP_KEY, nullptr, kKeyLabel, &key) != OS_OK) {
    return SYS_ERR_CFG_KEYOPEN;
  }
  SysStatus status =
      hostkit.OsRegStringGet(key, "InstallPath", record->InstallPath, sizeof record->InstallPath);
  if (status == OS_OK) {
    // The reader promises a terminated text on success, so the field is never read past.
    RemoveTrailingBackslash(record->InstallPath);
    status = hostkit.OsRegStringGet(key, "Version", record->Version, sizeof record->Version);
  }
  hostkit.OsRegKeyClose(key);
  return status;
}

SVCBASE_API SysStatus SysSetupSet(SysSetupRecord *record) {
  // A field without its NUL would be written with whatever follows it in memory: refused
  // before the registry is touched.
  if (memchr(record->InstallPath, '\0', sizeof record->InstallPath) == nullptr ||
      memchr(record->Version, '\0', sizeof record->Version) == nullptr) {
    return OS_ERR_REG_VALUE_SET;
  }
  OsRegKey *key = nullptr;
  if (hostkit.OsRegKeyCreate(SYS_SETUP_KEY, nullptr, kKeyLabel, &key) != OS_OK) {
    return SYS_ERR_CFG_KEYCREATE;
  }
  RemoveTrailingBackslash(record->InstallPath);
  SysStatus status = hostkit.OsRegStringSet(key, "InstallPath", record->InstallPath);
  if (status == OS_OK) status = hostkit.OsRegStringSet(key, "Version", record->Version);
  hostkit.OsRegKeyClose(key);
  return status;
}
