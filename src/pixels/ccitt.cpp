// The CCITT decoder: Compression 2 (Modified Huffman, rows start at a byte),
// Compression 3 (T.4: rows follow bit by bit, each may open with one EOL,
// fill bits before it when T4Options allows them; with the two-dimensional
// option a bit after the EOL tags each row one- or two-dimensional) and
// Compression 4 (T.6: every row two-dimensional, no EOLs). A
// two-dimensional row is coded against the row above it (the reference
// row, all white at the start of each strip or tile) by pass, horizontal
// and vertical modes. Rows are delivered 1 bit per pixel, 1 for white, most
// significant bit first.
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
// bits elsewhere (the reader's kernels.ccittNarrowReader); either holds the
// 13 bits of the longest code word after a top-up.
//
// Below the `bits` valid bits the accumulator holds 0 bits or the stream's
// own following bits, so that several loads may overlap. The reader lives
// in the row decoder's locals, every member inlined, so that it stays in
// registers.
template <bool kLsbFirst, typename Accumulator>
struct BitReader {
    static constexpr uint32_t kAccumulatorBits = 8 * sizeof(Accumulator);

    CcittState* s;
    const uint8_t* p;    // the next byte of the stream's buffer to take
    const uint8_t* end;  // the end of what the buffer holds
    Accumulator acc;
    uint32_t bits;

