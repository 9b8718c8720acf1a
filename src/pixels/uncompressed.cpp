// The uncompressed decoder (Compression 1): a chunk's rows lie back to back
// in the file, each exactly rowBytes bytes. Each row is one seek and one
// read straight into the destination.
#include "pixels/decoders.h"

#include "base/blocks.h"
#include "tiff/file.h"

namespace vt {
namespace {

struct UncompressedState {
    uint32_t rowPos;  // file position of the next row's first byte
};

void* UncompressedCreate(TiffReader*) {
    return AllocBlock(sizeof(UncompressedState));
}

void UncompressedStartChunk(TiffReader*, void* state, uint32_t chunkOffset) {
    static_cast<UncompressedState*>(state)->rowPos = chunkOffset;
}

void UncompressedDecodeRows(TiffReader*, void* state, uint8_t* destination, uint32_t /*width*/,
                            uint32_t rowBytes) {
    auto* s = static_cast<UncompressedState*>(state);
    FileSeek(s->rowPos);
    FileRead(destination, rowBytes);
    s->rowPos += rowBytes;
}

void UncompressedDestroy(TiffReader*, void* state) {
    if (state) FreeBlock(state);
}

}  // namespace

const StripDecoder kUncompressedDecoder = {UncompressedCreate, UncompressedStartChunk, UncompressedDecodeRows,
                                           UncompressedDestroy};

}  // namespace vt
