// The LZW decoder (Compression 5): 9- to 12-bit codes, most significant bit
// first, the code width growing one code early as TIFF writers expect.
// Chunks that older writers made in the old style (least significant bit
// first, the width growing one code later) are found by their first two
// bytes and read by a path of their own, with the same table, strings and
// owed bytes.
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
// width (DecodeBatch): a group of four to six codes is cut from one 8-byte
// load, a string of up to four bytes is written with one 4-byte store of
// its head (the row's bytes it passes over are kept and put back), and
// only longer strings walk the links. Elsewhere codes come one at a time
// from a 64-bit bit buffer.
#include "pixels/lzw.h"

#include <cstdint>
#include <cstring>

#include "base/blocks.h"
#include "base/failure.h"
#include "pixels/decoders.h"
#include "pixels/simd.h"

namespace vt {
namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the 8-byte stores lay a string's head out in memory order");

enum : int32_t { kMinCodeWidth = 9, kMaxCodeWidth = 12 };

inline uint32_t SlotPrefix(uint64_t slot) {
    return static_cast<uint32_t>(slot >> kLzwLinkShift) & kLzwCodeMask;
}

inline uint32_t SlotLength(uint64_t slot) {
    return static_cast<uint32_t>(slot >> (kLzwLinkShift + kLzwLengthShift)) & kLzwCodeMask;
}

inline uint32_t SlotLast(uint64_t slot) {
    return static_cast<uint32_t>(slot >> (kLzwLinkShift + kLzwLastShift));
}

inline uint64_t MakeSlot(uint32_t head, uint32_t prefix, uint32_t length, uint32_t last) {
    const uint32_t link = prefix | length << kLzwLengthShift | last << kLzwLastShift;
    return head | static_cast<uint64_t>(link) << kLzwLinkShift;
}

inline uint64_t LoadU64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void StoreU64(uint8_t* p, uint64_t v) {
    std::memcpy(p, &v, sizeof v);
}

inline void StoreU32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, sizeof v);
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

// Writes count bytes of the chain of `code` to out[count - 1] down to
// out[0], after passing over the first `skip` codes of the chain.
inline void WriteChain(const uint64_t* slots, uint32_t code, uint32_t skip, uint32_t count, uint8_t* out) {
    for (; skip > 0; --skip) code = SlotPrefix(slots[code]);
    for (uint8_t* p = out + count; p != out;) {
        const uint64_t slot = slots[code];
        *--p = static_cast<uint8_t>(SlotLast(slot));
        code = SlotPrefix(slot);
    }
}

// Writes the whole string of `code`, longer than four bytes, that has
// room before the row's end: its bytes from the fifth on by a walk, its
// head with one store.
inline void WriteLongString(const uint64_t* slots, uint32_t code, uint32_t length, uint8_t* out) {
    const uint64_t top = slots[code];
    uint32_t c = code;
    for (uint8_t* p = out + length; p != out + 4;) {
        const uint64_t slot = slots[c];
        *--p = static_cast<uint8_t>(SlotLast(slot));
        c = SlotPrefix(slot);
    }
    StoreU32(out, static_cast<uint32_t>(top));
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
    StreamAttach(&s->stream, reinterpret_cast<uint8_t*>(s + 1), StreamCapacity(reader, kStreamBufferSize));
    return s;
}

void LzwStartChunk(TiffReader*, void* state, uint32_t chunkOffset) {
    LzwState* s = static_cast<LzwState*>(state);
    Reset(s);
    StreamRestart(&s->stream, chunkOffset);
}

// What the next entry takes from the string of the previous code: its
// slot with the last byte still to come (the head, the previous code as
// prefix, its length plus one), and the multiplier that puts a byte both
// into the head, at 8 x the length while the head has room, and into the
// last byte's field. The two places never overlap, so one multiplication
// makes both.
struct Successor {
    uint64_t base;
    uint64_t spread;
};

