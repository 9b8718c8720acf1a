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
    StreamAttach(&s->stream, &reader->streamWindow, reinterpret_cast<uint8_t*>(s + 1),
                 StreamCapacity(reader, kStreamBufferSize));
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

// Decodes up to `count` codes of width W from the bit `pos` of src on,
// while every code is a known string or nextCode and four bytes are left
// before cursor->limit: a string of up to four bytes is then written with
// one 4-byte store of its head, which may pass the string's end by up to
// three bytes of the row (the caller keeps the bytes up to the limit and
// puts back those past where the batch ends). A longer string is written
// exactly, checked against rowEnd, and the limit does not bound it. The
// caller has checked that the input holds all of the codes with an 8-byte
// load each, that nextCode does not reach the next width change among
// them, and that the row has four bytes before the limit. Returns
// kBatchDone (count codes done, or fewer than four bytes left before the
// limit), kBatchCut when a string did not fit in the row, kBatchBadCode
// for a code past nextCode (nothing made or written for it), or Clear or
// End, read and not acted on.
//
// The room is checked once for each group of codes cut from one load,
// against four bytes a code, so that a batch runs on to its limit instead
// of shrinking its count as the room does.
template <uint32_t W>
__attribute__((noinline)) int32_t DecodeBatch(uint64_t* const slots, const uint8_t* const src, uint32_t* posInOut,
                                              uint32_t count, Cursor* cursor, uint8_t* const rowEnd) {
    // One 8-byte load shifted to the bit position holds at least 57 bits:
    // a group of that many codes (six at 9 bits, four at 12) is cut from it.
    constexpr uint32_t kGroup = 57 / W;
    uint32_t pos = *posInOut;
    uint8_t* out = cursor->out;
    uint8_t* const limit = cursor->limit;
    Successor next = cursor->next;
    uint32_t nextCode = static_cast<uint32_t>(cursor->nextCode);
    int32_t result = kBatchDone;

    enum : int32_t { kGoOn, kRegroup, kStop };
    // One code, counted: kRegroup after a long string (the room is
    // checked again), kStop when the batch ends.
    auto one = [&](uint32_t code) VT_ALWAYS_INLINE -> int32_t {
        --count;
        uint64_t slot;
        if (__builtin_expect(code < nextCode, 1)) {
            slot = slots[code];
        } else if (code == nextCode) {
            // The string of the previous code followed by its own first byte.
            slot = SuccessorEntry(next, static_cast<uint32_t>(next.base) & 0xFF);
        } else {
            result = kBatchBadCode;
            return kStop;
        }
        // The new entry, made before the string is written: for code
        // nextCode it is that string, so both cases write from the table.
        slots[nextCode] = SuccessorEntry(next, static_cast<uint32_t>(slot) & 0xFF);
        const uint32_t length = SlotLength(slot);
        if (__builtin_expect(length - 1 < 4u, 1)) {
            StoreU32(out, static_cast<uint32_t>(slot));
            out += length;
            next.base = static_cast<uint32_t>(slot) | static_cast<uint64_t>(code | (length + 1) << kLzwLengthShift)
                                                          << kLzwLinkShift;
            next.spread = kSpread[length];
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
            next = Follow(code, length, slot);
            ++nextCode;
            return kRegroup;
        }
        out = WriteCutString(slots, code, length, out, rowEnd, cursor);
        next = Follow(code, length, slot);
        ++nextCode;
        result = kBatchCut;
        return kStop;
    };

    int32_t action = kGoOn;
    while (count != 0 && action != kStop) {
        // Negative once a long string has passed the limit.
        const intptr_t room = limit - out;
        if (room < 4) break;
        const uint64_t bits = __builtin_bswap64(LoadU64(src + (pos >> 3))) << (pos & 7);
        if (count >= kGroup && room >= intptr_t{4 * kGroup}) {
            action = kGoOn;
#pragma GCC unroll 8
            for (uint32_t k = 0; k < kGroup; ++k) {
                const uint32_t code = static_cast<uint32_t>(bits << (k * W) >> (64 - W));
                pos += W;
                action = one(code);
                if (__builtin_expect(action != kGoOn, 0)) break;
            }
        } else {
            pos += W;
            action = one(static_cast<uint32_t>(bits >> (64 - W)));
        }
    }
    *posInOut = pos;
    cursor->out = out;
    cursor->next = next;
    cursor->nextCode = static_cast<int32_t>(nextCode);
    return result;
}

