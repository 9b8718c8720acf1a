// The LZW decoder (Compression 5): 9- to 12-bit codes, most significant bit
// first, the code width growing one code early as TIFF writers expect.
// Chunks that older writers made in the old style (least significant bit
// first, the width growing one code later) are found by their first two
// bytes and read by the same row loop with a code reader of their own.
//
// Every string goes straight from the table into the row; a string cut by
// the end of a row is finished by the next call from the table again, so
// the state keeps only the count of bytes owed.
//
// Why no input can make the table walk leave the table or loop: Clear
// forgets the previous code as well as the table, so an entry is only ever
// made for code nextCode with a prefix that is either below 257 or a code
// below nextCode made since the last Clear, and its length is one more than
// its prefix's. Every chain therefore descends strictly, and a walk of
// length - 1 links from a code ends exactly at a one-byte slot. Every index
// is a 12-bit field besides, so even a wrong link stays inside the table.
// No entry is made past the last slot: TIFF 6.0 codes fail when the width
// would pass 12 bits, at nextCode 4095 (with extended decoding they make
// the entry for 4095 and then none, as old-style codes do), and old-style
// codes make no entry once the table is full, at nextCode 4096.
//
// Where the time goes on photographs: most codes stand for one to a few
// bytes (two thirds of them literals, nearly all of them four bytes or
// fewer), so the cost per code decides. Away from a row's ends, the end of
// the stream buffer and a width change, codes are decoded in batches at one
// width (lzw_batch.cpp): a group of codes is cut from one load, a string of
// up to four bytes is written with one 4-byte store of its head (the row's
// bytes it passes over are kept and put back), and only longer strings walk
// the links. Elsewhere codes come one at a time from a 64-bit bit buffer.
#include "pixels/lzw.h"

#include <cstdint>
#include <cstring>

#include "base/blocks.h"
#include "base/failure.h"
#include "pixels/decoders.h"
#include "pixels/lzw_batch.h"
#include "pixels/simd.h"