constexpr uint64_t kLastByteUnit = uint64_t{1} << (kLzwLinkShift + kLzwLastShift);

// The spread for a previous string of 0..4 bytes (0 is not used).
constexpr uint64_t kSpread[5] = {kLastByteUnit, kLastByteUnit | 1u << 8, kLastByteUnit | 1u << 16,
                                 kLastByteUnit | 1u << 24, kLastByteUnit};

inline Successor Follow(uint32_t code, uint32_t length, uint64_t slot) {
    const uint32_t link = code | (length + 1) << kLzwLengthShift;
    return {static_cast<uint32_t>(slot) | static_cast<uint64_t>(link) << kLzwLinkShift,
            kSpread[length < 4 ? length : 4]};
}

// The entry for the previous string followed by `first`.
inline uint64_t SuccessorEntry(Successor next, uint32_t first) {
    return next.base | first * next.spread;
}

// The moving parts of a row between the batch and the code-at-a-time
// paths.
struct Cursor {
    uint8_t* out;
    uint8_t* limit;   // a batch's end for strings of up to four bytes
    uint64_t window;  // the eight bytes before out, lowest first (code-at-a-time path)
    Successor next;
    int32_t nextCode;
    int32_t pendingBytes;
};

enum BatchEnd : int32_t { kBatchDone = -1, kBatchCut = -2, kBatchBadCode = -4 };

// The string of `code` that the row's end cuts: as much of it as fits, the
// rest owed to the next row. Returns the row's end.
VT_ALWAYS_INLINE inline uint8_t* WriteCutString(const uint64_t* slots, uint32_t code, uint32_t length, uint8_t* out,
                                                uint8_t* rowEnd, Cursor* cursor) {
    const uint32_t n = static_cast<uint32_t>(rowEnd - out);
    WriteChain(slots, code, length - n, n, out);
    cursor->pendingBytes = static_cast<int32_t>(length - n);
    return rowEnd;
}

// ---- The batch: codes decoded at one width while every code is a known
// string or nextCode and four bytes are left before cursor->limit. A string
// of up to four bytes is written with one 4-byte store of its head, which
// may pass the string's end by up to three bytes of the row (the caller
// keeps the bytes up to the limit and puts back those past where the batch
// ends). A longer string is written exactly, checked against rowEnd, and
// the limit does not bound it. The caller has checked that the input holds
// all of the codes with an 8-byte load each, that nextCode does not reach
// the next width change among them, and that the row has four bytes before
// the limit. A batch returns kBatchDone (count codes done, or fewer than
// four bytes left before the limit), kBatchCut when a string did not fit in
// the row, kBatchBadCode for a code past nextCode (nothing made or written
// for it), or Clear or End, read and not acted on.
//
// One body, RunBatch, serves three forms, which differ in how they hold a
// slot and the next entry (the Entries types below) and in the word the
// codes are cut from. 64-bit targets take WideEntries. A 32-bit target
// would split its 64-bit values over two registers: three of them (the
// group of bits, the next entry's base and spread) need more registers than
// the target has, and their shifts become shld/shrd pairs. There the codes
// are cut from 4-byte loads and NarrowEntries holds every value in 32 bits,
// or with SSE2, Sse2Entries keeps the next entry's base in a vector
// register so that the general ones keep the bit position, the table, the
// output and nextCode.

// The 64-bit form: a slot and the next entry each as they are stored.
struct WideEntries {
    using Word = uint64_t;
    using Slot = uint64_t;
    Successor next;

