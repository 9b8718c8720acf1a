// The Deflate decoder (Compression 8, and 32946 as older writers named it):
// each chunk is one zlib stream, inflated by zlib from the state's stream
// buffer. The decoder streams, as LZW does: it holds no chunk and no
// image, only zlib's state and its 32 KB window, the stream buffer and a
// buffer of decoded bytes read ahead for narrow rows.
//
// zlib obtains its memory through the state's own allocator, which carves
// it from an arena in the state's block, and libdeflate's decompressor is a
// block of its own: `create` obtains all the decoder ever takes, so
// decoding allocates nothing, and a failing allocation is the filter's own
// (RE_NO_MEMORY at `create`).
//
// Where the time goes: zlib's fast loop runs only while 258 bytes of output
// room are left, so the end of every call is decoded by its slow loop, and
// every call copies its output into zlib's window. A row of a few hundred
// bytes (the rows of tiles, of narrow strips) inflated by a call of its own
// thus spent a third of its bytes in the slow loop; such rows are inflated
// a stretch of rows at a time into the read-ahead buffer and copied out.
// Wide rows go straight into the destination.
//
// A chunk whose decoded bytes fit the state's share of the stream budget
// (at most kWholeChunkMost) is first decoded whole by libdeflate, about
// twice as fast as zlib, into the read-ahead, from its compressed bytes in
// the stream buffer or an input buffer the states share (see kLongReadBytes);
// its rows are then copied out. libdeflate needs the whole stream at once,
// and the decoder does not know where a chunk's data end (byte counts are
// not used): it hands over the bytes up to the chunk that follows in the
// file where the chunk offsets show it, else all the buffer may hold for a
// state's first chunk, then about one and a half times what the previous
// chunk took; and all the buffer may hold if that was too little. Where libdeflate cannot
// decode the chunk (data it rejects, a stream longer than the chunk) zlib
// decodes it from its start, row by row as above, and has the last word:
// both give the same rows and codes.
//
// A stream that ends before the rows do (zlib's end of stream) leaves the
// rest of the row, and the later rows of the chunk, as the buffer held
// them, as an LZW End code does; data that ends with the file raises
// RE_EOF from the stream, and data that zlib rejects RE_BAD_DEFLATE_DATA.
#include <zlib.h>

#include <cstddef>
#include <cstring>

// The native build links its own copy of libdeflate with every symbol
// renamed, so that its allocator is the filter's alone: libdeflate keeps
// one allocator per copy, and a host (or libtiff in the tests) may use the
// system's in the same process.
#if defined(VT_LIBDEFLATE_RENAMED)
#define libdeflate_alloc_decompressor vt_libdeflate_alloc_decompressor
#define libdeflate_free_decompressor vt_libdeflate_free_decompressor
#define libdeflate_zlib_decompress_ex vt_libdeflate_zlib_decompress_ex
#define libdeflate_set_memory_allocator vt_libdeflate_set_memory_allocator
#endif
#include <libdeflate.h>

#include "base/blocks.h"
#include "base/failure.h"
#include "pixels/decoders.h"
#include "pixels/simd.h"
#include "tiff/file.h"

