// The CCITT Modified Huffman decoder's state (Compression 2 and
// one-dimensional Compression 3). Exposed for tests; the decoder operations
// are reached through kCcittDecoder.
#pragma once

#include <cstdint>

#include "tiff/file.h"

namespace vt {

struct CcittState {
    StreamBuffer stream;
    uint32_t lsbFirst;  // FillOrder 2: bits come from the low end of each byte
    uint32_t t4Mode;    // Compression 3: rows follow bit by bit, an EOL may open a row
    uint32_t fillBits;  // T4Options fill bits: 0 bits may precede an EOL
    uint8_t inputByte;  // the input byte being consumed
    uint8_t bitMask;    // the mask of the bit taken last; 0: the next bit starts a byte
    // The stream's storage follows the state in the same block: 32512 bytes,
    // or the stream's share of the budget when many states run side by side.
};

// Nonzero: the row decoder keeps its bits in a 32-bit accumulator, as on
// 32-bit targets (the default there), else in a 64-bit one (the default
// elsewhere). Both deliver the same rows and meet the end of the file at
// the same bit; tests and fuzzing switch it to check one against the other.
extern uint32_t ccittNarrowReader;

}  // namespace vt
