// The registration record: the customer's and the organization's names, in the registry's
// Registration key. Each call opens the key, works on it and closes it.
#include <string.h>

#include "hostkit_calls.h"

namespace svcbase {

namespace {

// A name the record's field can hold again: SysRegGet reads into 65 bytes.
bool FitsField(const char *text) {
  return text != nullptr && strnlen(text, SYS_REG_NAME_SIZE) < SYS_REG_NAME_SIZE;
}

SysStatus StoreNames(const char *customerName, const char *organization) {
  OsRegKey *key = nullptr;
  SysStatus status = hostkit.OsRegKeyCreate(SYS_REG_KEY, nullptr, kKeyLabel, &key);
  if (status != OS_OK) return status;
  status = hostkit.OsRegStringSet(key, "CustomerName", customerName);
  if (status == OS_OK) status = hostkit.OsRegStringSet(key, "Organization", organization);
  hostkit.OsRegKeyClose(key);
  return status;
}

}  // namespace

}  // namespace svcbase

using namespace svcbase;

SVCBASE_API SysStatus SysRegGet(SysRegRecord *record) {
  OsRegKey *key = nullptr;
  if (hostkit.OsRegKeyOpen(SYS_REG_KEY, nullptr, kKeyLabel, &key) != OS_OK) {
    return SYS_ERR_CFG_KEYOPEN;
  }
  SysStatus status = hostkit.OsRegStringGet(key, "CustomerName", record->CustomerName,
                                            sizeof record->CustomerName);
  if (status == OS_OK) {
    status = hostkit.OsRegStringGet(key, "Organization", record->Organization,
                                    sizeof record->Organization);
  }
  hostkit.OsRegKeyClose(key);
  return status == OS_OK ? SysStatus{OS_OK} : SysStatus{SYS_ERR_CFG_VALUEGET};
}

SVCBASE_API void SysRegGetDefault(SysRegRecord *record) { memset(record, 0, sizeof *record); }

SVCBASE_API SysStatus SysRegInstall(const SysRegRecord *record) {
  // Checked before the key is made, so that a bad record changes nothing.
  if (!FitsField(record->CustomerName) || !FitsField(record->Organization)) {
    return OS_ERR_REG_VALUE_SET;
  }
  return StoreNames(record->CustomerName, record->Organization);
}

SVCBASE_API SysStatus SysRegSetDescription(const char *customerName, const char *organization) {
  // A longer name would be stored, and every later SysRegGet would fail on it, leaving the
  // installation without a readable registration.
  if (!FitsField(customerName) || !FitsField(organization)) return OS_ERR_REG_VALUE_SET;
  return StoreNames(customerName, organization);
}