// ---- The same batch for 32-bit targets, which would split every 64-bit
// value of DecodeBatch over two registers: three of them (the group of
// bits, the next entry's base and spread) need more registers than the
// target has, and their shifts become shld/shrd pairs. Here every value is
// 32 bits wide: each code is cut from a 4-byte load at its own byte (which
// holds at least 25 bits), a slot is handled as its head and its link, and
// the next entry is built from the previous string's head, link and a
// 32-bit spread.

// The next entry of a Successor in 32-bit halves: the head and link of its
// base, and the low half of its spread (the high half is always the last
// byte's unit).
struct NarrowSuccessor {
    uint32_t head;
    uint32_t link;
    uint32_t spread;
};

inline NarrowSuccessor Narrow(Successor next) {
    return {static_cast<uint32_t>(next.base), static_cast<uint32_t>(next.base >> kLzwLinkShift),
            static_cast<uint32_t>(next.spread)};
}

inline Successor Wide(NarrowSuccessor next) {
    return {next.head | static_cast<uint64_t>(next.link) << kLzwLinkShift, next.spread | kLastByteUnit};
}

inline uint32_t LoadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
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

// Decodes as DecodeBatch<W> does, under the same conditions, with the same
// results and the same bytes written.
template <uint32_t W>
__attribute__((noinline)) int32_t DecodeNarrowBatch(uint64_t* const slots, const uint8_t* const src, uint32_t* posInOut,
                                                    uint32_t count, Cursor* cursor, uint8_t* const rowEnd) {
    uint32_t pos = *posInOut;
    uint8_t* out = cursor->out;
    uint8_t* const limit = cursor->limit;
    NarrowSuccessor next = Narrow(cursor->next);
    uint32_t nextCode = static_cast<uint32_t>(cursor->nextCode);
    int32_t result = kBatchDone;
    const uint32_t posEnd = pos + count * W;  // the bit position where the batch ends

    enum : int32_t { kGoOn, kRegroup, kStop };
    // One code: kRegroup after a long string (the room is checked
    // again), kStop when the batch ends.
    auto one = [&](uint32_t code) VT_ALWAYS_INLINE -> int32_t {
        uint32_t head;
        uint32_t link;
        if (__builtin_expect(code < nextCode, 1)) {
            const uint64_t slot = slots[code];
            head = static_cast<uint32_t>(slot);
            link = static_cast<uint32_t>(slot >> kLzwLinkShift);
        } else if (code == nextCode) {
            // The string of the previous code followed by its own first byte.
            const uint32_t first = next.head & 0xFF;
            head = next.head | first * next.spread;
            link = next.link | first << kLzwLastShift;
        } else {
            result = kBatchBadCode;
            return kStop;
        }
        // The new entry, made before the string is written.
        const uint32_t first = head & 0xFF;
        slots[nextCode] = (next.head | first * next.spread) | static_cast<uint64_t>(next.link | first << kLzwLastShift)
                                                                  << kLzwLinkShift;
        const uint32_t length = link >> kLzwLengthShift & kLzwCodeMask;
        if (__builtin_expect(length - 1 < 4u, 1)) {
            StoreU32(out, head);
            out += length;
            next.head = head;
            next.link = code | (length + 1) << kLzwLengthShift;
            next.spread = static_cast<uint32_t>(kSpread[length]);
            ++nextCode;
            return kGoOn;
        }
        if (length == 0) {
            result = static_cast<int32_t>(code);  // Clear or End
            return kStop;
        }
        const uint64_t slot = head | static_cast<uint64_t>(link) << kLzwLinkShift;
        if (length <= static_cast<uint32_t>(rowEnd - out)) {
            WriteLongString(slots, code, length, out);
            out += length;
            next = Narrow(Follow(code, length, slot));
            ++nextCode;
            return kRegroup;
        }
        out = WriteCutString(slots, code, length, out, rowEnd, cursor);
        next = Narrow(Follow(code, length, slot));
        ++nextCode;
        result = kBatchCut;
        return kStop;
    };

    // Runs of codes that fit before the limit, two from each 4-byte load
    // where two are left; a long string ends the run, and the next one is
    // measured from where it left the row.
    int32_t action = kGoOn;
    while (action != kStop && pos != posEnd) {
        const uint32_t runEnd = RunEnd<W>(pos, posEnd, out, limit);
        if (runEnd == pos) break;
        action = kGoOn;
        while (pos != runEnd && action == kGoOn) {
            const uint32_t bits = __builtin_bswap32(LoadU32(src + (pos >> 3))) << (pos & 7);
            pos += W;
            action = one(bits >> (32 - W));
            if (action == kGoOn && pos != runEnd) {
                pos += W;
                action = one(bits << W >> (32 - W));
            }
        }
    }
    *posInOut = pos;
    cursor->out = out;
    cursor->next = Wide(next);
    cursor->nextCode = static_cast<int32_t>(nextCode);
    return result;
}

