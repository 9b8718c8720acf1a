// The LZW decoder's batches: codes decoded at one width while every code is a known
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
#include "pixels/lzw_batch.h"

#include "pixels/simd.h"

namespace vt::lzw {
namespace {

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

// Each form: the word its codes are cut from; Known, a code's slot from the
// table; Own, the slot of nextCode; MakeEntry; and Follow, the next entry
// once the string of `code` is written, with spreadAt its length up to 4
// (the index into kSpread).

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
        next = {static_cast<uint32_t>(slot) | static_cast<uint64_t>(code | (length + 1) << kLzwLengthShift)
                                                  << kLzwLinkShift,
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
        : head(static_cast<uint32_t>(from.base)),
          link(static_cast<uint32_t>(from.base >> kLzwLinkShift)),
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
        base = _mm_unpacklo_epi32(slot.bits,
                                  _mm_cvtsi32_si128(static_cast<int>(code | (length + 1) << kLzwLengthShift)));
        spread = static_cast<uint32_t>(kSpread[spreadAt]);
    }
};
#endif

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

// What a code's step tells the loop: go on, check the room again after a
// long string, or end the batch.
enum : int32_t { kGoOn, kRegroup, kStop };

// The 64-bit forms' loop over count codes of width W from the bit `pos` of
// src on: groups cut from one 8-byte load shifted to the bit position,
// which holds at least 57 bits (six codes at 9 bits, four at 12). The room
// is checked once for each group, against four bytes a code, so that a
// batch runs on to its limit instead of shrinking its count as the room
// does.
template <uint32_t W, typename Step>
VT_ALWAYS_INLINE inline void CutGroups(const Step& one, const uint8_t* src, uint32_t& pos, uint32_t count,
                                       uint8_t* const& out, const uint8_t* limit) {
    constexpr uint32_t kGroup = 57 / W;
    int32_t action = kGoOn;
    while (count != 0 && action != kStop) {
        // Negative once a long string has passed the limit.
        const intptr_t room = limit - out;
        if (room < 4) break;
        const uint64_t bits = LoadBigEndian<uint64_t>(src + (pos >> 3)) << (pos & 7);
        if (count >= kGroup && room >= intptr_t{4 * kGroup}) {
#pragma GCC unroll 8
            for (uint32_t k = 0; k < kGroup; ++k) {
                --count;
                pos += W;
                action = one(static_cast<uint32_t>(bits << (k * W) >> (64 - W)));
                if (__builtin_expect(action != kGoOn, 0)) break;
            }
        } else {
            --count;
            pos += W;
            action = one(static_cast<uint32_t>(bits >> (64 - W)));
        }
    }
}

// The 32-bit forms' loop, with fewer registers: runs of codes that fit
// before the limit (RunEnd), two from each 4-byte load (which holds at least
// 25 bits) where two are left; a long string ends the run, and the next one
// is measured from where it left the row.
template <uint32_t W, typename Step>
VT_ALWAYS_INLINE inline void CutRuns(const Step& one, const uint8_t* src, uint32_t& pos, uint32_t count,
                                     uint8_t* const& out, const uint8_t* limit) {
    const uint32_t posEnd = pos + count * W;
    int32_t action = kGoOn;
    while (action != kStop && pos != posEnd) {
        const uint32_t runEnd = RunEnd<W>(pos, posEnd, out, limit);
        if (runEnd == pos) break;
        action = kGoOn;
        while (pos != runEnd && action == kGoOn) {
            const uint32_t bits = LoadBigEndian<uint32_t>(src + (pos >> 3)) << (pos & 7);
            pos += W;
            action = one(bits >> (32 - W));
            if (action == kGoOn && pos != runEnd) {
                pos += W;
                action = one(bits << W >> (32 - W));
            }
        }
    }
}

// Decodes up to `count` codes of width W from the bit `pos` of src on, one
// code at a time by `one`, the codes cut by the loop of the form's word.
template <typename Entries, uint32_t W>
VT_ALWAYS_INLINE inline int32_t RunBatch(uint64_t* const slots, const uint8_t* const src, uint32_t* posInOut,
                                         uint32_t count, Cursor* cursor, uint8_t* const rowEnd) {
    uint32_t pos = *posInOut;
    uint8_t* out = cursor->out;
    Entries next(cursor->next);
    uint32_t nextCode = static_cast<uint32_t>(cursor->nextCode);
    int32_t result = kBatchDone;

    // One code: kRegroup after a long string, kStop when the batch ends.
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

    if constexpr (sizeof(typename Entries::Word) == 8) CutGroups<W>(one, src, pos, count, out, cursor->limit);
    else CutRuns<W>(one, src, pos, count, out, cursor->limit);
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

}  // namespace

const BatchFunction kBatches[kBatchForms][kMaxCodeWidth - kMinCodeWidth + 1] = {
    {DecodeBatch<WideEntries, 9>, DecodeBatch<WideEntries, 10>, DecodeBatch<WideEntries, 11>,
     DecodeBatch<WideEntries, 12>},
    {DecodeBatch<NarrowEntries, 9>, DecodeBatch<NarrowEntries, 10>, DecodeBatch<NarrowEntries, 11>,
     DecodeBatch<NarrowEntries, 12>},
#if defined(VT_SIMD_X86)
    {DecodeSse2Batch<9>, DecodeSse2Batch<10>, DecodeSse2Batch<11>, DecodeSse2Batch<12>},
#endif
};

}  // namespace vt::lzw
