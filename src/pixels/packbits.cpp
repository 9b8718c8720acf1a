// The PackBits decoder (Compression 32773). A header byte n introduces a
// run: 0..127 copies the next n + 1 bytes, 129..255 repeats the next byte
// 257 - n times, 128 does nothing. Runs are not cut at row ends: what does
// not fit a row is written at the start of the next, so a chunk decodes as
// one byte sequence whatever its runs do at row boundaries.
#include "pixels/decoders.h"

#include <cstring>

#include "base/blocks.h"
#include "pixels/simd.h"
#include "tiff/file.h"

namespace vt {
namespace {

// PackBits decodes at several gigabytes a second, so the platform's cost
// per read is a large share of its time: with few streams side by side its
// stream reads in larger pieces than the others (LongReadAhead; the refills
// still start small and grow with what the chunk has taken). Images of many
// tile columns or planes keep the usual size, so that their states stay
// small.
enum : uint32_t { kPackBitsLongStreamsAtMost = 4 };

uint32_t PackBitsCapacity(const TiffReader* reader) {
    const uint64_t streams = uint64_t{reader->layout.chunksAcross} * reader->layout.planeCount;
    return StreamCapacity(reader,
                          streams <= kPackBitsLongStreamsAtMost ? LongReadAhead(reader) : uint32_t{kStreamBufferSize});
}

struct PackBitsState {
    StreamBuffer stream;
    uint32_t runLeft;     // bytes the current run still has to write
    uint32_t runRepeats;  // 1: repeat run of repeatByte; 0: literal run from the stream
    uint8_t repeatByte;
    uint32_t simdLevel;  // the reader's, kept here where the row loop has it at hand
    // The stream's storage follows the state in the same block.
};

uint32_t PackBitsStateBytes(const TiffReader* reader) {
    return static_cast<uint32_t>(sizeof(PackBitsState)) + StreamStorageBytes(PackBitsCapacity(reader));
}

void* PackBitsCreate(TiffReader* reader) {
    auto* s = static_cast<PackBitsState*>(AllocBlock(PackBitsStateBytes(reader)));
    StreamAttach(&s->stream, &reader->streamWindow, reinterpret_cast<uint8_t*>(s + 1), PackBitsCapacity(reader));
    s->simdLevel = reader->kernels.simdLevel;
    return s;
}

void PackBitsStartChunk(TiffReader*, void* state, uint32_t chunkOffset) {
    auto* s = static_cast<PackBitsState*>(state);
    s->runLeft = 0;
    s->runRepeats = 0;
    StreamRestart(&s->stream, chunkOffset);
}

// Passes over the no-op headers (128) from `in` on, up to `end`, eight at
// a time. They deliver nothing, so a stretch of them cost a turn of the
// run-by-run loop each, for every state that decodes it: rows of narrow
// tiles (fewer than 128 bytes, below the whole-run loops) are decoded run
// by run, and thousands of tile columns may share such a stretch (a file of
// 93 KB took seconds). The whole-run loops keep their one turn per no-op:
// they take rows of 128 bytes or more, which at most 256 tiles span.
inline const uint8_t* SkipNoOps(const uint8_t* in, const uint8_t* end) {
    constexpr uint64_t kNoOps = 0x8080808080808080ull;
    while (end - in >= 8) {
        uint64_t word;
        std::memcpy(&word, in, 8);
        if (word != kNoOps) break;
        in += 8;
    }
    while (in < end && *in == 128) ++in;
    return in;
}

// Writes `count` literal bytes from the stream: whole spans of the stream's
// buffer at a time, refilling it (one platform read) whenever it runs dry.
inline void CopyLiteral(StreamBuffer* stream, uint8_t* destination, uint32_t count) {
    while (count > 0) {
        uint32_t available = static_cast<uint32_t>(stream->filled - stream->next);
        if (available == 0) {
            *destination++ = StreamRefill(stream);
            --count;
            continue;
        }
        if (available > count) available = count;
        std::memcpy(destination, stream->data + stream->next, available);
        stream->next = stream->next + available;
        destination += available;
        count -= available;
    }
}

// Whole runs decoded while the stream buffer holds a longest run with its
// header and the row has room for a longest run: no test per byte or per
// refill, literals copied and repeats filled in 16- and 8-byte pieces. The
// last piece may reach past its run, but never past 128 bytes from the
// run's start, so it stays inside the row and the buffer; the runs that
// follow write those bytes, since a call either completes its row or
// raises. A literal of more than 64 bytes (the usual one in photographs,
// whose runs are mostly literals of 128) is copied as 128 bytes in one
// straight sequence of moves, without the loop's branches. Returns the
// bytes written.
inline uint32_t DecodeWholeRuns(StreamBuffer* stream, uint8_t* destination, uint32_t need) {
    enum : uint32_t { kLongestRun = 128 };
    const uint8_t* in = stream->data + stream->next;
    const uint8_t* const inEnd = stream->data + stream->filled;
    uint8_t* out = destination;
    while (need >= kLongestRun && static_cast<uint32_t>(inEnd - in) >= kLongestRun + 1) {
        const uint32_t header = *in++;
        if (header < 128) {
            const uint32_t n = header + 1;
            if (n > 64) {
                for (uint32_t i = 0; i < 128; i += 16) std::memcpy(out + i, in + i, 16);
            } else {
                for (uint32_t i = 0; i < n; i += 16) std::memcpy(out + i, in + i, 16);
            }
            in += n;
            out += n;
            need -= n;
        } else if (header > 128) {
            const uint32_t n = 257 - header;
            const uint64_t fill = *in++ * 0x0101010101010101ull;
            for (uint32_t i = 0; i < n; i += 8) std::memcpy(out + i, &fill, 8);
            out += n;
            need -= n;
        }
    }
    stream->next = static_cast<uint32_t>(in - stream->data);
    return static_cast<uint32_t>(out - destination);
}

#if defined(VT_SIMD_X86)
// Grey photographs mix short literals and short repeats at random, so the
// branch between the two kinds is mispredicted on a large share of runs.
// With SSSE3 the first 16 bytes of every run are written without it: one
// shuffle of the 16 bytes behind the header either keeps them (a literal)
// or spreads the first of them (a repeat's byte). Only runs longer than 16
// bytes branch, by kind, for the rest, as DecodeWholeRuns does.
alignas(16) const uint8_t kRunShuffles[2][16] = {{0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};

VT_SSSE3 uint32_t DecodeWholeRunsSsse3(StreamBuffer* stream, uint8_t* destination, uint32_t need) {
    enum : uint32_t { kLongestRun = 128 };
    const uint8_t* in = stream->data + stream->next;
    const uint8_t* const inEnd = stream->data + stream->filled;
    uint8_t* out = destination;
    while (need >= kLongestRun && static_cast<uint32_t>(inEnd - in) >= kLongestRun + 1) {
        const uint32_t header = *in++;
        const bool literal = header < 128;
        const uint32_t n = literal ? header + 1 : header > 128 ? 257 - header : 0;
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(kRunShuffles[literal]));
        const __m128i first = _mm_shuffle_epi8(bytes, mask);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
        if (n > 16) {
            if (literal && n > 64) {
                for (uint32_t i = 16; i < 128; i += 16) std::memcpy(out + i, in + i, 16);
            } else if (literal) {
                for (uint32_t i = 16; i < n; i += 16) std::memcpy(out + i, in + i, 16);
            } else {
                for (uint32_t i = 16; i < n; i += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), first);
            }
        }
        in += literal ? n : header > 128;
        out += n;
        need -= n;
    }
    stream->next = static_cast<uint32_t>(in - stream->data);
    return static_cast<uint32_t>(out - destination);
}

// With AVX2 the first 32 bytes of every run are written without a branch
// on its kind: the 32 bytes behind the header, or its first byte spread,
// chosen by a blend. Four of five runs in grey photographs are no longer
// than 16 bytes, but most of the rest are up to 32, which the SSSE3 loop
// branches for. Longer runs branch, by kind, for the rest of their 128
// bytes.
VT_AVX2 uint32_t DecodeWholeRunsAvx2(StreamBuffer* stream, uint8_t* destination, uint32_t need) {
    enum : uint32_t { kLongestRun = 128 };
    const uint8_t* in = stream->data + stream->next;
    const uint8_t* const inEnd = stream->data + stream->filled;
    uint8_t* out = destination;
    while (need >= kLongestRun && static_cast<uint32_t>(inEnd - in) >= kLongestRun + 1) {
        const uint32_t header = *in++;
        const bool literal = header < 128;
        const uint32_t n = literal ? header + 1 : header > 128 ? 257 - header : 0;
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        const __m256i spread = _mm256_broadcastb_epi8(_mm256_castsi256_si128(bytes));
        const __m256i first = _mm256_blendv_epi8(spread, bytes, _mm256_set1_epi8(static_cast<char>(-literal)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), first);
        if (n > 32) {
            if (literal) {
                for (uint32_t i = 32; i < 128; i += 32)
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)));
            } else {
                for (uint32_t i = 32; i < n; i += 32) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), first);
            }
        }
        in += literal ? n : header > 128;
        out += n;
        need -= n;
    }
    stream->next = static_cast<uint32_t>(in - stream->data);
    return static_cast<uint32_t>(out - destination);
}
#endif

