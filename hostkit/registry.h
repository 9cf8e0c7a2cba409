// The registry family's key record, internal to the library (callers see only a pointer).
// Tests reach its system key to make the platform's close fail.
#pragma once

#include <windows.h>

#include "hostkit.h"

struct OsRegKey {
  OsRegMessageFn messageFn;
  const char *label;  // borrowed from the caller until the key is closed
  HKEY systemKey;     // opened with all access rights
  char keyName[OS_REG_KEY_NAME_SIZE];
};

static_assert(offsetof(OsRegKey, messageFn) == 0 && offsetof(OsRegKey, label) == sizeof(void *) &&
                  offsetof(OsRegKey, systemKey) == 2 * sizeof(void *) &&
                  offsetof(OsRegKey, keyName) == 3 * sizeof(void *) &&
                  sizeof(OsRegKey) == 3 * sizeof(void *) + OS_REG_KEY_NAME_SIZE,
              "the key record keeps its fields in order, in natural alignment");
