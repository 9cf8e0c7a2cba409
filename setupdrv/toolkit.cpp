// What the setup driver relies on from the Setup Toolkit's calls: a flag of FALSE from any call
// that reports success or failure ends setup through the fatal exit.
#include <setupstf.h>

#include "instmain.h"

void RequireToolkit(BOOL flag) {
  if (!flag) SetupFatalExit(SETUP_EXIT_TOOLKIT_FAILED);
}

void RestoreCursor(HCURSOR previous) {
  RequireToolkit(FRestoreCursor(previous));
}