namespace vt {
namespace {

// zlib's inflate state (about 7 KB, less on 32-bit targets) and its window
// of 32 KB, with room to spare; a request beyond it fails as zlib's
// allocation would.
enum : uint32_t { kZlibArenaBytes = 40960, kArenaAlign = 16 };

// Rows of at least this many bytes are inflated straight into the
// destination: the slow loop at their end is then a few per cent of them.
enum : uint32_t { kDirectRowBytes = 8192 };

// The largest chunk decoded whole (a 256 x 256 tile of four samples), and
// the compressed bytes the stream may hold for it: a stored block of zlib
// adds 5 bytes in 65535, its header and checksum 6; the rest is room.
enum : uint32_t { kWholeChunkMost = 262144 };

constexpr uint32_t WholeInputBytes(uint32_t decoded) {
    return decoded + decoded / 4 + 1024;
}

// How a state reads a chunk it decodes whole. Where its chunks follow one
// another in the file (one chunk column: strips, or a plane's strips), its
// stream buffer is large and a refill reads all it holds, which brings in
// the chunks that follow: a read of each chunk's own costs about as much
// again as copying its bytes. Where several columns of chunks lie side by
// side (tiles), a state's next chunk lies elsewhere: the states read their
// chunks, each as it is decoded whole, into one input buffer that the first
// state holds for them all, so that it stays in the cache and the states'
// own stream buffers keep only zlib's share.
enum : uint32_t { kLongReadBytes = 131072 };

// The bytes of the next row fetched into the cache ahead of its band, at
// most, and the cache line's size.
enum : uint32_t { kPrefetchMost = 4096, kCacheLine = 64 };

struct DeflateState {
    z_stream zlib;
    StreamBuffer stream;
    libdeflate_decompressor* whole;  // null where chunks are not decoded whole
    uint8_t* input;                  // the shared input buffer, or null where the stream serves
    uint32_t inputCapacity;
    uint32_t chunkOffset;
    uint32_t inputGuess;    // the compressed bytes to hand libdeflate; 0 before the first chunk
    uint32_t nextGap;       // the chunk's distance to the next chunk in the file, 0 if unknown
    uint32_t prefetchRows;  // 1 where the next band's row is fetched ahead (TakeAhead)
    uint32_t lends;         // 1 where rows are lent (DeflateTakeRows)
    // The chunk's rows and data unit rows, as the layout gives them.
    uint32_t chunkRowBytes, chunkRows, unitRowBytes, unitRows;
    uint8_t* arena;      // zlib's memory
    uint32_t arenaUsed;  // bytes of the arena handed out
    uint8_t* ahead;      // decoded bytes read ahead, from aheadNext to aheadEnd
    uint32_t aheadCapacity;
    uint32_t aheadNext;
    uint32_t aheadEnd;
    uint32_t directFrom;  // rows of at least this many bytes are inflated in place
    uint32_t ended;       // 1 once the chunk's stream has ended
    uint32_t sized;       // 1 once undecoded is known (the chunk's first row)
    uint32_t undecoded;   // bytes of the chunk's rows not yet inflated
    // The arena, the read-ahead, the stream's storage and, in the first
    // state of those that share it, the input buffer follow the state in
    // the same block.
};

uint32_t AlignUp(uint32_t n) {
    return (n + kArenaAlign - 1) / kArenaAlign * kArenaAlign;
}

// The decoded bytes of a chunk: its rows, or its rows of data units.
uint64_t ChunkDecodedBytes(const ImageLayout& layout) {
    const uint64_t rows = uint64_t{layout.storedChunkRowBytes} * layout.chunkLength;
    const uint64_t units = uint64_t{layout.storedUnitRowBytes} * layout.unitChunkLength;
    return rows > units ? rows : units;
}

// The read-ahead's, the stream buffer's and the shared input buffer's
// sizes: a whole chunk and room for its compressed bytes where the chunk
// fits the state's share of the budget, else the share of the stream
// buffer each, so that images of many tile columns keep small states.
struct Sizes {
    uint32_t ahead;
    uint32_t stream;
    uint32_t input;  // 0 where the stream serves whole chunks, or none are decoded whole
    bool whole;
};

uint32_t StateCount(const TiffReader* reader) {
    const uint64_t states = uint64_t{reader->layout.planeCount} * reader->layout.chunksAcross;
    return states == 0 ? 1 : states > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(states);
}

Sizes SizesFor(const TiffReader* reader) {
    const uint64_t decoded = ChunkDecodedBytes(reader->layout);
    uint64_t budget = kStreamBudget / StateCount(reader);
    if (budget > kWholeChunkMost) budget = kWholeChunkMost;
    const uint32_t share = StreamCapacity(reader, kStreamBufferSize);
    if (reader->kernels.deflateWholeChunks && decoded > 0 && decoded <= budget) {
        const uint32_t n = static_cast<uint32_t>(decoded);
        const uint32_t input = WholeInputBytes(n);
        if (reader->layout.chunksAcross > 1) return {n, share, input, true};
        const uint32_t longer = StreamCapacity(reader, kLongReadBytes);
        return {n, longer > input ? longer : input, 0, true};
    }
    return {share, share, 0, false};
}

// The state's block; StateBytes adds libdeflate's decompressor, a block of
// its own (about 11 KB in libdeflate 1.14, counted with room), and each
// state's part of the shared input buffer.
enum : uint32_t { kDecompressorBytes = 16384 };

uint32_t BlockBytes(const Sizes& sizes) {
    return AlignUp(static_cast<uint32_t>(sizeof(DeflateState))) + kZlibArenaBytes + AlignUp(sizes.ahead) +
           StreamStorageBytes(sizes.stream);
}

uint32_t DeflateStateBytes(const TiffReader* reader) {
    const Sizes sizes = SizesFor(reader);
    if (!sizes.whole) return BlockBytes(sizes);
    const uint32_t states = StateCount(reader);
    return BlockBytes(sizes) + kDecompressorBytes + (AlignUp(sizes.input) + states - 1) / states;
}

voidpf ArenaAlloc(voidpf opaque, uInt items, uInt size) {
    auto* s = static_cast<DeflateState*>(opaque);
    const uint64_t bytes = uint64_t{items} * size;
    if (bytes > kZlibArenaBytes - s->arenaUsed) return Z_NULL;
    uint8_t* block = s->arena + s->arenaUsed;
    s->arenaUsed += AlignUp(static_cast<uint32_t>(bytes));
    if (s->arenaUsed > kZlibArenaBytes) s->arenaUsed = kZlibArenaBytes;
    return block;
}

// The arena goes with the state's block.
void ArenaFree(voidpf, voidpf) {
}

// libdeflate's memory: a block of the filter's, or null, which libdeflate
// reports as no memory.
void* WholeAlloc(size_t bytes) {
    return bytes > 0xFFFFFFFFu ? nullptr : TryAllocBlock(static_cast<uint32_t>(bytes));
}

void WholeFree(void* block) {
    FreeBlock(block);
}

void* DeflateCreate(TiffReader* reader) {
    const Sizes sizes = SizesFor(reader);
    // The reader's states are made in turn: the first (none made before it)
    // holds the input buffer, the later ones use it.
    const DeflateState* first = nullptr;
    if (sizes.input != 0 && reader->decoderStates != nullptr)
        first = static_cast<const DeflateState*>(reader->decoderStates[0]);
    const uint32_t own = sizes.input != 0 && first == nullptr ? AlignUp(sizes.input) : 0;
    auto* s = static_cast<DeflateState*>(AllocBlock(BlockBytes(sizes) + own));
    uint8_t* at = reinterpret_cast<uint8_t*>(s) + AlignUp(static_cast<uint32_t>(sizeof(DeflateState)));
    s->arena = at;
    at += kZlibArenaBytes;
    s->ahead = at;
    s->aheadCapacity = sizes.ahead;
    at += AlignUp(sizes.ahead);
    StreamAttach(&s->stream, &reader->streamWindow, at, sizes.stream);
    at += StreamStorageBytes(sizes.stream);
    s->input = own != 0 ? at : first != nullptr ? first->input : nullptr;
    s->inputCapacity = sizes.input;
    s->prefetchRows = s->input != nullptr && reader->kernels.simdLevel >= kSimdSse2;
    s->lends = sizes.whole && !reader->layout.predictor;
    s->chunkRowBytes = reader->layout.storedChunkRowBytes;
    s->chunkRows = reader->layout.chunkLength;
    s->unitRowBytes = reader->layout.storedUnitRowBytes;
    s->unitRows = reader->layout.unitChunkLength;
    s->directFrom = s->aheadCapacity / 2 < kDirectRowBytes ? s->aheadCapacity / 2 : uint32_t{kDirectRowBytes};
    s->zlib.zalloc = ArenaAlloc;
    s->zlib.zfree = ArenaFree;
    s->zlib.opaque = s;
    bool ready = inflateInit(&s->zlib) == Z_OK;
    if (ready && sizes.whole) {
        // The same functions every time, so setting them again while other
        // states hold decompressors changes nothing.
        libdeflate_set_memory_allocator(WholeAlloc, WholeFree);
        s->whole = libdeflate_alloc_decompressor();
        ready = s->whole != nullptr;
    }
    if (!ready) {
        FreeBlock(s);
        RaiseError(RE_NO_MEMORY);
    }
    return s;
}

// How far the chunk at `offset` lies before the chunk that follows it in the
// file, where the chunk offsets ascend about it (as writers lay chunks out):
// the guess of its compressed bytes that is most often exact. 0 where they
// do not say.
uint32_t GapToNextChunk(const ImageLayout& layout, uint32_t offset) {
    const uint32_t* const offsets = layout.chunkOffsets;
    if (offsets == nullptr || layout.chunkCount < 2) return 0;
    uint32_t low = 0, high = layout.chunkCount;  // the first offset above `offset` lies in [low, high]
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (offsets[mid] <= offset) low = mid + 1;
        else high = mid;
    }
    if (low == 0 || low == layout.chunkCount || offsets[low - 1] != offset) return 0;
    return offsets[low] - offset;
}

void DeflateStartChunk(TiffReader* reader, void* state, uint32_t chunkOffset) {
    auto* s = static_cast<DeflateState*>(state);
    if (s->whole != nullptr) s->nextGap = GapToNextChunk(reader->layout, chunkOffset);
    inflateReset(&s->zlib);
    s->aheadNext = 0;
    s->aheadEnd = 0;
    s->ended = 0;
    s->sized = 0;
    s->undecoded = 0;
    s->chunkOffset = chunkOffset;
    StreamRestart(&s->stream, chunkOffset);
}

// The bytes of the chunk's rows, found from the first row's size: rows of
// the chunk's stored row size are the chunk's rows, others its data units.
// Zero when the layout does not say (the read-ahead is then unbounded).
uint32_t ChunkBytes(const DeflateState* s, uint32_t rowBytes) {
    uint32_t rows = 0;
    if (rowBytes == s->chunkRowBytes) rows = s->chunkRows;
    if (rowBytes == s->unitRowBytes && s->unitRows > rows) rows = s->unitRows;
    const uint64_t bytes = uint64_t{rows} * rowBytes;
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

// Inflates up to `count` bytes into `out` from the stream, counting them off
// the chunk's undecoded bytes; the number written, fewer only when the
// chunk's stream ends.
uint32_t Inflate(DeflateState* s, uint8_t* out, uint32_t count) {
    z_stream* const z = &s->zlib;
    StreamBuffer* const stream = &s->stream;
    z->next_out = out;
    z->avail_out = count;
    while (z->avail_out > 0) {
        if (stream->next == stream->filled) StreamReload(stream);  // RE_EOF when the file has no more
        z->next_in = stream->data + stream->next;
        z->avail_in = stream->filled - stream->next;
        const int result = inflate(z, Z_NO_FLUSH);
        stream->next = static_cast<uint32_t>(z->next_in - stream->data);
        if (result == Z_STREAM_END) {
            s->ended = 1;
            break;
        }
        if (result == Z_MEM_ERROR) RaiseError(RE_NO_MEMORY);
        // Z_BUF_ERROR only when zlib could take no input (it needs more)
        // or give no output; with both at hand the data is at fault.
        if (result != Z_OK && !(result == Z_BUF_ERROR && z->avail_in == 0)) RaiseError(RE_BAD_DEFLATE_DATA);
    }
    const uint32_t got = count - z->avail_out;
    s->undecoded = s->undecoded > got ? s->undecoded - got : 0;
    return got;
}

// A hint that `at` is read soon, on a processor with SSE (the state's
// prefetchRows). The 32-bit build targets processors from before SSE, for
// which gcc emits no prefetch, so the instruction is written out there.
inline void Prefetch(const uint8_t* at) {
#if defined(__i386__) && !defined(__SSE__)
    __asm__ volatile("prefetcht0 %0" : : "m"(*at));
#else
    __builtin_prefetch(at);
#endif
}

// Hands out up to `count` bytes of the read-ahead; the number taken.
uint32_t TakeAhead(DeflateState* s, uint8_t* out, uint32_t count) {
    uint32_t n = s->aheadEnd - s->aheadNext;
    if (n > count) n = count;
    std::memcpy(out, s->ahead + s->aheadNext, n);
    s->aheadNext += n;
    if (s->prefetchRows) {
        // Tiles side by side: the chunk was decoded whole a band or more
        // ago and the other columns' chunks since, so its rows have left the
        // cache; the next band's row (as long as this one) is fetched while
        // the other columns are served.
        uint32_t next = s->aheadEnd - s->aheadNext;
        if (next > n) next = n;
        if (next > kPrefetchMost) next = kPrefetchMost;
        for (uint32_t i = 0; i < next; i += kCacheLine) Prefetch(s->ahead + s->aheadNext + i);
    }
    return n;
}

// Inflates the next stretch of the chunk, at most the rest of its rows, into
// the read-ahead.
void ReadAhead(DeflateState* s) {
    uint32_t want = s->aheadCapacity;
    if (s->undecoded != 0 && s->undecoded < want) want = s->undecoded;
    const uint32_t got = Inflate(s, s->ahead, want);
    s->aheadNext = 0;
    s->aheadEnd = got;
}

// The chunk's first `count` compressed bytes (fewer where the file ends,
// *fileEnds then set), of which `held` are at hand already: where the state
// reads into the shared input buffer, the rest read behind them; else from
// the stream, which keeps what it holds. Null when no byte is there.
const uint8_t* ChunkInput(DeflateState* s, uint32_t held, uint32_t* count, bool* fileEnds) {
    if (s->input != nullptr) {
        // A chunk at the end of the 32-bit positions ends there.
        if (*count - held > 0xFFFFFFFFu - s->chunkOffset - held) {
            *fileEnds = true;
            *count = held;
            return held > 0 ? s->input : nullptr;
        }
        FileSeek(s->chunkOffset + held);
        const uint32_t got = held + FileReadSome(s->input + held, *count - held);
        if (got < *count) {
            *fileEnds = true;
            *count = got;
        }
        return got > 0 ? s->input : nullptr;
    }
    StreamBuffer* const stream = &s->stream;
    const uint8_t* in = StreamHeldAt(stream, s->chunkOffset, *count);
    if (in != nullptr) return in;
    // A refill of all the buffer holds, which brings in the chunks that
    // follow.
    StreamPlanNextRefill(stream, stream->capacity);
    in = StreamRefillAt(stream, s->chunkOffset, *count);
    if (in != nullptr) return in;
    *fileEnds = true;
    *count = StreamHeldFrom(stream, s->chunkOffset);
    return StreamHeldAt(stream, s->chunkOffset, *count);
}

// libdeflate over the chunk's `count` compressed bytes from its start, `held`
// of them at hand (in the input buffer): true when it decoded the chunk,
// whose bytes then fill the read-ahead.
bool DecodeWholeFrom(DeflateState* s, uint32_t held, uint32_t* count, uint32_t decoded, bool* fileEnds) {
    const uint8_t* in = ChunkInput(s, held, count, fileEnds);
    if (in == nullptr) return false;
    size_t used = 0, got = 0;
    if (libdeflate_zlib_decompress_ex(s->whole, in, *count, s->ahead, decoded, &used, &got) != LIBDEFLATE_SUCCESS)
        return false;
    s->aheadNext = 0;
    s->aheadEnd = static_cast<uint32_t>(got);
    s->ended = 1;
    s->inputGuess = static_cast<uint32_t>(used + used / 2 + 64);
    return true;
}

// The chunk decoded whole where libdeflate can: with the bytes up to the
// next chunk in the file, or where that is not known the bytes the last
// chunk took and half as many again (all the buffer may hold for the
// first), then with all the buffer may hold. Otherwise zlib starts the
// chunk afresh.
void DecodeWholeChunk(DeflateState* s, uint32_t decoded) {
    const uint32_t most = s->input != nullptr ? s->inputCapacity : s->stream.capacity;
    uint32_t guess = s->nextGap != 0 ? s->nextGap : s->inputGuess != 0 ? s->inputGuess : most;
    if (guess > most) guess = most;
    bool fileEnds = false;
    uint32_t count = guess;
    if (DecodeWholeFrom(s, 0, &count, decoded, &fileEnds)) return;
    if (guess < most && !fileEnds) {
        count = most;
        if (DecodeWholeFrom(s, guess, &count, decoded, &fileEnds)) return;
    }
    s->inputGuess = 0;
    // A chunk libdeflate cannot decode is started again by the plane
    // assembler when it lends no rows, and decoded twice more: no rows are
    // lent from here on.
    s->lends = 0;
    StreamRestart(&s->stream, s->chunkOffset);
}

// At the chunk's first row: its size, and the chunk decoded whole where it
// fits the read-ahead.
void SizeChunk(DeflateState* s, uint32_t rowBytes) {
    s->undecoded = ChunkBytes(s, rowBytes);
    s->sized = 1;
    if (s->whole != nullptr && s->undecoded != 0 && s->undecoded <= s->aheadCapacity) DecodeWholeChunk(s, s->undecoded);
}

void DeflateDecodeRows(TiffReader*, void* state, uint8_t* destination, uint32_t, uint32_t rowBytes) {
    auto* s = static_cast<DeflateState*>(state);
    if (!s->sized) SizeChunk(s, rowBytes);
    uint32_t need = rowBytes;
    uint8_t* out = destination;
    const uint32_t taken = TakeAhead(s, out, need);
    out += taken;
    need -= taken;
    while (need > 0 && !s->ended) {
        if (need >= s->directFrom) {
            const uint32_t got = Inflate(s, out, need);
            out += got;
            need -= got;
        } else {
            ReadAhead(s);
            const uint32_t n = TakeAhead(s, out, need);
            out += n;
            need -= n;
        }
    }
}

// Rows of a chunk decoded whole are lent where they lie in the read-ahead,
// all of them decoded: the separate-plane assembler interleaves them from
// there. Not where a predictor is to be undone on them.
const uint8_t* DeflateTakeRows(void* state, uint32_t rowBytes, uint32_t rowCount) {
    auto* s = static_cast<DeflateState*>(state);
    if (!s->lends) return nullptr;
    if (!s->sized) SizeChunk(s, rowBytes);
    const uint64_t wanted = uint64_t{rowBytes} * rowCount;
    if (wanted > s->aheadEnd - s->aheadNext) return nullptr;
    const uint8_t* rows = s->ahead + s->aheadNext;
    s->aheadNext += static_cast<uint32_t>(wanted);
    return rows;
}

void DeflateDestroy(TiffReader*, void* state) {
    if (state == nullptr) return;
    auto* s = static_cast<DeflateState*>(state);
    if (s->whole != nullptr) libdeflate_free_decompressor(s->whole);
    FreeBlock(state);
}

}  // namespace

const StripDecoder kDeflateDecoder = {DeflateCreate,  DeflateStartChunk, DeflateDecodeRows,
                                      DeflateDestroy, DeflateStateBytes, DeflateTakeRows};

}  // namespace vt
