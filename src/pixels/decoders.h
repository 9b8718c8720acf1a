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

}  // namespace vt
