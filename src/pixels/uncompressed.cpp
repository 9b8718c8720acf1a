// The uncompressed decoder (Compression 1): a chunk's rows lie back to back
// in the file, each exactly rowBytes bytes.
//
// Rows are copied out of the state's stream buffer rather than read one by
// one: with separate planes or narrow rows a row is a few kilobytes, and a
// seek and a read for each cost more than the copy. The stream is read by
// position (StreamBytesAt): a refill reads at the row it is needed for, so
// every row comes from the file's bytes at its own position, and a row the
// file cannot complete raises RE_EOF as its own read did, with the bytes
// that arrived copied first. The buffer outlives startChunk: the next chunk
// of a plane often starts inside what is already buffered. Rows larger than
// the buffer are read straight into the destination.
//
// The first refill of a chunk that starts outside the buffer is small, so
// that chunks of a few rows (narrow tiles) cost no large read; later
// refills read as much as the run has taken so far, at least
// kStreamBufferSize, up to the buffer. A state of a chunk column that is the
// only one across reads on through the chunks of its plane, which often lie
// back to back, so its buffer is larger: fewer and larger reads cost the
// system less per byte.
//
// The decoder lends several rows where they lie in the buffer (takeRows),
// for the separate-plane assembler, which interleaves them from there
// instead of copying them into its plane buffers first.
#include <cstring>

#include "base/blocks.h"
#include "base/failure.h"
#include "pixels/decoders.h"
#include "tiff/file.h"

namespace vt {
namespace {

struct UncompressedState {
    uint32_t rowPos;  // file position of the next row's first byte
    StreamBuffer stream;
    // The stream's storage follows the state in the same block.
};

// Tiles keep the usual size, or their share of the budget: every tile
// column has a state of its own.
uint32_t UncompressedCapacity(const TiffReader* reader) {
    return StreamCapacity(reader,
                          reader->layout.chunksAcross == 1 ? LongReadAhead(reader) : uint32_t{kStreamBufferSize});
}

uint32_t UncompressedStateBytes(const TiffReader* reader) {
    return static_cast<uint32_t>(sizeof(UncompressedState)) + StreamStorageBytes(UncompressedCapacity(reader));
}

void* UncompressedCreate(TiffReader* reader) {
    const uint32_t capacity = UncompressedCapacity(reader);
    auto* s = static_cast<UncompressedState*>(AllocBlock(UncompressedStateBytes(reader)));
    StreamAttach(&s->stream, &reader->streamWindow, reinterpret_cast<uint8_t*>(s + 1), capacity, kStreamBufferSize);
    return s;
}

void UncompressedStartChunk(TiffReader*, void* state, uint32_t chunkOffset) {
    auto* s = static_cast<UncompressedState*>(state);
    s->rowPos = chunkOffset;
    StreamRunFrom(&s->stream, chunkOffset);
}

void UncompressedDecodeRows(TiffReader*, void* state, uint8_t* destination, uint32_t /*width*/, uint32_t rowBytes) {
    auto* s = static_cast<UncompressedState*>(state);
    const uint32_t pos = s->rowPos;
    if (const uint8_t* held = StreamHeldAt(&s->stream, pos, rowBytes)) {
        std::memcpy(destination, held, rowBytes);
    } else if (rowBytes > s->stream.capacity) {
        FileSeek(pos);
        FileRead(destination, rowBytes);
    } else {
        const uint8_t* row = StreamRefillAt(&s->stream, pos, rowBytes);
        if (row == nullptr) {
            std::memcpy(destination, StreamHeldAt(&s->stream, pos, 0), StreamHeldFrom(&s->stream, pos));
            RaiseError(RE_EOF);
        }
        std::memcpy(destination, row, rowBytes);
    }
    s->rowPos = pos + rowBytes;
}

const uint8_t* UncompressedTakeRows(void* state, uint32_t rowBytes, uint32_t rowCount) {
    auto* s = static_cast<UncompressedState*>(state);
    const uint64_t wanted = uint64_t{rowBytes} * rowCount;
    if (wanted > s->stream.capacity) return nullptr;
    const uint32_t pos = s->rowPos;
    const uint8_t* rows = StreamBytesAt(&s->stream, pos, static_cast<uint32_t>(wanted));
    if (rows != nullptr) s->rowPos = pos + static_cast<uint32_t>(wanted);
    return rows;
}

void UncompressedDestroy(TiffReader*, void* state) {
    if (state) FreeBlock(state);
}

}  // namespace

const StripDecoder kUncompressedDecoder = {UncompressedCreate,  UncompressedStartChunk, UncompressedDecodeRows,
                                           UncompressedDestroy, UncompressedStateBytes, UncompressedTakeRows};

}  // namespace vt
