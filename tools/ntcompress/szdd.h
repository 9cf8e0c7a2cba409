// The SZDD format that COMPRESS.EXE writes and EXPAND and LZ32 read: a 14-byte header, then
// LZSS items in a 4096-byte ring window. This side writes it, as small as the format allows.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

namespace ntcompress {

// The header's length is 32 bits.
inline constexpr size_t kLargestSource = 0xFFFFFFFF;

// The bytes a match may reach back to before the first byte of the data: the ring window's
// initial spaces. The compressor reads the data from a buffer that leaves this many bytes in
// front of it for the compressor's own use.
inline constexpr size_t kLeadIn = 4095;

// Takes the next piece of the file; false stops the writing.
using Sink = std::function<bool(std::span<const unsigned char> piece)>;

// Writes the whole SZDD file of the data in `buffer` after its first kLeadIn bytes (which this
// overwrites), at most kLargestSource bytes, to `sink` in pieces, in order. `missing` is the
// header's byte for the last character of the file's name, 0 when the name keeps it. False
// when the sink stopped it; what it took by then is a beginning of the file.
bool WriteSzdd(std::vector<unsigned char> &buffer, unsigned char missing, const Sink &sink);

}  // namespace ntcompress
