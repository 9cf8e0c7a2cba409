/* KERNEL32: files, directories, search, file times and volumes. */
#ifndef NTCOMPAT_FILEAPI_H
#define NTCOMPAT_FILEAPI_H

#include <windef.h>

NTCOMPAT_BEGIN_DECLS

NTCOMPAT_END_DECLS

#endif
