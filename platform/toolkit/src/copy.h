// The copy engine of GrcCopyFilesInCopyList, apart from what shows it: the list in, files
// on disk out, with every question to the user and every step of progress going through a
// display. The toolkit's display is the gauge dialog and the billboards (gauge.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "inf.h"

namespace stf {

struct CopyItem {
  std::string source;       // full Win32 paths
  std::string destination;
  inf::Overwrite overwrite = inf::Overwrite::Always;
  bool sizeKnown = false;   // the INF gave the size (SIZE=), which the copy then trusts
  std::uint64_t size = 0;
};

class CopyDisplay {
 public:
  virtual ~CopyDisplay() = default;
  virtual void Start() = 0;
  // `done` of `total` (weights: bytes, and a little per file) before copying `destination`.
  virtual void Progress(const CopyItem &next, std::uint64_t done, std::uint64_t total) = 0;
  // Called between files: lets the display drain the message queue; true when the user has
  // asked to stop since the last call.
  virtual bool StopAsked() = 0;
  // True when the user confirms stopping the copy.
  virtual bool ConfirmStop() = 0;
  // A file that could not be copied: true for Retry, false for Cancel.
  virtual bool RetryFile(const CopyItem &item, const std::string &reason) = 0;
  // Too little room on `drive`: true for Retry (after making room), false for Cancel.
  virtual bool RetryRoom(char drive, std::uint64_t needed, std::uint64_t free) = 0;
  // The item's target now holds the whole file under its name.
  virtual void Named(const CopyItem &item) = 0;
  virtual void Finish() = 0;
};

// Copies the list in order, making destination folders with their parents; one of the grc
// results of setupstf.h. Files copied before a stop or a failure stay.
int CopyFiles(const std::vector<CopyItem> &items, CopyDisplay &display);

}  // namespace stf