namespace vt {
namespace {

using namespace lzw;

// The form of the batches: 32-bit targets take the SSE2 one where the
// processor has it. The only place the reader's choice of forms is read.
inline uint32_t BatchForm(const Kernels& kernels) {
    if (kernels.lzwNarrowBatch == 0) return kBatchWide;
#if defined(VT_SIMD_X86)
    if (kernels.simdLevel >= kSimdSse2) return kBatchSse2;
#endif
    return kBatchNarrow;
}

void Reset(LzwState* s) {
    s->bitBuffer = 0;
    s->bitsLeft = 0;
    s->previousCode = -1;
    s->nextCode = kLzwFirstCode;
    s->codeWidth = kMinCodeWidth;
    s->pendingBytes = 0;
    s->codeOrder = kLzwUndetected;
}

uint32_t LzwStateBytes(const TiffReader* reader) {
    return static_cast<uint32_t>(sizeof(LzwState)) + StreamStorageBytes(StreamCapacity(reader, kStreamBufferSize));
}

void* LzwCreate(TiffReader* reader) {
    auto* s = static_cast<LzwState*>(AllocBlock(LzwStateBytes(reader)));
    // The one-byte strings, and 256 as the byte 0 that a second Clear
    // stands for, though with length 0 like End so that both leave the
    // string path. These slots are never overwritten.
    for (uint32_t c = 0; c < 256; ++c) s->slots[c] = MakeSlot(c, c, 1, c);
    s->slots[kLzwClear] = MakeSlot(0, kLzwClear, 0, 0);
    s->slots[kLzwEnd] = MakeSlot(0, kLzwEnd, 0, 0);
    s->keepFullTable = reader->layout.extended;
    StreamAttach(&s->stream, &reader->streamWindow, reinterpret_cast<uint8_t*>(s + 1),
                 StreamCapacity(reader, kStreamBufferSize));
    return s;
}

void LzwStartChunk(TiffReader*, void* state, uint32_t chunkOffset) {
    LzwState* s = static_cast<LzwState*>(state);
    Reset(s);
    StreamRestart(&s->stream, chunkOffset);
}

// ---- What both code orders share: the row's bounds, the table, the
// strings written from it and the bytes owed from one row to the next.

// The fixed parts of one row.
struct Row {
    uint64_t* slots;
    uint8_t* start;
    uint8_t* end;
    bool keepFullTable;  // LzwState::keepFullTable
    uint32_t batchForm;  // BatchForm of the reader's kernels
};

VT_ALWAYS_INLINE inline uint32_t Left(const Row& row, const Cursor& cur) {
    return static_cast<uint32_t>(row.end - cur.out);
}

// The window holds the eight bytes before out once the row has that many.
VT_ALWAYS_INLINE inline void ReloadWindow(const Row& row, Cursor& cur) {
    if (cur.out - row.start >= 8) cur.window = LoadU64(cur.out - 8);
}

// Takes up the state where the previous row of the chunk left it, and first
// pays the bytes owed by a string that row cut: the last P bytes of
// previous's string, the first P codes of its chain.
VT_ALWAYS_INLINE inline void BeginRow(const LzwState* s, const Row& row, Cursor& cur, int32_t& previous) {
    cur.out = row.start;
    cur.window = 0;
    cur.pendingBytes = s->pendingBytes;
    cur.nextCode = s->nextCode;
    previous = s->previousCode;

    if (cur.pendingBytes > 0) {
        const uint32_t owed = static_cast<uint32_t>(cur.pendingBytes);
        const uint32_t n = owed < Left(row, cur) ? owed : Left(row, cur);
        WriteChain(row.slots, static_cast<uint32_t>(previous), owed - n, n, cur.out);
        cur.out += n;
        cur.pendingBytes = static_cast<int32_t>(owed - n);
    }

    cur.next = {0, 0};
    if (previous >= 0) {
        // 256 stands for the byte 0 here; its slot says length 0.
        const uint64_t slot = row.slots[previous];
        cur.next = Follow(static_cast<uint32_t>(previous), previous == kLzwClear ? 1 : SlotLength(slot), slot);
    }
    ReloadWindow(row, cur);
}

// A single byte written outside the string path (after Clear, or the
// first code of a chunk).
VT_ALWAYS_INLINE inline void WriteByte(const Row& row, Cursor& cur, int32_t& previous, uint32_t code) {
    *cur.out++ = static_cast<uint8_t>(code);
    ReloadWindow(row, cur);
    previous = static_cast<int32_t>(code);
    cur.next = Follow(code, 1, code & 0xFF);
}

// Clear: the table starts again, and the code width with it (the caller's).
VT_ALWAYS_INLINE inline void RestartTable(Cursor& cur, int32_t& previous) {
    cur.nextCode = kLzwFirstCode;
    previous = -1;
}

// The first code of a table is a byte of its own (256, a second Clear, is
// the byte 0) and makes no entry. False when it is End.
VT_ALWAYS_INLINE inline bool TakeOpeningCode(const Row& row, Cursor& cur, int32_t& previous, uint32_t code) {
    if (code == kLzwEnd) return false;
    if (code > kLzwClear) RaiseError(RE_BAD_LZW_CODE);
    WriteByte(row, cur, previous, code);
    return true;
}

// The string of `code` (its slot given) into the row, as much of it as
// fits, the rest owed to the next row.
VT_ALWAYS_INLINE inline void WriteString(const Row& row, Cursor& cur, uint32_t code, uint64_t slot) {
    uint64_t* const slots = row.slots;
    const uint32_t length = SlotLength(slot);
    if (length <= 4 && cur.out - row.start >= 8 && length <= Left(row, cur)) {
        const uint32_t shift = 8 * length;
        cur.window = cur.window >> shift | slot << ((0u - shift) & 63);
        StoreU64(cur.out + length - 8, cur.window);
        cur.out += length;
    } else if (length <= Left(row, cur)) {
        WriteChain(slots, code, 0, length, cur.out);
        cur.out += length;
        ReloadWindow(row, cur);
    } else {
        cur.out = WriteCutString(slots, code, length, cur.out, row.end, &cur);
    }
    cur.next = Follow(code, length, slot);
}

// Any later code: the new entry, and the code's string. False for Clear
// and End, which the caller acts on.
VT_ALWAYS_INLINE inline bool TakeCode(const Row& row, Cursor& cur, uint32_t code) {
    uint64_t* const slots = row.slots;
    uint64_t slot;
    const uint32_t nextCode = static_cast<uint32_t>(cur.nextCode);
    if (code < nextCode) {
        slot = slots[code];
        if (SlotLength(slot) == 0) return false;
    } else if (code == nextCode) {
        slot = SuccessorEntry(cur.next, static_cast<uint32_t>(cur.next.base) & 0xFF);
    } else {
        RaiseError(RE_BAD_LZW_CODE);
    }
    slots[nextCode] = SuccessorEntry(cur.next, static_cast<uint32_t>(slot) & 0xFF);
    WriteString(row, cur, code, slot);
    ++cur.nextCode;
    return true;
}

// What the row leaves for the next one; the bit buffer is the caller's.
VT_ALWAYS_INLINE inline void EndRow(LzwState* s, const Cursor& cur, int32_t previous, int32_t codeWidth) {
    if (previous >= 0) previous = static_cast<int32_t>(SlotPrefix(cur.next.base));
    s->previousCode = previous;
    s->nextCode = cur.nextCode;
    s->pendingBytes = cur.pendingBytes;
    s->codeWidth = codeWidth;
}

// ---- Reading codes. Old-style LZW, as writers made it before TIFF 6.0,
// packs each code from the least significant bit of a byte up, and its code
// width grows one code later, when nextCode reaches 512, 1024 and 2048. Such
// a chunk opens with Clear packed that way, the bytes 00 and then one whose
// low bit is set, where a chunk of TIFF 6.0 codes opens with 80.

// Reads the chunk's first two bytes, decides its code order and puts them
// into the bit buffer in that order. True for old-style codes.
__attribute__((noinline)) bool FindCodeOrder(LzwState* s) {
    const uint64_t first = StreamGetByte(&s->stream);
    const uint64_t second = StreamGetByte(&s->stream);
    s->bitsLeft = 16;
    if (first == 0 && (second & 1) != 0) {
        s->codeOrder = kLzwOldStyle;
        s->bitBuffer = first | second << 8;
        return true;
    }
    s->codeOrder = kLzwTiff6;
    s->bitBuffer = first << 56 | second << 48;
    return false;
}

// The unread input of a row: the stream's unread bytes and the bit buffer,
// held in the row decoder's locals (every member is inlined). The row's
// byte stores may alias anything, and would otherwise make the compiler
// reload the stream's counters after each of them. Written back before a
// refill and at the end of the row.
//
// The bit buffer holds bitCount unread bits, taken from the bytes just
// before `in`: at its top for TIFF 6.0 codes, at its bottom for old-style
// ones. While eight bytes are left in the stream buffer it is topped up
// before every code without a test: the next eight bytes go in behind the
// unread bits and the whole bytes among them are counted as taken. The bits
// past those are the true bits of the bytes that follow, so topping up
// again puts the same bits there. Near the end of the buffer, bytes come
// one at a time, and a refill only for a byte the code needs, so the stream
// reads no sooner than a byte-wise reader would.
template <bool kOldStyle>
struct CodeReader {
    StreamBuffer* stream;
    const uint8_t* in;
    const uint8_t* inEnd;
    uint64_t bits;
    int32_t bitCount;
    int32_t codeWidth;

