/* MSVCRT20's <sys/types.h>: the host's types, and the run time's own names for the ones
 * in struct _stat. */
#ifndef NTCOMPAT_CRT_SYS_TYPES_H
#define NTCOMPAT_CRT_SYS_TYPES_H

#include_next <sys/types.h>

typedef unsigned int _dev_t; /* drive number: 0 for A, 1 for B, ... */
typedef unsigned short _ino_t;
typedef long _off_t; /* the host's long, so that no file's size is cut */

#endif
