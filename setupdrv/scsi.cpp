// The SCSI class driver's service: the kernel driver service Devclaim, its parameters (the
// kinds of device it claims) and the list of devices it must leave alone, all through the
// HOSTKIT registry family with the label "SCSI".
#include <stdlib.h>
#include <string.h>

#include <iterator>

#include "configuration.h"

const char *const kScsiServiceKeys[SCSI_KEY_COUNT] = {
    "System\\CurrentControlSet\\Services\\Devclaim\\Parameters",
    "System\\CurrentControlSet\\Services\\Devclaim",
};

namespace {

const char *const kParametersKey = kScsiServiceKeys[0];
const char *const kServiceKey = kScsiServiceKeys[1];
const char kLabel[] = "SCSI";
const char kExcludeDevicesValue[] = "ExcludeDevices";

// A key that cannot be created is no open failure: it falls to SCSI_ERR_OTHER.
const StatusMapping kScsiStatusMap[] = {
    {OS_ERR_REG_KEY_OPEN, SCSI_ERR_KEY_OPEN},
    {OS_ERR_REG_VALUE_GET, SCSI_ERR_VALUE},
    {OS_ERR_REG_VALUE_SET, SCSI_ERR_VALUE},
    {OS_ERR_REG_TYPE, SCSI_ERR_VALUE},
    {OS_ERR_NO_MEMORY, SCSI_ERR_NO_MEMORY},
};

// In writing order. No other value of the service key is written.
const ValueRow kServiceRows[] = {
    VALUE_ROW("DependOnGroup", TextList, ScsiServiceConfig, dependOnGroup),
    VALUE_ROW("ErrorControl", Number, ScsiServiceConfig, errorControl),
    VALUE_ROW("Group", Text, ScsiServiceConfig, group),
    VALUE_ROW("Start", Number, ScsiServiceConfig, start),
    VALUE_ROW("Type", Number, ScsiServiceConfig, type),
};

const ValueRow kParameterRows[] = {
    VALUE_ROW("LoadDelayInSeconds", Number, ScsiParameters, loadDelayInSeconds),
    VALUE_ROW("RescanBusOnLoad", Flag, ScsiParameters, rescanBusOnLoad),
    VALUE_ROW("ClaimDirectFixed", Flag, ScsiParameters, claimDirectFixed),
    VALUE_ROW("ClaimDirectRemovable", Flag, ScsiParameters, claimDirectRemovable),
    VALUE_ROW("ClaimOptical", Flag, ScsiParameters, claimOptical),
    VALUE_ROW("ClaimWorm", Flag, ScsiParameters, claimWorm),
    VALUE_ROW("ClaimCdRom", Flag, ScsiParameters, claimCdRom),
    VALUE_ROW("ClaimJukebox", Flag, ScsiParameters, claimJukebox),
};

const uint32_t kErrorControlNormal = 1;
const uint32_t kStartBoot = 0;
const uint32_t kTypeKernelDriver = 1;

OsStatus WriteScsiKey(const char *keyName, void *record, const ValueRow *rows, size_t count) {
  OsRegKey *key = nullptr;
  OsStatus status = OsRegKeyCreate(keyName, nullptr, kLabel, &key);
  if (status != OS_OK) return status;
  status = WriteValueRows(key, record, rows, count);
  OsRegKeyClose(key);
  return status;
}

// Every slot must end within its 9 bytes, so a name is never read past its slot.
BOOL SlotsAreNames(uint32_t count, const char *names) {
  for (uint32_t i = 0; i < count; ++i) {
    if (memchr(names + static_cast<size_t>(i) * SCSI_EXCLUDE_SLOT_SIZE, '\0', SCSI_EXCLUDE_SLOT_SIZE) ==
        nullptr) {
      return FALSE;
    }
  }
  return TRUE;
}

void FreeItems(char **items, uint32_t count) {
  if (items == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) free(items[i]);
  free(items);
}

}  // namespace

void FillScsiServiceConfig(ScsiServiceConfig *config) {
  memset(config, 0, sizeof *config);
  strcpy(config->dependOnGroup, "SCSI miniport");
  config->errorControl = kErrorControlNormal;
  strcpy(config->group, "SCSI Class");
  config->start = kStartBoot;
  config->type = kTypeKernelDriver;
}

