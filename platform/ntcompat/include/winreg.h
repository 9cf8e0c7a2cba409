/* ADVAPI32: the registry. */
#ifndef NTCOMPAT_WINREG_H
#define NTCOMPAT_WINREG_H

#include <windef.h>

NTCOMPAT_BEGIN_DECLS

NTCOMPAT_END_DECLS

#endif