    VT_ALWAYS_INLINE explicit WideEntries(const Successor& from) : next(from) {}
    VT_ALWAYS_INLINE void Put(Successor* to) const { *to = next; }
    VT_ALWAYS_INLINE static Slot Known(const uint64_t* slots, uint32_t code) { return slots[code]; }
    // The string of the previous code followed by its own first byte.
    VT_ALWAYS_INLINE Slot Own() const { return SuccessorEntry(next, static_cast<uint32_t>(next.base) & 0xFF); }
    // The new entry: the previous string followed by the first byte of slot.
    VT_ALWAYS_INLINE void MakeEntry(uint64_t* at, Slot slot) const {
        *at = SuccessorEntry(next, static_cast<uint32_t>(slot) & 0xFF);
    }
    VT_ALWAYS_INLINE static uint32_t Length(Slot slot) { return SlotLength(slot); }
    VT_ALWAYS_INLINE static void StoreHead(uint8_t* out, Slot slot) { StoreU32(out, static_cast<uint32_t>(slot)); }
    VT_ALWAYS_INLINE void Follow(uint32_t code, uint32_t length, Slot slot, uint32_t spreadAt) {
        next = {static_cast<uint32_t>(slot) | static_cast<uint64_t>(code | (length + 1) << kLzwLengthShift) << kLzwLinkShift,
                kSpread[spreadAt]};
    }
};

// The 32-bit form: a slot as its head and link, the next entry as the head
// and link of its base and the low half of its spread (the high half is
// always the last byte's unit).
struct NarrowEntries {
    using Word = uint32_t;
    struct Slot {
        uint32_t head;
        uint32_t link;
    };
    uint32_t head;
    uint32_t link;
    uint32_t spread;

    VT_ALWAYS_INLINE explicit NarrowEntries(const Successor& from)
        : head(static_cast<uint32_t>(from.base)), link(static_cast<uint32_t>(from.base >> kLzwLinkShift)),
          spread(static_cast<uint32_t>(from.spread)) {}
    VT_ALWAYS_INLINE void Put(Successor* to) const {
        *to = {head | static_cast<uint64_t>(link) << kLzwLinkShift, spread | kLastByteUnit};
    }
    VT_ALWAYS_INLINE static Slot Known(const uint64_t* slots, uint32_t code) {
        const uint64_t slot = slots[code];
        return {static_cast<uint32_t>(slot), static_cast<uint32_t>(slot >> kLzwLinkShift)};
    }
    VT_ALWAYS_INLINE Slot Entry(uint32_t first) const { return {head | first * spread, link | first << kLzwLastShift}; }
    VT_ALWAYS_INLINE Slot Own() const { return Entry(head & 0xFF); }
    VT_ALWAYS_INLINE void MakeEntry(uint64_t* at, Slot slot) const {
        const Slot entry = Entry(slot.head & 0xFF);
        *at = entry.head | static_cast<uint64_t>(entry.link) << kLzwLinkShift;
    }
    VT_ALWAYS_INLINE static uint32_t Length(Slot slot) { return slot.link >> kLzwLengthShift & kLzwCodeMask; }
    VT_ALWAYS_INLINE static void StoreHead(uint8_t* out, Slot slot) { StoreU32(out, slot.head); }
    VT_ALWAYS_INLINE void Follow(uint32_t code, uint32_t length, Slot slot, uint32_t spreadAt) {
        head = slot.head;
        link = code | (length + 1) << kLzwLengthShift;
        spread = static_cast<uint32_t>(kSpread[spreadAt]);
    }
};

#if defined(VT_SIMD_X86)
// Its methods are inlined where DecodeSse2Batch flattens RunBatch into
// itself: a function without SSE2 could not take them in.
#define VT_SSE2_METHOD __attribute__((target("sse2"))) inline

// The SSE2 form: the next entry's base, and a slot, in vector registers; a
// known code's first byte and length read from the table into general
// ones.
struct Sse2Entries {
    using Word = uint32_t;
    struct Slot {
        __m128i bits;
        uint32_t first;
        uint32_t length;
    };
    __m128i base;
    uint32_t spread;  // its low half; the high one is the last byte's unit

