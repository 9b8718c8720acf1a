// The uncompressed decoder (Compression 1): a chunk's rows lie back to back
// in the file, each exactly rowBytes bytes.
//
// Rows are copied out of a read-ahead buffer of the chunk's bytes rather
// than read one by one: with separate planes or narrow rows a row is a few
// kilobytes, and a seek and a read for each cost more than the copy. A
// refill reads at the row it is needed for, so every row comes from the
// file's bytes at its own position, and a row the file cannot complete
// raises RE_EOF as its own read did, with the bytes that arrived copied
// first. The buffer outlives startChunk: the next chunk of a plane often
// starts inside what is already buffered. Rows larger than the buffer are
// read straight into the destination.
#include <cstring>

#include "base/blocks.h"
#include "base/failure.h"
#include "pixels/decoders.h"
#include "platform/platform.h"
#include "tiff/file.h"

namespace vt {
namespace {

struct UncompressedState {
    uint32_t rowPos;     // file position of the next row's first byte
    uint32_t bufferPos;  // file position of data[0]
    uint32_t filled;     // valid bytes in data
    uint32_t started;    // 1 until the first refill of a chunk that starts outside the buffer
    uint8_t data[kStreamBufferSize];
};

void* UncompressedCreate(TiffReader*) {
    return AllocBlock(sizeof(UncompressedState));
}

void UncompressedStartChunk(TiffReader*, void* state, uint32_t chunkOffset) {
    auto* s = static_cast<UncompressedState*>(state);
    s->rowPos = chunkOffset;
    // A chunk that starts inside the buffer continues bytes already read
    // (the next strip of a plane): read on at full size.
    s->started = chunkOffset >= s->bufferPos && chunkOffset - s->bufferPos < s->filled ? 0 : 1;
}

void UncompressedDecodeRows(TiffReader*, void* state, uint8_t* destination, uint32_t /*width*/,
                            uint32_t rowBytes) {
    auto* s = static_cast<UncompressedState*>(state);
    const uint32_t pos = s->rowPos;
    // Whether the buffer holds the whole row, in arithmetic that cannot wrap.
    const bool buffered = pos >= s->bufferPos && pos - s->bufferPos <= s->filled &&
                          s->filled - (pos - s->bufferPos) >= rowBytes;
    if (buffered) {
        std::memcpy(destination, s->data + (pos - s->bufferPos), rowBytes);
    } else if (rowBytes > kStreamBufferSize) {
        FileSeek(pos);
        FileRead(destination, rowBytes);
    } else {
        // The first refill of a chunk is small, so that chunks of a few
        // rows (narrow tiles) cost no large read.
        uint32_t want = s->started ? kStreamFirstRefill : kStreamBufferSize;
        if (want < rowBytes) want = rowBytes;
        s->filled = 0;
        FileSeek(pos);
        const int32_t got = PlatformRead(tiffFile.handle, s->data, want);
        if (got < 0) RaiseError(RE_EOF);
        s->bufferPos = pos;
        s->filled = static_cast<uint32_t>(got);
        s->started = 0;
        if (s->filled < rowBytes) {
            std::memcpy(destination, s->data, s->filled);
            RaiseError(RE_EOF);
        }
        std::memcpy(destination, s->data, rowBytes);
    }
    s->rowPos = pos + rowBytes;
}

void UncompressedDestroy(TiffReader*, void* state) {
    if (state) FreeBlock(state);
}

}  // namespace

const StripDecoder kUncompressedDecoder = {UncompressedCreate, UncompressedStartChunk, UncompressedDecodeRows,
                                           UncompressedDestroy};

}  // namespace vt
