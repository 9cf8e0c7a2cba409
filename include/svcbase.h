/* SVCBASE: the product's system services (setup record, registration record and the
 * supported-hardware list).
 *
 * Every export has a fixed ordinal as well as its name; the setup driver binds by ordinal,
 * so the ordinals below never change. Status codes are 0 for success, a SYS_ERR_* code,
 * or a HOSTKIT registry code passed through where a function says so. */
#ifndef SVCBASE_H
#define SVCBASE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(SVCBASE_BUILDING)
#define SVCBASE_API __attribute__((visibility("default")))
#else
#define SVCBASE_API
#endif

#define SVCBASE_ORDINALS(X)                                                                   \
  /* hardware device list, 1 to 3 */                                                          \
  X(1, SysHdwRegisterDrive)                                                                   \
  X(2, SysHdwRegisterJuke)                                                                    \
  X(3, SysHdwSetDevFileCheckSum)                                                              \
  /* registration record, 10 to 13 */                                                         \
  X(10, SysRegGet)                                                                            \
  X(11, SysRegGetDefault)                                                                     \
  X(12, SysRegInstall)                                                                        \
  X(13, SysRegSetDescription)                                                                 \
  /* setup record, 40 and 41 */                                                               \
  X(40, SysSetupGet)                                                                          \
  X(41, SysSetupSet)

#define SVCBASE_ORDINAL_ENUMERATOR(ordinal, name) SVCBASE_ORDINAL_##name = ordinal,
enum SvcbaseOrdinal { SVCBASE_ORDINALS(SVCBASE_ORDINAL_ENUMERATOR) };
#undef SVCBASE_ORDINAL_ENUMERATOR

/* Status codes. */
enum {
  SYS_ERR_DEVFILE_CHECKSUM = 7001, /* the hardware list's checksum is unreadable, wrong or unwritable */
  SYS_ERR_DEVFILE_OPEN = 7002,     /* the hardware list cannot be opened */
  SYS_ERR_DEVICE_NOTFOUND = 7003,  /* the device is not in the hardware list, or the list is unusable */
  SYS_ERR_CFG_KEYCREATE = 7007,    /* the Setup key cannot be created */
  SYS_ERR_CFG_KEYOPEN = 7008,      /* the Setup or the Registration key cannot be opened */
  SYS_ERR_CFG_VALUEGET = 7009      /* a value of the Registration key cannot be read */
};

#ifdef __cplusplus
}
#endif

#endif