    VT_SSE2_METHOD explicit Sse2Entries(const Successor& from)
        : base(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&from.base))),
          spread(static_cast<uint32_t>(from.spread)) {}
    VT_SSE2_METHOD void Put(Successor* to) const {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&to->base), base);
        to->spread = kLastByteUnit | spread;
    }
    VT_SSE2_METHOD static Slot Known(const uint64_t* slots, uint32_t code) {
        const uint8_t* const bytes = reinterpret_cast<const uint8_t*>(slots + code);
        uint16_t lengthBytes;
        std::memcpy(&lengthBytes, bytes + (kLzwLinkShift + kLzwLengthShift) / 8, sizeof lengthBytes);
        return {_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes)), bytes[0],
                static_cast<uint32_t>(lengthBytes) >> ((kLzwLinkShift + kLzwLengthShift) % 8)};
    }
    VT_SSE2_METHOD __m128i Entry(uint32_t first) const {
        const __m128i last = _mm_slli_epi64(_mm_cvtsi32_si128(static_cast<int>(first)), kLzwLinkShift + kLzwLastShift);
        return _mm_or_si128(_mm_or_si128(base, last), _mm_cvtsi32_si128(static_cast<int>(first * spread)));
    }
    VT_SSE2_METHOD Slot Own() const {
        const uint32_t first = static_cast<uint32_t>(_mm_cvtsi128_si32(base)) & 0xFF;
        const __m128i bits = Entry(first);
        const __m128i link = _mm_srli_epi64(bits, kLzwLinkShift + kLzwLengthShift);
        return {bits, first, static_cast<uint32_t>(_mm_cvtsi128_si32(link)) & kLzwCodeMask};
    }
    VT_SSE2_METHOD void MakeEntry(uint64_t* at, const Slot& slot) const {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(at), Entry(slot.first));
    }
    VT_SSE2_METHOD static uint32_t Length(const Slot& slot) { return slot.length; }
    VT_SSE2_METHOD static void StoreHead(uint8_t* out, const Slot& slot) { _mm_storeu_si32(out, slot.bits); }
    VT_SSE2_METHOD void Follow(uint32_t code, uint32_t length, const Slot& slot, uint32_t spreadAt) {
        base = _mm_unpacklo_epi32(slot.bits, _mm_cvtsi32_si128(static_cast<int>(code | (length + 1) << kLzwLengthShift)));
        spread = static_cast<uint32_t>(kSpread[spreadAt]);
    }
};
#endif

template <typename Word>
VT_ALWAYS_INLINE inline Word LoadBigEndian(const uint8_t* p) {
    Word v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (sizeof v == 8) return __builtin_bswap64(v);
    else return __builtin_bswap32(v);
}

// The end, as a bit position, of the next run of codes of a 32-bit batch:
// as many of those left before posEnd as fit before the limit at four
// bytes a code; pos when none does.
template <uint32_t W>
VT_ALWAYS_INLINE inline uint32_t RunEnd(uint32_t pos, uint32_t posEnd, const uint8_t* out, const uint8_t* limit) {
    const intptr_t room = limit - out;
    if (room < 4) return pos;
    uint32_t codes = (posEnd - pos) / W;
    if (codes > static_cast<uint32_t>(room) / 4) codes = static_cast<uint32_t>(room) / 4;
    return pos + codes * W;
}

