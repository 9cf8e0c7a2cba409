// Host files that a user names to one of the project's tools: looked at before they are read,
// so that a folder, a device, a FIFO or a socket is refused before anything is read from it,
// and read whole up to a limit that is checked before and while reading.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

namespace nttools {

// Why the file `status` describes is not one to read ("it is a folder, not a file"), or
// empty for a regular file.
std::string FileKindProblem(const struct stat &status);

// Reads the regular file `path` whole into `bytes`. False, with the reason; a file of more
// than `limit` bytes gets `tooLarge` as its reason, or "the file is larger than the limit of
// LIMIT" when that is empty.
bool ReadHostFile(const std::string &path, size_t limit, std::string &bytes, std::string &reason,
                  const std::string &tooLarge = {});

}  // namespace nttools
