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
    return s;
}

void LzwStartChunk(TiffReader*, void* state, uint32_t chunkOffset) {
    LzwState* s = static_cast<LzwState*>(state);
    Reset(s);
    StreamInit(&s->stream, chunkOffset);
}

void LzwDecodeRows(TiffReader* reader, void* state, uint8_t* destination, uint32_t width,
                   uint32_t rowBytes) {
    LzwState* s = static_cast<LzwState*>(state);
    uint32_t* const links = s->links;
    uint64_t* const heads = s->heads;
    uint8_t* out = destination;
    uint32_t n = rowBytes;

    int32_t previous = s->previousCode;

    // 1. Bytes owed by a string that the previous row cut: the last P bytes
    // of previous's string, the first P codes of its chain.
    if (s->pendingBytes > 0 && n > 0) {
        uint32_t owed = static_cast<uint32_t>(s->pendingBytes);
        if (owed <= n) {
            WriteChain(links, static_cast<uint32_t>(previous), 0, owed, out);
            out += owed;
            n -= owed;
            s->pendingBytes = 0;
        } else {
            WriteChain(links, static_cast<uint32_t>(previous), owed - n, n, out);
            s->pendingBytes = static_cast<int32_t>(owed - n);
            n = 0;
        }
    }

    // 2. Codes, until the row is full or End.
    uint64_t bits = s->bitBuffer;
    int32_t bitsLeft = s->bitsLeft;
    int32_t nextCode = s->nextCode;
    int32_t codeWidth = s->codeWidth;
    int32_t codeLimit = s->codeLimit;
    uint32_t codeMask = s->codeMask;
    StreamBuffer* stream = &s->stream;

    // The string of previous, which the next entry extends.
    uint32_t prevLength = 0;
    uint64_t prevHead = 0;
    if (previous >= 0) {
        prevLength = LinkLength(links[previous]);
        prevHead = heads[previous];
    }

    // The eight bytes just written, lowest byte first, once the row has
    // eight: a short string is written as these shifted along by its
    // length with the string behind them, one 8-byte store that ends
    // exactly at the string's end (rewriting bytes already there with the
    // same values), so no byte past the string is touched.
    uint64_t window = 0;
    auto written = [&]() -> size_t { return static_cast<size_t>(out - destination); };
    auto reloadWindow = [&]() {
        if (written() >= 8) window = LoadU64(out - 8);
    };
    reloadWindow();

    // The stream's unread bytes, held in locals: the row's byte stores may
    // alias anything, and would otherwise make the compiler reload the
    // stream's counters after each of them. Written back before a refill
    // and at the end of the row.
    const uint8_t* in = stream->data + stream->next;
    const uint8_t* inEnd = stream->data + stream->filled;
    auto nextByte = [&]() -> uint32_t {
        if (in != inEnd) return *in++;
        stream->next = stream->filled;
        uint32_t b = StreamRefill(stream);
        in = stream->data + stream->next;
        inEnd = stream->data + stream->filled;
        return b;
    };

    // With eight bytes in the buffer, six or seven are taken at once;
    // otherwise one at a time, and a refill only for a byte the code
    // needs, so the stream reads no sooner than a byte-wise reader would.
    auto readCode = [&]() -> uint32_t {
        if (bitsLeft < codeWidth) {
            if (inEnd - in >= 8) {
                const int32_t take = (63 - bitsLeft) >> 3;
                bits = bits << (8 * take) | __builtin_bswap64(LoadU64(in)) >> (64 - 8 * take);
                in += take;
                bitsLeft += 8 * take;
            } else {
                do {
                    bits = bits << 8 | nextByte();
                    bitsLeft += 8;
                } while (bitsLeft < codeWidth);
            }
        }
        bitsLeft -= codeWidth;
        return static_cast<uint32_t>(bits >> bitsLeft) & codeMask;
    };

    // A single byte written outside the string path (after Clear, or the
    // first code of a chunk).
    auto writeByte = [&](uint32_t code) {
        *out++ = static_cast<uint8_t>(code);
        --n;
        reloadWindow();
        previous = static_cast<int32_t>(code);
        prevLength = 1;
        prevHead = code & 0xFF;
    };

    // Clear: the table restarts, and the next code is a byte of its own
    // (256, a second Clear, the byte 0). False when that code is End.
    auto clearTable = [&]() -> bool {
        codeWidth = kMinCodeWidth;
        codeLimit = 1 << kMinCodeWidth;
        codeMask = (1u << kMinCodeWidth) - 1;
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
    if (previous < 0 && n > 0) {
        const uint32_t code = readCode();
        if (code == kLzwEnd)
            n = 0;
        else if (code == kLzwClear) {
            if (!clearTable()) n = 0;
        } else if (code < kLzwClear)
            writeByte(code);
        else
            RaiseError(RE_BAD_LZW_CODE);
    }

    while (n > 0) {
        const uint32_t code = readCode();
        uint32_t length;
        uint64_t head;
        if (code < static_cast<uint32_t>(nextCode) && code - kLzwClear >= 2u) {
            length = LinkLength(links[code]);
            head = heads[code];
        } else if (code == static_cast<uint32_t>(nextCode)) {
            // The string of previous followed by its own first byte.
            length = prevLength + 1;
            head = prevLength < 8 ? prevHead | (prevHead & 0xFF) << (8 * prevLength) : prevHead;
        } else if (code == kLzwEnd) {
            break;
        } else if (code == kLzwClear) {
            if (!clearTable()) break;
            continue;
        } else {
            RaiseError(RE_BAD_LZW_CODE);
        }

        // The new entry, previous's string and this one's first byte, is
        // made before the string is written: for code nextCode it is that
        // string, so both cases write from the table alike.
        const uint32_t first = static_cast<uint32_t>(head) & 0xFF;
        links[nextCode] = MakeLink(static_cast<uint32_t>(previous), prevLength + 1, first);
        heads[nextCode] = prevLength < 8 ? prevHead | static_cast<uint64_t>(first) << (8 * prevLength) : prevHead;

        if (length <= 8 && length <= n && written() >= 8) {
            // WriteShortString: the window moved along by length bytes,
            // the head's first length bytes coming in at the top.
            window = window >> (8 * length - 8) >> 8 | head << (64 - 8 * length);
            StoreU64(out + length - 8, window);
            out += length;
            n -= length;
        } else if (length <= n) {
            WriteChain(links, code, 0, length, out);
            out += length;
            n -= length;
            reloadWindow();
        } else {
            WriteChain(links, code, length - n, n, out);
            s->pendingBytes = static_cast<int32_t>(length - n);
            n = 0;
        }

        previous = static_cast<int32_t>(code);
        prevLength = length;
        prevHead = head;
        ++nextCode;
        if (nextCode >= codeLimit - 1) {
            if (++codeWidth > kMaxCodeWidth) RaiseError(RE_BAD_LZW_CODE);
            codeLimit = 1 << codeWidth;
            codeMask = static_cast<uint32_t>(codeLimit) - 1;
        }
    }

    stream->next = static_cast<uint16_t>(in - stream->data);
    s->bitBuffer = bits;
    s->bitsLeft = bitsLeft;
    s->previousCode = previous;
    s->nextCode = nextCode;
    s->codeWidth = codeWidth;
    s->codeLimit = codeLimit;
    s->codeMask = codeMask;

    // 3. The predictor is undone on every row, also one that End cut short.
    reader->undoPredictor(destination, width, reader->samplesPerPixel);
}

void LzwDestroy(TiffReader*, void* state) {
    FreeBlock(state);
}

}  // namespace

const StripDecoder kLzwDecoder = {LzwCreate, LzwStartChunk, LzwDecodeRows, LzwDestroy};

}  // namespace vt
