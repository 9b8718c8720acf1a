// The LZW decoder (Compression 5): 9- to 12-bit codes, most significant bit
// first, the code width growing one code early as TIFF writers expect.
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
//
// Where the time goes on photographs: most codes stand for one to a few
// bytes, so the cost per code decides. Codes are cut from a 64-bit bit
// buffer that takes six or seven bytes from the stream at once; a string of
// up to eight bytes is written with one 8-byte store of its head (see
// WriteShortString), and only longer strings walk the links.
#include "pixels/lzw.h"

#include <cstring>

#include "base/blocks.h"
#include "base/failure.h"
#include "pixels/decoders.h"

namespace vt {
namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the 8-byte stores lay a string's head out in memory order");

enum : int32_t { kMinCodeWidth = 9, kMaxCodeWidth = 12 };

// The row loop's helpers are lambdas over its locals. A lambda left out of
// line would take those locals' addresses and keep them in memory, so every
// one of them is inlined.
#define kInline __attribute__((always_inline))

inline uint32_t LinkPrefix(uint32_t link) {
    return link & kLzwCodeMask;
}

inline uint32_t LinkLength(uint32_t link) {
    return (link >> kLzwLengthShift) & kLzwCodeMask;
}

inline uint32_t MakeLink(uint32_t prefix, uint32_t length, uint32_t last) {
    return prefix | length << kLzwLengthShift | last << kLzwLastShift;
}

inline uint64_t LoadU64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void StoreU64(uint8_t* p, uint64_t v) {
    std::memcpy(p, &v, sizeof v);
}

void Reset(LzwState* s) {
    s->bitBuffer = 0;
    s->bitsLeft = 0;
    s->previousCode = -1;
    s->nextCode = kLzwFirstCode;
    s->codeLimit = 1 << kMinCodeWidth;
    s->codeWidth = kMinCodeWidth;
    s->codeMask = (1u << kMinCodeWidth) - 1;
    s->pendingBytes = 0;
}

// Writes count bytes of the chain of `code` to out[count - 1] down to
// out[0], after passing over the first `skip` codes of the chain.
inline void WriteChain(const uint32_t* links, uint32_t code, uint32_t skip, uint32_t count, uint8_t* out) {
    for (; skip > 0; --skip) code = LinkPrefix(links[code]);
    for (uint8_t* p = out + count; p != out;) {
        const uint32_t link = links[code];
        *--p = static_cast<uint8_t>(link >> kLzwLastShift);
        code = LinkPrefix(link);
    }
}

void* LzwCreate(TiffReader*) {
    auto* s = static_cast<LzwState*>(AllocBlock(sizeof(LzwState)));
    // The one-byte strings, and 256 as the byte 0 that a second Clear
    // stands for. These slots are never overwritten.
    for (uint32_t c = 0; c < 256; ++c) {
        s->links[c] = MakeLink(c, 1, c);
        s->heads[c] = c;
    }
    s->links[kLzwClear] = MakeLink(kLzwClear, 1, 0);
    s->heads[kLzwClear] = 0;
    StreamAttach(&s->stream, s->streamData, kStreamBufferSize);
    return s;
}

void LzwStartChunk(TiffReader*, void* state, uint32_t chunkOffset) {
    LzwState* s = static_cast<LzwState*>(state);
    Reset(s);
    StreamRestart(&s->stream, chunkOffset);
}

void LzwDecodeRows(TiffReader* reader, void* state, uint8_t* destination, uint32_t width,
                   uint32_t rowBytes) {
    LzwState* s = static_cast<LzwState*>(state);
    uint8_t* out = destination;
    uint8_t* const rowEnd = destination + rowBytes;
    auto left = [&]() kInline -> uint32_t { return static_cast<uint32_t>(rowEnd - out); };

    int32_t previous = s->previousCode;

    // 1. Bytes owed by a string that the previous row cut: the last P bytes
    // of previous's string, the first P codes of its chain.
    if (s->pendingBytes > 0 && out != rowEnd) {
        const uint32_t owed = static_cast<uint32_t>(s->pendingBytes);
        const uint32_t n = left();
        if (owed <= n) {
            WriteChain(s->links, static_cast<uint32_t>(previous), 0, owed, out);
            out += owed;
            s->pendingBytes = 0;
        } else {
            WriteChain(s->links, static_cast<uint32_t>(previous), owed - n, n, out);
            out += n;
            s->pendingBytes = static_cast<int32_t>(owed - n);
        }
    }

    // 2. Codes, until the row is full or End.
    uint64_t bits = s->bitBuffer;
    int32_t bitCount = s->bitsLeft;
    int32_t nextCode = s->nextCode;
    int32_t codeWidth = s->codeWidth;
    StreamBuffer* stream = &s->stream;

    // What the next entry takes from the string of previous: its link with
    // the last byte still to come, its head, and where in the head the new
    // byte goes, minus one (63 once the head is full: the byte, shifted by
    // one more, drops out; see the entry below).
    uint32_t nextLink = 0;
    uint64_t prevHead = 0;
    uint32_t headShift = 0;
    auto follow = [&](uint32_t code, uint32_t length, uint64_t head) kInline {
        nextLink = code | (length + 1) << kLzwLengthShift;
        prevHead = head;
        headShift = 8 * (length < 8 ? length : 8) - 1;
    };
    if (previous >= 0) {
        follow(static_cast<uint32_t>(previous), LinkLength(s->links[previous]), s->heads[previous]);
    }

    // The eight bytes just written, lowest byte first, once the row has
    // eight: a short string is written as these shifted along by its
    // length with the string behind them, one 8-byte store that ends
    // exactly at the string's end (rewriting bytes already there with the
    // same values), so no byte past the string is touched.
    uint64_t window = 0;
    auto reloadWindow = [&]() kInline {
        if (out - destination >= 8) window = LoadU64(out - 8);
    };
    reloadWindow();

    // The stream's unread bytes, held in locals: the row's byte stores may
    // alias anything, and would otherwise make the compiler reload the
    // stream's counters after each of them. Written back before a refill
    // and at the end of the row.
    const uint8_t* in = stream->data + stream->next;
    const uint8_t* inEnd = stream->data + stream->filled;
    auto nextByte = [&]() kInline -> uint32_t {
        if (in != inEnd) return *in++;
        stream->next = stream->filled;
        uint32_t b = StreamRefill(stream);
        in = stream->data + stream->next;
        inEnd = stream->data + stream->filled;
        return b;
    };

    // The bit buffer holds bitCount unread bits at its top. While eight
    // bytes are left in the stream buffer it is topped up before every code
    // without a test: the next eight bytes go in behind the unread bits and
    // the whole bytes among them are counted as taken. The bits below those
    // are the true bits of the bytes that follow, so topping up again puts
    // the same bits there. Near the end of the buffer, bytes come one at a
    // time, and a refill only for a byte the code needs, so the stream
    // reads no sooner than a byte-wise reader would.
    auto readCode = [&]() kInline -> uint32_t {
        if (__builtin_expect(inEnd - in >= 8, 1)) {
            bits |= __builtin_bswap64(LoadU64(in)) >> bitCount;
            in += (63 - bitCount) >> 3;
            bitCount |= 56;
        } else {
            while (bitCount < codeWidth) {
                bits |= static_cast<uint64_t>(nextByte()) << (56 - bitCount);
                bitCount += 8;
            }
        }
        const uint32_t code = static_cast<uint32_t>(bits >> (64 - codeWidth));
        bits <<= codeWidth;
        bitCount -= codeWidth;
        return code;
    };

    // A single byte written outside the string path (after Clear, or the
    // first code of a chunk).
    auto writeByte = [&](uint32_t code) kInline {
        *out++ = static_cast<uint8_t>(code);
        reloadWindow();
        previous = static_cast<int32_t>(code);
        follow(code, 1, code & 0xFF);
    };

    // Clear: the table restarts, and the next code is a byte of its own
    // (256, a second Clear, the byte 0). False when that code is End.
    auto clearTable = [&]() kInline -> bool {
        codeWidth = kMinCodeWidth;
        nextCode = kLzwFirstCode;
        previous = -1;
        const uint32_t code = readCode();
        if (code == kLzwEnd) return false;
        if (code > kLzwClear) RaiseError(RE_BAD_LZW_CODE);
        writeByte(code);
        return true;
    };

    // Data that does not open with Clear (or resumes after Clear, End): the
    // first code starts the table as it would after Clear, and makes no
    // entry.
    bool more = out != rowEnd;
    if (previous < 0 && more) {
        const uint32_t code = readCode();
        if (code == kLzwEnd)
            more = false;
        else if (code == kLzwClear)
            more = clearTable();
        else if (code < kLzwClear)
            writeByte(code);
        else
            RaiseError(RE_BAD_LZW_CODE);
    }

    // One code after the first: false when End ends the row. With
    // roomForShort (the row has eight bytes behind and eight ahead) a
    // string of up to eight bytes is written with one store.
    auto step = [&](const bool roomForShort) kInline -> bool {
        const uint32_t code = readCode();
        uint32_t length = 0;
        uint64_t head = 0;
        uint32_t first;
        const bool fresh = code == static_cast<uint32_t>(nextCode);
        if (__builtin_expect(code < static_cast<uint32_t>(nextCode) && code - kLzwClear >= 2u, 1)) {
            length = LinkLength(s->links[code]);
            head = s->heads[code];
            first = static_cast<uint32_t>(head) & 0xFF;
        } else if (fresh) {
            // The string of previous followed by its own first byte.
            first = static_cast<uint32_t>(prevHead) & 0xFF;
        } else if (code == kLzwEnd) {
            return false;
        } else if (code == kLzwClear) {
            return clearTable();
        } else {
            RaiseError(RE_BAD_LZW_CODE);
        }

        // The new entry, previous's string and this one's first byte, is
        // made before the string is written: for code nextCode it is that
        // string, so both cases write from the table alike. The byte goes
        // into the head at 8 x previous's length, or drops out of a full one.
        const uint64_t newHead = prevHead | (static_cast<uint64_t>(first) << 1) << headShift;
        const uint32_t newLink = nextLink | first << kLzwLastShift;
        s->links[nextCode] = newLink;
        s->heads[nextCode] = newHead;
        if (__builtin_expect(fresh, 0)) {
            length = LinkLength(newLink);
            head = newHead;
        }

        if (roomForShort && __builtin_expect(length <= 8, 1)) {
            // The window moved along by length bytes, the head's first
            // length bytes coming in at the top.
            window = window >> (8 * length - 8) >> 8 | head << (64 - 8 * length);
            StoreU64(out + length - 8, window);
            out += length;
        } else if (length <= left()) {
            WriteChain(s->links, code, 0, length, out);
            out += length;
            reloadWindow();
        } else {
            const uint32_t n = left();
            WriteChain(s->links, code, length - n, n, out);
            s->pendingBytes = static_cast<int32_t>(length - n);
            out = rowEnd;
        }

        follow(code, length, head);
        // The width grows when nextCode reaches 511, 1023, 2047 (and would
        // at 4095): one below a power of two. The width follows from
        // nextCode alone, since both restart together at Clear.
        ++nextCode;
        if (__builtin_expect((nextCode & (nextCode + 1)) == 0, 0)) {
            if (++codeWidth > kMaxCodeWidth) RaiseError(RE_BAD_LZW_CODE);
        }
        return true;
    };

    // The row's first eight bytes, then all but its last eight with short
    // strings stored whole, then the rest.
    while (more && out != rowEnd && out - destination < 8) more = step(false);
    if (rowBytes >= 16) {
        uint8_t* const fastEnd = rowEnd - 8;
        while (more && out <= fastEnd) more = step(true);
    }
    while (more && out != rowEnd) more = step(false);

    if (previous >= 0) previous = static_cast<int32_t>(nextLink & kLzwCodeMask);
    stream->next = static_cast<uint32_t>(in - stream->data);
    s->bitBuffer = bits;
    s->bitsLeft = bitCount;
    s->previousCode = previous;
    s->nextCode = nextCode;
    s->codeWidth = codeWidth;
    s->codeLimit = 1 << codeWidth;
    s->codeMask = (1u << codeWidth) - 1;

    // 3. The predictor is undone on every row, also one that End cut short.
    reader->undoPredictor(destination, width, reader->samplesPerPixel);
}

void LzwDestroy(TiffReader*, void* state) {
    FreeBlock(state);
}

}  // namespace

const StripDecoder kLzwDecoder = {LzwCreate, LzwStartChunk, LzwDecodeRows, LzwDestroy};

}  // namespace vt