// Decodes up to `count` codes of width W from the bit `pos` of src on, in
// groups cut from one load shifted to the bit position, which holds at
// least 57 bits of an 8-byte word (six codes at 9 bits, four at 12) or 25 of
// a 4-byte one (two). The room is checked once for each group, against four
// bytes a code, so that a batch runs on to its limit instead of shrinking
// its count as the room does.
template <typename Entries, uint32_t W>
VT_ALWAYS_INLINE inline int32_t RunBatch(uint64_t* const slots, const uint8_t* const src, uint32_t* posInOut,
                                         uint32_t count, Cursor* cursor, uint8_t* const rowEnd) {
    using Word = typename Entries::Word;
    constexpr uint32_t kWordBits = 8 * sizeof(Word);
    constexpr uint32_t kGroup = (kWordBits - 7) / W;
    uint32_t pos = *posInOut;
    uint8_t* out = cursor->out;
    uint8_t* const limit = cursor->limit;
    Entries next(cursor->next);
    uint32_t nextCode = static_cast<uint32_t>(cursor->nextCode);
    int32_t result = kBatchDone;

    enum : int32_t { kGoOn, kRegroup, kStop };
    // One code: kRegroup after a long string (the room is checked again),
    // kStop when the batch ends.
    auto one = [&](uint32_t code) VT_ALWAYS_INLINE -> int32_t {
        typename Entries::Slot slot;
        if (__builtin_expect(code < nextCode, 1)) {
            slot = Entries::Known(slots, code);
        } else if (code == nextCode) {
            slot = next.Own();
        } else {
            result = kBatchBadCode;
            return kStop;
        }
        // The new entry, made before the string is written: for code
        // nextCode it is that string, so both cases write from the table.
        next.MakeEntry(slots + nextCode, slot);
        const uint32_t length = Entries::Length(slot);
        if (__builtin_expect(length - 1 < 4u, 1)) {
            Entries::StoreHead(out, slot);
            out += length;
            next.Follow(code, length, slot, length);
            ++nextCode;
            return kGoOn;
        }
        if (length == 0) {
            result = static_cast<int32_t>(code);  // Clear or End
            return kStop;
        }
        if (length <= static_cast<uint32_t>(rowEnd - out)) {
            WriteLongString(slots, code, length, out);
            out += length;
            next.Follow(code, length, slot, 4);
            ++nextCode;
            return kRegroup;
        }
        out = WriteCutString(slots, code, length, out, rowEnd, cursor);
        next.Follow(code, length, slot, 4);
        ++nextCode;
        result = kBatchCut;
        return kStop;
    };

    int32_t action = kGoOn;
    if constexpr (kWordBits == 64) {
        while (count != 0 && action != kStop) {
            // Negative once a long string has passed the limit.
            const intptr_t room = limit - out;
            if (room < 4) break;
            const Word bits = LoadBigEndian<Word>(src + (pos >> 3)) << (pos & 7);
            if (count >= kGroup && room >= intptr_t{4 * kGroup}) {
#pragma GCC unroll 8
                for (uint32_t k = 0; k < kGroup; ++k) {
                    --count;
                    pos += W;
                    action = one(static_cast<uint32_t>(bits << (k * W) >> (kWordBits - W)));
                    if (__builtin_expect(action != kGoOn, 0)) break;
                }
            } else {
                --count;
                pos += W;
                action = one(static_cast<uint32_t>(bits >> (kWordBits - W)));
            }
        }
    } else {
        // With fewer registers: runs of codes that fit before the limit, two
        // from each load where two are left; a long string ends the run, and
        // the next one is measured from where it left the row.
        const uint32_t posEnd = pos + count * W;
        while (action != kStop && pos != posEnd) {
            const uint32_t runEnd = RunEnd<W>(pos, posEnd, out, limit);
            if (runEnd == pos) break;
            action = kGoOn;
            while (pos != runEnd && action == kGoOn) {
                const Word bits = LoadBigEndian<Word>(src + (pos >> 3)) << (pos & 7);
                pos += W;
                action = one(bits >> (kWordBits - W));
                if (action == kGoOn && pos != runEnd) {
                    pos += W;
                    action = one(bits << W >> (kWordBits - W));
                }
            }
        }
    }
    *posInOut = pos;
    cursor->out = out;
    next.Put(&cursor->next);
    cursor->nextCode = static_cast<int32_t>(nextCode);
    return result;
}

template <typename Entries, uint32_t W>
__attribute__((noinline)) int32_t DecodeBatch(uint64_t* slots, const uint8_t* src, uint32_t* pos, uint32_t count,
                                              Cursor* cursor, uint8_t* rowEnd) {
    return RunBatch<Entries, W>(slots, src, pos, count, cursor, rowEnd);
}

