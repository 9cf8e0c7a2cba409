/* KERNEL32: threads, their priorities and the environment. */
#ifndef NTCOMPAT_PROCESSTHREADSAPI_H
#define NTCOMPAT_PROCESSTHREADSAPI_H

#include <windef.h>

NTCOMPAT_BEGIN_DECLS

NTCOMPAT_END_DECLS

#endif
