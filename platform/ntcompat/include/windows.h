/* The Win32 subset that the product is written against. Types, values and signatures are
 * Win32's own; the calls are implemented on POSIX by the ntcompat stand-in. */
#ifndef NTCOMPAT_WINDOWS_H
#define NTCOMPAT_WINDOWS_H

#include <windef.h>
#include <winerror.h>
#include <winbase.h>
#include <fileapi.h>
#include <synchapi.h>
#include <memoryapi.h>
#include <processthreadsapi.h>
#include <winreg.h>
#include <winuser.h>

#endif
