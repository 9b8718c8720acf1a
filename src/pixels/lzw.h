// The LZW decoder's state (Compression 5). Exposed so that tests can look
// at the table and the code width; the decoder operations are reached
// through kLzwDecoder.
#pragma once

#include <cstdint>

#include "tiff/file.h"

namespace vt {

enum : int32_t {
    kLzwClear = 256,
    kLzwEnd = 257,
    kLzwFirstCode = 258,
    kLzwCodes = 4096,  // every 12-bit code has a slot, literals included
};

// How a chunk packs its codes: found from its first two bytes by its first
// row.
enum : int32_t { kLzwUndetected = 0, kLzwTiff6 = 1, kLzwOldStyle = 2 };

// One table entry packed in 64 bits, one slot per code. The low 32 bits
// hold the string's first four bytes (fewer when it is shorter, the rest
// zero; first byte lowest). Above them the link: the code of the string
// without its last byte (12 bits), the string's length (12 bits: no string
// can be longer than the 3838 entries a table holds) and its last byte.
// Clear and End have length 0, which no string has.
enum : uint32_t { kLzwLinkShift = 32, kLzwLengthShift = 12, kLzwLastShift = 24, kLzwCodeMask = 0xFFF };

// The table stores every string backwards: its last byte and the code of
// the rest, so following the prefix links from a code visits the string's
// bytes from last to first. Codes 0..255 hold their one byte (and 256, after
// a second Clear, the byte 0), so every walk ends on such a slot. Beside the
// link, each slot holds its string's head, which lets a string of up to
// four bytes be written with one store instead of a walk. A slot is eight
// bytes so that a code touches one cache line and the table (32 KB) stays
// small when many states take turns, as with tiles.
struct LzwState {
    uint64_t slots[kLzwCodes];
    uint64_t bitBuffer;    // input bits not yet consumed: the top bitsLeft bits (old-style: the low ones)
    int32_t bitsLeft;      // 0..63
    int32_t previousCode;  // the last code decoded; -1 at the start or after Clear
    int32_t nextCode;      // the code that the next entry receives
    int32_t codeWidth;     // 9..12
    int32_t pendingBytes;  // bytes of previousCode's string owed to the next row
    int32_t codeOrder;     // kLzwUndetected until the chunk's first row
    // Nonzero (extended decoding): TIFF 6.0 codes that fill the table go on
    // at 12 bits with it as it stands until Clear, as libtiff reads them;
    // else the width passing 12 bits is a bad code.
    uint32_t keepFullTable;
    StreamBuffer stream;
    // The stream's storage follows the state in the same block: 32512 bytes,
    // or the stream's share of the budget when many states run side by side.
};

}  // namespace vt