void FillScsiParameters(ScsiParameters *parameters) {
  memset(parameters, 0, sizeof *parameters);
  parameters->rescanBusOnLoad = 0;
  parameters->loadDelayInSeconds = 0;
  parameters->claimCdRom = 1;
  parameters->claimDirectFixed = 0;
  parameters->claimDirectRemovable = 0;
  parameters->claimJukebox = 1;
  parameters->claimOptical = 0;
  parameters->claimWorm = 0;
}

OsStatus WriteScsiDriverConfig(ScsiParameters *parameters) {
  // 1. The service's values.
  ScsiServiceConfig service;
  FillScsiServiceConfig(&service);
  // 2. to 4. Each writer only when the one before succeeded. The exclusion list's status
  // counts too: a list that was not stored is a failed configuration.
  OsStatus status = WriteScsiService(&service);
  if (status == OS_OK) status = WriteScsiParameters(parameters);
  if (status == OS_OK) status = WriteExcludeDevices(0, nullptr);
  // 5.
  return MapScsiStatus(status);
}

OsStatus WriteScsiService(ScsiServiceConfig *config) {
  return WriteScsiKey(kServiceKey, config, kServiceRows, std::size(kServiceRows));
}

OsStatus WriteScsiParameters(ScsiParameters *parameters) {
  return WriteScsiKey(kParametersKey, parameters, kParameterRows, std::size(kParameterRows));
}

OsStatus WriteExcludeDevices(uint32_t count, const char *names) {
  // 1. The Parameters key.
  OsRegKey *key = nullptr;
  OsStatus status = OsRegKeyCreate(kParametersKey, nullptr, kLabel, &key);
  if (status != OS_OK) return MapScsiStatus(status);

  // 2. One block per name, in slot order; a slot that holds no name, or a failed allocation,
  // skips the write.
  char **items = nullptr;
  uint32_t allocated = 0;
  if (count > 0) {
    if (names == nullptr || !SlotsAreNames(count, names)) {
      status = SCSI_ERR_OTHER;
    } else {
      items = static_cast<char **>(calloc(count, sizeof *items));
      if (items == nullptr) status = SCSI_ERR_NO_MEMORY;
      for (; items != nullptr && allocated < count; ++allocated) {
        const char *name = names + static_cast<size_t>(allocated) * SCSI_EXCLUDE_SLOT_SIZE;
        size_t bytes = strlen(name) + 1;
        items[allocated] = static_cast<char *>(malloc(bytes));
        if (items[allocated] == nullptr) {
          status = SCSI_ERR_NO_MEMORY;
          break;
        }
        memcpy(items[allocated], name, bytes);
      }
    }
  }

  // 3. The list; with no names, no items and a null array.
  if (status == OS_OK) {
    OsRegStringList list = {items, count};
    status = OsRegMultiSzSet(key, kExcludeDevicesValue, &list);
  }

  // 4. and 5.
  FreeItems(items, allocated);
  OsRegKeyClose(key);
  return MapScsiStatus(status);
}

OsStatus MapScsiStatus(OsStatus status) {
  return MapStatusIntoRange(status, SCSI_STATUS_FIRST, SCSI_STATUS_LAST, kScsiStatusMap,
                            std::size(kScsiStatusMap), SCSI_ERR_OTHER);
}

BOOL GetScsiDefault(const char *keyName, const char *valueName, StoredValue *value) {
  if (_stricmp(keyName, kServiceKey) == 0) {
    ScsiServiceConfig config;
    FillScsiServiceConfig(&config);
    return FindRowValue(&config, kServiceRows, std::size(kServiceRows), valueName, value);
  }
  if (_stricmp(keyName, kParametersKey) != 0) return FALSE;
  // The exclusion list setup writes is empty: a multi-string of no items and no bytes.
  if (_stricmp(valueName, kExcludeDevicesValue) == 0) {
    value->type = REG_MULTI_SZ;
    value->size = 0;
    return TRUE;
  }
  ScsiParameters parameters;
  FillScsiParameters(&parameters);
  return FindRowValue(&parameters, kParameterRows, std::size(kParameterRows), valueName, value);
}
