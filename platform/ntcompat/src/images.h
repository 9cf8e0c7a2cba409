// The images this process maps, held against deletion and writing as NT holds them.
#pragma once

namespace ntcompat {

// Brings the holds in line with what the host's loader maps now: the program and each DLL of
// the machine that is mapped are held (a file named as NT names images), each hold of one no
// longer mapped is ended.
void HoldMappedImages();

}  // namespace ntcompat