    VT_ALWAYS_INLINE void Begin(LzwState* s) {
        stream = &s->stream;
        in = stream->data + stream->next;
        inEnd = stream->data + stream->filled;
        bits = s->bitBuffer;
        bitCount = s->bitsLeft;
        codeWidth = s->codeWidth;
    }

    // The code width is left to EndRow.
    VT_ALWAYS_INLINE void End(LzwState* s) const {
        stream->next = static_cast<uint32_t>(in - stream->data);
        s->bitBuffer = bits;
        s->bitsLeft = bitCount;
    }

    VT_ALWAYS_INLINE uint32_t NextByte() {
        if (in != inEnd) return *in++;
        stream->next = stream->filled;
        const uint32_t b = StreamRefill(stream);
        in = stream->data + stream->next;
        inEnd = stream->data + stream->filled;
        return b;
    }

    VT_ALWAYS_INLINE uint32_t ReadCode() {
        if (__builtin_expect(inEnd - in >= 8, 1)) {
            bits |= kOldStyle ? LoadU64(in) << bitCount : LoadBigEndian<uint64_t>(in) >> bitCount;
            in += (63 - bitCount) >> 3;
            bitCount |= 56;
        } else {
            while (bitCount < codeWidth) {
                const uint64_t byte = NextByte();
                bits |= kOldStyle ? byte << bitCount : byte << (56 - bitCount);
                bitCount += 8;
            }
        }
        uint32_t code;
        if (kOldStyle) {
            code = static_cast<uint32_t>(bits) & ((1u << codeWidth) - 1);
            bits >>= codeWidth;
        } else {
            code = static_cast<uint32_t>(bits >> (64 - codeWidth));
            bits <<= codeWidth;
        }
        bitCount -= codeWidth;
        return code;
    }
};

// Clear: the table and the width start again, and the next code opens it.
// False when that code is End.
template <typename Reader>
VT_ALWAYS_INLINE inline bool ClearTable(const Row& row, Cursor& cur, int32_t& previous, Reader& input) {
    input.codeWidth = kMinCodeWidth;
    RestartTable(cur, previous);
    return TakeOpeningCode(row, cur, previous, input.ReadCode());
}

// Acts on Clear or End, read by either path: false when the row ends.
template <typename Reader>
VT_ALWAYS_INLINE inline bool Control(const Row& row, Cursor& cur, int32_t& previous, Reader& input, uint32_t code) {
    return code == kLzwClear && ClearTable(row, cur, previous, input);
}

// A table that has filled up to nextCode 4095, where the width of TIFF 6.0
// codes would pass 12 bits: a bad code, or with extended decoding (some
// writers clear only once the table is full, and libtiff reads them) the
// codes go on at 12 bits, the next one making the entry for 4095 and the
// later ones none, until Clear. Old-style codes get here at 4096, where
// their writers go on with the full table in the same way. Takes codes one
// at a time to the row's end, Clear (the table then starts again, and the
// caller's loop with it) or End (false). Also where a row starts on such a
// table.
template <typename Reader>
__attribute__((noinline)) bool DecodeOnFullTable(const Row& row, Cursor& cur, int32_t& previous, Reader& input) {
    if (!row.keepFullTable) RaiseError(RE_BAD_LZW_CODE);
    while (cur.out != row.end) {
        const uint32_t code = input.ReadCode();
        if (cur.nextCode < kLzwCodes) {
            if (!TakeCode(row, cur, code)) return Control(row, cur, previous, input, code);
            continue;
        }
        // Every 12-bit code is in the full table.
        const uint64_t slot = row.slots[code];
        if (SlotLength(slot) == 0) return Control(row, cur, previous, input, code);
        WriteString(row, cur, code, slot);
    }
    return true;
}

// The width grows when nextCode reaches 511, 1023, 2047 (and would at
// 4095): one below a power of two; for old-style codes at the power of two
// itself. The width follows from nextCode alone, since both restart
// together at Clear. False when End ends the row on a full table.
template <bool kOldStyle>
VT_ALWAYS_INLINE inline bool Widen(const Row& row, Cursor& cur, int32_t& previous, CodeReader<kOldStyle>& input) {
    const int32_t reached = cur.nextCode + (kOldStyle ? 0 : 1);
    if (__builtin_expect((reached & (reached - 1)) == 0, 0)) {
        if (input.codeWidth == kMaxCodeWidth) return DecodeOnFullTable(row, cur, previous, input);
        ++input.codeWidth;
    }
    return true;
}

// One code after the first, at a time: false when End ends the row.
template <bool kOldStyle>
VT_ALWAYS_INLINE inline bool Step(const Row& row, Cursor& cur, int32_t& previous, CodeReader<kOldStyle>& input) {
    const uint32_t code = input.ReadCode();
    if (!TakeCode(row, cur, code)) return Control(row, cur, previous, input, code);
    return Widen(row, cur, previous, input);
}

// The most of a row one batch runs over: its bytes are kept on the stack
// while the batch runs (under a page, so that no stack probe is needed).
enum : uint32_t { kBatchSpan = 3072 };

// A batch of TIFF 6.0 codes at one width where the row and the stream
// buffer have room for one: kNoBatch, nothing read, at the row's start and
// end, near the end of the buffer, just after a refill (while the bit
// buffer holds bits of the bytes it replaced) and at a width change.
// Otherwise the batch's end (kBatchDone, kBatchCut, or Clear or End read
// and not acted on), the input back in the bit buffer.
VT_ALWAYS_INLINE inline int32_t BatchHere(const Row& row, Cursor& cur, CodeReader<false>& input) {
    StreamBuffer* const stream = input.stream;
    // Bits the last refill brought in up to `in` (the bytes before its lead
    // are not the file's bytes before it).
    const uint32_t buffered = static_cast<uint32_t>(input.in - (stream->data + stream->lead)) * 8;
    if (Left(row, cur) < 4 || cur.out - row.start < 8 || buffered < static_cast<uint32_t>(input.bitCount))
        return kNoBatch;
    // The unread bits as a bit position from a byte of the buffer.
    const uint32_t back = (static_cast<uint32_t>(input.bitCount) + 7) >> 3;
    const uint8_t* const src = input.in - back;
    uint32_t pos = back * 8 - static_cast<uint32_t>(input.bitCount);
    // The bits from pos to the last 8-byte load the buffer holds (it holds
    // at most a few hundred kilobytes, so 32 bits count them).
    const int32_t reach = 8 * (static_cast<int32_t>(input.inEnd - src) - 8) + 7 - static_cast<int32_t>(pos);
    const uint32_t w = static_cast<uint32_t>(input.codeWidth);
    const uint32_t widthLeft = (1u << w) - 1 - static_cast<uint32_t>(cur.nextCode);
    uint32_t count = reach >= 0 ? static_cast<uint32_t>(reach) / w + 1 : 0;
    if (count > widthLeft) count = widthLeft;
    if (count == 0) return kNoBatch;
    // A batch writes a string of up to four bytes with one 4-byte store,
    // which may pass the string's end: the row's bytes up to the batch's
    // limit are kept first, and those it passed over at its end (three at
    // most) put back, so that the rest of a row End cuts short keeps what
    // it held.
    uint8_t kept[kBatchSpan];
    const uint32_t span = Left(row, cur) < kBatchSpan ? Left(row, cur) : uint32_t{kBatchSpan};
    uint8_t* const from = cur.out;
    std::memcpy(kept, from, span);
    cur.limit = from + span;
    const int32_t end = kBatches[row.batchForm][w - kMinCodeWidth](row.slots, src, &pos, count, &cur, row.end);
    if (cur.out < cur.limit) {
        const uint32_t passed = static_cast<uint32_t>(cur.limit - cur.out) < 3
                                    ? static_cast<uint32_t>(cur.limit - cur.out)
                                    : 3;
        std::memcpy(cur.out, kept + (cur.out - from), passed);
    }
    if (end == kBatchBadCode) RaiseError(RE_BAD_LZW_CODE);
    ReloadWindow(row, cur);
    // Back to the bit buffer: the part of a byte not yet read.
    input.in = src + (pos >> 3);
    input.bits = 0;
    input.bitCount = 0;
    if (pos & 7) {
        input.bits = static_cast<uint64_t>(*input.in++) << (56 + (pos & 7));
        input.bitCount = 8 - static_cast<int32_t>(pos & 7);
    }
    return end;
}

// One row of either code order: batches where they fit (TIFF 6.0 codes
// only; old-style chunks are few and small), a code at a time elsewhere.
template <bool kOldStyle>
VT_ALWAYS_INLINE inline void DecodeRow(LzwState* s, uint8_t* destination, uint32_t rowBytes, uint32_t batchForm) {
    const Row row{s->slots, destination, destination + rowBytes, kOldStyle || s->keepFullTable != 0, batchForm};
    Cursor cur;
    int32_t previous;
    BeginRow(s, row, cur, previous);
    CodeReader<kOldStyle> input;
    input.Begin(s);

    // Data that does not open with Clear (or resumes after Clear, End): the
    // first code starts the table as it would after Clear, and makes no
    // entry.
    bool more = cur.out != row.end;
    if (previous < 0 && more) {
        const uint32_t code = input.ReadCode();
        more = code == kLzwClear ? ClearTable(row, cur, previous, input) : TakeOpeningCode(row, cur, previous, code);
    }
    // A row that starts where the previous one left a full table (only
    // extended decoding and old-style codes get that far).
    if (__builtin_expect(cur.nextCode + (kOldStyle ? 0 : 1) >= kLzwCodes, 0) && more)
        more = DecodeOnFullTable(row, cur, previous, input);

    while (more && cur.out != row.end) {
        int32_t end = kNoBatch;
        if constexpr (!kOldStyle) end = BatchHere(row, cur, input);
        if (end == kNoBatch) more = Step(row, cur, previous, input);
        else if (end >= 0) more = Control(row, cur, previous, input, static_cast<uint32_t>(end));
        else more = Widen(row, cur, previous, input);
    }

    EndRow(s, cur, previous, input.codeWidth);
    input.End(s);
}

__attribute__((noinline)) void DecodeOldStyleRow(LzwState* s, uint8_t* destination, uint32_t rowBytes) {
    DecodeRow<true>(s, destination, rowBytes, kBatchWide);  // no batches
}

// On i686 the row decoder aligns the stack to 16 bytes for DecodeSse2Batch,
// which spills to 16-byte slots: a host may call with 4-byte alignment (the
// vector loops of simd.h align for themselves, but here that would take
// the register the batch needs most).
#if defined(__i386__)
__attribute__((force_align_arg_pointer))
#endif
void LzwDecodeRows(TiffReader* reader, void* state, uint8_t* destination, uint32_t, uint32_t rowBytes) {
    LzwState* s = static_cast<LzwState*>(state);
    if (__builtin_expect(s->codeOrder != kLzwTiff6, 0)) {
        if (s->codeOrder == kLzwOldStyle || (rowBytes != 0 && FindCodeOrder(s))) {
            DecodeOldStyleRow(s, destination, rowBytes);
            return;
        }
    }
    DecodeRow<false>(s, destination, rowBytes, BatchForm(reader->kernels));
}

void LzwDestroy(TiffReader*, void* state) {
    FreeBlock(state);
}

}  // namespace

const StripDecoder kLzwDecoder = {LzwCreate, LzwStartChunk, LzwDecodeRows, LzwDestroy, LzwStateBytes, nullptr};

}  // namespace vt
