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
//
// The first refill of a chunk that starts outside the buffer is small, so
// that chunks of a few rows (narrow tiles) cost no large read; later
// refills read as much as the run has taken so far, at least
// kStreamBufferSize, up to the buffer. A state of a chunk column that is the
// only one across reads on through the chunks of its plane, which often lie
// back to back, so its buffer is larger: fewer and larger reads cost the
// system less per byte.
//
// UncompressedTakeRows lends several rows where they lie in the buffer, for
// the separate-plane assembler, which interleaves them from there instead of
// copying them into its plane buffers first.
#include <cstring>

#include "base/blocks.h"
#include "base/failure.h"
#include "pixels/decoders.h"
#include "platform/platform.h"
#include "tiff/file.h"

namespace vt {
namespace {

// The system copies a read fastest when the destination stands at the
// same place within a 64-byte line as the file position does: a refill
// reads to the address of its position modulo 64 in a line-aligned area,
// as a stream's refill does.
constexpr uint32_t kLine = kStreamLine;

struct UncompressedState {
    uint32_t rowPos;     // file position of the next row's first byte
    uint32_t bufferPos;  // file position of data[0]
    uint32_t filled;     // valid bytes in data
    uint32_t capacity;   // bytes the buffer takes in one refill
    uint32_t started;    // 1 until the first refill of a chunk that starts outside the buffer
    uint32_t fetched;    // bytes read since such a chunk started: sets the next refill's size
    uint8_t* data;       // the byte at bufferPos, inside the area behind the state
};

// The state and its buffer in one block: capacity bytes behind a line
// boundary and as many as a position can be off it.
uint32_t StateBytes(uint32_t capacity) {
    return static_cast<uint32_t>(sizeof(UncompressedState)) + 2 * kLine + capacity;
}

uint8_t* Area(UncompressedState* s) {
    const uintptr_t behind = reinterpret_cast<uintptr_t>(s + 1);
    return reinterpret_cast<uint8_t*>((behind + kLine - 1) & ~uintptr_t{kLine - 1});
}

// Tiles keep the usual size, or their share of the budget: every tile
// column has a state of its own.
uint32_t UncompressedCapacity(const TiffReader* reader) {
    return StreamCapacity(reader, reader->chunksAcross == 1 ? LongReadAhead(reader) : uint32_t{kStreamBufferSize});
}

uint32_t UncompressedStateBytes(const TiffReader* reader) {
    return StateBytes(UncompressedCapacity(reader));
}

void* UncompressedCreate(TiffReader* reader) {
    const uint32_t capacity = UncompressedCapacity(reader);
    auto* s = static_cast<UncompressedState*>(AllocBlock(StateBytes(capacity)));
    s->capacity = capacity;
    s->data = Area(s);
    return s;
}

void UncompressedStartChunk(TiffReader*, void* state, uint32_t chunkOffset) {
    auto* s = static_cast<UncompressedState*>(state);
    s->rowPos = chunkOffset;
    // A chunk that starts inside the buffer, or right behind it, continues
    // the bytes already read (the next strip of a plane): read on at full
    // size.
    const bool continues = s->filled > 0 && chunkOffset >= s->bufferPos && chunkOffset - s->bufferPos <= s->filled;
    if (!continues) {
        s->started = 1;
        s->fetched = 0;
    }
}

// Refills the buffer at pos with at least `need` bytes wanted (need <=
// capacity); false when the file has fewer, the buffer then holding what
// arrived.
bool Refill(UncompressedState* s, uint32_t pos, uint32_t need) {
    uint32_t want = kStreamFirstRefill;
    if (!s->started) {
        want = s->fetched < kStreamBufferSize ? kStreamBufferSize : s->fetched;
        if (want > s->capacity) want = s->capacity;
    }
    if (want < need) want = need;
    s->filled = 0;
    s->bufferPos = pos;
    s->data = Area(s) + pos % kLine;
    FileSeek(pos);
    const int32_t got = PlatformRead(tiffFile.handle, s->data, want);
    if (got < 0) RaiseError(RE_EOF);
    s->filled = static_cast<uint32_t>(got);
    s->started = 0;
    s->fetched += s->filled;
    return s->filled >= need;
}

void UncompressedDecodeRows(TiffReader*, void* state, uint8_t* destination, uint32_t /*width*/, uint32_t rowBytes) {
    auto* s = static_cast<UncompressedState*>(state);
    const uint32_t pos = s->rowPos;
    // Whether the buffer holds the whole row, in arithmetic that cannot wrap.
    const bool buffered = pos >= s->bufferPos && pos - s->bufferPos <= s->filled &&
                          s->filled - (pos - s->bufferPos) >= rowBytes;
    if (buffered) {
        std::memcpy(destination, s->data + (pos - s->bufferPos), rowBytes);
    } else if (rowBytes > s->capacity) {
        FileSeek(pos);
        FileRead(destination, rowBytes);
    } else {
        if (!Refill(s, pos, rowBytes)) {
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

const uint8_t* UncompressedTakeRows(void* state, uint32_t rowBytes, uint32_t rowCount) {
    auto* s = static_cast<UncompressedState*>(state);
    const uint64_t wanted = uint64_t{rowBytes} * rowCount;
    if (wanted > s->capacity) return nullptr;
    const uint32_t bytes = static_cast<uint32_t>(wanted);
    const uint32_t pos = s->rowPos;
    const bool buffered = pos >= s->bufferPos && pos - s->bufferPos <= s->filled &&
                          s->filled - (pos - s->bufferPos) >= bytes;
    if (!buffered && !Refill(s, pos, bytes)) return nullptr;
    s->rowPos = pos + bytes;
    return s->data + (pos - s->bufferPos);
}

const StripDecoder kUncompressedDecoder = {UncompressedCreate, UncompressedStartChunk, UncompressedDecodeRows,
                                           UncompressedDestroy, UncompressedStateBytes};

}  // namespace vt