void PackBitsDecodeRows(TiffReader*, void* state, uint8_t* destination, uint32_t /*width*/, uint32_t rowBytes) {
    auto* s = static_cast<PackBitsState*>(state);
    uint32_t need = rowBytes;
    for (;;) {
        if (s->runLeft > 0) {
            const uint32_t n = s->runLeft < need ? s->runLeft : need;
            if (s->runRepeats) std::memset(destination, s->repeatByte, n);
            else CopyLiteral(&s->stream, destination, n);
            // Counted only once written, so a failed read leaves the run as
            // far as it got.
            destination += n;
            need -= n;
            s->runLeft -= n;
        }
        // A header is read only when the row still needs a byte.
        if (need == 0) return;
#if defined(VT_SIMD_X86)
        const uint32_t level = s->simdLevel;
        const uint32_t done = level >= kSimdAvx2    ? DecodeWholeRunsAvx2(&s->stream, destination, need)
                              : level >= kSimdSsse3 ? DecodeWholeRunsSsse3(&s->stream, destination, need)
                                                    : DecodeWholeRuns(&s->stream, destination, need);
#else
        const uint32_t done = DecodeWholeRuns(&s->stream, destination, need);
#endif
        destination += done;
        need -= done;
        if (need == 0) return;
        const uint8_t header = StreamGetByte(&s->stream);
        if (header > 128) {
            s->runRepeats = 1;
            s->repeatByte = StreamGetByte(&s->stream);
            s->runLeft = 257u - header;
        } else if (header < 128) {
            s->runRepeats = 0;
            s->runLeft = header + 1u;
        } else {
            s->runRepeats = 0;
            s->runLeft = 0;
            s->stream.next = static_cast<uint32_t>(
                SkipNoOps(s->stream.data + s->stream.next, s->stream.data + s->stream.filled) - s->stream.data);
        }
    }
}

void PackBitsDestroy(TiffReader*, void* state) {
    if (state) FreeBlock(state);
}

}  // namespace

const StripDecoder kPackBitsDecoder = {PackBitsCreate,  PackBitsStartChunk, PackBitsDecodeRows,
                                       PackBitsDestroy, PackBitsStateBytes, nullptr};

}  // namespace vt
