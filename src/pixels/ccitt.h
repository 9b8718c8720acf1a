// The CCITT decoder's state: Modified Huffman (Compression 2), T.4
// (Compression 3, one- or two-dimensional) and, with extended decoding, T.6
// (Compression 4). Exposed for tests; the decoder operations are reached
// through kCcittDecoder.
#pragma once

#include <cstdint>

#include "tiff/file.h"

namespace vt {

// How the rows are coded: one-dimensionally (Compression 2, and 3 without
// the two-dimensional option), as T.4 rows each tagged one- or
// two-dimensional, or as T.6 rows, all two-dimensional.
enum : uint8_t { kCodingOneD = 0, kCodingT4TwoD = 1, kCodingT6 = 2 };

struct CcittState {
    StreamBuffer stream;
    uint32_t lsbFirst;  // FillOrder 2: bits come from the low end of each byte
    uint32_t t4Mode;    // Compression 3: rows follow bit by bit, an EOL may open a row
    uint32_t fillBits;  // T4Options fill bits: 0 bits may precede an EOL
    uint8_t inputByte;  // the input byte being consumed
    uint8_t bitMask;    // the mask of the bit taken last; 0: the next bit starts a byte
    uint8_t coding;     // kCodingOneD, kCodingT4TwoD or kCodingT6
    // Extended decoding: a row that meets an EOL before its last pixel ends
    // there and decoding goes on (the rest of the row white, or in a
    // two-dimensional row the colour it had reached), as other readers do.
    uint8_t repairs;
    uint8_t eolRead;     // an EOL ended the row before: the next row's EOL is read
    uint8_t chunkEnded;  // T.6: an EOFB came before the last row; the rest is white
    uint8_t freshChunk;  // the reference row is still to be set all white
    // Two-dimensional coding: the changing elements of the reference row
    // and of the row being decoded, in increasing order, each list ended by
    // three entries of the row's width; lineEntries entries each (the chunk
    // width and 4), in the state's block after the stream's storage.
    uint32_t lineEntries;
    uint32_t* reference;
    uint32_t* codingLine;
    // The stream's storage follows the state in the same block: 32512 bytes,
    // or the stream's share of the budget when many states run side by side.
};

}  // namespace vt
