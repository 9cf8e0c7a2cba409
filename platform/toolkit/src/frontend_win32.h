// The unattended front end on Win32 itself: the script's runner (platform/script) held against
// the system's real windows, watched through hooks on the thread that starts the frame.
// docs/win32.md, "The unattended front end", says how and why.
#pragma once

#include <windows.h>

#include <string>

#include "frameargs.h"

namespace stf::host {

// Reads the script, opens the transcript and starts watching the calling thread's windows:
// 1 when the run is ready, -1 with the reason reported when it cannot run so.
int StartScriptFrontEnd(const FrameArguments &arguments);

// Whether a person can see this session's windows: false on a window station that is not
// shown (a service's), and under Wine's null graphics driver, which keeps every window off
// any screen.
bool HaveDisplay();

}  // namespace stf::host