#if defined(VT_SIMD_X86)
// ---- The batch for 32-bit targets with SSE2: the 64-bit next entry's
// base of DecodeBatch in a vector register, so that the general ones keep
// the bit position, the table, the output and nextCode. The codes come two
// from a 4-byte load as in DecodeNarrowBatch; a known code's first byte and
// length are read from the table into general registers, its slot into a
// vector one.

// Decodes as DecodeBatch<W> does, under the same conditions, with the same
// results and the same bytes written.
template <uint32_t W>
__attribute__((target("sse2"), noinline)) int32_t DecodeSse2Batch(uint64_t* const slots, const uint8_t* const src,
                                                                  uint32_t* posInOut, uint32_t count, Cursor* cursor,
                                                                  uint8_t* const rowEnd) {
    uint32_t pos = *posInOut;
    uint8_t* out = cursor->out;
    uint8_t* const limit = cursor->limit;
    __m128i nextBase = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&cursor->next.base));
    uint32_t spread = static_cast<uint32_t>(cursor->next.spread);  // its low half; the high one is the last byte's unit
    uint32_t nextCode = static_cast<uint32_t>(cursor->nextCode);
    int32_t result = kBatchDone;
    const uint32_t posEnd = pos + count * W;

    // The entry for the previous string followed by `first`.
    auto successor = [&](uint32_t first) __attribute__((target("sse2"), always_inline)) {
        const __m128i last = _mm_slli_epi64(_mm_cvtsi32_si128(static_cast<int>(first)), kLzwLinkShift + kLzwLastShift);
        return _mm_or_si128(_mm_or_si128(nextBase, last), _mm_cvtsi32_si128(static_cast<int>(first * spread)));
    };
    auto follow = [&](uint32_t code, uint32_t length, __m128i slot) __attribute__((target("sse2"), always_inline)) {
        const uint32_t link = code | (length + 1) << kLzwLengthShift;
        nextBase = _mm_unpacklo_epi32(slot, _mm_cvtsi32_si128(static_cast<int>(link)));
        spread = static_cast<uint32_t>(kSpread[length < 4 ? length : 4]);
    };

    enum : int32_t { kGoOn, kRegroup, kStop };
    auto one = [&](uint32_t code) __attribute__((target("sse2"), always_inline))->int32_t {
        // The slot in a vector register for the row and the next entry; its
        // first byte and length read into general ones straight from the
        // table.
        __m128i slot;
        uint32_t first;
        uint32_t length;
        if (__builtin_expect(code < nextCode, 1)) {
            const uint8_t* const bytes = reinterpret_cast<const uint8_t*>(slots + code);
            slot = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes));
            first = bytes[0];
            uint16_t lengthBytes;
            std::memcpy(&lengthBytes, bytes + (kLzwLinkShift + kLzwLengthShift) / 8, sizeof lengthBytes);
            length = static_cast<uint32_t>(lengthBytes) >> ((kLzwLinkShift + kLzwLengthShift) % 8);
        } else if (code == nextCode) {
            first = static_cast<uint32_t>(_mm_cvtsi128_si32(nextBase)) & 0xFF;
            slot = successor(first);
            length = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_epi64(slot, kLzwLinkShift + kLzwLengthShift))) &
                     kLzwCodeMask;
        } else {
            result = kBatchBadCode;
            return kStop;
        }
        _mm_storel_epi64(reinterpret_cast<__m128i*>(slots + nextCode), successor(first));
        if (__builtin_expect(length - 1 < 4u, 1)) {
            _mm_storeu_si32(out, slot);
            out += length;
            follow(code, length, slot);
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
            follow(code, length, slot);
            ++nextCode;
            return kRegroup;
        }
        out = WriteCutString(slots, code, length, out, rowEnd, cursor);
        follow(code, length, slot);
        ++nextCode;
        result = kBatchCut;
        return kStop;
    };

    // Runs of codes that fit before the limit, two from each 4-byte load
    // where two are left; a long string ends the run, and the next one is
    // measured from where it left the row.
    int32_t action = kGoOn;
    while (action != kStop && pos != posEnd) {
        const uint32_t runEnd = RunEnd<W>(pos, posEnd, out, limit);
        if (runEnd == pos) break;
        action = kGoOn;
        while (pos != runEnd && action == kGoOn) {
            const uint32_t bits = __builtin_bswap32(LoadU32(src + (pos >> 3))) << (pos & 7);
            pos += W;
            action = one(bits >> (32 - W));
            if (action == kGoOn && pos != runEnd) {
                pos += W;
                action = one(bits << W >> (32 - W));
            }
        }
    }
    *posInOut = pos;
    cursor->out = out;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&cursor->next.base), nextBase);
    cursor->next.spread = kLastByteUnit | spread;
    cursor->nextCode = static_cast<int32_t>(nextCode);
    return result;
}
#endif

