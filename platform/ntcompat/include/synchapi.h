/* KERNEL32: semaphores, critical sections and sleeping. */
#ifndef NTCOMPAT_SYNCHAPI_H
#define NTCOMPAT_SYNCHAPI_H

#include <windef.h>

NTCOMPAT_BEGIN_DECLS

NTCOMPAT_END_DECLS

#endif
