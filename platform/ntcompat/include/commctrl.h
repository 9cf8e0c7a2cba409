/* The common controls: the stand-in's USER32 holds the progress gauge's class and messages
 * itself (winuser.h), so this header only makes the Win32 include work as it does there. */
#ifndef NTCOMPAT_COMMCTRL_H
#define NTCOMPAT_COMMCTRL_H

#include <windows.h>

#endif
