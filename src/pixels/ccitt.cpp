// The CCITT Modified Huffman decoder: Compression 2 (rows start at a byte)
// and one-dimensional Compression 3 (rows follow bit by bit, each may open
// with one EOL, fill bits before it when T4Options allows them). Rows are
// delivered 1 bit per pixel, 1 for white, most significant bit first.
#include "pixels/ccitt.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "base/blocks.h"
#include "base/failure.h"
#include "pixels/ccitt_codes.h"
#include "pixels/decoders.h"
#include "tiff/tags.h"

namespace vt {
namespace {

// Entry k: 0xFF shifted right by k, and left by k within 8 bits.
constexpr uint8_t kRightMask[9] = {0xFF, 0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01, 0x00};
constexpr uint8_t kLeftMask[9] = {0xFF, 0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x80, 0x00};

// Sets pixels [start, start + run) to black (0); run > 0, and the run lies
// inside the row.
inline void PaintBlack(uint8_t* row, uint32_t start, uint32_t run) {
    uint32_t end = start + run;
    uint32_t first = start >> 3;
    uint32_t last = end >> 3;  // the byte holding pixel `end`, not painted
    uint32_t head = start & 7;
    uint32_t tail = end & 7;
    if (first == last) {
        // Keep the pixels before start and from end on.
        row[first] &= static_cast<uint8_t>(kLeftMask[8 - head] | kRightMask[tail]);
        return;
    }
    row[first] &= kLeftMask[8 - head];
    if (last > first + 1) std::memset(row + first + 1, 0, last - first - 1);
    if (tail != 0) row[last] &= kRightMask[tail];
}

[[noreturn]] void BadCode() {
    RaiseError(RE_BAD_CCITT_CODE);
}

// Bit reversal of a byte, for FillOrder 2: the decoder reads every byte in
// most-significant-first order.
constexpr std::array<uint8_t, 256> MakeReversed() {
    std::array<uint8_t, 256> table{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t r = 0;
        for (uint32_t i = 0; i < 8; ++i) r |= ((b >> i) & 1) << (7 - i);
        table[b] = static_cast<uint8_t>(r);
    }
    return table;
}
constexpr std::array<uint8_t, 256> kReversed = MakeReversed();

template <bool kLsbFirst>
inline uint32_t InOrder(uint8_t byte) {
    return kLsbFirst ? kReversed[byte] : byte;
}

constexpr uint32_t kLongestCode = kLookupBits + kLookupSecondBits;

// The row decoder's bits: those taken from the stream but not yet used, in
// an accumulator, the next bit in its top bit. It takes bytes from the
// stream's buffer ahead of need (looking ahead costs nothing there), but it
// asks the stream for a refill only when it needs a bit and has none:
// exactly when reading bit by bit would, so that the end of the file is met
// at the same bit and raises RE_EOF the same way. At the end of the row the
// whole bytes not used go back to the buffer, and the state keeps the partly
// used byte as inputByte and bitMask, as between bit-by-bit rows.
//
// The accumulator is 32 bits wide on 32-bit targets, which would split a
// 64-bit one over two registers and shift it with shld/shrd pairs, and 64
// bits elsewhere (ccittNarrowReader); either holds the 13 bits of the
// longest code word after a top-up.
//
// Below the `bits` valid bits the accumulator holds 0 bits or the stream's
// own following bits, so that several loads may overlap. The reader lives
// in the row decoder's locals, every member inlined, so that it stays in
// registers.
template <bool kLsbFirst, typename Accumulator>
struct BitReader {
    static constexpr uint32_t kAccumulatorBits = 8 * sizeof(Accumulator);

    CcittState* s;
    StreamBuffer* stream;
    const uint8_t* data;
    uint32_t next;
    uint32_t filled;
    Accumulator acc;
    uint32_t bits;

    // Takes up the stream where the previous row left it: the bits of
    // inputByte after bitMask are still to be read.
    VT_ALWAYS_INLINE void Begin(CcittState* state) {
        s = state;
        stream = &state->stream;
        data = stream->data;
        next = stream->next;
        filled = stream->filled;
        acc = 0;
        bits = 0;
        if (s->bitMask != 0) {
            const uint32_t taken = static_cast<uint32_t>(__builtin_ctz(s->bitMask));
            const uint32_t left = kLsbFirst ? 7 - taken : taken;
            if (left != 0) {
                acc = Accumulator{InOrder<kLsbFirst>(s->inputByte)} << (kAccumulatorBits - left);
                bits = left;
            }
        }
    }