using BatchFunction = int32_t (*)(uint64_t*, const uint8_t*, uint32_t*, uint32_t, Cursor*, uint8_t*);
// The batch decoders by form (kBatchWide, kBatchNarrow, kBatchSse2) and width.
enum : uint32_t { kBatchWide = 0, kBatchNarrow = 1, kBatchSse2 = 2 };
const BatchFunction kBatchForWidth[][4] = {
    {DecodeBatch<9>, DecodeBatch<10>, DecodeBatch<11>, DecodeBatch<12>},
    {DecodeNarrowBatch<9>, DecodeNarrowBatch<10>, DecodeNarrowBatch<11>, DecodeNarrowBatch<12>},
#if defined(VT_SIMD_X86)
    {DecodeSse2Batch<9>, DecodeSse2Batch<10>, DecodeSse2Batch<11>, DecodeSse2Batch<12>},
#endif
};

// The form of the batches: 32-bit targets take the SSE2 one where the
// processor has it.
inline uint32_t BatchForm(const Kernels& kernels) {
    if (kernels.lzwNarrowBatch == 0) return kBatchWide;
#if defined(VT_SIMD_X86)
    if (kernels.simdLevel >= kSimdSse2) return kBatchSse2;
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

    if (cur.pendingBytes > 0 && cur.out != row.end) {
        const uint32_t owed = static_cast<uint32_t>(cur.pendingBytes);
        const uint32_t n = Left(row, cur);
        if (owed <= n) {
            WriteChain(row.slots, static_cast<uint32_t>(previous), 0, owed, cur.out);
            cur.out += owed;
            cur.pendingBytes = 0;
        } else {
            WriteChain(row.slots, static_cast<uint32_t>(previous), owed - n, n, cur.out);
            cur.out += n;
            cur.pendingBytes = static_cast<int32_t>(owed - n);
        }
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
        const uint32_t n = Left(row, cur);
        WriteChain(slots, code, length - n, n, cur.out);
        cur.pendingBytes = static_cast<int32_t>(length - n);
        cur.out = row.end;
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

// ---- Old-style LZW, as writers made it before TIFF 6.0: each code packed
// from the least significant bit of a byte up, and the code width growing
// one code later, when nextCode reaches 512, 1024 and 2048. Such a chunk
// opens with Clear packed that way, the bytes 00 and then one whose low
// bit is set, where a chunk of TIFF 6.0 codes opens with 80.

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

// Old-style chunks are few and small: their codes come one at a time, the
// unread bits at the bottom of the bit buffer.
__attribute__((noinline)) void DecodeOldStyleRow(LzwState* s, uint8_t* destination, uint32_t rowBytes) {
    const Row row{s->slots, destination, destination + rowBytes, false, kBatchWide};  // no batches
    Cursor cur;
    int32_t previous;
    BeginRow(s, row, cur, previous);

    uint64_t bits = s->bitBuffer;
    int32_t bitCount = s->bitsLeft;
    int32_t codeWidth = s->codeWidth;
    StreamBuffer* const stream = &s->stream;
    auto readCode = [&]() -> uint32_t {
        while (bitCount < codeWidth) {
            bits |= static_cast<uint64_t>(StreamGetByte(stream)) << bitCount;
            bitCount += 8;
        }
        const uint32_t code = static_cast<uint32_t>(bits) & ((1u << codeWidth) - 1);
        bits >>= codeWidth;
        bitCount -= codeWidth;
        return code;
    };
    auto clearTable = [&]() -> bool {
        codeWidth = kMinCodeWidth;
        RestartTable(cur, previous);
        return TakeOpeningCode(row, cur, previous, readCode());
    };

    bool more = cur.out != row.end;
    if (previous < 0 && more) {
        const uint32_t code = readCode();
        more = code == kLzwClear ? clearTable() : TakeOpeningCode(row, cur, previous, code);
    }
    while (more && cur.out != row.end) {
        const uint32_t code = readCode();
        if (__builtin_expect(cur.nextCode == kLzwCodes, 0)) {
            // A full table: its writers go on with it as it stands, making
            // no entry, until Clear. Every 12-bit code is in it.
            const uint64_t slot = row.slots[code];
            if (SlotLength(slot) == 0) {
                more = code == kLzwClear && clearTable();
            } else {
                WriteString(row, cur, code, slot);
            }
            continue;
        }
        if (!TakeCode(row, cur, code)) {
            more = code == kLzwClear && clearTable();
            continue;
        }
        if ((cur.nextCode & (cur.nextCode - 1)) == 0 && codeWidth < kMaxCodeWidth) ++codeWidth;
    }

    EndRow(s, cur, previous, codeWidth);
    s->bitBuffer = bits;
    s->bitsLeft = bitCount;
}

// ---- TIFF 6.0 LZW.

// The unread input of a row: the stream's unread bytes and the bit buffer,
// held in the row decoder's locals (every member is inlined). The row's
// byte stores may alias anything, and would otherwise make the compiler
// reload the stream's counters after each of them. Written back before a
// refill and at the end of the row.
//
// The bit buffer holds bitCount unread bits at its top, taken from the
// bytes just before `in`. While eight bytes are left in the stream buffer
// it is topped up before every code without a test: the next eight bytes go
// in behind the unread bits and the whole bytes among them are counted as
// taken. The bits below those are the true bits of the bytes that follow,
// so topping up again puts the same bits there. Near the end of the buffer,
// bytes come one at a time, and a refill only for a byte the code needs, so
// the stream reads no sooner than a byte-wise reader would.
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
            bits |= __builtin_bswap64(LoadU64(in)) >> bitCount;
            in += (63 - bitCount) >> 3;
            bitCount |= 56;
        } else {
            while (bitCount < codeWidth) {
                bits |= static_cast<uint64_t>(NextByte()) << (56 - bitCount);
                bitCount += 8;
            }
        }
        const uint32_t code = static_cast<uint32_t>(bits >> (64 - codeWidth));
        bits <<= codeWidth;
        bitCount -= codeWidth;
        return code;
    }
};

