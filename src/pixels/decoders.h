// The strip decoders. Each one is a group of four operations over a state
// record of its own; ChooseStripDecoder copies the group for the image's
// compression into the reader's slots create, startChunk, decodeRows,
// destroy.
#pragma once

#include "tiff/reader.h"

namespace vt {

struct StripDecoder {
    CreateFn create;
    StartChunkFn startChunk;
    DecodeRowsFn decodeRows;
    DestroyFn destroy;
};

extern const StripDecoder kUncompressedDecoder;  // Compression 1
extern const StripDecoder kPackBitsDecoder;      // Compression 32773
extern const StripDecoder kLzwDecoder;           // Compression 5
extern const StripDecoder kCcittDecoder;         // Compression 2 and 3

// The next rowCount rows of the uncompressed decoder's current chunk, as
// they lie back to back in its read-ahead (refilled at the first of them
// where needed), the state then standing behind them; the bytes stay valid
// until the state is used again. Null, with no row taken, when they do not
// fit the buffer or the file ends before them: decodeRows then delivers them
// one by one as usual, up to the row the file cannot complete. The caller
// keeps the rows inside the chunk.
const uint8_t* UncompressedTakeRows(void* state, uint32_t rowBytes, uint32_t rowCount);

}  // namespace vt
