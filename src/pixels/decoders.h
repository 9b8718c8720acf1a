// The strip decoders. Each one is a group of four operations over a state
// record of its own, the size of that state, and a capability that only
// some decoders have (takeRows, decodeRowRun, null elsewhere); the codec table
// (codecs.cpp) names each compression's group, and ChooseStripDecoder
// points the reader at it. A decoder only decodes: the band assembly
// undoes the predictor after each row where the compression allows one.
#pragma once

#include "pixels/reader.h"
#include "tiff/file.h"

// For the helpers of a decoder's inner loop that hold its locals by
// reference: a helper left out of line would take their addresses and keep
// them in memory.
#define VT_ALWAYS_INLINE __attribute__((always_inline))

namespace vt {

struct StripDecoder {
    CreateFn create;
    StartChunkFn startChunk;
    DecodeRowsFn decodeRows;
    DestroyFn destroy;
    // The bytes of the block that `create` obtains for this reader, and of
    // what the state takes beside it (libjpeg's memory for JPEG).
    uint32_t (*stateBytes)(const TiffReader* reader);
    TakeRowsFn takeRows;                    // null where the decoder cannot lend rows
    DecodeRowRunFn decodeRowRun = nullptr;  // null where decodeRows is all there is
};

extern const StripDecoder kUncompressedDecoder;
extern const StripDecoder kPackBitsDecoder;
extern const StripDecoder kLzwDecoder;
extern const StripDecoder kCcittDecoder;
extern const StripDecoder kDeflateDecoder;
extern const StripDecoder kJpegDecoder;

// The stream buffers of all the decoder states of an image (one per plane
// and chunk column) share a budget: each state's buffer is the budget's
// share, at most what the decoder wants and at least the first refill's 512
// bytes, so an image of thousands of tile columns costs no more buffer
// memory than one of a hundred (129 states keep the full 32512 bytes).
enum : uint32_t { kStreamBudget = 4u << 20 };

inline uint32_t StreamCapacity(const TiffReader* reader, uint32_t wanted) {
    uint64_t states = uint64_t{reader->layout.planeCount} * reader->layout.chunksAcross;
    if (states == 0) states = 1;
    uint32_t share = static_cast<uint32_t>(kStreamBudget / states) / kStreamLine * kStreamLine;
    if (share < kStreamFirstRefill) share = kStreamFirstRefill;
    return wanted < share ? wanted : share;
}

// Whether the image's streams share a window (StreamWindow): when their
// buffers are smaller than the usual size, which happens only with more
// than 129 states.
inline bool StreamsShareWindow(const TiffReader* reader) {
    return StreamCapacity(reader, kStreamBufferSize) < kStreamBufferSize;
}

// The buffer of a decoder whose reads are a large share of its time
// (uncompressed rows, PackBits) when few of its states run side by side:
// an eighth of the decoded image, between kStreamBufferSize and 128 KB.
// Obtaining a large zero-filled block costs about as much as reading that
// many bytes, so only images several times its size gain from it.
inline uint32_t LongReadAhead(const TiffReader* reader) {
    constexpr uint32_t kLongest = 131072;
    const uint64_t image = uint64_t{reader->layout.storedChunkRowBytes} * reader->layout.chunkLength *
                           reader->layout.chunksDown * reader->layout.chunksAcross;
    const uint64_t share = image / 8;
    if (share <= kStreamBufferSize) return kStreamBufferSize;
    return share < kLongest ? static_cast<uint32_t>(share) : kLongest;
}

}  // namespace vt
