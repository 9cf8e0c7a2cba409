// The images this process maps, held against deletion and writing as NT holds them.
#pragma once

namespace ntcompat {

// Brings the holds in line with what the host's loader maps now: each program or DLL of the
// machine that is mapped is held, each hold of one no longer mapped is ended. The program's
// own file is held with `withProgram`, or once the process holds anything.
void HoldMappedImages(bool withProgram = false);

}  // namespace ntcompat