#if defined(VT_SIMD_X86)
template <uint32_t W>
__attribute__((target("sse2"), noinline, flatten)) int32_t DecodeSse2Batch(uint64_t* slots, const uint8_t* src,
                                                                            uint32_t* pos, uint32_t count,
                                                                            Cursor* cursor, uint8_t* rowEnd) {
    return RunBatch<Sse2Entries, W>(slots, src, pos, count, cursor, rowEnd);
}
#endif

using BatchFunction = int32_t (*)(uint64_t*, const uint8_t*, uint32_t*, uint32_t, Cursor*, uint8_t*);
// The batch decoders by form (kBatchWide, kBatchNarrow, kBatchSse2) and width.
enum : uint32_t { kBatchWide = 0, kBatchNarrow = 1, kBatchSse2 = 2 };
const BatchFunction kBatchForWidth[][4] = {
    {DecodeBatch<WideEntries, 9>, DecodeBatch<WideEntries, 10>, DecodeBatch<WideEntries, 11>,
     DecodeBatch<WideEntries, 12>},
    {DecodeBatch<NarrowEntries, 9>, DecodeBatch<NarrowEntries, 10>, DecodeBatch<NarrowEntries, 11>,
     DecodeBatch<NarrowEntries, 12>},
#if defined(VT_SIMD_X86)
    {DecodeSse2Batch<9>, DecodeSse2Batch<10>, DecodeSse2Batch<11>, DecodeSse2Batch<12>},
#endif
};

// The form of the batches: 32-bit targets take the SSE2 one where the
// processor has it. The only place the module's choice of forms is read.
inline uint32_t BatchForm() {
    if (lzwNarrowBatch == 0) return kBatchWide;
#if defined(VT_SIMD_X86)
    if (simdLevel >= kSimdSse2) return kBatchSse2;
#endif
    return kBatchNarrow;
}

// ---- What both code orders share: the row's bounds, the table, the
// strings written from it and the bytes owed from one row to the next.

// The fixed parts of one row.
struct Row {
    uint64_t* slots;
    uint8_t* start;
    uint8_t* end;
    bool keepFullTable;  // LzwState::keepFullTable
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
            bits |= kOldStyle ? LoadU64(in) << bitCount : __builtin_bswap64(LoadU64(in)) >> bitCount;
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

enum : int32_t { kNoBatch = -3 };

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
    const int32_t end = kBatchForWidth[BatchForm()][w - kMinCodeWidth](row.slots, src, &pos, count, &cur, row.end);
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
VT_ALWAYS_INLINE inline void DecodeRow(LzwState* s, uint8_t* destination, uint32_t rowBytes) {
    const Row row{s->slots, destination, destination + rowBytes, kOldStyle || s->keepFullTable != 0};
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
    DecodeRow<true>(s, destination, rowBytes);
}

// On i686 the row decoder aligns the stack to 16 bytes for DecodeSse2Batch,
// which spills to 16-byte slots: a host may call with 4-byte alignment (the
// vector loops of simd.h align for themselves, but here that would take
// the register the batch needs most).
#if defined(__i386__)
__attribute__((force_align_arg_pointer))
#endif
void LzwDecodeRows(TiffReader*, void* state, uint8_t* destination, uint32_t, uint32_t rowBytes) {
    LzwState* s = static_cast<LzwState*>(state);
    if (__builtin_expect(s->codeOrder != kLzwTiff6, 0)) {
        if (s->codeOrder == kLzwOldStyle || (rowBytes != 0 && FindCodeOrder(s))) {
            DecodeOldStyleRow(s, destination, rowBytes);
            return;
        }
    }
    DecodeRow<false>(s, destination, rowBytes);
}

void LzwDestroy(TiffReader*, void* state) {
    FreeBlock(state);
}

}  // namespace

uint32_t lzwNarrowBatch = UINTPTR_MAX <= 0xFFFFFFFFu;

const StripDecoder kLzwDecoder = {LzwCreate, LzwStartChunk, LzwDecodeRows, LzwDestroy, LzwStateBytes, nullptr};

}  // namespace vt
