// What the removal program takes away, in its order, and what it reports as kept.
#pragma once

#include <string>
#include <vector>

#include "instmain.h"

struct RemovalReport {
  std::vector<std::string> kept;  // each a line of the final notice: what, and why it stays
  bool filesRemain = false;       // a listed file could not be removed: a second run finishes
  // Where this program's own files went, since NT lets them be moved but not deleted while
  // it runs; empty when none had to be.
  std::string parkingFolder;
};

// Removes the installation in `directory` (a full path, checked before; `resolved` is the
// folder it leads to through its links, itself when it is not there): the program group,
// the listed files, the driver file, the driver service's key, the configuration keys, the
// registration record; then (once no listed file remains) this program and its libraries,
// the folders setup made, the list, the directory and the parents setup made for it, and
// the setup record last. A file or folder goes only
// when its final name is its place in `resolved` and it is no link. Nothing outside the
// directory is deleted but the driver file, setup's own registry values and the empty
// folders above it that setup made with it (the list's parents, nearest first).
void RemoveInstallation(const char *directory, const char *resolved, const InstalledList &list,
                        RemovalReport *report);

// The product's keys above its settings, each deleted when empty: what a removal cut short
// after the setup record leaves, which no later run would otherwise find.
void RemoveEmptyProductKeys();

// Removes the folders of parked files that removals killed before their hand-over left in
// the temporary folder.
void RemoveParkedCopies();

// What becomes of the parking folder once this program has ended.
enum class ParkedFate {
  GoesAtTheEnd,       // the system's command interpreter removes it once the program is gone
  GoesAtTheNextStart,  // MoveFileExA put its deletion off until Windows NT next starts
  Stays,               // neither could be arranged
};

// Hands the parking folder on for its removal after this program's end: to the system's
// command interpreter, else, where none can be started, to the next start of the system.
// Called last, as nothing may be done with those files after it.
ParkedFate HandOverParkedFiles(const std::string &folder);