    // Tops the accumulator up from the buffer, never past what it holds.
    VT_ALWAYS_INLINE void Load() {
        if (filled - next >= sizeof(Accumulator)) {
            Accumulator word = 0;
            for (uint32_t i = 0; i < sizeof(Accumulator); ++i) word = word << 8 | InOrder<kLsbFirst>(data[next + i]);
            acc |= word >> bits;
            const uint32_t taken = (kAccumulatorBits - 1 - bits) >> 3;
            next += taken;
            bits += taken * 8;
        } else {
            while (bits <= kAccumulatorBits - 8 && next < filled) {
                acc |= Accumulator{InOrder<kLsbFirst>(data[next++])} << (kAccumulatorBits - 8 - bits);
                bits += 8;
            }
        }
    }

    // The next kCount bits (beyond the valid ones, 0 or the stream's own).
    template <uint32_t kCount>
    VT_ALWAYS_INLINE uint32_t Peek() const {
        return static_cast<uint32_t>(acc >> (kAccumulatorBits - kCount));
    }

    VT_ALWAYS_INLINE void Skip(uint32_t count) {
        acc <<= count;
        bits -= count;
    }

    // One bit, refilling the stream only when the buffer is spent.
    VT_ALWAYS_INLINE uint32_t ReadBit() {
        if (bits == 0) {
            uint32_t byte;
            if (next < filled) {
                byte = data[next++];
            } else {
                stream->next = next;
                byte = StreamGetByte(stream);
                next = stream->next;
                filled = stream->filled;
            }
            acc = Accumulator{InOrder<kLsbFirst>(static_cast<uint8_t>(byte))} << (kAccumulatorBits - 8);
            bits = 8;
        }
        const uint32_t bit = static_cast<uint32_t>(acc >> (kAccumulatorBits - 1));
        Skip(1);
        return bit;
    }

    // Whole unused bytes go back; the rest of the partly used byte stays.
    VT_ALWAYS_INLINE void KeepPosition() {
        next -= bits >> 3;
        bits &= 7;
        stream->next = next;
        if (bits == 0) {
            s->bitMask = 0;
        } else {
            const uint32_t tail = static_cast<uint32_t>(acc >> (kAccumulatorBits - bits));  // the bits left, in order
            s->inputByte = kLsbFirst ? kReversed[tail] : static_cast<uint8_t>(tail);
            s->bitMask = static_cast<uint8_t>(kLsbFirst ? 0x80u >> bits : 1u << bits);
        }
    }

