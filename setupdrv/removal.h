// What the removal program takes away, in its order, and what it reports as kept.
#pragma once

#include <string>
#include <vector>

#include "instmain.h"

struct RemovalReport {
  std::vector<std::string> kept;  // each a line of the final notice: what, and why it stays
  bool filesRemain = false;       // a listed file could not be removed: a second run finishes
};

// Removes the installation in `directory` (a full path, checked before; `resolved` is the
// folder it leads to through its links, itself when it is not there): the program group,
// the listed files, the driver file, the driver service's key, the configuration keys, the
// registration record; then (once no listed file remains) this program and its libraries,
// the folders setup made, the list, and the setup record last. A file or folder goes only
// when its final name is its place in `resolved` and it is no link. Nothing outside the
// directory is deleted but the driver file and setup's own registry values.
void RemoveInstallation(const char *directory, const char *resolved, const InstalledList &list,
                        RemovalReport *report);

// The product's keys above its settings, each deleted when empty: what a removal cut short
// after the setup record leaves, which no later run would otherwise find.
void RemoveEmptyProductKeys();
