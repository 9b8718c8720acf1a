// The LZW table's entries as the row decoder (lzw.cpp) and its batches of
// codes (lzw_batch.cpp) share them: the fields of a slot, the strings
// written from the table, the next entry made from the previous string,
// and the row's moving parts that a batch takes over. Then the batches
// themselves, one function for each form and code width.
#pragma once

#include <cstdint>
#include <cstring>

#include "pixels/decoders.h"
#include "pixels/lzw.h"

namespace vt::lzw {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the stores lay a string's head out in memory order");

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

inline void StoreU32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, sizeof v);
}

inline void StoreU64(uint8_t* p, uint64_t v) {
    std::memcpy(p, &v, sizeof v);
}

// A word of TIFF 6.0 codes: its bytes as they lie, the first one highest.
template <typename Word>
VT_ALWAYS_INLINE inline Word LoadBigEndian(const uint8_t* p) {
    Word v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (sizeof v == 8) return __builtin_bswap64(v);
    else return __builtin_bswap32(v);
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

// kNoBatch: the row decoder found no room for a batch and read nothing.
enum BatchEnd : int32_t { kBatchDone = -1, kBatchCut = -2, kNoBatch = -3, kBatchBadCode = -4 };

// The string of `code` that the row's end cuts: as much of it as fits, the
// rest owed to the next row. Returns the row's end.
VT_ALWAYS_INLINE inline uint8_t* WriteCutString(const uint64_t* slots, uint32_t code, uint32_t length, uint8_t* out,
                                                uint8_t* rowEnd, Cursor* cursor) {
    const uint32_t n = static_cast<uint32_t>(rowEnd - out);
    WriteChain(slots, code, length - n, n, out);
    cursor->pendingBytes = static_cast<int32_t>(length - n);
    return rowEnd;
}

using BatchFunction = int32_t (*)(uint64_t*, const uint8_t*, uint32_t*, uint32_t, Cursor*, uint8_t*);

// The batches by form and by width, 9 to 12 bits: kBatchWide for 64-bit
// targets, kBatchNarrow for 32-bit ones, kBatchSse2 for 32-bit ones with
// SSE2 (x86 builds only). Each decodes codes at one width while they are
// known strings or nextCode (see lzw_batch.cpp).
enum : uint32_t { kBatchWide = 0, kBatchNarrow = 1, kBatchSse2 = 2, kBatchForms = 3 };
extern const BatchFunction kBatches[kBatchForms][kMaxCodeWidth - kMinCodeWidth + 1];

}  // namespace vt::lzw