// Clear: the table and the width start again, and the next code opens it.
// False when that code is End.
VT_ALWAYS_INLINE inline bool ClearTable(const Row& row, Cursor& cur, int32_t& previous, CodeReader& input) {
    input.codeWidth = kMinCodeWidth;
    RestartTable(cur, previous);
    return TakeOpeningCode(row, cur, previous, input.ReadCode());
}

// Acts on Clear or End, read by either path: false when the row ends.
VT_ALWAYS_INLINE inline bool Control(const Row& row, Cursor& cur, int32_t& previous, CodeReader& input, uint32_t code) {
    return code == kLzwClear && ClearTable(row, cur, previous, input);
}

// A table that has filled up to nextCode 4095, where the width would pass
// 12 bits: a bad code, or with extended decoding (some writers clear only
// once the table is full, and libtiff reads them) the codes go on at 12
// bits, the next one making the entry for 4095 and the later ones none,
// until Clear. Takes codes one at a time to the row's end, Clear (the table
// then starts again, and the caller's loop with it) or End (false). Also
// where a row starts on such a table.
__attribute__((noinline)) bool DecodeOnFullTable(const Row& row, Cursor& cur, int32_t& previous, CodeReader& input) {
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
// 4095): one below a power of two. The width follows from nextCode alone,
// since both restart together at Clear. False when End ends the row on a
// full table.
VT_ALWAYS_INLINE inline bool Widen(const Row& row, Cursor& cur, int32_t& previous, CodeReader& input) {
    if (__builtin_expect((cur.nextCode & (cur.nextCode + 1)) == 0, 0)) {
        if (input.codeWidth == kMaxCodeWidth) return DecodeOnFullTable(row, cur, previous, input);
        ++input.codeWidth;
    }
    return true;
}

// One code after the first, at a time: false when End ends the row.
VT_ALWAYS_INLINE inline bool Step(const Row& row, Cursor& cur, int32_t& previous, CodeReader& input) {
    const uint32_t code = input.ReadCode();
    if (!TakeCode(row, cur, code)) return Control(row, cur, previous, input, code);
    return Widen(row, cur, previous, input);
}

enum : int32_t { kNoBatch = -3 };

// The most of a row one batch runs over: its bytes are kept on the stack
// while the batch runs (under a page, so that no stack probe is needed).
enum : uint32_t { kBatchSpan = 3072 };

// A batch of codes at one width where the row and the stream buffer have
// room for one: kNoBatch, nothing read, at the row's start and end, near
// the end of the buffer, just after a refill (while the bit buffer holds
// bits of the bytes it replaced) and at a width change. Otherwise the
// batch's end (kBatchDone, kBatchCut, or Clear or End read and not acted
// on), the input back in the bit buffer.
VT_ALWAYS_INLINE inline int32_t BatchHere(const Row& row, Cursor& cur, CodeReader& input) {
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
    const int32_t end = kBatchForWidth[row.batchForm][w - kMinCodeWidth](row.slots, src, &pos, count, &cur, row.end);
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

    const Row row{s->slots, destination, destination + rowBytes, s->keepFullTable != 0, BatchForm(reader->kernels)};
    Cursor cur;
    int32_t previous;
    BeginRow(s, row, cur, previous);
    CodeReader input;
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
    // extended decoding gets that far).
    if (__builtin_expect(cur.nextCode >= kLzwCodes - 1, 0) && more) more = DecodeOnFullTable(row, cur, previous, input);

    // Batches where they fit, a code at a time elsewhere.
    while (more && cur.out != row.end) {
        const int32_t end = BatchHere(row, cur, input);
        if (end == kNoBatch) more = Step(row, cur, previous, input);
        else if (end >= 0) more = Control(row, cur, previous, input, static_cast<uint32_t>(end));
        else more = Widen(row, cur, previous, input);
    }

    EndRow(s, cur, previous, input.codeWidth);
    input.End(s);
}

void LzwDestroy(TiffReader*, void* state) {
    FreeBlock(state);
}

}  // namespace

const StripDecoder kLzwDecoder = {LzwCreate, LzwStartChunk, LzwDecodeRows, LzwDestroy, LzwStateBytes, nullptr};

}  // namespace vt