    // A failing row leaves the stream where reading bit by bit would have.
    [[noreturn]] void Fail() {
        KeepPosition();
        BadCode();
    }
};

// One code word of the colour's code: the leaf kind, and the run for a
// make-up or terminating code. By the lookup tables while the valid bits
// hold the whole code word, else by walking the tree bit by bit, so that a
// refill comes only for a bit that is needed.
template <typename Reader>
VT_ALWAYS_INLINE inline int32_t ReadCodeWord(Reader& in, const CodeLookup& lookup, const int32_t* tree, uint32_t* run) {
    if (in.bits < kLongestCode) in.Load();
    uint32_t entry = lookup.first[in.template Peek<kLookupBits>()];
    if (LookupLength(entry) == 0)
        entry = lookup.second[LookupRun(entry)][in.template Peek<kLongestCode>() & ((1u << kLookupSecondBits) - 1)];
    if (LookupLength(entry) <= in.bits) {
        in.Skip(LookupLength(entry));
        *run = LookupRun(entry);
        return LookupKind(entry);
    }
    const int32_t* node = tree;
    while (*node > 0) node += in.ReadBit() ? *node : 1;
    const int32_t kind = *node;
    *run = kind == kLeafTerminating || kind == kLeafMakeUp ? static_cast<uint32_t>(node[1]) : 0;
    return kind;
}

// One run of one colour: its make-up codes and its terminating code, an
// EOL before them where one may come (and its fill bits where they may).
// Fails on an invalid code word, an EOL where none may be, or a run longer
// than the `remaining` pixels of the row.
template <typename Reader>
VT_ALWAYS_INLINE inline uint32_t ReadRun(Reader& in, bool white, bool* eolAllowed, uint32_t remaining) {
    const CodeLookup& lookup = white ? whiteCodeLookup : blackCodeLookup;
    const int32_t* tree = white ? whiteCodeTree.data() : blackCodeTree.data();
    uint32_t run = 0;
    for (;;) {
        uint32_t length;
        int32_t kind = ReadCodeWord(in, lookup, tree, &length);
        if (kind == kLeafTerminating) {
            run += length;
            break;
        }
        if (kind == kLeafMakeUp) {
            run += length;
            *eolAllowed = false;
            // Checked at once, so that no stream of make-up codes can make
            // the run wrap.
            if (run > remaining) in.Fail();
            continue;
        }
        if (kind == kLeafTwelveZeros) {
            // Fill bits: more 0 bits, then the 1 that ends the EOL.
            if (!in.s->fillBits) in.Fail();
            while (!in.ReadBit()) {
            }
            kind = kLeafEol;
        }
        if (kind == kLeafEol && *eolAllowed) {
            *eolAllowed = false;
            continue;
        }
        in.Fail();  // an invalid code word, or an EOL where none may be
    }
    *eolAllowed = false;
    if (run > remaining) in.Fail();
    return run;
}

// One row: white and black runs in turn from white, each black one painted
// into the row set to white.
template <bool kLsbFirst, typename Accumulator>
void DecodeRow(CcittState* s, uint8_t* row, uint32_t width) {
    BitReader<kLsbFirst, Accumulator> in;
    in.Begin(s);
    std::memset(row, 0xFF, (width + 7) / 8);

    bool white = true;
    bool eolAllowed = s->t4Mode != 0;
    uint32_t remaining = width;
    uint32_t position = 0;
    while (remaining > 0) {
        const uint32_t run = ReadRun(in, white, &eolAllowed, remaining);
        remaining -= run;
        if (!white && run > 0) PaintBlack(row, position, run);
        position += run;
        white = !white;
    }
    in.KeepPosition();
}

uint32_t CcittStateBytes(const TiffReader* reader) {
    return static_cast<uint32_t>(sizeof(CcittState)) + StreamStorageBytes(StreamCapacity(reader, kStreamBufferSize));
}

void* CcittCreate(TiffReader* reader) {
    CcittState* s = static_cast<CcittState*>(AllocBlock(CcittStateBytes(reader)));
    s->lsbFirst = reader->layout.lsbFillOrder != 0;
    s->t4Mode = reader->layout.compression == kCompressionCcittT4;
    s->fillBits = reader->layout.t4FillBits != 0;
    StreamAttach(&s->stream, reinterpret_cast<uint8_t*>(s + 1), StreamCapacity(reader, kStreamBufferSize));
    return s;
}

void CcittStartChunk(TiffReader*, void* state, uint32_t chunkOffset) {
    CcittState* s = static_cast<CcittState*>(state);
    s->bitMask = 0;
    // Fax strips lie back to back: the next strip usually starts inside the
    // last refill, and keeping it saves a seek, a read and a small first
    // refill per strip. DecodeRow takes its bytes from the buffer between
    // next and filled, which StreamRestart leaves as the file's bytes from
    // the chunk's start on.
    StreamRestart(&s->stream, chunkOffset);
}

void CcittDecodeRows(TiffReader*, void* state, uint8_t* destination, uint32_t width, uint32_t) {
    CcittState* s = static_cast<CcittState*>(state);
    if (!s->t4Mode) s->bitMask = 0;  // Compression 2: every row starts at a byte
    if (ccittNarrowReader) {
        if (s->lsbFirst) DecodeRow<true, uint32_t>(s, destination, width);
        else DecodeRow<false, uint32_t>(s, destination, width);
    } else {
        if (s->lsbFirst) DecodeRow<true, uint64_t>(s, destination, width);
        else DecodeRow<false, uint64_t>(s, destination, width);
    }
}

void CcittDestroy(TiffReader*, void* state) {
    FreeBlock(state);
}

}  // namespace

uint32_t ccittNarrowReader = UINTPTR_MAX <= 0xFFFFFFFFu;

const StripDecoder kCcittDecoder = {CcittCreate,  CcittStartChunk, CcittDecodeRows,
                                    CcittDestroy, CcittStateBytes, nullptr};

}  // namespace vt
