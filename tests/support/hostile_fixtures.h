// Small files that make the filter's work or memory grow out of proportion
// to their size unless it bounds them: directories that overlap, many
// entries pointing at one text, images of thousands of tile columns. The
// hostile unit tests and the Windows comparison read the same files.
#pragma once

#include <cstdint>
#include <vector>

namespace vt::test {

// `directories` directories of `entries` entries each, every one starting
// 12 bytes after the one before it (or before it, `backwards`), chained
// one to the next, so that each lies inside the bytes of its neighbours.
std::vector<uint8_t> OverlappingDirectories(uint32_t directories, uint16_t entries, bool backwards);

// One directory of `entries` ASCII entries (private tags), each of `length`
// characters, all pointing at the same text.
std::vector<uint8_t> SharedText(uint16_t entries, uint16_t length);

// A 32752 x 3 image in tiles `tileWidth` pixels wide and 3 rows long: one
// tile row of 1 (grey or bilevel) or 4 (separate CMYK planes) planes, every
// tile pointing at the same `tile` bytes.
std::vector<uint8_t> NarrowTiles(uint16_t compression, uint16_t planes, uint16_t tileWidth,
                                 const std::vector<uint8_t>& tile, uint16_t bits = 8);

// An LZW stream of the bytes as literals: Clear, one 9-bit code a byte, End.
// At most 250 bytes, so that the codes stay 9 bits wide.
std::vector<uint8_t> LzwLiterals(const std::vector<uint8_t>& bytes);

// Chunk data that deliver `count` bytes of `value` only after a long
// stretch that delivers nothing: PackBits, `noOps` no-op headers (128)
// before repeat runs; CCITT Compression 2, rows of 8 white pixels, the
// first after `pairs` pairs of zero-length white and black runs.
std::vector<uint8_t> PackBitsAfterNoOps(uint32_t noOps, uint8_t value, uint32_t count);
std::vector<uint8_t> CcittWhiteRowsAfterZeroRuns(uint32_t pairs, uint32_t rows);

}  // namespace vt::test
