// What the removal program takes away, in its order, and what it reports as kept.
#pragma once

#include <string>
#include <vector>

#include "instmain.h"

struct RemovalReport {
  std::vector<std::string> kept;  // each a line of the final notice: what, and why it stays
  bool filesRemain = false;       // a listed file could not be removed: a second run finishes
};

// Removes the installation in `directory` (a full path, checked before): the program group,
// the listed files, the driver file, the driver service's key, the configuration keys, the
// registration and setup records (only once no listed file remains), then the keys and
// folders setup made that are empty by then. Nothing outside the directory is deleted but
// the driver file and setup's own registry values.
void RemoveInstallation(const char *directory, const InstalledList &list, RemovalReport *report);
