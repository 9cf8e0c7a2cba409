/* KERNEL32: file mappings and their views. */
#ifndef NTCOMPAT_MEMORYAPI_H
#define NTCOMPAT_MEMORYAPI_H

#include <windef.h>

NTCOMPAT_BEGIN_DECLS

NTCOMPAT_END_DECLS

#endif