    // Takes up the stream where the previous row left it: the bits of
    // inputByte after bitMask are still to be read.
    VT_ALWAYS_INLINE void Begin(CcittState* state) {
        s = state;
        p = state->stream.data + state->stream.next;
        end = state->stream.data + state->stream.filled;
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
        if (static_cast<size_t>(end - p) >= sizeof(Accumulator)) {
            Accumulator word = 0;
            for (uint32_t i = 0; i < sizeof(Accumulator); ++i) word = word << 8 | InOrder<kLsbFirst>(p[i]);
            acc |= word >> bits;
            const uint32_t taken = (kAccumulatorBits - 1 - bits) >> 3;
            p += taken;
            bits += taken * 8;
        } else {
            while (bits <= kAccumulatorBits - 8 && p < end) {
                acc |= Accumulator{InOrder<kLsbFirst>(*p++)} << (kAccumulatorBits - 8 - bits);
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
            if (p < end) {
                byte = *p++;
            } else {
                StreamBuffer* stream = &s->stream;
                stream->next = static_cast<uint32_t>(p - stream->data);
                byte = StreamGetByte(stream);
                p = stream->data + stream->next;
                end = stream->data + stream->filled;
            }
            acc = Accumulator{InOrder<kLsbFirst>(static_cast<uint8_t>(byte))} << (kAccumulatorBits - 8);
            bits = 8;
        }
        const uint32_t bit = static_cast<uint32_t>(acc >> (kAccumulatorBits - 1));
        Skip(1);
        return bit;
    }

    // Whole unused bytes go back; the rest of the partly used byte stays.
    VT_ALWAYS_INLINE void KeepPosition() { KeepPositionOf(s, p, acc, bits); }

    VT_ALWAYS_INLINE static void KeepPositionOf(CcittState* s, const uint8_t* p, Accumulator acc, uint32_t bits) {
        p -= bits >> 3;
        bits &= 7;
        s->stream.next = static_cast<uint32_t>(p - s->stream.data);
        if (bits == 0) {
            s->bitMask = 0;
        } else {
            const uint32_t tail = static_cast<uint32_t>(acc >> (kAccumulatorBits - bits));  // the bits left, in order
            s->inputByte = kLsbFirst ? kReversed[tail] : static_cast<uint8_t>(tail);
            s->bitMask = static_cast<uint8_t>(kLsbFirst ? 0x80u >> bits : 1u << bits);
        }
    }

    // A failing row leaves the stream where reading bit by bit would have.
    // The members go by value, never the reader's address, so that the
    // compiler keeps them in registers instead of storing each step.
    [[noreturn]] VT_ALWAYS_INLINE void Fail() { FailAt(s, p, acc, bits); }

    [[noreturn]] __attribute__((noinline, cold)) static void FailAt(CcittState* s, const uint8_t* p, Accumulator acc,
                                                                    uint32_t bits) {
        KeepPositionOf(s, p, acc, bits);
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
//
// With `cut` given (extended decoding), an EOL where none may be ends the
// run there instead: *cut is set and the run so far returned.
template <typename Reader>
VT_ALWAYS_INLINE inline uint32_t ReadRun(Reader& in, bool white, bool* eolAllowed, uint32_t remaining,
                                         bool* cut = nullptr) {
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
        if (kind == kLeafEol && cut != nullptr) {
            *cut = true;
            break;
        }
        in.Fail();  // an invalid code word, or an EOL where none may be
    }
    *eolAllowed = false;
    if (run > remaining) in.Fail();
    return run;
}

// Notes a changing element of the row being decoded at `end`, the entry
// after the last one noted: the position where the colour changes. The
// list never decreases; a run of no pixels (`afterEmptyRun`) notes a
// position a second time, which a later row's b1 and b2 count as libtiff
// counts them (writers code against such changes). Positions noted once
// are fewer than the width; a second one is taken only while the list
// holds fewer entries than the width, so a list never holds more than
// twice the width (see LineEntries).
template <typename Reader>
VT_ALWAYS_INLINE inline void NoteChange(Reader& in, const uint32_t* line, uint32_t*& end, uint32_t width, uint32_t at,
                                        bool afterEmptyRun) {
    if (afterEmptyRun && static_cast<uint32_t>(end - line) >= width) in.Fail();
    *end++ = at;
}

// Ends a list of changing elements with three entries of the width, so the
// search for b1 and b2 stops inside the list.
VT_ALWAYS_INLINE inline void EndLine(uint32_t* end, uint32_t width) {
    end[0] = width;
    end[1] = width;
    end[2] = width;
}

// Paints a row from its changing elements, ended by EndLine: the runs
// between an element of even index and the next are black, the last one
// to the end of the row when the count is odd. A run of no pixels leaves
// its byte as it was. Most runs lie inside one byte, which comes first.
// Out of line, so that the loop has the registers to itself.
__attribute__((noinline)) void PaintLine(uint8_t* row, const uint32_t* c, uint32_t width) {
    for (; c[0] < width; c += 2) {
        const uint32_t start = c[0];
        const uint32_t end = c[1];
        uint8_t* first = row + (start >> 3);
        uint8_t* last = row + (end >> 3);  // the byte holding pixel `end`, not painted
        if (first == last) {
            *first &= static_cast<uint8_t>(kLeftMask[8 - (start & 7)] | kRightMask[end & 7]);
            continue;
        }
        *first &= kLeftMask[8 - (start & 7)];
        if (last > first + 1) std::memset(first + 1, 0, static_cast<size_t>(last - first - 1));
        if ((end & 7) != 0) *last &= kRightMask[end & 7];
    }
}

// One one-dimensional row: white and black runs in turn from white, each
// black one painted into the row set to white. With kRecord, the row's
// changing elements go to `line` for the row below. Returns true when an
// EOL ended the row early (repairs only; the rest stays white).
template <bool kRecord, typename Reader>
VT_ALWAYS_INLINE inline bool DecodeOneDRow(Reader& in, uint8_t* row, uint32_t width, bool eolAllowed, uint32_t* line) {
    bool white = true;
    bool cut = false;
    bool* mayCut = in.s->repairs ? &cut : nullptr;
    uint32_t remaining = width;
    uint32_t position = 0;
    uint32_t* end = line;
    uint32_t before = 1;  // the run before this one
    while (remaining > 0) {
        const uint32_t run = ReadRun(in, white, &eolAllowed, remaining, mayCut);
        remaining -= run;
        // Rows noted for the row below are painted from the list (PaintLine).
        if (!kRecord && !white && run > 0) PaintBlack(row, position, run);
        position += run;
        if (kRecord && position < width && (!cut || !white)) {
            // A white run of none and a black run of none drop out, as
            // libtiff drops them from a one-dimensional row.
            if (!white && run == 0 && before == 0) --end;
            else NoteChange(in, line, end, width, position, run == 0);
        }
        if (cut) break;
        before = run;
        white = !white;
    }
    if (kRecord) {
        EndLine(end, width);
        PaintLine(row, line, width);
    }
    return cut;
}

// One two-dimensional mode code word, as its modeCodeLookup entry: by the
// lookup while the valid bits hold it, else bit by bit (ReadModeSlowly).
template <typename Reader>
VT_ALWAYS_INLINE inline uint32_t ReadModeSlowly(Reader& in) {
    uint32_t entry = modeCodeLookup.entries[in.template Peek<kModeBits>()];
    if (ModeLength(entry) <= in.bits) {
        in.Skip(ModeLength(entry));
        return entry;
    }
    uint32_t value = 0;
    for (uint32_t length = 1;; ++length) {
        value = value << 1 | in.ReadBit();
        entry = modeCodeLookup.entries[value << (kModeBits - length)];
        if (ModeLength(entry) == length) return entry;
    }
}

template <typename Reader>
VT_ALWAYS_INLINE inline uint32_t ReadMode(Reader& in) {
    if (in.bits < kModeBits) {
        in.Load();
        // Only at the end of the buffer.
        if (__builtin_expect(in.bits < kModeBits, 0)) return ReadModeSlowly(in);
    }
    const uint32_t entry = modeCodeLookup.entries[in.template Peek<kModeBits>()];
    in.Skip(ModeLength(entry));
    return entry;
}

// The rest of an EOL of which `zeros` 0 bits have been read: 0 bits up to
// the 1 that ends it. Exactly eleven 0 bits come before that 1, or, with
// fill bits, eleven or more; anything else is not an EOL.
template <typename Reader>
VT_ALWAYS_INLINE inline void FinishEol(Reader& in, uint32_t zeros) {
    while (!in.ReadBit()) {
        if (zeros < 12) ++zeros;
        if (zeros > 11 && !in.s->fillBits) in.Fail();  // at the twelfth 0 bit
    }
    if (zeros < 11) in.Fail();
}

// How a step of a two-dimensional row ends: a0 keeps its colour, a0 takes
// the other colour, the row is complete, or an EOL ended it early.
enum : uint32_t { kStepSameColour, kStepOtherColour, kStepRowDone, kStepRowCut };

// One mode of a two-dimensional row, from its code word `entry`, with a0 of
// colour kBlack, then the next mode's code word and b1 for it. a0 is
// from - 1, or 0 at the start of the row (from 0); b1 is *b, the first
// changing element of the reference row past a0 (at or past it at the start
// of the row) whose colour differs from a0's: the elements of even index
// turn white to black, those of odd index black to white. `end` follows
// the last change noted in `line`.
//
// a0's colour is the code's position rather than a variable (the caller
// runs the steps of each colour in turn), the row is painted from the list
// once it is complete, and only b1's pointer, a0 and the list's end change
// from step to step, so that they and the bit reader stay in registers on
// 32-bit targets too.
template <bool kBlack, typename Reader>
VT_ALWAYS_INLINE inline uint32_t TwoDStep(Reader& in, uint32_t width, const uint32_t* line, const uint32_t*& b,
                                          uint32_t& from, uint32_t*& end, uint32_t& entry) {
    const uint32_t mode = ModeOf(entry);
    if (mode == kModeVertical) {
        // a1 = b1 + offset; below 0 it wraps past the width.
        const uint32_t a1 = *b + static_cast<uint32_t>(ModeOffset(entry));
        if (a1 > width || a1 + 1 < from) in.Fail();  // past the row, or before a0
        if (a1 == width) return kStepRowDone;
        NoteChange(in, line, end, width, a1, a1 + 1 == from);
        from = a1 + 1;
        entry = ReadMode(in);
        // The new b1 may be the element before the old one, never one
        // further back: that one lies at or before the old a0.
        if (b[-1] >= from) {
            --b;
        } else {
            ++b;
            while (*b < from) b += 2;
        }
        return kStepOtherColour;
    }
    if (mode == kModeHorizontal) {
        const uint32_t a0 = from != 0 ? from - 1 : 0;
        bool eolAllowed = false;
        const uint32_t first = ReadRun(in, !kBlack, &eolAllowed, width - a0);
        const uint32_t a1 = a0 + first;
        const uint32_t second = ReadRun(in, kBlack, &eolAllowed, width - a1);
        if (a1 == width) return kStepRowDone;
        NoteChange(in, line, end, width, a1, first == 0);
        if (a1 + second == width) return kStepRowDone;
        NoteChange(in, line, end, width, a1 + second, second == 0);
        from = a1 + second + 1;
    } else if (mode == kModePass) {
        from = b[1] + 1;
        b += 2;
        if (from > width) return kStepRowDone;
    } else if (mode == kModeEolStart) {
        FinishEol(in, 7);
        return kStepRowCut;
    } else {
        in.Fail();  // an extension: uncompressed mode and others are not read
    }
    entry = ReadMode(in);
    while (*b < from) b += 2;
    return kStepSameColour;
}

// One two-dimensional row against the reference row `ref`, from the mode
// code word `entry` on, its changing elements going to `line`. Returns true
// when an EOL ended the row early; the rest keeps the colour reached.
template <typename Reader>
VT_ALWAYS_INLINE inline bool DecodeTwoDRow(Reader& in, uint8_t* row, uint32_t width, uint32_t* ref, uint32_t* line,
                                           uint32_t entry) {
    uint32_t from = 0;
    const uint32_t* b = ref;  // b1
    uint32_t* end = line;     // after the last change noted
    // Before the reference row an entry below every bound, so that a step
    // back from its first element moves on to its second.
    ref[-1] = 0;
    // Until the row notes its first change b1 stays where pass modes put
    // it, as libtiff has it: they come first, the white row above them
    // unpainted, and the search for b1 follows every later step.
    uint32_t step = kStepRowDone;
    while (ModeOf(entry) == kModePass) {
        from = b[1] + 1;
        b += 2;
        if (from > width) goto done;
        entry = ReadMode(in);
    }
    for (;;) {
        do {
            step = TwoDStep<false>(in, width, line, b, from, end, entry);
        } while (step == kStepSameColour);
        if (step != kStepOtherColour) break;
        do {
            step = TwoDStep<true>(in, width, line, b, from, end, entry);
        } while (step == kStepSameColour);
        if (step != kStepOtherColour) break;
    }
done:
    EndLine(end, width);
    PaintLine(row, line, width);
    return step == kStepRowCut;
}

// The row decoded becomes the next row's reference.
inline void SwapLines(CcittState* s) {
    uint32_t* done = s->codingLine;
    s->codingLine = s->reference;
    s->reference = done;
}

// Each coding's row has its bit reader of its own, so that the reader and
// the row's positions stay in registers through the inlined steps.

// A one-dimensional row (Compression 2, and 3 without the two-dimensional
// option).
template <bool kLsbFirst, typename Accumulator>
void DecodeOneDimensional(CcittState* s, uint8_t* row, uint32_t width) {
    BitReader<kLsbFirst, Accumulator> in;
    in.Begin(s);
    std::memset(row, 0xFF, (width + 7) / 8);
    s->eolRead = DecodeOneDRow<false>(in, row, width, s->t4Mode != 0 && !s->eolRead, nullptr);
    in.KeepPosition();
}

// A T.6 row: two-dimensional, no EOL; an EOL in T.6 data is the EOFB that
// ends it.
template <bool kLsbFirst, typename Accumulator>
void DecodeT6(CcittState* s, uint8_t* row, uint32_t width) {
    BitReader<kLsbFirst, Accumulator> in;
    in.Begin(s);
    std::memset(row, 0xFF, (width + 7) / 8);
    if (DecodeTwoDRow(in, row, width, s->reference, s->codingLine, ReadMode(in))) s->chunkEnded = 1;
    in.KeepPosition();
    SwapLines(s);
}

// A row of two-dimensional T.4: an EOL (or none), then the bit that tags
// the row one- (1) or two-dimensional (0).
template <bool kLsbFirst, typename Accumulator>
void DecodeT4TwoD(CcittState* s, uint8_t* row, uint32_t width) {
    BitReader<kLsbFirst, Accumulator> in;
    in.Begin(s);
    std::memset(row, 0xFF, (width + 7) / 8);
    uint32_t entry = 0;
    uint32_t tag = in.ReadBit();
    if (!tag && !s->eolRead) {
        // A 0 and seven more: an EOL, not a two-dimensional row.
        entry = ReadMode(in);
        if (ModeOf(entry) == kModeEolStart) {
            FinishEol(in, 8);
            tag = in.ReadBit();
            entry = 0;
        }
    }
    bool cut;
    if (tag) {
        cut = DecodeOneDRow<true>(in, row, width, false, s->codingLine);
    } else {
        if (entry == 0) entry = ReadMode(in);
        cut = DecodeTwoDRow(in, row, width, s->reference, s->codingLine, entry);
    }
    s->eolRead = cut;
    in.KeepPosition();
    SwapLines(s);
}

template <bool kLsbFirst, typename Accumulator>
void DecodeRow(CcittState* s, uint8_t* row, uint32_t width) {
    switch (s->coding) {
        case kCodingT6: DecodeT6<kLsbFirst, Accumulator>(s, row, width); break;
        case kCodingT4TwoD: DecodeT4TwoD<kLsbFirst, Accumulator>(s, row, width); break;
        default: DecodeOneDimensional<kLsbFirst, Accumulator>(s, row, width); break;
    }
}

uint8_t CodingOf(const TiffReader* reader) {
    if (reader->layout.compression == kCompressionCcittT6) return kCodingT6;
    if (reader->layout.compression == kCompressionCcittT4 && reader->layout.t4TwoDimensional) return kCodingT4TwoD;
    return kCodingOneD;
}

// The entries of each changing-element list: one per pixel of the chunk
// row at most, as many again noted twice, and the three that end it.
uint32_t LineEntries(const TiffReader* reader) {
    return CodingOf(reader) == kCodingOneD ? 0 : 2 * reader->layout.chunkWidth + 4;
}

// The state, the stream's storage, then the two changing-element lists.
uint32_t LinesAt(const TiffReader* reader) {
    const uint32_t at = static_cast<uint32_t>(sizeof(CcittState)) +
                        StreamStorageBytes(StreamCapacity(reader, kStreamBufferSize));
    return (at + 7) & ~7u;
}

// Each list has one entry more before it (see DecodeTwoDRow).
uint32_t CcittStateBytes(const TiffReader* reader) {
    const uint32_t entries = LineEntries(reader);
    const uint64_t bytes = LinesAt(reader) + (entries != 0 ? uint64_t{8} * (entries + 1) : 0);
    // Far past the budget of the states either way.
    return bytes > 0xFFFF0000u ? 0xFFFF0000u : static_cast<uint32_t>(bytes);
}

void* CcittCreate(TiffReader* reader) {
    uint8_t* block = static_cast<uint8_t*>(AllocBlock(CcittStateBytes(reader)));
    CcittState* s = reinterpret_cast<CcittState*>(block);
    s->lsbFirst = reader->layout.lsbFillOrder != 0;
    s->t4Mode = reader->layout.compression == kCompressionCcittT4;
    s->fillBits = reader->layout.t4FillBits != 0;
    s->coding = CodingOf(reader);
    s->repairs = reader->layout.extended != 0;
    s->lineEntries = LineEntries(reader);
    if (s->lineEntries != 0) {
        s->reference = reinterpret_cast<uint32_t*>(block + LinesAt(reader)) + 1;
        s->codingLine = s->reference + s->lineEntries + 1;
    }
    StreamAttach(&s->stream, &reader->streamWindow, reinterpret_cast<uint8_t*>(s + 1),
                 StreamCapacity(reader, kStreamBufferSize));
    return s;
}

void CcittStartChunk(TiffReader*, void* state, uint32_t chunkOffset) {
    CcittState* s = static_cast<CcittState*>(state);
    s->bitMask = 0;
    s->eolRead = 0;
    s->chunkEnded = 0;
    s->freshChunk = 1;
    // Fax strips lie back to back: the next strip usually starts inside the
    // last refill, and keeping it saves a seek, a read and a small first
    // refill per strip. DecodeRow takes its bytes from the buffer between
    // next and filled, which StreamRestart leaves as the file's bytes from
    // the chunk's start on.
    StreamRestart(&s->stream, chunkOffset);
}

void CcittDecodeRows(TiffReader* reader, void* state, uint8_t* destination, uint32_t width, uint32_t) {
    CcittState* s = static_cast<CcittState*>(state);
    if (s->coding != kCodingOneD) {
        if (2 * uint64_t{width} + 4 > s->lineEntries) BadCode();  // rows wider than the chunk
        if (s->chunkEnded) {
            std::memset(destination, 0xFF, (width + 7) / 8);
            return;
        }
        if (s->freshChunk) {
            EndLine(s->reference, width);  // an all-white row above the first
            s->freshChunk = 0;
        }
    } else if (!s->t4Mode) {
        s->bitMask = 0;  // Compression 2: every row starts at a byte
    }
    if (reader->kernels.ccittNarrowReader) {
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

const StripDecoder kCcittDecoder = {CcittCreate,  CcittStartChunk, CcittDecodeRows,
                                    CcittDestroy, CcittStateBytes, nullptr};

}  // namespace vt
