// The unattended front end on Win32 itself: the script's runner (platform/script) held against
// the system's real windows, watched through hooks on the thread that starts the frame.
// docs/win32.md, "The unattended front end", says how and why.
#pragma once

#include <windows.h>
// The front ends' record of a message box is ntui::MessageBox, not Win32's MessageBoxA.
#undef MessageBox

#include <string>

#include "frameargs.h"

namespace stf::host {

// Reads the script, opens the transcript and starts watching the calling thread's windows:
// 1 when the run is ready, -1 with the reason reported when it cannot run so.
int StartScriptFrontEnd(const FrameArguments &arguments);

}  // namespace stf::host
